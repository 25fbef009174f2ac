#pragma once
// A file written anew under a name nobody else has, then given its mode and modification time
// through the open file, before it is renamed into place.
#include <string>

namespace platform {

class RestoredFile {
 public:
  RestoredFile() = default;
  ~RestoredFile();  // closes, leaving the file as it is
  RestoredFile(const RestoredFile&) = delete;
  RestoredFile& operator=(const RestoredFile&) = delete;

  // Creates path, which must not exist; false with *error (errno).
  bool Create(const std::string& path, int* error);
  bool Write(const char* data, size_t size, int* error);
  // Gives the file its permission bits and modification time, and closes it; false with
  // *error when any of these failed (the file is closed then too).
  bool Finish(unsigned mode, long long mtime_ns, int* error);

 private:
  int fd_ = -1;
};

}  // namespace platform
