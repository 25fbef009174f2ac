/*
 * Gives a finished file its name without replacing one there, trying renameat2 with
 * RENAME_NOREPLACE, then a hard link, then an lstat check followed by a plain rename.
 */
#include "platform/file_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool RenameNoReplace(const std::string& from, const std::string& to, int* error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only errors meaning the call or flag is not offered fall through; any other, EEXIST included,
  // is final.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    *error = errno;
    return false;
  }
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno == EEXIST) {
    *error = EEXIST;
    return false;
  }
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    *error = EEXIST;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = errno;
  return false;
}

}  // namespace platform
