#pragma once
// The program without a window: the scheduler as a service, one task run from the command line,
// and the task list printed. Messages go to standard error and the event log, log lines also to
// standard output. A run works on its worker; what it shows comes to this host's thread.
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

#include "engine/progress_line.h"
#include "shared/clock.h"
#include "shared/ui_ports.h"

class AppCore;
class TaskRunner;

// Exit codes of --run-task besides the stored status.
inline constexpr int EXIT_RUN_COMPLETE = 0;
inline constexpr int EXIT_CANNOT_RUN = 2;
inline constexpr int EXIT_RUN_PARTIAL = 3;
inline constexpr int EXIT_RUN_FAILED = 4;
// Every other exit of the program, as on Windows.
inline constexpr int EXIT_PROGRAM = 1;

// Where the headless modes print: standard output and standard error unless a test catches them.
// Each call is one line without its line end.
struct HeadlessOutput {
  std::function<void(const QString&)> out;
  std::function<void(const QString&)> err;
  // Raw text for the status line of --run-task, only when standard output is a terminal.
  std::function<void(const QString&)> progress = {};
  int columns = 80;  // the terminal's width
  static HeadlessOutput Standard();
};

class HeadlessHost : public IMessages,
                     public IShell,
                     public IRunHost,
                     public IRunView,
                     public ITaskListView,
                     public ILogView {
 public:
  // service: the one-second scheduler runs while the scheduler is enabled.
  HeadlessHost(AppCore& core, bool service, HeadlessOutput output);

  // IMessages / IShell
  void ShowMessage(const QString& text, MessageIcon icon) override;
  void EnableMainUi(bool) override {}
  void ShowWarning(WarningForm) override {}
  bool RunTaskEditor(bool) override { return false; }
  bool TaskEditorVisible() const override { return false; }
  // During a run the run is stopped and the exit waits until it has unwound; then the event loop
  // ends.
  void ExitProgram() override;
  // IRunHost
  void SetBusyUi(bool) override {}
  void SetSchedulerEnabled(bool on) override;
  bool SchedulerEnabled() const override { return enabled_; }
  bool AnyDialogOpen() const override { return false; }
  QString RowCaption(int row) const override;
  void SetRowImage(int, int) override {}
  void RestoreFromTray() override {}
  void ShowWarningRunTask() override;
  // IRunView
  void SetTrayHint(const QString& hint) override;
  void SetPackingDetail(const QString& file, long long bytesDone) override;
  void SetRowCaption(int, const QString&) override {}
  void SetProgress(int, int) override {}
  // ITaskListView / ILogView
  void ClearRows() override;
  void AddRow(const TaskListRow& row) override;
  void AppendLine(const QString& line) override;
  void SetLines(const QStringList&) override {}

  // Creates and activates the core on the program folder, with the run pipeline and the
  // termination signals turned into ExitProgram. False (after saying so) when the task database
  // cannot be opened.
  bool Start(const QString& programFolder);
  std::vector<TaskListRow> rows;
  bool not_runnable = false;
  // The service's clock reached the switch-off time: it ends and switches the computer off.
  bool shutdown_pending = false;

 private:
  void ArmTimer();

  AppCore& core_;
  HeadlessOutput output_;
  ProgressLine progress_;
  // What the status line adds while an archive is packed.
  QString packing_file_;
  long long packing_bytes_ = 0;
  QDateTime packing_start_;
  QTimer timer_;
  QObject signal_scope_;  // on this host's thread: the termination handler and the calls of a run
  bool service_;
  bool enabled_ = true;
  bool exit_after_run_ = false;
};

// --service on a seeded program folder: runs until SIGTERM, SIGINT or an exit; EXIT_PROGRAM.
// started (when given) is called once the scheduler runs, with the host a caller may end.
int RunService(const QString& programFolder, const IClock& clock,
               const HeadlessOutput& output = HeadlessOutput::Standard(),
               const std::function<void(HeadlessHost&)>& started = {});
// --run-task NAME: runs the task as "Execute the task" does; the EXIT_ code of its status.
int RunOneTask(const QString& programFolder, const QString& name, const IClock& clock,
               const HeadlessOutput& output = HeadlessOutput::Standard());
// --list-tasks: reads only (no lock, nothing written); EXIT_RUN_COMPLETE or EXIT_CANNOT_RUN.
int ListTasks(const QString& programFolder, const IClock& clock,
              const HeadlessOutput& output = HeadlessOutput::Standard());
// --status: each task's newest complete point, when its copies were last checked and its state;
// reads only. 0 when every task is ok, 1 when one is stale or failing, EXIT_CANNOT_RUN.
int PrintStatus(const QString& programFolder, const IClock& clock,
                const HeadlessOutput& output = HeadlessOutput::Standard());
// --export-tasks FILE [TASK...]: reads only; EXIT_RUN_COMPLETE or EXIT_CANNOT_RUN.
int ExportTasks(const QString& programFolder, const QString& file, const QStringList& names, bool withPasswords,
                const IClock& clock, const HeadlessOutput& output = HeadlessOutput::Standard());
// --import-tasks FILE on a seeded program folder: prints each task added (and refused);
// EXIT_RUN_COMPLETE, EXIT_RUN_PARTIAL when some were refused, EXIT_CANNOT_RUN when the file or
// the tables cannot be used.
int ImportTasks(const QString& programFolder, const QString& file, const IClock& clock,
                const HeadlessOutput& output = HeadlessOutput::Standard());
// --uninstall: removes the program from this account (AccountRemoval) unless a window or a task
// run of it is running; ask (without --yes) reads the answer to the question from answer. Starts
// the survey; EXIT_RUN_COMPLETE, EXIT_PROGRAM when the user says no, EXIT_CANNOT_RUN on failure.
int RemoveFromAccount(const QString& programFolder, const QString& helperFolder, bool ask,
                      const std::function<QString()>& answer,
                      const HeadlessOutput& output = HeadlessOutput::Standard());
