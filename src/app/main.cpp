// Process entry of Hoardkeep: one copy per user, the main window, or the headless service.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <cstdio>

#include "app/core/shell_core.h"
#include "app/forms/tfrm_main.h"
#include "platform/paths.h"
#include "platform/process_events.h"
#include "platform/single_instance.h"

namespace {

// Without a screen (offscreen or minimal platform) nobody can answer a message box.
bool CanShowWindows() {
  const QString p = QGuiApplication::platformName();
  return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

void Tell(const QString& text, MessageIcon icon, bool gui) {
  std::fprintf(stderr, "Vorbex: %s\n", text.toLocal8Bit().constData());
  if (!gui || !CanShowWindows()) return;
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning, QStringLiteral("Vorbex"), text);
  box.exec();
}

// The service has no windows: messages go to standard error and the event log.
class HeadlessShell : public IMessages, public IShell {
 public:
  explicit HeadlessShell(TShellCore& core) : core_(core) {}
  void ShowMessage(const QString& text, MessageIcon icon) override {
    Tell(text, icon, false);
    if (core_.log) core_.log->LogEvent(text);
  }
  void EnableMainUi(bool) override {}
  void ShowWarning(WarningForm) override {}
  bool RunTaskEditor(bool) override { return false; }
  bool TaskEditorVisible() const override { return false; }
  void ExitProgram() override {
    core_.Exit();
    QCoreApplication::exit(1);
  }

 private:
  TShellCore& core_;
};

int RunService(const QString& programFolder) {
  TShellCore core;
  HeadlessShell shell(core);
  core.Create(programFolder, &shell, &shell);
  if (!core.Activate(nullptr, nullptr)) {
    Tell(kCannotStartText, MessageIcon::Error, false);
    return 1;
  }
  std::fprintf(stderr, "Hoardkeep %s runs headless on %s (stop it with SIGTERM or Ctrl+C).\n", kProgramVersion,
               programFolder.toLocal8Bit().constData());
  platform::InstallTerminationHandler(QCoreApplication::instance(), [&shell] { shell.ExitProgram(); });
  QCoreApplication::exec();
  core.Exit();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  bool service = false;
  for (int i = 1; i < argc; ++i)
    if (QByteArray(argv[i]) == "--service") service = true;

  std::unique_ptr<QCoreApplication> app;
  if (service) app = std::make_unique<QCoreApplication>(argc, argv);
  else app = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Hoardkeep"));
  QCoreApplication::setApplicationVersion(QLatin1String(kProgramVersion));

  const QString programFolder = platform::ResolveProgramFolder(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());

  // One copy per user; a process of the same executable that holds no lock counts too.
  platform::SingleInstanceLock lock;
  if (!lock.Acquire(programFolder) || platform::CountProcessesNamed(platform::OwnExecutableNameUpper()) >= 2) {
    Tell(kAlreadyRunningText, MessageIcon::Warning, !service);
    return 1;
  }
  QString error;
  if (!SeedProgramFolder(programFolder, &error)) {
    std::fprintf(stderr, "Vorbex: %s\n", error.toLocal8Bit().constData());
    Tell(kCannotStartText, MessageIcon::Error, !service);
    return 1;
  }
  if (service) return RunService(programFolder);

  platform::InhibitScreenSaver();
  QApplication::setQuitOnLastWindowClosed(false);
  TfrmMain frmMain;
  frmMain.FormCreate(programFolder);
  auto endSession = [&frmMain] {
    frmMain.windowsShuttingDown = true;
    frmMain.CloseOpenDialogs();
    frmMain.ExitProgram();
  };
  platform::InstallTerminationHandler(&frmMain, endSession);
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &frmMain, [endSession](QSessionManager&) { endSession(); });
  frmMain.show();
  // Offscreen and some window managers never activate the window: activate it ourselves.
  QMetaObject::invokeMethod(&frmMain, &TfrmMain::FormActivate, Qt::QueuedConnection);
  QApplication::exec();
  return 1;
}
