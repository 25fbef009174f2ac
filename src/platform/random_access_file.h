#pragma once
// A file read at any offset, one call per read, from any number of places in turn: the archive
// reader's view of an archive.
#include <cstdint>
#include <string>

namespace platform {

class RandomAccessFile {
 public:
  RandomAccessFile() = default;
  ~RandomAccessFile();
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  // False with *error set (errno) when it cannot be opened or is no regular file.
  bool Open(const std::string& path, int* error);
  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const { return size_; }
  // Exactly size bytes at offset; false when they cannot all be read.
  bool ReadAt(uint64_t offset, char* data, size_t size) const;
  void Close();

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace platform
