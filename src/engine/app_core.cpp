#include "engine/app_core.h"
#include "restore/archive_fetcher.h"

#include "delivery/disc_burner.h"
#include "delivery/folder_copier.h"
#include "delivery/ftp_upload_stage.h"
#include "delivery/report_mailer.h"
#include "engine/bucket_rule_removal.h"
#include "engine/history_repair.h"
#include "engine/run_worker.h"
#include "engine/task_runner.h"
#include "shared/stage_ports.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "platform/file_replace.h"
#include "platform/paths.h"
#include "platform/regional.h"
#include "platform/wake_watch.h"
#include "settings/ftp_servers.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "store/schema.h"

static void InitCoreResources() { Q_INIT_RESOURCE(core_resources); }

namespace {

QByteArray Digest(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Whole or not at all: a half-written copy would later look like one the user edited.
bool WriteReadable(const QString& path, const QByteArray& bytes) {
  return platform::ReplaceFileContents(path, bytes, 0644, nullptr);
}

// A file the program ships into its folder. The digest of the copy we put there is kept beside
// it, so a newer version replaces only a copy nobody has changed; a changed copy stays and the
// new text is put beside it as name + ".new".
void SeedShippedFile(const QString& folder, const QString& name) {
  QFile resource(QStringLiteral(":/hoardkeep/") + name);
  if (!resource.open(QIODevice::ReadOnly)) return;
  const QByteArray shipped = resource.readAll();
  const QDir dir(folder);
  const QString path = dir.filePath(name);
  const QString stamp = dir.filePath(QLatin1Char('.') + name + QStringLiteral(".shipped"));
  QFile current(path);
  if (!current.exists()) {
    if (WriteReadable(path, shipped)) WriteReadable(stamp, Digest(shipped));
    return;
  }
  if (!current.open(QIODevice::ReadOnly)) return;
  const QByteArray present = current.readAll();
  current.close();
  if (present == shipped) return;
  QFile known(stamp);
  const bool untouched = known.open(QIODevice::ReadOnly) && known.readAll().trimmed() == Digest(present);
  if (untouched) {
    if (WriteReadable(path, shipped)) WriteReadable(stamp, Digest(shipped));
    return;
  }
  const QString beside = path + QStringLiteral(".new");
  QFile old(beside);
  if (!old.open(QIODevice::ReadOnly) || old.readAll() != shipped) WriteReadable(beside, shipped);
}

}  // namespace

bool SeedProgramFolder(const QString& folder, QString* error) {
  if (!QDir().mkpath(folder)) {
    *error = QStringLiteral("Cannot create the folder %1.").arg(folder);
    return false;
  }
  // A folder that holds some of the tables has lost the others: the start-up makes them anew
  // and says so (AppCore::Activate).
  if (!store::AnyTable(folder) && !store::SeedTables(folder, error)) return false;
  InitCoreResources();
  const QString help = QDir(folder).filePath(QStringLiteral("Vorbex.html"));
  if (!QFileInfo::exists(help)) {
    QFile::copy(QStringLiteral(":/hoardkeep/Vorbex.html"), help);
    QFile::setPermissions(
        help, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
  }
  SeedShippedFile(folder, QStringLiteral("english.ini"));
  SeedShippedFile(folder, QStringLiteral("russian.ini"));
  return true;
}

AppCore::AppCore(const IClock& clock)
    : clock_(clock),
      log_(std::make_unique<EventLog>(clock)),
      mail_(std::make_unique<MailSettings>()),
      environment_(std::make_unique<DesktopEnvironment>(paths_, settings_)),
      environment_port_(environment_.get()) {}

AppCore::~AppCore() {
  worker_.reset();
  runner_.reset();
  report_.reset();
  burner_.reset();
  folder_copier_.reset();
}

bool AppCore::RunBusy() const { return runner_ && runner_->Busy(); }

bool AppCore::StopForExit() {
  if (!RunBusy()) return false;
  runner_->StopAll();
  // A report the run has yet to send would hold the exit for its whole time-out.
  if (report_) report_->EndForExit();
  return true;
}

void AppCore::WatchForWake() {
  wake_watch_ = std::make_unique<platform::WakeWatch>([this] {
    if (runner_) runner_->Woke();
  });
}

void AppCore::CreateRunner(IRunHost& host, IRunView* view) {
  folder_copier_ = std::make_unique<FolderCopier>(run_, log_.get(), view, db_.get());
  burner_ = std::make_unique<DiscBurner>(run_, texts_, log_.get(), view);
  worker_ = std::make_unique<RunWorker>();
  report_ = std::make_unique<ReportMailer>(run_, *mail_, *log_, clock_);
  ftp_ = std::make_unique<FtpUploadStage>(run_, log_.get(), view, clock_, &texts_);
  TaskRunner::Wiring wiring{.ftp = *ftp_,
                            .disc = *burner_,
                            .report = report_.get(),
                            .mail = mail_.get(),
                            .watch = &run_watch_,
                            .marker = run_marker_.get(),
                            .stamp = scheduler_stamp_.get(),
                            .worker = worker_.get(),
                            // A run's lines reach the file when the run ends, not only at exit: a
                            // kill or a power cut later in the session keeps them.
                            .run_recorded = [this] { SaveLog(); }};
  // The delay before a missed task runs; the test of the built program shortens it.
  bool delaySet = false;
  const int delay = qEnvironmentVariableIntValue("HOARDKEEP_CATCH_UP_DELAY", &delaySet);
  if (delaySet && delay >= 0 && delay <= kCatchUpDelaySeconds) wiring.catch_up_delay = delay;
  // How long a run waits for mains power at most; the same test shortens it.
  bool limitSet = false;
  const int limit = qEnvironmentVariableIntValue("HOARDKEEP_POWER_WAIT_LIMIT", &limitSet);
  if (limitSet && limit >= 0 && limit <= PowerWait::kDefaultLimitSeconds) wiring.power_wait_limit = limit;
  runner_ = std::make_unique<TaskRunner>(run_, texts_, paths_, settings_, *tasks_, *log_, *folder_copier_, host, view,
                                         clock_, std::move(wiring));
}

void AppCore::Create(const QString& programFolder, IMessages* messages, IShell* shell, ITaskListView* list) {
  environment_->TellThrough(messages);
  paths_.program = programFolder;
  // Only the window, the service and a task run build a shell core, each holding the
  // single-instance lock: this process may undo a change another one left half done.
  db_ = std::make_unique<TaskStore>(programFolder, *log_, clock_, TaskStore::Role::LockHolder);
  records_ = std::make_unique<ArchiveRecords>(programFolder, *log_);
  buckets_ = std::make_unique<BucketRuleRemoval>(run_, *records_, *log_, clock_);
  tasks_ = std::make_unique<TaskService>(run_, texts_, *db_, *records_, *log_, clock_,
                                         TaskScreen{list, messages, shell}, buckets_.get());
  paths_.log = programFolder + QStringLiteral("logs.txt");
  run_marker_ = std::make_unique<RunMarker>(programFolder + QStringLiteral(".run_in_progress"));
  scheduler_stamp_ = std::make_unique<SchedulerStamp>(programFolder + QStringLiteral(".scheduler"));
  paths_.system = platform::SystemFolder();
  paths_.temp_root = platform::TempRoot();
  settings_file_.Load(settings_, mail_.get(), messages);
  EmptyTemporaryFolders();
}

void AppCore::EmptyTemporaryFolders() {
  // A kill while the log, the settings or the run marker were being replaced leaves the new copy
  // beside the old one; this process alone writes them now.
  platform::RemoveLeftoverReplacements(
      {paths_.log, paths_.SettingsPath(), FtpServerList(paths_.program).Path(), run_marker_->Path()});
  // Our own scratch folder goes as a whole; a folder the user chose loses only our leftovers.
  const QString ours = paths_.DefaultTempFolder();
  platform::DeleteFolderTree(ours, paths_.program);
  if (platform::CleanFolder(settings_.temp_folder) != platform::CleanFolder(ours))
    platform::RemovePartialFiles(settings_.temp_folder, paths_.program);
  // What a restore killed while fetching archives left in the system's temporary folder.
  ArchiveFetcher::RemoveLeftoverCopies();
}

bool AppCore::Activate(ILogView* logView) {
  // As the settings dialog shows them: an e-mail set-up that could not send is off.
  if (!mail_->IsComplete()) mail_->ResetMail();
  // The window's settings dialog has loaded the language already when it showed the settings;
  // the headless modes have none yet.
  if (language_file_.Applied() < 0) language_file_.Load(0);
  log_->SetView(logView);
  if (QFileInfo::exists(paths_.log)) log_->Load(paths_.log);
  log_->LogEvent(texts_.lng_start);
  QString seedError;
  const bool seeded = SeedMissingTables(&seedError);
  if (seeded) MarkUnfinishedRun();
  if (!seeded || !tasks_->ShowTaskList()) {
    // The caller's message says only that the folder is damaged; which table and what is wrong
    // with it go to standard error and the log file.
    const QString why = seedError.isEmpty() ? db_->LastError() : seedError;
    std::fprintf(stderr, "Vorbex: %s\n", why.toLocal8Bit().constData());
    log_->LogEvent(why);
    SaveLog();
    return false;
  }
  return true;
}

bool AppCore::SeedMissingTables(QString* error) {
  const QString& folder = paths_.program;
  const bool fresh = !store::AnyTable(folder);
  QStringList made;
  if (!store::SeedTables(folder, error, &made)) return false;
  if (fresh) return true;
  // Without its sources a task would go on running and end with an empty backup, without
  // its history its old backups would never be removed: nothing of this may pass unsaid.
  static const char* const what[] = {"the tasks", "the sources of the tasks", "the history of the tasks' backups",
                                     "the additional folders of the tasks"};
  for (int t = 0; t < store::kTableCount; ++t) {
    const QString name = QLatin1String(store::TableName(store::Table(t)));
    if (!made.contains(name)) continue;
    log_->LogEvent(QStringLiteral("The table %1 (%2) was missing in %3 and has been created empty")
                       .arg(name, QLatin1String(what[t]), folder));
  }
  return true;
}

void AppCore::MarkUnfinishedRun() {
  if (!run_marker_) return;
  const std::optional<RunMarker::Run> unfinished = run_marker_->Unfinished();
  if (!unfinished) return;
  const QString began =
      unfinished->started.isValid() ? QStringLiteral(" that began at ") + LogTimeStamp(unfinished->started) : QString();
  log_->LogEvent(QStringLiteral("The run of the task \"%1\"%2 has not ended: the program was ended during it (killed, "
                                "or the computer went down). The task is marked as completely unexecuted")
                     .arg(unfinished->task_name, began));
  // Killed between finishing an archive and recording it, the run left a backup no rule sees.
  HistoryRepair::RecordMissing(*db_, unfinished->task_id, *log_, texts_);
  // The note stays until the mark is stored, so that a later start tries again.
  if (db_->StoreStatus(unfinished->task_id, TaskStatus::Failed) == 0)
    run_marker_->End();
  else
    log_->LogEvent(QStringLiteral("The status of the task cannot be stored: ") + db_->LastError());
}

bool AppCore::ReconcileAutostart() {
  IEnvironment* env = environment_port_;
  if (!env) return false;
  env->UpgradeServiceUnit();
  if (settings_.start_at_login == 1) {
    if (env->SetAutostart(true, false) != 0) {
      settings_.start_at_login = 0;
      return false;
    }
    return env->ReadAutostart();
  }
  settings_.start_at_login = env->SetAutostart(false, false) != 0 ? 1 : 0;
  return false;
}

void AppCore::SaveLog() {
  QString error;
  if (settings_.log_keep_per_run == 1 && !log_->Save(paths_.log, &error))
    std::fprintf(stderr, "Vorbex: the event log was not saved and %s keeps its previous content: %s\n",
                 paths_.log.toLocal8Bit().constData(), error.toLocal8Bit().constData());
}

void AppCore::Exit() {
  if (exited_) return;
  exited_ = true;
  worker_.reset();
  runner_.reset();
  report_.reset();
  burner_.reset();
  folder_copier_.reset();
  if (db_) db_->CloseAll();
  log_->LogEvent(texts_.lng_end);
  SaveLog();
  if (QFileInfo::exists(paths_.log))
    TrimLogFile(paths_.log, settings_.log_clear_at_limit != 1, settings_.log_size_limit);
}
