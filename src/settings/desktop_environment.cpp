/*
 * Carries out the desktop-session settings: the autostart entry in the user's autostart folder, a
 * systemd user unit driven through a systemctl found in the service-tool folder, and the
 * switch-off at the end of the work. Each change returns 0 on success or -1 on failure and, when a
 * message sink was given, tells the user what happened through Tell. The program that is started
 * comes from executable_, which is taken from the running application unless it was set.
 * SetServiceMode relies on PrepareServiceTools to find systemctl and make the unit folder first,
 * and after a failed install it takes the unit away again so that nothing is left to start at the
 * next login.
 */
#include "settings/desktop_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "platform/autostart_entry.h"
#include "platform/file_replace.h"
#include "platform/logind.h"
#include "platform/service_unit.h"
#include "platform/spawn.h"

namespace {

// What `systemctl stop` says of a unit the manager does not know: nothing runs, so it is off.
constexpr int kSystemctlUnitNotLoaded = 5;
// The longest wait for a user-given power-off command, in milliseconds (60 s). RunProgram gives up
// after this time, and PowerOff does not look at its result either way.
constexpr int kPowerOffCommandTimeoutMs = 60000;

// The unit name as a QString, built once, for the argument lists of every systemctl call below.
const QString kUnit = QLatin1String(platform::kServiceUnitName);

// Refuses empty text and returns false without touching the disc, so an empty generated entry or
// unit counts as a failed write. Files are written with mode 0644.
bool WriteFile(const QString& path, const QString& text) {
  return !text.isEmpty() && platform::ReplaceFileContents(path, text.toUtf8(), 0644, nullptr);
}

}  // namespace

// Without a QCoreApplication instance, executable_ and helper_folder_ stay empty until UseProgram
// and UseHelperFolder set them.
DesktopEnvironment::DesktopEnvironment(const AppPaths& paths, Settings& settings) : paths_(paths), settings_(settings) {
  if (QCoreApplication::instance()) {
    executable_ = QCoreApplication::applicationFilePath();
    helper_folder_ = QCoreApplication::applicationDirPath();
  }
}

// With no message sink set, every outcome is dropped without a word; callers still get their 0 or
// -1.
void DesktopEnvironment::Tell(const QString& text, bool error) const {
  if (messages_) messages_->ShowMessage(text, error ? MessageIcon::Error : MessageIcon::Information);
}

// ---- Autostart -------------------------------------------------------------------------------

int DesktopEnvironment::SetAutostart(bool on, bool reportErrors) {
  const QString folder = platform::AutostartFolder();
  const QString entry = platform::AutostartEntryPath();
  // A fresh account often has no autostart folder yet: it is made, as the desktop's own settings
  // would, so that the setting (on by default) is what is in force. Off needs no folder.
  if (!on && !QFileInfo(folder).isDir()) return 0;
  // Stays true when switching off finds no entry: nothing to remove counts as success.
  bool ok = true;
  if (on) {
    // An entry that is there stays, whatever it starts; one of an earlier version of this program
    // is brought up to date.
    if (!QFileInfo::exists(entry))
      ok = QDir().mkpath(folder) && WriteFile(entry, platform::AutostartEntryText(executable_, paths_.program));
    else
      platform::UpgradeAutostartEntry(executable_, paths_.program);
  } else if (QFileInfo::exists(entry) || QFileInfo(entry).isSymLink()) {
    // The existence check above also accepts a symlink, because QFileInfo::exists follows links
    // and reports false for a dangling one. Without that test such a link would be left in place.
    ok = QFile::remove(entry);
  }
  if (ok) return 0;
  // With reportErrors false, a failure only returns -1 and nothing is shown.
  if (reportErrors) Tell(kAutostartErrorText, true);
  return -1;
}

// Also writes the finding into settings_.start_at_login (1 or 0), so the stored setting follows
// the disc rather than the other way round.
bool DesktopEnvironment::ReadAutostart() {
  // No folder means nothing is registered: the box must not say otherwise.
  const bool present =
      QFileInfo(platform::AutostartFolder()).isDir() && QFileInfo::exists(platform::AutostartEntryPath());
  settings_.start_at_login = present ? 1 : 0;
  return present;
}

// ---- Service mode ----------------------------------------------------------------------------

QString DesktopEnvironment::Systemctl() const { return paths_.system + QStringLiteral("/systemctl"); }

// The checks run in this order: systemctl must be an executable file, then the user unit folder is
// created if needed (a side effect even of a mere query) and must be writable, and an existing
// unit must be writable. A missing unit file is fine.
int DesktopEnvironment::PrepareServiceTools() {
  const QFileInfo tool(Systemctl());
  if (!tool.isFile() || !tool.isExecutable()) return SERVICE_TOOLS_MISSING;
  const QString folder = platform::UserUnitFolder();
  const QFileInfo unit(platform::ServiceUnitPath());
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isWritable() || (unit.exists() && !unit.isWritable()))
    return SERVICE_TOOLS_NOT_WRITABLE;
  return SERVICE_TOOLS_READY;
}

// Switching off only stops the unit; it neither disables nor removes it, which is
// StartServiceRemover's work through the helper _sd.
int DesktopEnvironment::SetServiceMode(bool on) {
  const int tools = PrepareServiceTools();
  QString out;
  if (!on) {
    // Stopping needs only systemctl; without it no service can be running.
    if (tools == SERVICE_TOOLS_MISSING) return 0;
    const int rc = platform::RunProgram(Systemctl(), {QStringLiteral("--user"), QStringLiteral("stop"), kUnit},
                                        platform::kSystemctlTimeoutMs, &out);
    if (rc == 0 || rc == kSystemctlUnitNotLoaded) return 0;
    Tell(QStringLiteral("The Vorbex service could not be stopped: %1").arg(out), true);
    return -1;
  }
  // Switching on with systemctl missing or the folder not writable fails with no message; the
  // caller gets -1.
  if (tools != SERVICE_TOOLS_READY) return -1;
  // The unit text is written before daemon-reload, so the manager loads the new text before it
  // enables the unit.
  if (!WriteFile(platform::ServiceUnitPath(),
                 platform::ServiceUnitText(executable_, paths_.program, platform::RegionalEnvironment()))) {
    Tell(kServiceErrorText, true);
    return -1;
  }
  int rc = platform::RunProgram(Systemctl(), {QStringLiteral("--user"), QStringLiteral("daemon-reload")},
                                platform::kSystemctlTimeoutMs, &out);
  if (rc == 0) {
    // enable --now is started and waited on in two steps, so the wait box shows only once the
    // child really runs, and only for that wait.
    platform::ChildProcess enable;
    QString error;
    if (enable.Start(Systemctl(), {QStringLiteral("--user"), QStringLiteral("enable"), QStringLiteral("--now"), kUnit},
                     &error)) {
      ShowWaitBox();
      rc = enable.Wait(platform::kSystemctlTimeoutMs, &out);
    } else {
      // A child that could not start reports its start error as the output, with status -1.
      rc = -1;
      out = error;
    }
  }
  // Any failure of reload or enable ends here. For example, status 1 with empty output is reported
  // as "systemctl ended with status 1".
  if (rc != 0) {
    // Nothing half-installed stays behind to start at the next login.
    QString ignored;
    platform::RunProgram(Systemctl(), {QStringLiteral("--user"), QStringLiteral("disable"), kUnit},
                         platform::kSystemctlTimeoutMs, &ignored);
    QFile::remove(platform::ServiceUnitPath());
    Tell(QStringLiteral("The Vorbex service could not be installed (is there a user service manager for this "
                        "login?): %1")
             .arg(out.isEmpty() ? QStringLiteral("systemctl ended with status %1").arg(rc) : out),
         true);
    return -1;
  }
  // An informational message, not an error: the install has already succeeded and 0 is returned.
  // The user name comes from the environment variable, falling back to the literal word itself.
  if (!platform::LingerEnabled(linger_folder_))
    Tell(QStringLiteral("The Vorbex service is installed. It runs your tasks while you are logged in and takes "
                        "over the program folder once this window is closed; it stops when you log out. To keep "
                        "it running after logout, an administrator can run: loginctl enable-linger %1")
             .arg(qEnvironmentVariable("USER", QStringLiteral("USER"))),
         false);
  return 0;
}

// Reloads the manager only when the platform call reports that it changed the unit, and only when
// systemctl exists; a folder that is not writable does not prevent the reload.
void DesktopEnvironment::UpgradeServiceUnit() {
  if (!platform::UpgradeServiceUnit(executable_)) return;
  QString out;
  if (PrepareServiceTools() != SERVICE_TOOLS_MISSING)
    platform::RunProgram(Systemctl(), {QStringLiteral("--user"), QStringLiteral("daemon-reload")},
                         platform::kSystemctlTimeoutMs, &out);
}

// Runs _sd detached, so it can go on after this process ends. When the helper is not found, the
// empty path means nothing is started.
void DesktopEnvironment::StartServiceRemover() {
  const QString sd = platform::HelperProgram(helper_folder_, QStringLiteral("_sd"));
  if (!sd.isEmpty()) platform::StartDetached(sd, {});
}

// ---- Switch-off ------------------------------------------------------------------------------

void DesktopEnvironment::PowerOff() {
  // Without the environment variable, or with it empty, logind is asked to switch off. Otherwise
  // the command is split into words, a relative program name is looked up on the PATH, and an
  // empty command or a program that cannot be found does nothing.
  const QString command = qEnvironmentVariable("HOARDKEEP_POWEROFF_COMMAND");
  if (command.isEmpty()) {
    platform::LogindPowerOff();
    return;
  }
  QStringList args = QProcess::splitCommand(command);
  if (args.isEmpty()) return;
  QString program = args.takeFirst();
  if (!QFileInfo(program).isAbsolute()) program = QStandardPaths::findExecutable(program);
  if (program.isEmpty()) return;
  QString out;
  platform::RunProgram(program, args, kPowerOffCommandTimeoutMs, &out);
}
