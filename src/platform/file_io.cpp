#include "platform/file_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_walk.h"

namespace platform {

SourceFile::~SourceFile() { Close(); }

bool SourceFile::Open(const std::string& path, int* error) {
  Close();
  const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  fd_ = ::open(path.c_str(), flags | O_NOFOLLOW);
  // A link is read only under the rule the walk applied; it is checked again here, against the
  // file actually opened, as the link may have been swapped since.
  struct stat link {};
  bool linked = false;
  if (fd_ < 0 && errno == ELOOP && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    linked = true;
    fd_ = ::open(path.c_str(), flags);
  }
  if (fd_ < 0) {
    *error = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    Close();
    return false;
  }
  if (linked && !MayFollowLink(link.st_uid, st.st_uid)) {
    *error = EPERM;
    Close();
    return false;
  }
  // O_NONBLOCK only kept a FIFO swapped in for the file from blocking the open.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

FileStamp SourceFile::Stamp() const {
  FileStamp s;
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return s;
  s.size = st.st_size;
  s.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  s.inode = st.st_ino;
  return s;
}

long long SourceFile::Read(char* buffer, long long size, int* error) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(size));
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    *error = errno;
    return -1;
  }
}

void SourceFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SourceFile::Prefetch(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  ::close(fd);
}

OutputFile::~OutputFile() {
  if (!done_) Discard();
}

bool OutputFile::Create(const std::string& temporaryPath, int* error) {
  Discard();
  // A backup holds private data: readable by its owner only, whatever the umask.
  fd_ = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    *error = errno;
    return false;
  }
  temp_ = temporaryPath;
  done_ = false;
  synced_ = false;
  LockPartial(fd_);  // where the file system cannot lock, leftovers are told apart by name only
  return true;
}

bool OutputFile::Write(const void* data, size_t size, int* error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool OutputFile::Commit(const std::string& finalPath, int* error) {
  if (temp_.empty() || fd_ < 0) {
    *error = EBADF;
    return false;
  }
  // A second call, with another name, only renames: the data is on the disk already. The file
  // stays open, and so locked, until it has its name.
  if (!synced_) {
    if (::fsync(fd_) != 0) {
      *error = errno;
      return false;
    }
    synced_ = true;
  }
  // Errors that mean the file system does not offer the call, as opposed to refusing the name.
  const auto noRenameFlag = [](int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; };
  const auto noLinks = [](int err) { return err == EPERM || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL; };
  bool named = false;
  if (methods_.no_replace_rename) {
    if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) == 0) {
      named = true;
    } else if (!noRenameFlag(errno)) {
      *error = errno;
      return false;
    }
  }
  // File systems without the flag: a hard link fails the same way when the name is taken.
  if (!named && methods_.hard_link) {
    if (::link(temp_.c_str(), finalPath.c_str()) == 0) {
      ::unlink(temp_.c_str());
      named = true;
    } else if (!noLinks(errno)) {
      *error = errno;
      return false;
    }
  }
  // Neither: the name must be free, then a plain rename. Not atomic, but the alternative on such
  // a mount is no backup at all.
  if (!named) {
    struct stat st {};
    if (::lstat(finalPath.c_str(), &st) == 0) {
      *error = EEXIST;
      return false;
    }
    if (errno != ENOENT || ::rename(temp_.c_str(), finalPath.c_str()) != 0) {
      *error = errno;
      return false;
    }
  }
  ::close(fd_);  // synced before: nothing is left to report
  fd_ = -1;
  // The new name must survive a power cut too.
  const auto slash = finalPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : finalPath.substr(0, slash));
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  done_ = true;
  return true;
}

void OutputFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty() && !done_) ::unlink(temp_.c_str());
  temp_.clear();
}

bool MakeOwnerOnly(const std::string& path, unsigned* was, int* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok) *was = st.st_mode & 07777;
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, st.st_mode & 07700) == 0;
  if (!ok) *error = errno;
  ::close(fd);
  return ok;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool MakeFolders(const std::string& path, bool* created, int* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = ENOTDIR;
    return false;
  }
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    *error = ENOENT;
    return false;
  }
  const std::string folder = path.substr(0, end + 1);
  const size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), created, error)) return false;
  if (::mkdir(folder.c_str(), 0777) == 0) {
    *created = true;
    return true;
  }
  if (errno != EEXIST) {
    *error = errno;
    return false;
  }
  // Made by someone else meanwhile.
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  *error = ENOTDIR;
  return false;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool LockPartial(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

bool RemoveStalePartial(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {
  }, named{};
  // Locked by a writer: in use. Once ours, the name must still lead to this very file.
  if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && LockPartial(fd) && ::lstat(path.c_str(), &named) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino)
    removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace platform
