#include "platform/service_unit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/file_replace.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/system_info.h"

namespace platform {

namespace {

// A quoted word of a unit file: C escapes for backslash and quote, % doubled so it is no
// specifier, $ doubled so it is no variable.
QString UnitWord(const QString& s) {
  QString q;
  for (QChar c : s) {
    if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
      q += QLatin1Char('\\');
    else if (c == QLatin1Char('%') || c == QLatin1Char('$'))
      q += c;
    q += c;
  }
  return QLatin1Char('"') + q + QLatin1Char('"');
}

// A unit left behind by a removed program is skipped, not restarted every 30 s for ever.
QString ProgramCondition(const QString& executable) {
  return QStringLiteral("ConditionPathExists=") + QString(executable).replace(QLatin1Char('%'), QStringLiteral("%%")) +
         QLatin1Char('\n');
}

}  // namespace

QString UserUnitFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/systemd/user");
}

QString ServiceUnitPath() { return UserUnitFolder() + QLatin1Char('/') + QLatin1String(kServiceUnitName); }

QVector<QPair<QString, QString>> RegionalEnvironment() {
  QVector<QPair<QString, QString>> env;
  for (const char* name : {"LANG", "LC_ALL", "LC_TIME", "HOARDKEEP_SHORT_DATE", "HOARDKEEP_LONG_TIME"}) {
    const QByteArray value = qgetenv(name);
    if (!value.isEmpty()) env.append({QLatin1String(name), QString::fromLocal8Bit(value)});
  }
  return env;
}

QString ServiceUnitText(const QString& executable, const QString& programFolder,
                        const QVector<QPair<QString, QString>>& environment) {
  if (executable.isEmpty() || HasControlCharacter(executable) || HasControlCharacter(programFolder)) return {};
  QString envLines;
  for (const auto& [name, value] : environment) {
    if (HasControlCharacter(name) || HasControlCharacter(value)) return {};
    envLines += QStringLiteral("Environment=") + UnitWord(name + QLatin1Char('=') + value) + QLatin1Char('\n');
  }
  // The program's ordinary exit has status 1, as on Windows. Restart=on-failure also covers a
  // start refused because the window holds the program folder (status 2): the service keeps
  // trying, unlimited, and takes over once the window has ended.
  return QStringLiteral(
             "[Unit]\n"
             "Description=Vorbex scheduled backups\n"
             "Documentation=man:hoardkeep(1)\n"
             "StartLimitIntervalSec=0\n"
             "%5"
             "\n"
             "[Service]\n"
             "Type=simple\n"
             "ExecStart=%1 --service --program-folder %2\n"
             "%3"
             "SuccessExitStatus=1\n"
             "Restart=on-failure\n"
             "RestartSec=30\n"
             "TimeoutStopSec=%4\n"
             "\n"
             "[Install]\n"
             "WantedBy=default.target\n")
      .arg(UnitWord(executable), UnitWord(programFolder), envLines, QString::number(kServiceStopSeconds),
           ProgramCondition(executable));
}

bool UpgradeServiceUnit(const QString& executable) {
  QFile unit(ServiceUnitPath());
  if (QFileInfo(unit.fileName()).isSymLink() || !unit.open(QIODevice::ReadOnly)) return false;
  QString text = QString::fromUtf8(unit.read(64 * 1024));
  unit.close();
  const QString ours = QStringLiteral("\nExecStart=") + UnitWord(executable) + QLatin1Char(' ');
  const qsizetype header = text.indexOf(QStringLiteral("[Unit]\n"));
  if (executable.isEmpty() || HasControlCharacter(executable) || !text.contains(ours) || header < 0 ||
      text.contains(QStringLiteral("\nConditionPathExists=")))
    return false;
  text.insert(header + 7, ProgramCondition(executable));
  return ReplaceFileContents(unit.fileName(), text.toUtf8(), 0644, nullptr);
}

bool LingerEnabled(const QString& lingerFolder) {
  const QString user = LoginName();
  return !user.isEmpty() && QFileInfo::exists(lingerFolder + QLatin1Char('/') + user);
}

QString FindSystemctl() { return QStandardPaths::findExecutable(QStringLiteral("systemctl")); }

bool RemoveServiceUnit(const QString& systemctl, QStringList* log) {
  const QString unit = QLatin1String(kServiceUnitName);
  auto run = [&](const QStringList& args) {
    if (systemctl.isEmpty()) return;
    QString out;
    const int rc = RunProgram(systemctl, args, kSystemctlTimeoutMs, &out);
    if (rc != 0)
      log->append(QStringLiteral("systemctl %1 failed (%2): %3").arg(args.join(QLatin1Char(' '))).arg(rc).arg(out));
  };
  run({QStringLiteral("--user"), QStringLiteral("disable"), QStringLiteral("--now"), unit});
  // Links systemctl could not remove (no user manager) would start a unit that is gone.
  bool left = false;
  QDirIterator it(UserUnitFolder(), {unit}, QDir::Files | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  QStringList found;
  while (it.hasNext()) found << it.next();
  for (const QString& path : found) {
    if (!QFile::remove(path)) {
      log->append(QStringLiteral("Cannot remove %1").arg(path));
      left = true;
    }
  }
  run({QStringLiteral("--user"), QStringLiteral("daemon-reload")});
  return !left;
}

}  // namespace platform
