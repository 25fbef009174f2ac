/*
 * Runs the program without a window. HeadlessHost implements the UI ports by printing to a
 * HeadlessOutput, and the free functions below drive each command-line mode and return its exit
 * code. Calls that a run makes from its worker are posted to signal_scope_'s thread, so the host's
 * rows, packing detail and progress line change on that thread. Start comes first: it creates and
 * activates the core, builds the runner and connects the worker's Finished signal so that a
 * deferred exit can complete. In service mode a single-shot timer, re-armed each second, ticks the
 * runner and watches the switch-off time; the listing, status, export, import and removal modes
 * work on the task store or the account directly.
 */
#include "engine/headless_host.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

#include "delivery/disc_burner.h"
#include "engine/account_removal.h"
#include "engine/app_core.h"
#include "engine/command_line.h"
#include "engine/run_worker.h"
#include "engine/task_file.h"
#include "engine/task_runner.h"
#include "platform/process_events.h"
#include "platform/single_instance.h"
#include "platform/terminal.h"
#include "shared/thread_call.h"
#include "shared/version.h"
#include "store/schema.h"
#include "tasks/archive_records.h"
#include "tasks/task_health.h"

namespace {

// Flushes after every line so that lines written to stdout and stderr appear in the order they
// were written, even through a pipe.
void PrintLine(std::FILE* stream, const QString& line) {
  std::fprintf(stream, "%s\n", line.toLocal8Bit().constData());
  std::fflush(stream);
}

}  // namespace

// progress stays empty unless stdout is a terminal, so redirected output never gets status-line
// text. It is written without a line end because the status line is redrawn in place.
HeadlessOutput HeadlessOutput::Standard() {
  HeadlessOutput o{[](const QString& line) { PrintLine(stdout, line); },
                   [](const QString& line) { PrintLine(stderr, line); }};
  if (platform::StdoutIsTerminal()) {
    o.columns = platform::StdoutColumns();
    o.progress = [](const QString& text) {
      std::fputs(text.toLocal8Bit().constData(), stdout);
      std::fflush(stdout);
    };
  }
  return o;
}

// In service mode progress_ gets no sink, so no status line is drawn even on a terminal.
// Single-shot plus PreciseTimer lets each firing be aimed at the next second.
HeadlessHost::HeadlessHost(AppCore& core, bool service, HeadlessOutput output)
    : core_(core),
      output_(std::move(output)),
      progress_(service ? nullptr : output_.progress, output_.columns),
      service_(service) {
  // Re-armed to each next wall-clock second: a free-running interval drifts across seconds.
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  // The runner is ticked on every firing. A due switch-off only sets shutdown_pending_, and the
  // program exits on the first tick when no run is active, so a run in progress finishes first.
  // Re-arming happens only for an enabled service whose core has not exited; otherwise the timer
  // stays stopped.
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (core_.Runner()) core_.Runner()->onTick();
    // The service keeps the window's clock duty: the timed switch-off.
    if (service_ && !core_.Exited()) {
      if (core_.SwitchOffClock().Due(core_.AppSettings().switch_off_time, core_.Clock().Now()))
        shutdown_pending_ = true;
      if (shutdown_pending_ && !core_.CurrentRun().active) ExitProgram();
    }
    if (enabled_ && service_ && !core_.Exited()) ArmTimer();
  });
}

// The delay is computed from the core's clock on every arm, so each firing re-aligns with the next
// second instead of accumulating drift.
void HeadlessHost::ArmTimer() { timer_.start(MsecToNextTick(core_.Clock().Now())); }

// The icon is not used. The status line is cleared first so the message does not continue a
// half-drawn progress line. Nothing is logged once the core has exited.
void HeadlessHost::ShowMessage(const QString& text, MessageIcon icon) {
  if (QThread::currentThread() != signal_scope_.thread()) {
    PostTo(&signal_scope_, [this, text, icon] { ShowMessage(text, icon); });
    return;
  }
  progress_.Clear();
  output_.err(QStringLiteral("Vorbex: ") + text);
  if (core_.Log() && !core_.Exited()) core_.Log()->LogEvent(text);
}

// When StopForExit reports a run still unwinding, only exit_after_run_ is set, and the Finished
// connection made in Start calls this again afterwards. The timer is stopped before core_.Exit so
// that no tick reaches the exited core.
void HeadlessHost::ExitProgram() {
  if (QThread::currentThread() != signal_scope_.thread()) {
    PostTo(&signal_scope_, [this] { ExitProgram(); });
    return;
  }
  if (core_.StopForExit()) {  // ends once the run has unwound
    exit_after_run_ = true;
    return;
  }
  timer_.stop();
  core_.Exit();
  QCoreApplication::exit(EXIT_PROGRAM);
}

// enabled_ is kept in every mode because SchedulerEnabled reports it, but the timer is driven only
// in service mode.
void HeadlessHost::SetSchedulerEnabled(bool on) {
  if (QThread::currentThread() != signal_scope_.thread()) {
    PostTo(&signal_scope_, [this, on] { SetSchedulerEnabled(on); });
    return;
  }
  enabled_ = on;
  if (!service_) return;
  if (on)
    ArmTimer();
  else
    timer_.stop();
}

// AskOn runs the lookup on signal_scope_'s thread and returns its result to the caller. value(row)
// yields an empty caption for a row outside the list, as does a missing task list.
QString HeadlessHost::RowCaption(int row) const {
  return AskOn<QString>(const_cast<QObject*>(&signal_scope_),
                        [this, row] { return core_.Tasks() ? core_.Tasks()->TaskNames().value(row) : QString(); });
}

// not_runnable_ makes RunOneTask answer EXIT_CANNOT_RUN whatever outcome the run reports.
void HeadlessHost::ShowWarningRunTask() {
  if (QThread::currentThread() != signal_scope_.thread()) {
    PostTo(&signal_scope_, [this] { ShowWarningRunTask(); });
    return;
  }
  not_runnable_ = true;
  progress_.Clear();
  output_.err(QStringLiteral("Vorbex: the task has no destination or no longer exists."));
}

// rows_ is changed only through PostTo onto signal_scope_'s thread, never directly from the
// caller's thread.
void HeadlessHost::ClearRows() {
  PostTo(&signal_scope_, [this] { rows_.clear(); });
}

void HeadlessHost::AddRow(const TaskListRow& row) {
  PostTo(&signal_scope_, [this, row] { rows_.push_back(row); });
}

// The packing rate and file are appended only while a file is being packed and the hint is a
// redraw carrying '\r'. Seconds are measured from packing_start_, the point where the current byte
// count began.
void HeadlessHost::SetTrayHint(const QString& hint) {
  if (QThread::currentThread() != signal_scope_.thread()) {
    PostTo(&signal_scope_, [this, hint] { SetTrayHint(hint); });
    return;
  }
  // The rate and the file follow the stage only while packing; the line is redrawn as the
  // percentage moves, not for every file.
  if (packing_file_.isEmpty() || !hint.contains(QLatin1Char('\r'))) {
    progress_.Show(hint);
    return;
  }
  const double seconds = packing_start_.msecsTo(core_.Clock().Now()) / 1000.0;
  progress_.Show(hint + PackingDetailText(packing_file_, packing_bytes_, seconds));
}

// An empty file ends the packing detail. The start time is reset on the first call and whenever
// bytesDone falls, so the rate counts from the restart. For example, 900 bytes followed by 100
// bytes sets a new start, and 100 bytes is then measured against that start.
void HeadlessHost::SetPackingDetail(const QString& file, long long bytesDone) {
  if (QThread::currentThread() != signal_scope_.thread()) {
    PostTo(&signal_scope_, [this, file, bytesDone] { SetPackingDetail(file, bytesDone); });
    return;
  }
  if (file.isEmpty()) {
    packing_file_.clear();
    packing_start_ = QDateTime();
    return;
  }
  if (!packing_start_.isValid() || bytesDone < packing_bytes_) packing_start_ = core_.Clock().Now();
  packing_file_ = file;
  packing_bytes_ = bytesDone;
}

// Clears the status line so the log line starts on a clean row.
void HeadlessHost::AppendLine(const QString& line) {
  if (QThread::currentThread() != signal_scope_.thread()) {
    PostTo(&signal_scope_, [this, line] { AppendLine(line); });
    return;
  }
  progress_.Clear();
  output_.out(line);
}

// The host serves as several ports of the core. If Activate fails, the caller gets false after the
// message has been printed.
bool HeadlessHost::Start(const QString& programFolder) {
  core_.Create(programFolder, this, this, this);
  if (!core_.Activate(this)) {
    output_.err(QStringLiteral("Vorbex: ") + kCannotStartText);
    return false;
  }
  core_.CreateRunner(*this, this);
  // After whoever waits for the run has taken its outcome.
  QObject::connect(
      core_.Worker(), &RunWorker::Finished, &signal_scope_,
      [this] {
        if (exit_after_run_) ExitProgram();
      },
      Qt::QueuedConnection);
  platform::InstallTerminationHandler(&signal_scope_, [this] { ExitProgram(); });
  return true;
}

// Order matters here: the scheduler is enabled, which arms the timer, only after Start and the
// banner, and started runs just before the loop. The computer is powered off only when the
// switch-off time ended the loop. Every path returns EXIT_PROGRAM.
int RunService(const QString& programFolder, const IClock& clock, const HeadlessOutput& output,
               const std::function<void(HeadlessHost&)>& started) {
  AppCore core(clock);
  HeadlessHost host(core, true, output);
  if (!host.Start(programFolder)) return EXIT_PROGRAM;
  core.WatchForWake();
  output.err(QStringLiteral("Hoardkeep %1 runs headless on %2 (stop it with SIGTERM or Ctrl+C).")
                 .arg(QLatin1String(kProgramVersion), programFolder));
  host.SetSchedulerEnabled(true);
  if (started) started(host);
  QCoreApplication::exec();
  core.Exit();
  if (host.ShutdownPending() && core.Environment()) core.Environment()->PowerOff();
  return EXIT_PROGRAM;
}

// The name must match a caption exactly, and the first matching row wins. An unknown name ends
// with EXIT_CANNOT_RUN before any run starts.
int RunOneTask(const QString& programFolder, const QString& name, const IClock& clock, const HeadlessOutput& output) {
  AppCore core(clock);
  HeadlessHost host(core, false, output);
  if (!host.Start(programFolder)) return EXIT_CANNOT_RUN;
  int row = -1, id = 0;
  for (size_t i = 0; i < host.Rows().size(); ++i)
    if (host.Rows()[i].caption == name) {
      row = static_cast<int>(i);
      id = host.Rows()[i].task_id;
      break;
    }
  if (row < 0) {
    output.err(QStringLiteral("Vorbex: there is no task named \"%1\".").arg(name));
    core.Exit();
    return EXIT_CANNOT_RUN;
  }
  RunOutcome outcome;
  std::optional<bool> stored;
  // A termination signal during the run stops it and ends the program objects once the run has
  // unwound: what the run reported is taken first.
  QEventLoop loop;
  // Takes the outcome and whether it was stored before the loop quits, ahead of any exit queued
  // behind Finished.
  const auto take = [&] {
    outcome = core.Runner()->LastOutcome();
    stored = core.Store()->LastRunResultStored();
    loop.quit();
  };
  QObject::connect(core.Worker(), &RunWorker::Finished, &loop, take);
  core.Runner()->ManualRun(id, row);
  // When the runner is not busy after ManualRun, there is no run to wait for, so the outcome is
  // taken at once instead of entering the loop.
  if (core.Runner()->Busy())
    loop.exec();
  else
    take();
  // The exit code is this run's own outcome, not what the task table says afterwards: that may
  // still be the previous run's when the outcome could not be stored.
  int code = EXIT_CANNOT_RUN;
  // No stored result (nullopt) stays EXIT_CANNOT_RUN. A result that was graded but not stored
  // still yields its code, with a warning. Complete gives 0, Partial gives 3, and anything else
  // gives 4.
  if (!host.NotRunnable() && stored) {
    const TaskStatus status = outcome.Grade();
    code = status == TaskStatus::Complete  ? EXIT_RUN_COMPLETE
           : status == TaskStatus::Partial ? EXIT_RUN_PARTIAL
                                           : EXIT_RUN_FAILED;
    if (!*stored) {
      const QString why = QStringLiteral("The outcome of this run could not be recorded in the task table: ") +
                          core.Store()->LastError();
      output.err(QStringLiteral("Vorbex: ") + why);
      if (!core.Exited()) core.Log()->LogEvent(why);
    }
  }
  core.Exit();
  return code;
}

// A folder without tables prints only the header and counts as success. Each row is the caption
// followed by the row's sub-texts, separated by tabs.
int ListTasks(const QString& programFolder, const IClock& clock, const HeadlessOutput& output) {
  // Reads only: no lock, no temporary folders touched, nothing written.
  const UiTexts texts;  // the schedule captions before any language file
  EventLog log(clock);
  TaskStore db(programFolder, log, clock);
  const QString header = QStringLiteral("Name\tSchedule\tTime\tDestinations\tLast result");
  // A folder without any table (not set up yet, or a mistyped path) holds no tasks.
  if (!store::AnyTable(programFolder)) {
    output.out(header);
    return EXIT_RUN_COMPLETE;
  }
  if (db.ReopenTaskList() != 0) {
    output.err(QStringLiteral("Vorbex: ") + kCannotStartText);
    output.err(QStringLiteral("Vorbex: ") + db.LastError());
    return EXIT_CANNOT_RUN;
  }
  output.out(header);
  for (const TaskListRow& r : db.TaskListRows(texts.schedule_captions)) {
    QStringList cols{r.caption};
    cols << r.sub_texts;
    output.out(cols.join(QLatin1Char('\t')));
  }
  return EXIT_RUN_COMPLETE;
}

// Without the archive record file the state stays unopened and the health assessment sees no
// checks. A task that cannot be loaded is assessed with stale_days 0. Any task not Ok makes the
// result 1; for example, one stale task among three ok tasks gives 1.
int PrintStatus(const QString& programFolder, const IClock& clock, const HeadlessOutput& output) {
  const UiTexts texts;
  EventLog log(clock);
  const QString header = QStringLiteral("Name\tNewest complete point\tCopies last checked\tState");
  if (!store::AnyTable(programFolder)) {
    output.out(header);
    return EXIT_RUN_COMPLETE;
  }
  TaskStore db(programFolder, log, clock);
  if (db.ReopenTaskList() != 0) {
    output.err(QStringLiteral("Vorbex: ") + db.LastError());
    return EXIT_CANNOT_RUN;
  }
  // Opened only when it is there: this reads, and a missing record means nothing was checked.
  platform::ArchiveState state;
  const QString statePath = ArchiveRecords::PathIn(programFolder);
  if (QFileInfo::exists(statePath)) state.Open(QFile::encodeName(statePath).toStdString());
  const QDateTime now = clock.Now();
  const auto shown = [](const QDateTime& t) {
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("never");
  };
  output.out(header);
  bool allOk = true;
  for (const TaskListRow& r : db.TaskListRows(texts.schedule_captions)) {
    const std::optional<TaskRecord> task = db.LoadTask(r.task_id);
    const TaskHealth h = TaskHealth::Assess(task ? task->stale_days : 0, r.status, state.TaskChecks(r.task_id),
                                            state.Since(r.task_id), now);
    allOk = allOk && h.state == TaskHealth::State::Ok;
    output.out(QStringList{r.caption, shown(h.newest_point), shown(h.last_checked), h.Word()}.join(QLatin1Char('\t')));
  }
  return allOk ? EXIT_RUN_COMPLETE : 1;
}

// The error comes either from the missing tables or from ExportToFile. Nothing is printed to
// stdout on failure.
int ExportTasks(const QString& programFolder, const QString& file, const QStringList& names, bool withPasswords,
                const IClock& clock, const HeadlessOutput& output) {
  EventLog log(clock);
  TaskStore db(programFolder, log, clock);
  QString error;
  if (!store::AnyTable(programFolder)) {
    error = QStringLiteral("There are no tasks in %1.").arg(programFolder);
  } else if (TaskFile::ExportToFile(db, file, names, withPasswords, &error)) {
    output.out(QStringLiteral("The tasks were written to %1%2")
                   .arg(file, withPasswords ? QStringLiteral(" with their passwords") : QStringLiteral(".")));
    return EXIT_RUN_COMPLETE;
  }
  output.err(QStringLiteral("Vorbex: ") + error);
  return EXIT_CANNOT_RUN;
}

// Added, refused and warning lines are printed even when the import as a whole fails. A file-level
// failure gives EXIT_CANNOT_RUN; refusals alone give EXIT_RUN_PARTIAL.
int ImportTasks(const QString& programFolder, const QString& file, const IClock& clock, const HeadlessOutput& output) {
  EventLog log(clock);
  TaskStore db(programFolder, log, clock, TaskStore::Role::LockHolder);  // the caller holds the lock
  TaskFile::ImportReport report;
  QString error;
  const bool ok = TaskFile::ImportFromFile(db, file, &report, &error);
  for (const QString& name : report.added) output.out(QStringLiteral("Added: ") + name);
  for (const QString& why : report.refused) output.err(QStringLiteral("Vorbex: not added: ") + why);
  for (const QString& warning : report.warnings) output.err(QStringLiteral("Vorbex: ") + warning);
  if (!ok) {
    output.err(QStringLiteral("Vorbex: ") + error);
    return EXIT_CANNOT_RUN;
  }
  return report.refused.isEmpty() ? EXIT_RUN_COMPLETE : EXIT_RUN_PARTIAL;
}

// This process is among those counted, so a count of two or more means another instance that the
// predicate does not set aside is still running.
int RemoveFromAccount(const QString& programFolder, const QString& helperFolder, bool ask,
                      const std::function<QString()>& answer, const HeadlessOutput& output) {
  // The service is stopped by the removal itself; a window or a task run would keep working on
  // the folder, so nothing is touched while one runs.
  auto stoppedByRemoval = [](const QStringList& other) {
    const CommandLine c = ParseCommandLine(other);
    return c.OnlyReads() || c.mode == CommandLine::Mode::Service;
  };
  if (platform::CountProcessesNamed(platform::OwnExecutableNameUpper(), stoppedByRemoval) >= 2) {
    output.err(
        QStringLiteral("Vorbex: Vorbex is running. Close its window (or wait for the task run to end) and "
                       "try again, or choose \"Remove Vorbex from this account...\" in its File menu."));
    return EXIT_CANNOT_RUN;
  }
  // Only a reply starting with y or Y goes on. A missing answer function gives an empty reply,
  // which removes nothing and returns EXIT_PROGRAM.
  if (ask) {
    output.out(AccountRemoval::Question() + QStringLiteral(" [y/N]"));
    const QString reply = answer ? answer().trimmed() : QString();
    if (!reply.startsWith(QLatin1Char('y'), Qt::CaseInsensitive)) {
      output.out(QStringLiteral("Nothing was removed."));
      return EXIT_PROGRAM;
    }
  }
  // A failed removal gives EXIT_CANNOT_RUN. A survey that cannot be started only adds a message
  // and the result is still EXIT_RUN_COMPLETE.
  const AccountRemoval removal(helperFolder);
  QString error;
  if (!removal.Remove(&error)) {
    output.err(QStringLiteral("Vorbex: ") + error);
    return EXIT_CANNOT_RUN;
  }
  output.out(AccountRemoval::KeptText(programFolder));
  if (!removal.StartSurvey()) output.err(QStringLiteral("Vorbex: ") + AccountRemoval::SurveyFailedText());
  return EXIT_RUN_COMPLETE;
}
