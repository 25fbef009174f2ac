/*
 * Runs backup tasks, either chosen by the user or found due by a scheduler that ticks each second.
 * onTick scans for due tasks, adds catch-up runs for missed times and tasks released from a power
 * wait, then hands the list to the worker. RunTaskStages builds one archive and delivers it to the
 * save folder, FTP server, disc and copy folders in that order, then checks copies, runs the
 * command after, removal, status, report and pings. run_ and outcome_ carry one run's state; Stop
 * and StopAll wake waits through stops_ and its condition variable.
 */
#include "engine/task_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>

#include "delivery/folder_copier.h"
#include "engine/copy_checker.h"
#include "engine/delivery_make_up.h"
#include "engine/disc_loss_rule.h"
#include "engine/run_marker.h"
#include "engine/run_watch.h"
#include "engine/run_worker.h"
#include "engine/scheduler_stamp.h"
#include "engine/start_messages.h"
#include "engine/status_composer.h"
#include "engine/task_form.h"
#include "platform/regional.h"
#include "platform/system_info.h"
#include "restore/task_archive_sources.h"
#include "settings/app_paths.h"
#include "settings/mail_settings.h"
#include "settings/run_context.h"
#include "settings/settings.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "shared/run_progress.h"
#include "shared/thread_call.h"
#include "store/task_store.h"
#include "tasks/task_health.h"
#include "tasks/task_service.h"

namespace {

// Drops the milliseconds so scan times compare in whole seconds: 10:00:05.730 becomes
// 10:00:05.000.
QDateTime WholeSecond(const QDateTime& t) { return t.addMSecs(-t.time().msec()); }

// How often an idle scheduler writes down that it is still looking; a due task writes at once.
constexpr int kAliveEverySeconds = 60;

}  // namespace

// At 10:00:05.250 this gives 750 ms plus kTickAfterSecondMs, so the next tick lands just past the
// next second boundary rather than on it.
int MsecToNextTick(const QDateTime& now) { return 1000 - now.time().msec() + kTickAfterSecondMs; }

// db_ is the task service's store. The health ping takes a CA file from the environment. thread_
// records the constructing thread, which TellStale compares against to tell whether it runs on the
// worker.
TaskRunner::TaskRunner(RunContext& run, const UiTexts& texts, const AppPaths& paths, const Settings& settings,
                       TaskService& tasks, EventLog& log, FolderCopier& folders, IRunHost& host, IRunView* view,
                       const IClock& clock, Wiring wiring)
    : builder_(run, texts, paths, settings, tasks, log, clock, view),
      ftp_(wiring.ftp),
      disc_(wiring.disc),
      report_(wiring.report),
      mail_(wiring.mail),
      watch_(wiring.watch),
      marker_(wiring.marker),
      stamp_(wiring.stamp),
      worker_(wiring.worker),
      run_recorded_(std::move(wiring.run_recorded)),
      catch_up_(wiring.catch_up_delay),
      power_wait_(wiring.power_wait_limit),
      run_(run),
      texts_(texts),
      tasks_(tasks),
      db_(tasks.Store()),
      log_(log),
      folders_(folders),
      host_(host),
      view_(view),
      clock_(clock),
      settings_(settings),
      program_folder_(paths.program),
      thread_(QThread::currentThread()),
      ping_(qEnvironmentVariable("HOARDKEEP_CA_FILE")),
      status_(db_, tasks.Records(), log, texts, clock, paths.program) {}

QString TaskRunner::Now() const { return LogTimeStamp(clock_.Now()); }

// The user name is HTML-escaped because the report is HTML, joined with "<br/>". Any other result
// yields an empty line.
QString TaskRunner::ReportLineSaveFolder(ArchiveResult archiveResult, const QString& time) const {
  switch (archiveResult) {
    case ArchiveResult::Ok:
      return QStringLiteral(" - Copying data to HDD/USB/LAN has been successfully completed. Time: ") + time;
    case ArchiveResult::Error:
      return QStringLiteral(" - An error occurred while copying the backup to the HDD/USB/LAN. Time: ") + time;
    case ArchiveResult::Stopped:
      return QStringLiteral(" - Copying data to HDD/USB/LAN has been interrupted by the user '") +
             platform::UserName().toHtmlEscaped() + QStringLiteral("'. Time: ") + time;
    default: return QString();
  }
}

// Resets outcome_ for the new run. FindTask's empty result means the table could not be read,
// while false means no runnable task. A task whose destinations are all off is not runnable.
TaskReadiness TaskRunner::CheckTaskTargets(int id) {
  outcome_ = RunOutcome{};
  const std::optional<bool> found = db_.FindTask(id);
  if (!found) return TaskReadiness::AccessError;
  if (!*found) return TaskReadiness::NotRunnable;
  // The run reads its task once, here; every stage takes what it needs from this value.
  std::optional<TaskRecord> task = db_.LoadTask(id);
  if (!task) return TaskReadiness::AccessError;
  run_.task = std::move(*task);
  outcome_.destinations = run_.task.destinations;
  return outcome_.destinations.Any() ? TaskReadiness::Runnable : TaskReadiness::NotRunnable;
}

// Sets the archive path for the stage that builds it, then shows progress from 0 and marks the UI
// busy and the row running.
void TaskRunner::PrepareRun(Destination kind) {
  run_.archive_path = builder_.MakeArchiveName(run_.task, kind);
  if (view_) view_->SetProgress(0, 100);
  host_.SetBusyUi(true);
  host_.SetRowImage(run_.task_row, IMAGE_TASK_RUNNING);
}

// The stages share outcome_, and each later stage reads what earlier ones left: FTP builds only if
// no save folder built, disc and copy folders skip after a stopped stage, and CheckCopies reads
// every result. Catch-up and power waits are cancelled first, so a run now pays a missed time. The
// marker notes a run in progress until End.
void TaskRunner::RunTaskStages(bool scheduled) {
  RunOutcome& o = outcome_;
  const TaskRecord& task = run_.task;
  const int id = task.id;
  const QString taskName = task.name;
  Watch([taskName](IRunWatch& w) { w.RunStarted(taskName); });
  Ping(HealthPing::Event::Start);
  QString markError;
  // Whatever runs the task now pays what a missed time owed it, once the run has ended.
  catch_up_.Cancel(id);
  power_wait_.Cancel(id);
  if (stamp_) stamp_->SetRun(id, clock_.Now());
  if (marker_ && !marker_->Begin({id, taskName, clock_.Now()}, &markError))
    log_.LogEvent(QStringLiteral("Cannot note that the task is running (") + markError +
                  QStringLiteral("); should the program end during the run, the next start cannot tell"));
  IFtpStage& ftp = ftp_;
  IDiscStage& disc = disc_;
  o.archiveResult = ArchiveResult::NotRun;
  o.ftpResult = FtpResult::NotRun;
  o.discResult = DiscResult::NotRun;
  o.foldersScore = FolderCopyScore::NotRun;
  o.sourcesIncomplete = o.nothingNew = false;
  // Uses the task's own KB/s when set, else the program setting with negatives taken as 0, times
  // 1024. 500 KB/s gives 512000 bytes/s; 0 in both leaves no cap.
  run_.speed_cap = qint64(task.speed_kb > 0 ? task.speed_kb : std::max(0, settings_.speed_limit_kb)) * 1024;
  // A command before the run that fails (or is stopped) keeps the stages from running when the
  // task needs it; they then serve no destination.
  RunDestinations wanted = o.destinations;
  if (!task.command_before.isEmpty()) {
    const AroundCommand::Ending before =
        RunCommand(task, task.command_before, texts_.lng_command_before.arg(task.command_before), QString());
    const bool stopped = before == AroundCommand::Ending::Stopped;
    // A stopped command always cancels every stage. A failed one cancels them only when
    // command_needed is set. The cleared archive path keeps the end of the run from deleting a
    // file.
    if (stopped || (before != AroundCommand::Ending::Succeeded && task.command_needed)) {
      if (!stopped) log_.LogEvent(texts_.lng_command_needed.arg(taskName));
      wanted = RunDestinations{};
      run_.archive_path.clear();
      if (stopped) o.archiveResult = ArchiveResult::Stopped;
    }
  }
  // The first chosen stage builds the archive.
  auto build = [&](Destination kind, bool registerArchive) {
    PrepareRun(kind);
    const ArchiveResult r = builder_.CreateArchive(task, kind, registerArchive);
    o.sourcesIncomplete = builder_.SourcesIncomplete();
    o.nothingNew = builder_.NothingNew();
    return r;
  };
  // Each destination first gets what an earlier run could not give it. False when it still
  // lacks an archive before this run's own, which then waits for the next run.
  const QString saveFolder = o.destinations.saveFolder ? task.save_folder : QString();
  DeliveryMakeUp makeUp(run_, texts_, log_, view_);
  bool chainFound = false;
  // FindChain runs once, for the first destination that needs it, over the FTP server and every
  // copy folder. Any outcome short of Whole marks chainGaps, while only Failed returns false.
  auto madeUp = [&](const ArchiveSource& where, const std::function<bool()>& deliver) {
    if (!chainFound) {
      std::vector<ArchiveSource> all;
      if (o.destinations.ftp) all.push_back(DeliveryMakeUp::Server(run_));
      if (o.destinations.folders)
        for (const QString& folder : task.copy_folders) all.push_back(DeliveryMakeUp::Folder(folder));
      makeUp.FindChain(saveFolder, all);
      chainFound = true;
    }
    const DeliveryMakeUp::Outcome r = makeUp.MakeUp(where, deliver);
    if (r != DeliveryMakeUp::Outcome::Whole) o.chainGaps = true;
    return r != DeliveryMakeUp::Outcome::Failed;
  };
  // Nothing new still makes up for what a destination lacks.
  const auto deliverable = [&o] { return o.archiveResult == ArchiveResult::Ok || o.NothingToDeliver(); };
  // Retries once with a fresh client unless the first attempt succeeded or was stopped. The client
  // is destroyed after either attempt.
  auto upload = [&] {
    ftp.CreateFtpClient();
    FtpResult r = ftp.UploadArchive();
    if (r != FtpResult::Ok && r != FtpResult::Stopped) {
      ftp.DestroyFtpClient();
      ftp.CreateFtpClient();
      log_.LogEvent(QStringLiteral("Repeat the operation"));
      r = ftp.UploadArchive();
    }
    ftp.DestroyFtpClient();
    return r;
  };

  if (wanted.saveFolder) {
    o.archiveResult = build(Destination::SaveFolder, true);
    o.saveFolderTime = Now();
  }
  if (wanted.ftp) {
    run_.ftp_in_progress = true;
    if (o.archiveResult == ArchiveResult::NotRun) {
      o.archiveResult = build(Destination::Ftp, false);
      // When this stage built the archive, a failed build is carried into ftpResult through
      // PreparationResult.
      o.ftpResult = PreparationResult<FtpResult>(o.archiveResult);
    }
    if (deliverable()) {
      // The callback records each make-up upload's result and time. This run's own archive is sent
      // only when make-up returned true; otherwise ftpResult keeps the last make-up result.
      const bool whole = madeUp(DeliveryMakeUp::Server(run_), [&] {
        o.ftpResult = upload();
        o.ftpTime = Now();
        return o.ftpResult == FtpResult::Ok;
      });
      if (o.archiveResult == ArchiveResult::Ok) {
        if (whole) o.ftpResult = upload();
        if (o.ftpResult == FtpResult::Ok) builder_.ArchiveHeld();
        o.ftpTime = Now();
      }
    }
    run_.ftp_in_progress = false;
  }
  if (wanted.disc) {
    if (o.archiveResult == ArchiveResult::NotRun) {
      o.archiveResult = build(Destination::Disc, false);
      o.discResult = PreparationResult<DiscResult>(o.archiveResult);
    }
    // A stopped FTP stage also skips the disc, so a user's stop is not overridden by a later
    // stage.
    if (o.archiveResult == ArchiveResult::Ok && o.ftpResult != FtpResult::Stopped) {
      burn_started_ = false;
      // The burn works on threads of its own; between looks at it the run waits a little, or
      // until Stop. Only a drive that stops getting anywhere ends the wait.
      long long progress = 0;
      QDateTime lastMove;
      // The burn is started once, on the first pass. Each later pass reads the state and progress,
      // and waits kBurnPollMs or until Stop. Progress unchanged for kBurnStallSeconds aborts the
      // burn as a write error.
      for (;;) {
        if (!burn_started_) {
          if (view_) view_->SetTrayRunAnimation(true);
          disc.SetArchive(run_.archive_path);
          // A rewritable disc without room may be erased only of what the task keeps elsewhere.
          QStringList keptIn;
          // With a save folder the archive was made in it.
          if (o.destinations.saveFolder) keptIn << QFileInfo(run_.archive_path).absolutePath();
          if (o.destinations.folders) keptIn << task.copy_folders;
          disc.SetMayLose(DiscLossRule(keptIn));
          o.discResult = disc.BurnArchive(task.burn_device);
          burn_started_ = true;
          progress = disc.DriveProgress();
          lastMove = clock_.Now();
        }
        // These two results come straight from BurnArchive, when no burn was started, so there is
        // no state to poll.
        if (o.discResult == DiscResult::DetectError || o.discResult == DiscResult::NoDevice) break;
        const DiscResult state = disc.BurnState();
        if (state == DiscResult::Done || state == DiscResult::WriteError || state == DiscResult::Stopped) {
          o.discResult = state;
          break;
        }
        const long long now = disc.DriveProgress();
        if (now != progress) {
          progress = now;
          lastMove = clock_.Now();
        } else if (lastMove.secsTo(clock_.Now()) >= kBurnStallSeconds) {
          log_.LogEvent(
              QStringLiteral("The CD/DVD drive has not made any progress for a minute: the burn is given up"));
          disc.AbortBurn();
          o.discResult = DiscResult::WriteError;
          break;
        }
        WaitForStop(kBurnPollMs);
      }
      burn_started_ = false;
      if (o.discResult == DiscResult::Done) builder_.ArchiveHeld();
      o.discTime = Now();
    }
  }
  if (wanted.folders) {
    // Two folders with one done and one failed score Some. All failed scores None. When none was
    // copied the score stays as set, NotRun, or None if this stage built the archive.
    bool someCopyDone = false, someCopyFailed = false;
    if (o.archiveResult == ArchiveResult::NotRun) {
      o.archiveResult = build(Destination::Folders, false);
      o.foldersScore = FolderCopyScore::None;
      o.foldersTime = Now();
      if (o.archiveResult != ArchiveResult::Ok && o.archiveResult != ArchiveResult::EmptyRemoved)
        o.foldersReport = folders_.ReportLinePreparation(o.archiveResult, o.foldersTime);
    }
    if (deliverable() && o.ftpResult != FtpResult::Stopped && o.discResult != DiscResult::Stopped) {
      for (const QString& folder : task.copy_folders) {
        int r = FOLDER_COPY_DONE;
        bool copied = false;
        const bool whole = madeUp(DeliveryMakeUp::Folder(folder), [&] {
          copied = true;
          r = folders_.CopyToFolder(run_.archive_path, folder);
          return r == FOLDER_COPY_DONE;
        });
        if (whole && o.archiveResult == ArchiveResult::Ok) {
          copied = true;
          r = folders_.CopyToFolder(run_.archive_path, folder);
        }
        if (!copied) continue;  // nothing new, and nothing it lacked
        if (r != FOLDER_COPY_DONE) {
          someCopyFailed = true;
        } else {
          someCopyDone = true;
          if (o.archiveResult == ArchiveResult::Ok) builder_.ArchiveHeld();
        }
        o.foldersTime = Now();
        o.foldersReport += folders_.ReportLineFolder(r, folder, o.foldersTime) + QStringLiteral("<br/>");
        // Stop ends the loop over folders after the current copy has been reported.
        if (folders_.StopRequested()) break;
      }
    }
    if (someCopyDone)
      o.foldersScore = someCopyFailed ? FolderCopyScore::Some : FolderCopyScore::All;
    else if (someCopyFailed)
      o.foldersScore = FolderCopyScore::None;
  }
  CheckCopies(task, saveFolder);
  // The date and age rules only after a complete run: after a partial or failed one an older
  // backup may be the only one that holds a missing source's files.
  const TaskStatus status = o.Grade();
  // The run's grade in one word, as the command after it and the status object give it.
  const QString grade = run_.stop_requested || run_.stop_all_requested ? QStringLiteral("stopped")
                        : status == TaskStatus::Complete               ? QStringLiteral("complete")
                        : status == TaskStatus::Partial                ? QStringLiteral("partial")
                                                                       : QStringLiteral("failed");
  if (!task.command_after.isEmpty())
    RunCommand(task, task.command_after, texts_.lng_command_after.arg(task.command_after), grade);
  // Removal is told whether the run was incomplete, complete with nothing new, or produced a new
  // archive, so it can spare backups an incomplete run may still need.
  tasks_.RunRemoval(task, status != TaskStatus::Complete ? TaskService::RemovalStep::AfterIncompleteRun
                          : o.nothingNew                 ? TaskService::RemovalStep::AfterNothingNew
                                                         : TaskService::RemovalStep::AfterArchive);
  PublishStatus(id, grade);
  // The temporary archive does not outlive the run.
  if (!o.destinations.saveFolder && o.destinations.Any() && !run_.archive_path.isEmpty())
    QFile::remove(run_.archive_path);
  if (scheduled) {
    host_.SetRowImage(run_.task_row, IMAGE_TASK_IDLE);
    if (view_) ShowRunEnded(*view_, RunningTask(run_, texts_));
  }
  WarnIfStale(task, status);
  if (report_ && report_->Enabled()) {
    const StageReportLines lines{[this](ArchiveResult r, const QString& t) { return ReportLineSaveFolder(r, t); },
                                 [&ftp](FtpResult r, const QString& t) { return ftp.ReportLineFtp(r, t); },
                                 [&disc](DiscResult r, const QString& t) { return disc.ReportLineDisc(r, t); }};
    run_.report = report_->ComposeReport(o, lines);
    if (settings_.fleet_mail_page) run_.report += status_.FleetReport(id);
    report_->SendReport(run_.report);
  } else if (!report_ && mail_ && mail_->email_check) {
    log_.LogEvent(QStringLiteral("E-mail reports are not available in this version of the program"));
  }
  db_.StoreRunResult(id, o);
  if (view_) view_->SetTrayRunAnimation(false);
  if (marker_) marker_->End();
  if (stamp_) stamp_->ClearOwed(id);
  // Only a complete run is a success to whoever watches the address.
  Ping(o.Grade() == TaskStatus::Complete ? HealthPing::Event::Success : HealthPing::Event::Failure);
  // The failed parts are computed now and captured by value, since the call may run on another
  // thread later.
  Watch([taskName, scheduled, status, failed = FailedParts(o)](IRunWatch& w) {
    w.RunEnded(taskName, scheduled, status, failed);
  });
  // The run-recorded callback comes last, after the result is stored and the marker and owed stamp
  // are cleared.
  if (run_recorded_) run_recorded_();
}

// No configured address means no ping. The problems read back may belong to an earlier ping, which
// are only known once it has ended.
void TaskRunner::Ping(HealthPing::Event event) {
  if (settings_.health_ping.trimmed().isEmpty()) return;
  ping_.Send(settings_.health_ping, event);
  // What went wrong is known once a ping has ended: the one before this, or this one's address.
  const QString problems = ping_.TakeProblems();
  if (!problems.isEmpty())
    log_.LogEvent(QStringLiteral("The health check address could not be told of the run: ") + problems);
}

// Runs only when an archive was made or there was nothing new. With nothing new every chosen
// destination is listed, since each holds the chain. Otherwise only destinations that succeeded
// are listed, and copy folders only when all copies succeeded.
void TaskRunner::CheckCopies(const TaskRecord& task, const QString& saveFolder) {
  RunOutcome& o = outcome_;
  const int id = task.id;
  const bool made = o.archiveResult == ArchiveResult::Ok && !run_.archive_path.isEmpty();
  if (!made && !o.NothingToDeliver()) return;
  // The places that hold the run's archive (or, with nothing new, the task's chain).
  const bool all = o.NothingToDeliver();
  std::vector<ArchiveSource> places;
  if (o.destinations.saveFolder && (all || o.archiveResult == ArchiveResult::Ok))
    places.push_back(DeliveryMakeUp::Folder(saveFolder));
  if (o.destinations.ftp && (all || o.ftpResult == FtpResult::Ok)) places.push_back(DeliveryMakeUp::Server(run_));
  if (o.destinations.disc && (all || o.discResult == DiscResult::Done))
    if (std::optional<ArchiveSource> disc = TaskDiscSource(task)) places.push_back(*disc);
  if (o.destinations.folders && (all || o.foldersScore == FolderCopyScore::All))
    for (const QString& folder : task.copy_folders) places.push_back(DeliveryMakeUp::Folder(folder));
  const int choice = task.check_copies;
  CopyChecker checker(tasks_.Records().State(), log_, texts_, clock_);
  const QString archive = made ? QFileInfo(run_.archive_path).fileName() : QString();
  // With checking off, a complete run still records where the archive was written, so later checks
  // have places to look.
  if (choice == CHECK_COPIES_NONE) {
    if (made && o.Grade() == TaskStatus::Complete) checker.NoteWritten(id, archive, places);
    return;
  }
  o.damagedCopies = checker.Check(id, task.name, choice, places, archive, task.password.toUtf8());
}

// A stale_days of 0 or less turns the warning off. A stale result is logged and added to the run's
// warnings, which the report can carry.
void TaskRunner::WarnIfStale(const TaskRecord& task, TaskStatus status) {
  if (task.stale_days <= 0) return;
  platform::ArchiveState& state = tasks_.Records().State();
  const QDateTime now = clock_.Now();
  const TaskHealth health = TaskHealth::Assess(task.stale_days, status, state.TaskChecks(task.id),
                                               state.WatchedSince(task.id, now.toSecsSinceEpoch()), now);
  if (health.state != TaskHealth::State::Stale) return;
  const QString warning = texts_.lng_task_stale.arg(task.name).arg(task.stale_days);
  log_.LogEvent(warning);
  outcome_.warnings << warning;
}

void TaskRunner::PublishStatus(int id, const QString& grade) {
  FleetStatus s;
  std::vector<ArchiveSource> places;
  // A complete run's archive is the newest complete point.
  const QString made = outcome_.archiveResult == ArchiveResult::Ok ? run_.archive_path : QString();
  // Nothing is written when Compose declines, for example when the task has nothing to publish.
  if (status_.Compose(id, grade, made, &s, &places)) WriteStatus(s, places);
}

void TaskRunner::WriteStatus(const FleetStatus& status, const std::vector<ArchiveSource>& places) {
  // Writing gives up once Stop All is requested; the predicate is read while writing goes on.
  status_.Write(status, places, [this] { return run_.stop_all_requested.load(); });
}

// The stop count is taken before the command starts, so only a Stop or StopAll during the command
// ends it. The grade is empty for the command before. A limit of 0 or less uses
// kDefaultCommandLimit.
AroundCommand::Ending TaskRunner::RunCommand(const TaskRecord& task, const QString& commandLine, const QString& intro,
                                             const QString& grade) {
  const int stopsBefore = stops_;
  AroundCommand command(log_, texts_, clock_, [this, stopsBefore] { return stops_ != stopsBefore; });
  const bool archiveMade = outcome_.archiveResult == ArchiveResult::Ok && !run_.archive_path.isEmpty();
  const QStringList environment{QStringLiteral("HOARDKEEP_TASK=") + task.name,
                                QStringLiteral("HOARDKEEP_GRADE=") + grade,
                                QStringLiteral("HOARDKEEP_ARCHIVE=") + (archiveMade ? run_.archive_path : QString())};
  return command.Run(commandLine, environment,
                     task.command_limit > 0 ? task.command_limit : engine::kDefaultCommandLimit, intro);
}

// The task is read fresh, since the list row may be stale. Still means the hold was already
// logged, so it is not logged again. Battery and Metered log until when the run waits.
bool TaskRunner::HeldForPower(int id) {
  const std::optional<TaskRecord> task = db_.LoadTask(id);
  if (!task || !task->wait_for_power) return false;
  switch (power_wait_.Hold(id, task->name, clock_.Now(), task->stale_days)) {
    case PowerWait::Reason::None: return false;
    case PowerWait::Reason::Still: return true;
    case PowerWait::Reason::Battery:
      log_.LogEvent(texts_.lng_power_wait_battery.arg(task->name, LogTimeStamp(power_wait_.Until(id))));
      return true;
    case PowerWait::Reason::Metered:
      log_.LogEvent(texts_.lng_power_wait_metered.arg(task->name, LogTimeStamp(power_wait_.Until(id))));
      return true;
  }
  return false;
}

// A task deleted while it waited is dropped from the power wait. One already in due_ is not added
// twice, and due_count_ follows the list.
void TaskRunner::AddReleased(const QDateTime& now) {
  for (const PowerWait::Released& r : power_wait_.TakeReady(now)) {
    const std::optional<int> row = db_.ListRowOf(r.id);
    if (!row) {
      power_wait_.Cancel(r.id);
      continue;  // deleted meanwhile
    }
    log_.LogEvent(texts_.lng_power_wait_over.arg(r.name, LogTimeStamp(r.since)));
    if (std::none_of(due_.begin(), due_.end(), [&r](const DueTask& t) { return t.id == r.id; }))
      due_.push_back({r.id, *row});
  }
  due_count_ = static_cast<int>(due_.size());
}

// A list that cannot be shown is fatal: the program shows an error and exits. fatal_ blocks every
// later tick and run.
void TaskRunner::ReopenList() {
  if (!tasks_.ShowTaskList()) {
    fatal_ = true;
    host_.RestoreFromTray();
    host_.ShowMessage(kCannotStartText, MessageIcon::Error);
    host_.ExitProgram();
    return;
  }
  TellStale(clock_.Now());
}

// The tray lists every stale task, but each is logged, published and watched at most once per
// 86400 seconds. A warning time in the future, after the clock was set back, warns again.
void TaskRunner::TellStale(const QDateTime& now) {
  platform::ArchiveState& state = tasks_.Records().State();
  QStringList lines;
  std::vector<std::pair<FleetStatus, std::vector<ArchiveSource>>> stale;
  for (const auto& [id, text] : tasks_.StaleTasks()) {
    lines << text;
    const qint64 warned = state.Warned(id);
    if (warned > 0 && warned <= now.toSecsSinceEpoch() && now.toSecsSinceEpoch() - warned < 86400) continue;
    state.NoteWarned(id, now.toSecsSinceEpoch());
    log_.LogEvent(text);
    // Whoever watches the task's storage learns of it as well, though no run ends.
    FleetStatus status;
    std::vector<ArchiveSource> places;
    if (status_.Compose(id, QString(), QString(), &status, &places))
      stale.emplace_back(std::move(status), std::move(places));
    Watch([text](IRunWatch& w) { w.TaskStale(text); });
  }
  if (view_) view_->SetTrayWarning(lines.join(QLatin1Char('\n')));
  if (stale.empty()) return;
  // The servers are written to off the runner's thread: on the worker that is running already,
  // or on it now when it is free (else the next warning tells them).
  auto write = [this, stale = std::move(stale)] {
    for (const auto& [status, places] : stale) WriteStatus(status, places);
  };
  // Called from the worker, as ReopenList is during RunDue, it writes now. On the runner's thread
  // it starts the worker only when idle, else skips.
  if (QThread::currentThread() != thread_)
    write();
  else if (!Busy())
    Execute(std::move(write), [] {});
}

// A negative row means no task is selected. With the scheduler off or a run active the click is
// ignored. The scheduler stays off until EndManualRun, and is turned back on at once if the task
// cannot run.
void TaskRunner::ManualRun(int id, int row) {
  if (fatal_) return;
  if (row < 0) {
    host_.ShowWarningRunTask();
    return;
  }
  if (!host_.SchedulerEnabled() || run_.active) return;  // a run is in progress
  host_.SetSchedulerEnabled(false);
  run_.active = true;
  run_.task_id = id;
  run_.task_row = row;
  const TaskReadiness check = CheckTaskTargets(id);
  if (check != TaskReadiness::Runnable) {
    if (check == TaskReadiness::AccessError) {
      host_.RestoreFromTray();
      host_.ShowMessage(QStringLiteral("Cannot get access to execute the task!"), MessageIcon::Warning);
    } else {
      host_.ShowWarningRunTask();
    }
    host_.SetSchedulerEnabled(true);
    run_.active = false;
    return;
  }
  Execute([this] { RunTaskStages(false); }, [this] { EndManualRun(); });
}

// The stop flags are cleared only here, after the run, so a late Stop does not carry into the next
// run. Seconds that passed meanwhile are logged rather than run.
void TaskRunner::EndManualRun() {
  host_.SetBusyUi(false);
  host_.SetRowImage(run_.task_row, IMAGE_TASK_IDLE);
  if (view_) ShowRunEnded(*view_, RunningTask(run_, texts_));
  run_.active = false;
  run_.stop_requested = false;
  run_.stop_all_requested = false;
  host_.SetSchedulerEnabled(true);
  PassedWhileBusy();
  ReopenList();
}

// Without a worker the work and its completion run inline on the calling thread, in that order.
void TaskRunner::Execute(std::function<void()> work, std::function<void()> done) {
  if (!worker_) {
    work();
    done();
    return;
  }
  worker_->Start(std::move(work), std::move(done));
}

bool TaskRunner::Busy() const { return worker_ && worker_->Busy(); }

void TaskRunner::Watch(std::function<void(IRunWatch&)> call) {
  if (!watch_) return;
  // The desktop's services are reached from the thread the runner was made on.
  if (worker_)
    PostTo(worker_, [w = watch_, call = std::move(call)] { call(*w); });
  else
    call(*watch_);
}

// Returns after ms, or as soon as stops_ changes from its value at entry. A Stop made before this
// call does not shorten it.
void TaskRunner::WaitForStop(int ms) {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  const int stops = stops_;
  stop_wake_.wait_for(lock, std::chrono::milliseconds(ms), [this, stops] { return stops_ != stops; });
}

// A list already found due stays in due_ while dialogs are open, with no new scan. Each tick asks
// again, and once they close the list runs. The completion handler ends the batch, then finishes
// the tick with the same second.
void TaskRunner::onTick() {
  if (fatal_ || Busy()) return;
  const QDateTime now = WholeSecond(clock_.Now());
  if (due_count_ == 0) due_.clear();
  // Due runs wait while a window is open that may change the tasks; nothing is scanned meanwhile.
  if (!waiting_for_dialogs_) ScanDue(now);
  if (due_count_ > 0) {
    waiting_for_dialogs_ = host_.AnyDialogOpen();
    if (!waiting_for_dialogs_) {
      host_.SetSchedulerEnabled(false);
      run_.active = true;
      Execute([this] { RunDue(); },
              [this, now] {
                EndDue();
                AfterTick(now);
              });
      return;
    }
  }
  AfterTick(now);
}

// stop_requested is reset per task, so Stop ends only the current task. StopAll ends the batch. A
// task with no destination loses its owed catch-up.
void TaskRunner::RunDue() {
  for (const DueTask& task : due_) {
    run_.stop_requested = false;
    run_.task_id = task.id;
    run_.task_row = task.row;
    if (HeldForPower(task.id)) continue;
    const TaskReadiness ready = CheckTaskTargets(task.id);
    if (ready == TaskReadiness::Runnable) {
      RunTaskStages(true);
      ReopenList();
      if (fatal_) break;
    } else if (ready == TaskReadiness::NotRunnable && stamp_) {
      stamp_->ClearOwed(task.id);  // nowhere to go: nothing a later start could pay
    }
    if (run_.stop_all_requested) {
      run_.stop_all_requested = false;
      break;
    }
  }
}

// fatal_ keeps the scheduler off when the list could not be shown during the batch.
void TaskRunner::EndDue() {
  host_.SetBusyUi(false);
  run_.active = false;
  run_.stop_requested = false;
  due_count_ = 0;
  if (!fatal_) host_.SetSchedulerEnabled(true);
  PassedWhileBusy();
}

void TaskRunner::AfterTick(const QDateTime& now) {
  if (fatal_) return;
  host_.EnableMainUi(db_.CountTasks() > 0);
  // A task that never runs goes stale too: the list looks again every hour.
  if (due_count_ == 0 && (!stale_look_.isValid() || stale_look_ > now || stale_look_.secsTo(now) >= 3600)) {
    stale_look_ = now;
    ReopenList();
  }
}

// Last scan 10:00:00 and now 10:00:04 give gap 4 and missed 3, so the table query also covers
// 10:00:01 to 10:00:03. A gap over kSchedulerCatchUpSeconds scans only the newest seconds. The
// older stretch is queued for catch-up and logged as passed.
void TaskRunner::ScanDue(const QDateTime& now) {
  int missed = 0;
  if (last_scan_.isValid()) {
    const qint64 gap = last_scan_.secsTo(now);
    if (gap == 0) return;  // a second tick in the same second: it was scanned
    // gap < 0: the clock was set back; only this second is scanned.
    if (gap > 1) {
      missed = static_cast<int>(std::min<qint64>(gap - 1, kSchedulerCatchUpSeconds));
      if (gap - 1 > missed) {
        // The clock jumped: the computer slept, or this process was held up.
        QueueMissed(last_scan_, now.addSecs(-missed - 1), now);
        LogPassed(last_scan_, now.addSecs(-missed - 1),
                  QStringLiteral("while the scheduler was not running (the computer was asleep or too busy)"));
      }
    }
  } else if (stamp_) {
    // The first scan: what the last scheduler on this folder still owed, and what fell due since
    // it stopped looking.
    QueueOwed(now);
    // A valid alive time earlier than now marks the span up to the previous second that the last
    // scheduler never looked at.
    if (stamp_->Alive().isValid() && stamp_->Alive() < now) QueueMissed(stamp_->Alive(), now.addSecs(-1), now);
  }
  std::optional<std::vector<DueTask>> due = db_.FindDueTasks(now, true, missed);
  // -1 marks a failed query. last_scan_ is then left unchanged, so the next tick covers these
  // seconds again.
  due_count_ = due ? static_cast<int>(due->size()) : -1;
  if (due) due_ = std::move(*due);
  // A failed scan leaves its seconds to the next one.
  if (due_count_ >= 0) {
    last_scan_ = now;
    AddCaughtUp(now);
    AddReleased(now);
    NoteAlive(now, due_count_ > 0);
  }
}

// Only tasks that ask for catch-up are queued; an empty or reversed span queues nothing.
void TaskRunner::QueueMissed(const QDateTime& from, const QDateTime& to, const QDateTime& now) {
  if (!to.isValid() || to <= from) return;
  const auto missed = db_.CatchUpTasksDueBetween(from, to);
  if (!missed || missed->empty()) return;
  std::vector<CatchUp::Missed> owed;
  for (const TaskStore::MissedTask& t : *missed) owed.push_back({t.id, t.name, t.at});
  Queue(owed, now);
}

// Owed entries come from the stamp and are kept only for tasks still asking for catch-up. They are
// sorted by id so queuing order does not depend on the stamp's order.
void TaskRunner::QueueOwed(const QDateTime& now) {
  std::vector<CatchUp::Missed> owed;
  for (auto it = stamp_->Owed().cbegin(); it != stamp_->Owed().cend(); ++it) {
    if (const std::optional<QString> name = db_.CatchUpTaskName(it.key()))
      owed.push_back({it.key(), *name, it.value()});
  }
  // A task deleted or no longer asking owes nothing.
  for (const int id : stamp_->Owed().keys())
    if (std::none_of(owed.begin(), owed.end(), [id](const CatchUp::Missed& m) { return m.id == id; }))
      stamp_->ClearOwed(id);
  std::sort(owed.begin(), owed.end(), [](const CatchUp::Missed& a, const CatchUp::Missed& b) { return a.id < b.id; });
  // Still owed is owed: a run that began since and was cut short paid nothing.
  Queue(owed, now, true);
}

void TaskRunner::Queue(const std::vector<CatchUp::Missed>& missed, const QDateTime& now, bool owed) {
  // The table's history and the stamp both know of runs; the later one counts.
  const auto lastRun = [this, owed](int id) {
    if (owed) return QDateTime();
    const QDateTime backup = db_.LastBackupMoment(id), run = stamp_ ? stamp_->LastRun(id) : QDateTime();
    return !backup.isValid() ? run : !run.isValid() ? backup : std::max(backup, run);
  };
  for (const CatchUp::Missed& m : catch_up_.Queue(missed, now, lastRun)) {
    const QDateTime began = stamp_ ? stamp_->LastRun(m.id) : QDateTime();
    // For an owed entry, a run that began at or after the missed time means that run was cut
    // short, which is logged differently.
    if (owed && began.isValid() && began >= m.at)
      log_.LogEvent(texts_.lng_catch_up_cut.arg(m.name, LogTimeStamp(m.at), LogTimeStamp(catch_up_.RunsAt(m.id))));
    else
      log_.LogEvent(QStringLiteral("The task \"%1\" was due at %2 while the computer was off or asleep; it runs at %3")
                        .arg(m.name, LogTimeStamp(m.at), LogTimeStamp(catch_up_.RunsAt(m.id))));
    // Should this scheduler stop before then, the next one pays it.
    if (stamp_) stamp_->SetOwed(m.id, m.at);
  }
}

// Catch-ups whose time has come are added to due_ after the scheduled ones, so a task due both
// ways runs once.
void TaskRunner::AddCaughtUp(const QDateTime& now) {
  // A task due on its schedule now runs once, for both.
  for (const DueTask& t : due_) catch_up_.Cancel(t.id);
  for (const CatchUp::Missed& m : catch_up_.TakeDue(now)) {
    // Owed until the run has ended: a run cut short is made up again by the next start.
    const std::optional<int> row = db_.ListRowOf(m.id);
    if (!row) {
      if (stamp_) stamp_->ClearOwed(m.id);
      continue;  // deleted meanwhile
    }
    log_.LogEvent(
        QStringLiteral("The task \"%1\" runs now in place of its run due at %2").arg(m.name, LogTimeStamp(m.at)));
    due_.push_back({m.id, *row});
  }
  due_count_ = static_cast<int>(due_.size());
}

// The alive time is written at most every kAliveEverySeconds, unless asked at once or the clock
// moved back. A failure is logged once, until a write succeeds again.
void TaskRunner::NoteAlive(const QDateTime& at, bool atOnce) {
  if (!stamp_) return;
  if (!atOnce && alive_noted_.isValid() && alive_noted_ <= at && alive_noted_.secsTo(at) < kAliveEverySeconds) return;
  alive_noted_ = at;
  QString error;
  if (stamp_->SetAlive(at, &error)) {
    stamp_failed_ = false;
  } else if (!stamp_failed_) {
    stamp_failed_ = true;
    log_.LogEvent(QStringLiteral("Cannot note the scheduler's time (") + error +
                  QStringLiteral("); tasks missed while the computer is off may not be made up for"));
  }
}

// After a wake, everything from the last scan to now is queued for catch-up. While a run is active
// PassedWhileBusy covers those seconds instead.
void TaskRunner::Woke() {
  if (fatal_ || run_.active || !last_scan_.isValid()) return;
  const QDateTime now = WholeSecond(clock_.Now());
  QueueMissed(last_scan_, now, now);
}

// Tasks already queued for catch-up are not reported as passed.
void TaskRunner::LogPassed(const QDateTime& from, const QDateTime& to, const QString& why) {
  const auto passed = db_.TasksDueBetween(from, to);
  if (!passed) return;
  for (const TaskStore::PassedTask& t : *passed)
    if (!catch_up_.Queued(t.id))
      log_.LogEvent(
          QStringLiteral("The task \"%1\" was due at %2 %3 and has not been run").arg(t.name, LogTimeStamp(t.at), why));
}

// The seconds spent running are logged as passed and not scanned later. last_scan_ moves to the
// end so ScanDue does not count them as missed.
void TaskRunner::PassedWhileBusy() {
  if (fatal_ || !last_scan_.isValid()) return;
  const QDateTime end = WholeSecond(clock_.Now());
  if (end <= last_scan_) return;
  LogPassed(last_scan_, end, QStringLiteral("while other tasks were running or waiting to run"));
  last_scan_ = end;
  NoteAlive(end, true);
}

// The counter is raised under the lock before notify_all, so a waiting WaitForStop sees the change
// when it wakes. The stop is logged only when no burn is running. A running burn is aborted unless
// the session is ending.
void TaskRunner::StopCommon(bool all) {
  {
    const std::lock_guard<std::mutex> lock(stop_mutex_);
    ++stops_;
  }
  stop_wake_.notify_all();
  if (all)
    run_.stop_all_requested = true;
  else
    run_.stop_requested = true;
  builder_.CancelArchive();
  if (ftp_.HasClient()) ftp_.AbortTransfer();
  if (!burn_started_) {
    log_.LogEvent((all ? texts_.lng_RunStopAll : texts_.lng_Break_Current) + QLatin1Char(' ') + platform::UserName());
  } else if (!session_ending_) {
    disc_.AbortBurn();
  }
  folders_.RequestStop();
  if (report_) report_->AbortSending();
}

void TaskRunner::Stop() { StopCommon(false); }
void TaskRunner::StopAll() { StopCommon(true); }
