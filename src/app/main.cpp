// Process entry of Hoardkeep: one copy per user; the main window, the headless service, one task
// run from the command line, or the task list printed.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>

#include "app/core/shell_core.h"
#include "app/core/task_runner.h"
#include "app/forms/tfrm_main.h"
#include "platform/paths.h"
#include "platform/process_events.h"
#include "platform/single_instance.h"

namespace {

const char* kUsage =
    "Usage: hoardkeep [OPTION]\n"
    "Scheduled backups of files and folders into ZIP archives.\n"
    "\n"
    "  (no option)          the main window (with a desktop)\n"
    "  --service            run the scheduler without a window; event-log lines also go to\n"
    "                       standard output; SIGTERM or Ctrl+C ends it, saving the log\n"
    "  --run-task NAME      run the task NAME now, as \"Execute the task\" does, and exit:\n"
    "                       0 completely executed, 3 partially executed, 4 completely\n"
    "                       unexecuted, 2 when it cannot run\n"
    "  --list-tasks         print the tasks (name, schedule, time, destinations, last result)\n"
    "  --program-folder DIR use DIR for the tasks, settings and log (also HOARDKEEP_HOME)\n"
    "  --help               this text\n"
    "\n"
    "--service and --run-task need the task database to themselves: while another Hoardkeep\n"
    "runs they exit with 2. --list-tasks only reads and may run beside it.\n";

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

// No windows: messages go to standard error and the event log, log lines also to standard
// output, and the run pipeline pumps the event loop itself.
class Headless : public IMessages, public IShell, public IRunHost, public IRunView, public ITaskListView, public ILogView {
 public:
  explicit Headless(TShellCore& core) : core_(core) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { InRunner([](TTaskRunner& r) { r.TimersTimer(); }); });
  }
  // IMessages / IShell
  void ShowMessage(const QString& text, MessageIcon icon) override {
    if (text == kCannotStartText) store_failed_ = true;
    Tell(text, icon, false);
    if (core_.log && !core_.Exited()) core_.log->LogEvent(text);
  }
  void EnableMainUi(bool) override {}
  void ShowWarning(WarningForm) override {}
  bool RunTaskEditor(bool) override { return false; }
  bool TaskEditorVisible() const override { return false; }
  void ExitProgram() override {
    if (core_.HoldExit()) return;  // inside a run: ends once the run has unwound
    timer_.stop();
    core_.Exit();
    QCoreApplication::exit(exit_code_);
  }
  // IRunHost
  void SetBusyUi(bool) override {}
  void SetSchedulerEnabled(bool on) override {
    enabled_ = on;
    if (!service_) return;
    if (on) timer_.start();
    else timer_.stop();
  }
  bool SchedulerEnabled() const override { return enabled_; }
  bool AnyDialogOpen() const override { return false; }
  QString RowCaption(int row) const override { return core_.data->task_names.value(row); }
  void SetRowImage(int, int) override {}
  void RestoreFromTray() override {}
  void ShowWarningRunTask() override {
    not_runnable_ = true;
    std::fprintf(stderr, "Vorbex: the task has no destination or no longer exists.\n");
  }
  // IRunView
  void SetTrayHint(const QString&) override {}
  void SetRowCaption(int, const QString&) override {}
  void SetProgress(int, int) override {}
  void PumpEvents() override { QCoreApplication::processEvents(); }
  // Task list and log.
  void ClearRows() override { rows.clear(); }
  void AddRow(const TaskListRow& row) override { rows.push_back(row); }
  void AppendLine(const QString& line) override {
    if (!echo_) return;
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
  }
  void SetLines(const QStringList&) override {}

  template <typename F>
  void InRunner(F&& f) {
    if (core_.RunnerCall(std::forward<F>(f))) ExitProgram();
  }

  std::vector<TaskListRow> rows;
  bool service_ = false;
  bool echo_ = true;
  bool not_runnable_ = false;
  bool store_failed_ = false;
  int exit_code_ = 1;

 private:
  TShellCore& core_;
  QTimer timer_;
  bool enabled_ = true;
};

int RunService(const QString& programFolder) {
  TShellCore core;
  Headless host(core);
  host.service_ = true;
  core.Create(programFolder, &host, &host);
  if (!core.Activate(&host, &host)) {
    Tell(kCannotStartText, MessageIcon::Error, false);
    return 1;
  }
  core.CreateRunner(host, &host);
  std::fprintf(stderr, "Hoardkeep %s runs headless on %s (stop it with SIGTERM or Ctrl+C).\n", kProgramVersion,
               programFolder.toLocal8Bit().constData());
  platform::InstallTerminationHandler(QCoreApplication::instance(), [&host] { host.ExitProgram(); });
  host.SetSchedulerEnabled(true);
  QCoreApplication::exec();
  core.Exit();
  return 1;
}

int RunOneTask(const QString& programFolder, const QString& name) {
  TShellCore core;
  Headless host(core);
  core.Create(programFolder, &host, &host);
  if (!core.Activate(&host, &host)) {
    Tell(kCannotStartText, MessageIcon::Error, false);
    return 2;
  }
  core.CreateRunner(host, &host);
  platform::InstallTerminationHandler(QCoreApplication::instance(), [&host] { host.ExitProgram(); });
  TDATA_PROGRAM& d = *core.data;
  d.task_row = -1;
  for (size_t i = 0; i < host.rows.size(); ++i)
    if (host.rows[i].caption == name) {
      d.task_row = static_cast<int>(i);
      d.task_id = host.rows[i].task_id;
      break;
    }
  if (d.task_row < 0) {
    std::fprintf(stderr, "Vorbex: there is no task named \"%s\".\n", name.toLocal8Bit().constData());
    core.Exit();
    return 2;
  }
  const int id = d.task_id;
  host.InRunner([](TTaskRunner& r) { r.ManualRun(); });
  // A termination signal during the run stopped it and ended the program objects already; the
  // list was refilled before that, so the stored status still tells.
  int code = 2;
  if (!host.not_runnable_ && !host.store_failed_) {
    for (const TaskListRow& r : host.rows)
      if (r.task_id == id) code = r.status == STATUS_COMPLETE ? 0 : r.status == STATUS_PARTIAL ? 3 : r.status == STATUS_FAILED ? 4 : 2;
  }
  core.Exit();
  return code;
}

int ListTasks(const QString& programFolder) {
  // Reads only: no lock, no temporary folders touched, nothing written.
  TDATA_PROGRAM data;
  TEventLog log;
  data.path_program = programFolder;
  data.log = &log;
  TDB db(data, log);
  data.db = &db;
  struct Printer : ITaskListView {
    void ClearRows() override {}
    void AddRow(const TaskListRow& r) override {
      QStringList cols{r.caption};
      cols << r.sub_texts;
      std::fprintf(stdout, "%s\n", cols.join(QLatin1Char('\t')).toLocal8Bit().constData());
    }
  } printer;
  db.list_view = &printer;
  if (db.ReopenTaskList() != 0) {
    std::fprintf(stderr, "Vorbex: %s\n", kCannotStartText.toLocal8Bit().constData());
    return 2;
  }
  std::fprintf(stdout, "Name\tSchedule\tTime\tDestinations\tLast result\n");
  db.FillTaskList();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Mode { Window, Service, RunTask, List, Help } mode = Mode::Window;
  QString taskName;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a(argv[i]);
    if (a == "--service") mode = Mode::Service;
    else if (a == "--list-tasks") mode = Mode::List;
    else if (a == "--help" || a == "-h") mode = Mode::Help;
    else if (a == "--run-task") {
      mode = Mode::RunTask;
      if (i + 1 < argc) taskName = QString::fromLocal8Bit(argv[++i]);
    }
  }
  if (mode == Mode::Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (mode == Mode::RunTask && taskName.isEmpty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const bool headless = mode != Mode::Window;
  std::unique_ptr<QCoreApplication> app;
  if (headless) app = std::make_unique<QCoreApplication>(argc, argv);
  else app = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Hoardkeep"));
  QCoreApplication::setApplicationVersion(QLatin1String(kProgramVersion));

  const QString programFolder = platform::ResolveProgramFolder(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());
  if (mode == Mode::List) return ListTasks(programFolder);

  // One copy per user; a process of the same executable that holds no lock counts too.
  platform::SingleInstanceLock lock;
  if (!lock.Acquire(programFolder) || platform::CountProcessesNamed(platform::OwnExecutableNameUpper()) >= 2) {
    Tell(kAlreadyRunningText, MessageIcon::Warning, !headless);
    return headless ? 2 : 1;
  }
  QString error;
  if (!SeedProgramFolder(programFolder, &error)) {
    std::fprintf(stderr, "Vorbex: %s\n", error.toLocal8Bit().constData());
    Tell(kCannotStartText, MessageIcon::Error, !headless);
    return headless ? 2 : 1;
  }
  if (mode == Mode::Service) return RunService(programFolder);
  if (mode == Mode::RunTask) return RunOneTask(programFolder, taskName);

  platform::InhibitScreenSaver();
  QApplication::setQuitOnLastWindowClosed(false);
  TfrmMain frmMain;
  frmMain.FormCreate(programFolder);
  auto endSession = [&frmMain] {
    frmMain.windowsShuttingDown = true;
    if (frmMain.core && frmMain.core->runner) frmMain.core->runner->windowsShuttingDown = true;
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
