#pragma once
// A list of files read back in the order it was written: the files and folders a run will
// pack, the files it packed. Kept in a temporary file once it passes about a megabyte, so that
// memory does not grow with the number of files.
#include <QTemporaryFile>
#include <memory>
#include <string>

struct SpoolItem {
  std::string path;
  long long size = 0;
  long long mtime_ns = 0;
  long long ctime_ns = 0;
  unsigned long long inode = 0;
  unsigned mode = 0;
  bool dir = false;
  bool store = false;  // stored as it is, without compression
};

class FileSpool {
 public:
  FileSpool() = default;
  // The temporary file goes into folder (the system's temporary folder when empty).
  explicit FileSpool(QString folder) : folder_(std::move(folder)) {}
  FileSpool(const FileSpool&) = delete;
  FileSpool& operator=(const FileSpool&) = delete;
  FileSpool(FileSpool&&) = default;
  FileSpool& operator=(FileSpool&&) = default;

  // False when the temporary file cannot take more (ErrorText()).
  bool Add(const SpoolItem& item);
  // Reading back from the start; Next is false after the last item or on a read error.
  bool Rewind();
  bool Next(SpoolItem* item);
  long long Count() const { return count_; }
  const QString& ErrorText() const { return error_; }

 private:
  bool Spill();
  bool Fill(size_t need);

  QString folder_;
  std::string buffer_;
  size_t read_pos_ = 0;
  std::unique_ptr<QTemporaryFile> file_;
  bool reading_ = false;
  long long count_ = 0;
  QString error_;
};
