#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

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

namespace {

// When a process started, in clock ticks since boot (field 22 of /proc/PID/stat; the name in
// field 2 may hold spaces and parentheses, so fields are counted after its closing one).
quint64 StartTicks(const QString& pid) {
  QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray line = stat.readAll();
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 19 ? fields[19].toULongLong() : 0;  // field 22 is the 20th after the name
}

// Counts the running processes of the executable upperName that `counts` accepts by process id.
int CountMatching(const QString& upperName, const std::function<bool(const QStringList&)>& ignore,
                  const std::function<bool(const QString& pid)>& counts) {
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
    if (counts && !counts(pid)) continue;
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

}  // namespace

int CountProcessesNamed(const QString& upperName, const std::function<bool(const QStringList&)>& ignore) {
  return CountMatching(upperName, ignore, {});
}

int CountEarlierProcessesNamed(const QString& upperName, const std::function<bool(const QStringList&)>& ignore) {
  const QString self = QString::number(::getpid());
  const auto own = std::make_pair(StartTicks(self), static_cast<qint64>(::getpid()));
  // Start time, then process id: two copies started in the same tick still agree which came first.
  return CountMatching(upperName, ignore, [&](const QString& pid) {
    return pid != self && std::make_pair(StartTicks(pid), pid.toLongLong()) < own;
  });
}

QString OwnExecutableNameUpper() {
  QString base = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
  if (base.endsWith(QLatin1String(" (deleted)"))) base.chop(10);
  return base.toUpper();
}

}  // namespace platform
