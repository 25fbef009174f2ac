#pragma once
// Running tasks: the one-second scheduler tick, the manual run, and the stages of one run (the
// archive, the save folder, FTP, CD/DVD, additional folders, the report, the status). Core code:
// the window or the headless service is reached through IRunHost.
#include <QDateTime>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/archive_step.h"
#include "delivery/fleet_status.h"
#include "delivery/health_ping.h"
#include "engine/around_command.h"
#include "engine/catch_up.h"
#include "engine/power_wait.h"
#include "engine/status_composer.h"
#include "restore/archive_source.h"
#include "shared/clock.h"
#include "shared/environment_port.h"
#include "shared/stage_ports.h"
#include "shared/ui_ports.h"
#include "store/task_store.h"

class QThread;
struct AppPaths;
struct RunContext;
struct Settings;
struct UiTexts;

// A tick that comes late still scans every second since the last scan, but no further back than
// this: a computer waking in the morning does not replay the night's tasks.
inline constexpr int kSchedulerCatchUpSeconds = 120;
// How long after a wall-clock second begins the scheduler ticks: the clock has turned by then.
inline constexpr int kTickAfterSecondMs = 5;
// The run looks at a burn this often (or at once on Stop), and gives it up when the drive has not moved for this long.
inline constexpr int kBurnPollMs = 50;
inline constexpr int kBurnStallSeconds = 60;
// Milliseconds from now until the scheduler's next tick.
int MsecToNextTick(const QDateTime& now);
class TaskService;
class EventLog;
class FolderCopier;
class RunMarker;
class SchedulerStamp;
struct MailSettings;
class RunWorker;

class TaskRunner {
 public:
  // What the host wires a runner to besides its floor's own parts. The upload and disc stages are
  // always given: a host without one passes a stage that says it is not available
  // (UnavailableFtp, UnavailableDisc). The rest may be left out.
  struct Wiring {
    IFtpStage& ftp;
    IDiscStage& disc;
    // Without a report stage, a task that asks for mail is told that mail is not available.
    IReportStage* report = nullptr;
    const MailSettings* mail = nullptr;
    IRunWatch* watch = nullptr;  // told when each task's run begins and ends
    // Holds a note while each run is under way, so that a run cut short is found at the next start.
    RunMarker* marker = nullptr;
    // Keeps the last second the scheduler looked at and when each task last ran, in the program
    // folder, so that a later start knows what fell due while no scheduler ran.
    SchedulerStamp* stamp = nullptr;
    // Where the stages of a run work; without one, on the caller's thread until the run has ended.
    RunWorker* worker = nullptr;
    // Called once each run's outcome is stored: the shell saves the log then.
    std::function<void()> run_recorded = {};
    // How long a task owed a run waits before it runs, and how long a run waits for mains power.
    int catch_up_delay = kCatchUpDelaySeconds;
    int power_wait_limit = PowerWait::kDefaultLimitSeconds;
  };

  // The run under way is kept in run; paths and settings give the archive step its folders. The
  // clock drives the scheduler, the archive names and the stage times of the report.
  TaskRunner(RunContext& run, const UiTexts& texts, const AppPaths& paths, const Settings& settings, TaskService& tasks,
             EventLog& log, FolderCopier& folders, IRunHost& host, IRunView* view, const IClock& clock, Wiring wiring);
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // The archive step of every run. A test wraps its packing events to act in the middle of one.
  ArchiveStep& Builder() { return builder_; }

  // The one-second tick. A due run goes on the worker; the tick returns at once.
  void onTick();
  // "Execute the task" for the selected task: its key and its row in the list (-1: none).
  void ManualRun(int id, int row);
  // True while a run works on the worker.
  bool Busy() const;
  // The desktop session ends: a burn under way is left to finish rather than broken off.
  void SessionEnding() { session_ending_ = true; }
  // The computer woke from sleep: tasks that asked for it and fell due meanwhile are queued.
  void Woke();
  void Stop();
  void StopAll();

  // Reads the task into the run and says whether it has somewhere to go.
  TaskReadiness CheckTaskTargets(int id);
  // Names the archive of the run's task for the destination that builds it.
  void PrepareRun(Destination kind);
  void RunTaskStages(bool scheduled);
  QString ReportLineSaveFolder(ArchiveResult archiveResult, const QString& time) const;

  const RunOutcome& LastOutcome() const { return outcome_; }
  // True once the task list could not be reopened; the program is ending.
  bool Fatal() const { return fatal_; }

 private:
  QString Now() const;
  // Runs work on the worker (or here), then done on this thread.
  void Execute(std::function<void()> work, std::function<void()> done);
  // On the worker: every due task in turn.
  void RunDue();
  // Back on the runner's thread after the due runs, and after every tick.
  void EndDue();
  void AfterTick(const QDateTime& now);
  void EndManualRun();
  // Tells the run watch, on the thread the runner was made on.
  void Watch(std::function<void(IRunWatch&)> call);
  // Waits up to ms milliseconds; a Stop ends the wait.
  void WaitForStop(int ms);
  void ScanDue(const QDateTime& now);
  // Writes a log line for each task whose time fell in (from, to] without a scan to run it.
  void LogPassed(const QDateTime& from, const QDateTime& to, const QString& why);
  // After a run: what fell due meanwhile does not run, but it is written down.
  void PassedWhileBusy();
  // Queues the tasks that asked to be made up for and were due in (from, to].
  void QueueMissed(const QDateTime& from, const QDateTime& to, const QDateTime& now);
  // Queues what the stamp says the last scheduler still owed.
  void QueueOwed(const QDateTime& now);
  // owed: what the stamp still owes, queued whatever began since.
  void Queue(const std::vector<CatchUp::Missed>& missed, const QDateTime& now, bool owed = false);
  // Adds the queued tasks whose delay is over to this scan's due tasks.
  void AddCaughtUp(const QDateTime& now);
  // Tells the settings' health-check address of a run's start or end, and logs what went wrong
  // with the pings before.
  void Ping(HealthPing::Event event);
  // Writes the last scanned second to the stamp: at once when asked, else once a minute.
  void NoteAlive(const QDateTime& at, bool atOnce);
  void StopCommon(bool all);
  // A due scheduled run of a task that asks to wait for mains power and an unmetered line, and
  // finds neither: it is put aside (and said so) until the power source or its time allows.
  bool HeldForPower(int id);
  // Adds the runs the power source lets go now to this scan's due tasks.
  void AddReleased(const QDateTime& now);
  // Runs a task's command before or after its run; stopped by a Stop that comes while it runs.
  AroundCommand::Ending RunCommand(const TaskRecord& task, const QString& commandLine, const QString& intro,
                                   const QString& grade);
  void ReopenList();
  // After the stages: the copies the task asks to read again are read, a damaged one noted in
  // the outcome; after a complete run without such checks, each copy counts as checked as
  // written.
  void CheckCopies(const TaskRecord& task, const QString& saveFolder);
  // The tray's warning for every stale task, and once a day for each a log line and a
  // notification.
  void TellStale(const QDateTime& now);
  // The report's warning when the task has gone stale, its run's status given.
  void WarnIfStale(const TaskRecord& task, TaskStatus status);
  // Writes the task's status object beside its archives (the save folder, the server or bucket)
  // and keeps a copy in the program folder. grade: the run's that just ended ("complete",
  // "partial", "failed", "stopped"), or empty when no run ended (the last run's stays). A status
  // that cannot be written is a log line.
  void PublishStatus(int id, const QString& grade);
  // Writes a status to each place and to the program folder; a Stop all ends it. Any thread.
  void WriteStatus(const FleetStatus& status, const std::vector<ArchiveSource>& places);

  // Given by the host in its Wiring; named as the run reads them.
  ArchiveStep builder_;
  IFtpStage& ftp_;
  IDiscStage& disc_;
  IReportStage* report_;
  const MailSettings* mail_;
  IRunWatch* watch_;
  RunMarker* marker_;
  SchedulerStamp* stamp_;
  RunWorker* worker_;
  std::function<void()> run_recorded_;
  // Tasks owed a run because their time passed while the computer was off or asleep.
  CatchUp catch_up_;
  // Scheduled runs waiting for mains power or an unmetered connection.
  PowerWait power_wait_;
  RunContext& run_;
  const UiTexts& texts_;
  TaskService& tasks_;
  TaskStore& db_;
  EventLog& log_;
  FolderCopier& folders_;
  IRunHost& host_;
  IRunView* view_;
  const IClock& clock_;
  const Settings& settings_;
  const QString program_folder_;  // with its trailing '/'
  QThread* const thread_;         // the one the runner was made on
  HealthPing ping_;
  StatusComposer status_;
  std::atomic<int> stops_{0};  // Stop and Stop all so far
  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  std::atomic<bool> burn_started_{false};
  std::atomic<bool> session_ending_{false};
  int due_count_ = 0;
  bool waiting_for_dialogs_ = false;
  RunOutcome outcome_;
  std::vector<DueTask> due_;   // what the last scan found due, in list order
  QDateTime last_scan_;        // the last second an idle scheduler scanned
  QDateTime alive_noted_;      // the last second written to the stamp
  bool stamp_failed_ = false;  // a stamp that cannot be written is said once
  bool fatal_ = false;
  QDateTime stale_look_;  // when the list last looked for stale tasks without a run
};
