// Process entry of Hoardkeep: one copy per user; the main window, the headless service, one task
// run from the command line, or the task list printed.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QSessionManager>
#include <cstdio>

#include "engine/app_core.h"
#include "engine/command_line.h"
#include "engine/fleet_command.h"
#include "engine/headless_host.h"
#include "engine/restore_commands.h"
#include "engine/task_runner.h"
#include "gui/main/main_window.h"
#include "platform/paths.h"
#include "platform/process_events.h"
#include "platform/service_unit.h"
#include "platform/single_instance.h"
#include "platform/window_call.h"
#include "shared/clock.h"
#include "shared/version.h"

namespace {

// Without a screen (offscreen or minimal platform) nobody can answer a message box.
bool CanShowWindows() {
  const QString p = QGuiApplication::platformName();
  return p != QLatin1String("offscreen") && p != QLatin1String("minimal");
}

void Tell(const QString& text, MessageIcon icon, bool gui) {
  std::fprintf(stderr, "Vorbex: %s\n", text.toLocal8Bit().constData());
  if (!gui || !CanShowWindows()) return;
  QMessageBox box(icon == MessageIcon::Error ? QMessageBox::Critical : QMessageBox::Warning, QStringLiteral("Vorbex"),
                  text);
  box.exec();
}

// While service mode is on, the service holds the program folder: say how to get the window back.
QString AlreadyRunningText() {
  if (!QFileInfo::exists(platform::ServiceUnitPath())) return kAlreadyRunningText;
  return kAlreadyRunningText +
         QStringLiteral(
             "\n\nService mode is on: the Vorbex service may be running your tasks in the background. "
             "To open the window, stop the service first:\nsystemctl --user stop hoardkeep.service");
}

}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const CommandLine cmd = ParseCommandLine(args);
  if (!cmd.unknown.isEmpty()) {
    std::fprintf(stderr, "hoardkeep: unknown option '%s'\n", cmd.unknown.toLocal8Bit().constData());
    std::fputs(kUsageText, stderr);
    return EXIT_CANNOT_RUN;
  }
  if (cmd.mode == CommandLine::Mode::Help) {
    std::fputs(kUsageText, stdout);
    return EXIT_RUN_COMPLETE;
  }
  if (cmd.mode == CommandLine::Mode::Version) {
    std::printf("Hoardkeep %s\n", kProgramVersion);
    return EXIT_RUN_COMPLETE;
  }
  if (cmd.incomplete) {
    std::fputs(kUsageText, stderr);
    return EXIT_CANNOT_RUN;
  }
  const bool headless = cmd.Headless();
  std::unique_ptr<QCoreApplication> app;
  if (headless)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Hoardkeep"));
  QCoreApplication::setApplicationVersion(QLatin1String(kProgramVersion));

  const SystemClock clock;
  // The task list only reads and the removal keeps the folder: a mistyped folder is not created.
  const QString programFolder = platform::ResolveProgramFolder(
      QCoreApplication::arguments(), QCoreApplication::applicationDirPath(),
      cmd.mode != CommandLine::Mode::List && cmd.mode != CommandLine::Mode::Uninstall && !cmd.OnlyReads());
  if (cmd.mode == CommandLine::Mode::List) return ListTasks(programFolder, clock);
  if (cmd.mode == CommandLine::Mode::Status) return PrintStatus(programFolder, clock);
  if (cmd.mode == CommandLine::Mode::Fleet) return ShowFleet(cmd, clock);
  if (cmd.mode == CommandLine::Mode::ListPoints) return ListPoints(programFolder, cmd, clock);
  if (cmd.mode == CommandLine::Mode::Restore) return RestorePointOfTask(programFolder, cmd, clock);
  if (cmd.mode == CommandLine::Mode::Verify) return VerifyTask(programFolder, cmd, clock);
  if (cmd.mode == CommandLine::Mode::ExportTasks)
    return ExportTasks(programFolder, cmd.task_file, cmd.export_names, cmd.with_passwords, clock);
  if (cmd.mode == CommandLine::Mode::Uninstall)
    return RemoveFromAccount(programFolder, QCoreApplication::applicationDirPath(), !cmd.yes, [] {
      char line[256] = {};
      return std::fgets(line, sizeof line, stdin) ? QString::fromLocal8Bit(line) : QString();
    });

  // One copy per user; a process of the same executable that holds no lock counts too, unless
  // its command line says it only reads (the task list, the usage text). The mode comes from the
  // command line alone, so the scan judges another process exactly as that process judged itself.
  // Only copies started before this one count: of two started at once, the later steps back
  // before it touches the lock, and the earlier does not count the later on its way out.
  auto onlyReads = [](const QStringList& other) { return ParseCommandLine(other).OnlyReads(); };
  platform::SingleInstanceLock lock;
  if (platform::CountEarlierProcessesNamed(platform::OwnExecutableNameUpper(), onlyReads) > 0 ||
      !lock.Acquire(programFolder)) {
    // The running window comes forward as well: it may be minimised or in the tray.
    if (!headless) platform::AskRunningWindowToShow();
    Tell(AlreadyRunningText(), MessageIcon::Warning, !headless);
    return headless ? EXIT_CANNOT_RUN : EXIT_PROGRAM;
  }
  QString error;
  if (!SeedProgramFolder(programFolder, &error)) {
    std::fprintf(stderr, "Vorbex: %s\n", error.toLocal8Bit().constData());
    Tell(kCannotStartText, MessageIcon::Error, !headless);
    return headless ? EXIT_CANNOT_RUN : EXIT_PROGRAM;
  }
  if (cmd.mode == CommandLine::Mode::Service) return RunService(programFolder, clock);
  if (cmd.mode == CommandLine::Mode::RunTask) return RunOneTask(programFolder, cmd.task_name, clock);
  if (cmd.mode == CommandLine::Mode::ImportTasks) return ImportTasks(programFolder, cmd.task_file, clock);

  platform::InhibitScreenSaver();
  QApplication::setQuitOnLastWindowClosed(false);
  MainWindow mainWindow(clock);
  mainWindow.SetStartedAtLogin(cmd.autostart);
  mainWindow.FormCreate(programFolder);
  auto endSession = [&mainWindow] { mainWindow.EndSession(); };
  platform::InstallTerminationHandler(&mainWindow, endSession);
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &mainWindow,
                   [endSession](QSessionManager&) { endSession(); });
  mainWindow.show();
  // Offscreen and some window managers never activate the window: activate it ourselves.
  QMetaObject::invokeMethod(&mainWindow, &MainWindow::onFirstShow, Qt::QueuedConnection);
  QApplication::exec();
  return EXIT_PROGRAM;
}
