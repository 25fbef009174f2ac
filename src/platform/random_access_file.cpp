/*
 * Wraps a read-only descriptor whose size is taken once at Open; ReadAt uses pread, so each read
 * carries its own offset and never moves a shared file position.
 */
#include "platform/random_access_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

RandomAccessFile::~RandomAccessFile() { Close(); }

bool RandomAccessFile::Open(const std::string& path, int* error) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = fd_ < 0 || errno != 0 ? errno : EINVAL;
    if (fd_ >= 0 && S_ISDIR(st.st_mode)) *error = EISDIR;
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

bool RandomAccessFile::ReadAt(uint64_t offset, char* data, size_t size) const {
  // The bounds check is written as size > size_ - offset, so offset + size cannot overflow; a read
  // past the size recorded at Open fails without a system call.
  if (fd_ < 0 || offset > size_ || size > size_ - offset) return false;
  while (size > 0) {
    const ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A zero return means end of file came before size bytes, e.g. the file shrank after Open.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

void RandomAccessFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

}  // namespace platform
