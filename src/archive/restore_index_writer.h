#pragma once
// The restore index: one small text entry at the end of every archive a task run makes, so that
// the archives alone are enough to restore any point. It names the task, the backup mode, the
// time and the archive before this one, and lists every file the sources held at that moment,
// each with its stamp and, when this archive holds it, its name inside. The text is deflated as
// it is written and waits in a temporary file once it grows, so a million files cost little.
#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <cstdint>
#include <memory>
#include <string>

struct RestoreIndexHeader {
  QString task;
  QString mode;      // "full", "incremental" or "differential"
  QString time;      // "yyyy-MM-dd HH:mm:ss", local time, as the archive's name has it
  QString previous;  // file name of the task's archive before this one, when known
};

class RestoreIndexWriter {
 public:
  // The entry's name in the archive; a user unpacking by hand sees this one file besides theirs.
  static constexpr const char* kEntryName = "hoardkeep-restore-index.txt";
  static constexpr const char* kMagic = "#hoardkeep-restore-index 1";
  static constexpr const char* kCommentTitle = "Hoardkeep backup";

  RestoreIndexWriter();
  ~RestoreIndexWriter();
  RestoreIndexWriter(const RestoreIndexWriter&) = delete;
  RestoreIndexWriter& operator=(const RestoreIndexWriter&) = delete;

  // The temporary file goes into folder (the system's temporary folder when empty).
  bool Begin(const RestoreIndexHeader& header, const QString& folder);
  // A file or folder of the sources as it was when packed. stored is its name in this archive,
  // empty when an earlier archive holds it (unchanged) or it could not be read.
  bool Add(const std::string& path, const std::string& stored, long long size, long long mtimeNs, unsigned mode,
           bool dir);
  // Ends the deflate stream; then the compressed bytes can be read back in pieces.
  bool End();
  bool Rewind();
  // Up to size bytes of the compressed text; 0 at the end, -1 on a read error.
  long long Read(char* buffer, long long size);

  // The archive's comment: the header, and whether every file of the sources is in this archive
  // (then no earlier archive is needed to restore it).
  std::string Comment() const;

  uint32_t Crc() const { return crc_; }
  uint64_t RawSize() const { return raw_; }
  uint64_t CompressedSize() const { return compressed_; }
  bool Active() const { return active_; }
  const QString& ErrorText() const { return error_; }

  // Escapes tab, line ends and backslash so that one line is one record.
  static void AppendEscaped(std::string& out, const std::string& field);

 private:
  bool Deflate(const std::string& text, bool finish);
  bool Keep(const char* data, size_t size);

  struct Stream;
  std::unique_ptr<Stream> z_;
  std::string memory_;  // compressed bytes until they pass about a megabyte
  std::unique_ptr<QTemporaryFile> file_;
  size_t read_pos_ = 0;
  uint32_t crc_ = 0;
  uint64_t raw_ = 0;
  uint64_t compressed_ = 0;
  uint64_t absent_ = 0;  // files listed that this archive does not hold
  RestoreIndexHeader header_;
  bool active_ = false;
  QString folder_;
  QString error_;
};
