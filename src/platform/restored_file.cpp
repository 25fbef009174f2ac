#include "platform/restored_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

RestoredFile::~RestoredFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool RestoredFile::Create(const SafeFolder& folder, const std::string& name, int* error) {
  if (fd_ >= 0) ::close(fd_);
  // Private until it is complete: the mode comes with Finish.
  fd_ = ::openat(folder.Descriptor(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) *error = errno;
  // Held while it is written, so that another restore clearing a killed one's leftovers passes it by.
  else
    ::flock(fd_, LOCK_EX | LOCK_NB);
  return fd_ >= 0;
}

bool RestoredFile::Write(const char* data, size_t size, int* error) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool RestoredFile::Finish(unsigned mode, long long mtime_ns, int* error) {
  if (fd_ < 0) {
    *error = EBADF;
    return false;
  }
  long long seconds = mtime_ns / 1000000000LL, rest = mtime_ns % 1000000000LL;
  if (rest < 0) {  // before 1970
    rest += 1000000000LL;
    --seconds;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(rest)}};
  int e = 0;
  if (::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) e = errno;
  if (e == 0 && ::futimens(fd_, times) != 0) e = errno;
  // A write error can show first at close (a full disk on some file systems).
  if (::close(fd_) != 0 && e == 0) e = errno;
  fd_ = -1;
  if (e != 0) *error = e;
  return e == 0;
}

}  // namespace platform
