#pragma once
// INI files with Windows semantics: section and key names without regard to case, file order
// kept, values trimmed, missing keys give the caller's default, writes update in place.
#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

class IniFile {
 public:
  // legacyCodePage is used when the file is not valid UTF-8 (e.g. "windows-1251"); without one
  // the 8-bit Windows code page is guessed from the text. Writes keep the encoding the file came
  // in, unless the text has a character that code page lacks: then the file becomes UTF-8.
  explicit IniFile(QString path, const char* legacyCodePage = nullptr);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Reads the file. A missing file is not an error (the object starts empty); false only when
  // the file exists and cannot be read.
  bool Load();
  const QString& Path() const { return path_; }

  QString ReadString(const QString& section, const QString& key, const QString& def) const;
  // A value that is not a valid integer gives def.
  int ReadInteger(const QString& section, const QString& key, int def) const;
  // True for any non-zero integer; a value that is not an integer gives def.
  bool ReadBool(const QString& section, const QString& key, bool def) const;
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;
  QStringList ReadSection(const QString& section) const;  // keys, in file order
  QStringList ReadSections() const;                       // sections, in file order

  // Writes change the file on disk at once (atomically: temporary file, then rename), as
  // TIniFile does; false when it cannot be written. Booleans are written "1" / "0".
  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value);
  bool WriteBool(const QString& section, const QString& key, bool value);
  bool EraseSection(const QString& section);

  // Batch several writes into one file update: between BeginUpdate and EndUpdate the writes
  // change memory only; EndUpdate writes the file and returns whether that worked.
  void BeginUpdate();
  bool EndUpdate();

  // Mode for a file this object creates (default 0644). Existing files keep their mode.
  void SetCreateMode(unsigned mode) { create_mode_ = mode; }

 private:
  bool Flush();
  struct Impl;
  std::unique_ptr<Impl> impl_;
  QString path_;
  unsigned create_mode_ = 0644;
  int batch_ = 0;
};

}  // namespace platform
