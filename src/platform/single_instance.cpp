#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace platform {
namespace {

QString LockPath(const QString& fallbackDir) {
  QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = fallbackDir;
  return QDir(dir).filePath(QStringLiteral("hoardkeep.lock"));
}

int OpenLockFile(const QString& fallbackDir) {
  return ::open(QFile::encodeName(LockPath(fallbackDir)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

}  // namespace

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

bool SingleInstanceLock::Acquire(const QString& fallbackDir) {
  if (fd_ >= 0) return true;
  const int fd = OpenLockFile(fallbackDir);
  if (fd < 0) return true;  // no place for a lock: the process scan still guards
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool SingleInstanceLock::HeldElsewhere(const QString& fallbackDir) {
  const int fd = OpenLockFile(fallbackDir);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

int CountProcessesNamed(const QString& upperName, const std::function<bool(const QStringList&)>& ignore) {
  int count = 0;
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : pids) {
    bool numeric = false;
    pid.toInt(&numeric);
    if (!numeric) continue;
    const QString exe = QFileInfo(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).symLinkTarget();
    if (exe.isEmpty()) continue;
    QString base = QFileInfo(exe).fileName();
    if (base.endsWith(QLatin1String(" (deleted)"))) base.chop(10);  // replaced while running
    if (base.toUpper() != upperName) continue;
    if (ignore) {
      QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
      // A command line that cannot be read counts: better a refused start than two writers.
      if (cmdline.open(QIODevice::ReadOnly)) {
        QStringList args;
        for (const QByteArray& a : cmdline.readAll().split('\0')) args << QString::fromLocal8Bit(a);
        if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();  // the closing NUL
        if (!args.isEmpty() && ignore(args.mid(1))) continue;
      }
    }
    ++count;
  }
  return count;
}

QString OwnExecutableNameUpper() {
  QString base = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
  if (base.endsWith(QLatin1String(" (deleted)"))) base.chop(10);
  return base.toUpper();
}

}  // namespace platform
