#pragma once
// dBASE IV table access over shapelib. Text columns are read and written in the table's code
// page (language-driver byte, or a .cpg file beside the table); tables we create are UTF-8
// with a .cpg file saying so.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace platform {

enum class FieldKind { Integer, Text, Date };

struct FieldDef {
  QString name;  // at most 10 characters
  FieldKind kind;
  int width;  // bytes; integers: digits incl. sign; dates: always 8
};

class DbfTable {
 public:
  DbfTable();
  ~DbfTable();
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  // The table file "<dir>/<base>.dbf", found without regard to case (BDZ.DBF, bdz.dbf ...).
  // Returns the existing file's path, or empty when there is none.
  static QString FindTableFile(const QString& dir, const QString& base);

  // Creates an empty UTF-8 table (and its .cpg) at path, replacing nothing: fails when the file
  // exists.
  static bool Create(const QString& path, const std::vector<FieldDef>& fields, QString* error);

  // Opens a table. A missing, empty, truncated or garbage file fails with a message in *error.
  // A writable table records `modified` (today's system date when not given) as its last change.
  bool Open(const QString& path, bool writable, QString* error, const QDate& modified = QDate());
  void Close();  // flushes and closes; safe to call twice
  // The same, telling whether everything written reached the disk.
  bool Close(QString* error);
  bool IsOpen() const;
  const QString& Path() const { return path_; }
  const char* CodePage() const;  // iconv name, or "UTF-8"

  int RecordCount() const;  // physical records, deleted ones included
  bool IsDeleted(int record) const;
  int FieldCount() const;
  int FieldIndex(const QString& name) const;  // without regard to case; -1 when absent
  FieldDef Field(int field) const;

  bool IsNull(int record, int field) const;
  // Text without trailing blanks; for integer and date columns their stored text.
  QString ReadText(int record, int field) const;
  // Integer value; nullopt when null or not a number.
  std::optional<int> ReadInt(int record, int field) const;
  // Date columns give their date; text columns are not parsed here (invalid date).
  QDate ReadDate(int record, int field) const;

  // Appends a blank record (every column null); its index, or -1 on failure.
  int AppendRecord(QString* error);
  // Writes refuse, with a clear message, a value longer than its column (in bytes of the
  // table's code page) or not representable in it; nothing is cut silently.
  bool WriteText(int record, int field, const QString& value, QString* error);
  bool WriteInt(int record, int field, int value, QString* error);
  bool WriteDate(int record, int field, const QDate& value, QString* error);
  bool WriteNull(int record, int field, QString* error);
  bool MarkDeleted(int record, QString* error);
  int DeletedCount() const;

  // Rewrites a closed table without its deleted records (same columns, same order of the live
  // ones), through a temporary file renamed into place.
  static bool Pack(const QString& path, QString* error);
  // Rewrites a closed table with these columns added after its own, empty in every record, the
  // same way; the columns it already has are left alone.
  static bool AddFields(const QString& path, const std::vector<FieldDef>& fields, QString* error);

 private:
  struct Impl;
  Impl* impl_ = nullptr;
  QString path_;
};

}  // namespace platform
