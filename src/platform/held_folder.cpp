#include "platform/held_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <ctime>
#include <vector>

namespace platform {
namespace {

constexpr const char* kMark = "/.held";
// A folder of an older program, made before folders were held, counts as left after a day.
constexpr time_t kUnmarkedAfterSeconds = 24 * 60 * 60;

}  // namespace

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool HeldFolder::Hold(const std::string& folder) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open((folder + kMark).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return false;
}

int HeldFolder::RemoveUnheld(const std::string& parent, const std::string& prefix) {
  DIR* d = ::opendir(parent.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  ::closedir(d);
  int removed = 0;
  for (const std::string& name : names) {
    const std::string path = parent + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    const int mark = ::open((path + kMark).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool left = false;
    if (mark >= 0) {
      left = ::flock(mark, LOCK_EX | LOCK_NB) == 0;
    } else {
      left = errno == ENOENT && std::time(nullptr) - st.st_mtime > kUnmarkedAfterSeconds;
    }
    // The tree goes while its mark is held by us: a new holder cannot start in it meanwhile.
    // Links inside are removed, never followed.
    if (left && QDir(QFile::decodeName(path.c_str())).removeRecursively()) ++removed;
    if (mark >= 0) ::close(mark);
  }
  return removed;
}

}  // namespace platform
