/*
 * Reads source trees without being led astray by links. Inspect and WalkDir look at a link's own
 * owner before following it, and Fill turns a stat result into a NodeInfo. WalkFolder trims the
 * root, inspects it and hands it to WalkDir, which reports the folder, reads every entry, then
 * visits its files and recurses into its folders, each group sorted by name. A visit returning
 * false ends the whole walk at once.
 */
#include "platform/file_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {
namespace {

void Fill(const struct stat& st, NodeInfo* n) {
  n->stamp.size = st.st_size;
  // Times become nanoseconds since the epoch: 2 s and 500 ns give 2000000500.
  n->stamp.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  n->stamp.ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  n->stamp.inode = st.st_ino;
  n->read_only = (st.st_mode & S_IWUSR) == 0;
  n->mode = st.st_mode & 07777;
  if (S_ISREG(st.st_mode)) {
    n->kind = NodeKind::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    n->kind = NodeKind::Directory;
  } else {
    n->kind = NodeKind::Other;
    n->system = true;
  }
}

// Entries are collected until the listing ends so files and folders can be sorted before any is
// visited.
struct Child {
  std::string name;
  NodeInfo info;
};

bool WalkDir(const std::string& dir, const std::string& name, const NodeInfo& self, int depth,
             const WalkCallbacks& cb) {
  // The folder is visited before it is opened, so an unreadable one is still reported once, then
  // its error, and the walk goes on.
  if (!cb.visit(WalkItem{dir, name, self, depth})) return false;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (cb.on_error) cb.on_error(dir, errno);
    return true;
  }
  const int dfd = ::dirfd(d);
  std::vector<Child> files, dirs;
  // A null readdir means either the end or an error, told apart only by errno, so errno is cleared
  // before every read.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    Child c;
    c.name = n;
    struct stat st {};
    // ENOENT means the entry went away after the listing and is skipped quietly; other errors are
    // reported.
    if (::fstatat(dfd, n, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT && cb.on_error) cb.on_error(dir + "/" + c.name, errno);
      errno = 0;
      continue;  // vanished since the listing
    }
    if (S_ISLNK(st.st_mode)) {
      c.info.is_link = true;
      const uid_t linkOwner = st.st_uid;
      if (::fstatat(dfd, n, &st, 0) != 0) {
        errno = 0;
        continue;  // dangling link: nothing to back up
      }
      // Links to folders are dropped, so link loops cannot hang the walk.
      if (S_ISDIR(st.st_mode)) continue;  // never entered
      c.info.foreign_link = !MayFollowLink(linkOwner, st.st_uid);
    }
    Fill(st, &c.info);
    (c.info.kind == NodeKind::Directory ? dirs : files).push_back(std::move(c));
    errno = 0;
  }
  // Saved before closedir, which may change errno.
  const int readErr = errno;
  ::closedir(d);
  if (readErr != 0 && cb.on_error) cb.on_error(dir, readErr);
  // std::string compares bytes, so the order is byte order regardless of locale.
  auto byName = [](const Child& a, const Child& b) { return a.name < b.name; };
  std::sort(files.begin(), files.end(), byName);
  std::sort(dirs.begin(), dirs.end(), byName);
  std::string path;
  for (const Child& f : files) {
    path.assign(dir).append("/").append(f.name);
    if (!cb.visit(WalkItem{path, f.name, f.info, depth + 1})) return false;
  }
  for (const Child& s : dirs) {
    // False skips that one folder only; the walk continues with its siblings.
    if (cb.enter_dir && !cb.enter_dir(dir, s.name)) continue;
    // A stop from deeper down returns at once through every level.
    if (!WalkDir(dir + "/" + s.name, s.name, s.info, depth + 1, cb)) return false;
  }
  return true;
}

}  // namespace

// A dangling link gives Missing with ENOENT, from stat of its target.
NodeInfo Inspect(const std::string& path) {
  NodeInfo n;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    n.error = errno;
    return n;
  }
  if (S_ISLNK(st.st_mode)) {
    n.is_link = true;
    const uid_t linkOwner = st.st_uid;
    if (::stat(path.c_str(), &st) != 0) {
      n.error = errno;
      return n;
    }
    n.foreign_link = !MayFollowLink(linkOwner, st.st_uid);
  }
  Fill(st, &n);
  return n;
}

// A link owned by uid 1000 to a root file is followed only when running as uid 1000.
bool MayFollowLink(unsigned linkOwner, unsigned fileOwner) {
  return linkOwner == fileOwner || linkOwner == ::geteuid();
}

bool WalkFolder(const std::string& root, const WalkCallbacks& cb) {
  std::string dir = root;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const NodeInfo self = Inspect(dir);
  // Anything but a folder, missing included, yields true with nothing visited.
  if (self.kind != NodeKind::Directory) return true;  // a root named by the user may be a link
  const auto slash = dir.rfind('/');
  const std::string name = slash == std::string::npos ? dir : dir.substr(slash + 1);
  return WalkDir(dir, name, self, 0, cb);
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace platform
