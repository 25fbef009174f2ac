#pragma once
// A file written anew under a name nobody else has, then given its mode and modification time
// through the open file, before it is renamed into place.
#include <string>

#include "platform/safe_folder.h"

namespace platform {

class RestoredFile {
 public:
  RestoredFile() = default;
  ~RestoredFile();  // closes, leaving the file as it is
  RestoredFile(const RestoredFile&) = delete;
  RestoredFile& operator=(const RestoredFile&) = delete;

  // Creates name in folder, which must not be there, not even as a link; false with *error (errno).
  bool Create(const SafeFolder& folder, const std::string& name, int* error);
  bool Write(const char* data, size_t size, int* error);
  // Gives the file its permission bits and modification time, and closes it; false with
  // *error when any of these failed (the file is closed then too).
  bool Finish(unsigned mode, long long mtime_ns, int* error);

 private:
  int fd_ = -1;
};

}  // namespace platform
