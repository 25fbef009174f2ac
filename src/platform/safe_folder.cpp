/*
 * Opens and walks folders through directory descriptors, so each step is resolved inside a folder
 * already opened. OpenRoot creates an absolute path's folders and opens it; Open duplicates that
 * descriptor and walks a relative path one part at a time without following links, creating
 * missing parts when asked and following symbolic links only under the Links rule, an owner check
 * and a shared budget. The other methods act on names inside the held folder: stat without
 * following links, rename with or without replacing, remove, list by suffix, and remove leftover
 * dot files that no writer holds locked.
 */
#include "platform/safe_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// Splits on '/', dropping empty parts, so "a//b/" gives "a" and "b" and "/" gives nothing; "." and
// ".." stay as parts.
std::vector<std::string> Parts(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Failed(int* error, int e) {
  *error = e;
  return false;
}

// O_NOFOLLOW makes a link fail to open instead of being entered; Walk then inspects it itself.
int OpenFolderAt(int dir, const char* name) {
  return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Closes the old descriptor, and *fd owns next from then on.
void Replace(int* fd, int next) {
  ::close(*fd);
  *fd = next;
}

// Walks parts from *cur, which it owns and moves along. shown is where the walk is, as the
// caller names it; a link's own parts are walked under the same rule, never made.
bool Walk(int* cur, const std::vector<std::string>& parts, SafeFolder::Links links, bool create, std::string shown,
          std::vector<std::string>* made, std::string* link, int* error, int* budget) {
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (!shown.empty()) shown += '/';
    shown += part;
    // Only a followed link's text can hold "..": the restore refuses such names itself.
    if (part == "..") {
      const int up = ::openat(*cur, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) return Failed(error, errno);
      Replace(cur, up);
      continue;
    }
    int next = OpenFolderAt(*cur, part.c_str());
    // A part is created only when missing; EEXIST means it appeared meanwhile, and the reopen
    // below uses whatever is there, while made lists only folders this call created, named as the
    // caller names them.
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(*cur, part.c_str(), 0777) == 0) {
        if (made) made->push_back(shown);
      } else if (errno != EEXIST) {
        return Failed(error, errno);
      }
      next = OpenFolderAt(*cur, part.c_str());
    }
    if (next >= 0) {
      Replace(cur, next);
      continue;
    }
    // errno is saved before fstatat can change it; when the part is not a link, the open's error
    // is reported, with ELOOP turned into ENOTDIR.
    const int why = errno;
    struct stat st {};
    if (::fstatat(*cur, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) {
      *error = why == ELOOP ? ENOTDIR : why;
      return false;
    }
    // A link is followed only when allowed, owned by root or the effective user, and within
    // budget; otherwise link gets the caller's name for it, e.g. "a/b" when walking "a/b/c" with b
    // a link, and the error is ELOOP.
    if (links == SafeFolder::Links::Never || (st.st_uid != 0 && st.st_uid != ::geteuid()) || --*budget < 0) {
      *link = shown;
      *error = ELOOP;
      return false;
    }
    // A target filling the whole 4096-byte buffer may be truncated, so it is refused as too long.
    std::string target(4096, '\0');
    const ssize_t n = ::readlinkat(*cur, part.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return Failed(error, n < 0 ? errno : ENAMETOOLONG);
    target.resize(static_cast<size_t>(n));
    // An absolute target restarts the walk from "/"; a relative one goes on from the folder
    // holding the link.
    if (target[0] == '/') {
      const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (root < 0) return Failed(error, errno);
      Replace(cur, root);
    }
    // A target is walked with create false, so nothing is made through a link, and the shared
    // budget ends loops such as a link naming itself.
    if (!Walk(cur, Parts(target), links, false, shown, nullptr, link, error, budget)) return false;
  }
  return true;
}

}  // namespace

SafeFolder::~SafeFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Takes over other's descriptor and leaves other empty, so only one object closes it.
SafeFolder& SafeFolder::operator=(SafeFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// Requires an absolute path and creates each prefix with mkdir, which follows links unlike Walk;
// 0777 is reduced by the umask.
bool SafeFolder::OpenRoot(const std::string& path, int* error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (path.empty() || path[0] != '/') return Failed(error, EINVAL);
  std::string at;
  for (const std::string& part : Parts(path)) {
    at += '/' + part;
    if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return Failed(error, errno);
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) *error = errno;
  return fd_ >= 0;
}

bool SafeFolder::Open(const std::string& relative, Links links, bool create, SafeFolder* out,
                      std::vector<std::string>* made, std::string* link, int* error) const {
  // The walk runs on a duplicate so this folder keeps its own descriptor; on success out owns it,
  // on failure it is closed.
  int cur = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (cur < 0) return Failed(error, errno);
  int budget = 40;  // links followed, as the kernel allows
  if (!Walk(&cur, Parts(relative), links, create, std::string(), made, link, error, &budget)) {
    ::close(cur);
    return false;
  }
  *out = SafeFolder(cur);
  return true;
}

// A name that cannot be stat'ed gives a default Stat; a link reports as Link, not as its target;
// e.g. 2 s and 5 ns give mtime_ns 2000000005.
SafeFolder::Stat SafeFolder::StatOf(const std::string& name) const {
  Stat s;
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return s;
  s.kind = S_ISREG(st.st_mode)   ? Kind::File
           : S_ISDIR(st.st_mode) ? Kind::Folder
           : S_ISLNK(st.st_mode) ? Kind::Link
                                 : Kind::Other;
  s.size = st.st_size;
  s.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return s;
}

// Changes the permission bits of the held folder itself.
bool SafeFolder::SetMode(unsigned mode, int* error) const {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) == 0) return true;
  *error = errno;
  return false;
}

// f_bavail counts blocks free to unprivileged users, times the fragment size; -1 when the query
// fails.
long long SafeFolder::FreeBytes() const {
  struct statvfs st {};
  if (::fstatvfs(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_frsize);
}

// Both names are inside this folder.
bool SafeFolder::Rename(const std::string& from, const std::string& to, bool replace, int* error) const {
  if (replace) {
    if (::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0) return true;
    return Failed(error, errno);
  }
  // Without replace, an existing destination fails with EEXIST; only the errors meaning the flag
  // is unsupported fall back to linkat, which also refuses an existing destination.
  if (::renameat2(fd_, from.c_str(), fd_, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Failed(error, errno);
  // A file system without an atomic rename that refuses to replace: a hard link does.
  if (::linkat(fd_, from.c_str(), fd_, to.c_str(), 0) == 0) {
    ::unlinkat(fd_, from.c_str(), 0);
    return true;
  }
  return Failed(error, errno);
}

// Errors are not reported, e.g. removing a name that is already gone does nothing.
void SafeFolder::RemoveFile(const std::string& name) const { ::unlinkat(fd_, name.c_str(), 0); }

// Only dot names ending in suffix are candidates; each is opened without following links or
// blocking, must be a regular file, must yield the exclusive lock RestoredFile::Create holds while
// writing, and must still be the same device and inode under its name before it is unlinked.
// Returns how many were removed.
int SafeFolder::RemoveStalePartials(const std::string& suffix) const {
  int removed = 0;
  for (const std::string& name : NamesEndingWith(suffix)) {
    if (name.empty() || name[0] != '.') continue;
    const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    // Locked by a restore that is writing it: in use. Once ours, the name must still be this file.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino && ::unlinkat(fd_, name.c_str(), 0) == 0)
      ++removed;
    ::close(fd);
  }
  return removed;
}

// Reads entries through a duplicate because closedir closes the descriptor it was given; rewinddir
// starts from the first entry, and a name equal to suffix is not listed.
std::vector<std::string> SafeFolder::NamesEndingWith(const std::string& suffix) const {
  std::vector<std::string> names;
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return names;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace platform
