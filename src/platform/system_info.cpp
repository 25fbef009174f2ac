/*
 * Reports the effective user's name, the host name, a file's size and a file system's free space
 * in MiB, and a file's stat stamp. Failures give a placeholder text, -1 or false.
 */
#include "platform/system_info.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QFile>
#include <vector>

namespace platform {

QString LoginName() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  // getpwuid_r returns 0 with result null when the user has no entry.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_name && *result->pw_name)
    return QString::fromLocal8Bit(result->pw_name);
  return {};
}

QString UserName() {
  const QString name = LoginName();
  return name.isEmpty() ? QStringLiteral("Пользователь не определен") : name;
}

QString ComputerName() {
  char name[256] = {};
  // Passing one byte less keeps a terminating zero even when the name is cut short.
  if (gethostname(name, sizeof name - 1) == 0 && name[0]) return QString::fromLocal8Bit(name);
  return QStringLiteral("Имя компьютера не установлено");
}

float FileSizeMb(const QString& path) {
  QFile f(path);
  // A file of 3145728 bytes gives 3.0.
  if (!f.open(QIODevice::ReadOnly)) return -1.0f;
  const float bytes = static_cast<float>(f.size());
  return bytes / 1024.0f / 1024.0f;
}

float FreeSpaceMb(const QString& path) {
  if (path.isEmpty()) return -1.0f;
  struct statvfs st {};
  if (::statvfs(QFile::encodeName(path).constData(), &st) != 0) return -1.0f;
  // Every free block, the ones reserved for root too: the free-space removal rule counts them all.
  const double bytes = static_cast<double>(st.f_bfree) * static_cast<double>(st.f_frsize);
  return static_cast<float>(bytes / 1024.0 / 1024.0);
}

}  // namespace platform

namespace platform {

bool ReadFileStamp(const QString& path, FileStamp* stamp) {
  *stamp = FileStamp{};
  struct stat st {};
  // stat follows a link, so the stamp is of its target.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
  stamp->size = st.st_size;
  // tv_sec 2 and tv_nsec 5 give 2000000005 ns.
  stamp->mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  stamp->ctime_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  stamp->inode = st.st_ino;
  return true;
}

}  // namespace platform
