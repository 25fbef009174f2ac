#include "engine/app_core.h"
#include "restore/archive_fetcher.h"

#include "delivery/disc_burner.h"
#include "delivery/folder_copier.h"
#include "delivery/ftp_upload_stage.h"
#include "delivery/report_mailer.h"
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
    : log(std::make_unique<EventLog>(clock)),
      mail(std::make_unique<MailSettings>()),
      environment(std::make_unique<DesktopEnvironment>(paths, settings)),
      environment_port(environment.get()),
      clock_(clock) {}

AppCore::~AppCore() {
  worker.reset();
  runner.reset();
  report.reset();
  burner.reset();
  folderCopier.reset();
}

bool AppCore::RunBusy() const { return runner && runner->Busy(); }

bool AppCore::StopForExit() {
  if (!RunBusy()) return false;
  runner->StopAll();
  // A report the run has yet to send would hold the exit for its whole time-out.
  if (report) report->EndForExit();
  return true;
}

void AppCore::WatchForWake() {
  wake_watch = std::make_unique<platform::WakeWatch>([this] {
    if (runner) runner->Woke();
  });
}

void AppCore::CreateRunner(IRunHost& host, IRunView* view) {
  folderCopier = std::make_unique<FolderCopier>(run, log.get());
  folderCopier->view = view;
  folderCopier->store = db.get();
  burner = std::make_unique<DiscBurner>(run, texts, log.get());
  burner->view = view;
  runner = std::make_unique<TaskRunner>(run, texts, paths, settings, *tasks, *log, *folderCopier, host, view, clock_);
  worker = std::make_unique<RunWorker>();
  runner->worker = worker.get();
  runner->mail = mail.get();
  report = std::make_unique<ReportMailer>(run, *mail, *log, clock_);
  runner->report = report.get();
  runner->watch = &run_watch;
  runner->disc = burner.get();
  auto upload = std::make_unique<FtpUploadStage>(run, log.get(), view, clock_);
  upload->texts = &texts;
  ftp = std::move(upload);
  runner->ftp = ftp.get();
  runner->marker = run_marker.get();
  runner->stamp = scheduler_stamp.get();
  // The delay before a missed task runs; the test of the built program shortens it.
  bool delaySet = false;
  const int delay = qEnvironmentVariableIntValue("HOARDKEEP_CATCH_UP_DELAY", &delaySet);
  if (delaySet && delay >= 0 && delay <= kCatchUpDelaySeconds) runner->catch_up = CatchUp(delay);
  // How long a run waits for mains power at most; the same test shortens it.
  bool limitSet = false;
  const int limit = qEnvironmentVariableIntValue("HOARDKEEP_POWER_WAIT_LIMIT", &limitSet);
  if (limitSet && limit >= 0 && limit <= PowerWait::kDefaultLimitSeconds) runner->power_wait = PowerWait(limit);
  // A run's lines reach the file when the run ends, not only at exit: a kill or a power cut
  // later in the session keeps them.
  runner->run_recorded = [this] { SaveLog(); };
}

void AppCore::Create(const QString& programFolder, IMessages* messages, IShell* shell) {
  this->messages = messages;
  environment->messages = messages;
  this->shell = shell;
  paths.program = programFolder;
  db = std::make_unique<TaskStore>(programFolder, *log, clock_);
  // Only the window, the service and a task run build a shell core, each holding the
  // single-instance lock: this process may undo a change another one left half done.
  db->may_recover = true;
  tasks = std::make_unique<TaskService>(run, texts, *db, *log);
  tasks->messages = messages;
  tasks->shell = shell;
  paths.log = programFolder + QStringLiteral("logs.txt");
  run_marker = std::make_unique<RunMarker>(programFolder + QStringLiteral(".run_in_progress"));
  scheduler_stamp = std::make_unique<SchedulerStamp>(programFolder + QStringLiteral(".scheduler"));
  paths.system = platform::SystemFolder();
  paths.temp_root = platform::TempRoot();
  settings_file.Load(settings, mail.get(), messages);
  EmptyTemporaryFolders();
}

void AppCore::EmptyTemporaryFolders() {
  // A kill while the log, the settings or the run marker were being replaced leaves the new copy
  // beside the old one; this process alone writes them now.
  platform::RemoveLeftoverReplacements(
      {paths.log, paths.SettingsPath(), FtpServerList(paths.program).Path(), run_marker->Path()});
  // Our own scratch folder goes as a whole; a folder the user chose loses only our leftovers.
  const QString ours = paths.DefaultTempFolder();
  platform::DeleteFolderTree(ours, paths.program);
  if (platform::CleanFolder(settings.temp_folder) != platform::CleanFolder(ours))
    platform::RemovePartialFiles(settings.temp_folder, paths.program);
  // What a restore killed while fetching archives left in the system's temporary folder.
  ArchiveFetcher::RemoveLeftoverCopies();
}

bool AppCore::Activate(ITaskListView* list, ILogView* logView) {
  // As the settings dialog shows them: an e-mail set-up that could not send is off.
  if (!mail->IsComplete()) mail->ResetMail();
  // The window's settings dialog has loaded the language already when it showed the settings;
  // the headless modes have none yet.
  if (language_file.Applied() < 0) language_file.Load(0);
  log->SetView(logView);
  if (QFileInfo::exists(paths.log)) log->Load(paths.log);
  log->LogEvent(texts.lng_start);
  tasks->list_view = list;
  QString seedError;
  const bool seeded = SeedMissingTables(&seedError);
  if (seeded) MarkUnfinishedRun();
  if (!seeded || !tasks->ShowTaskList()) {
    // The caller's message says only that the folder is damaged; which table and what is wrong
    // with it go to standard error and the log file.
    const QString why = seedError.isEmpty() ? db->LastError() : seedError;
    std::fprintf(stderr, "Vorbex: %s\n", why.toLocal8Bit().constData());
    log->LogEvent(why);
    SaveLog();
    return false;
  }
  return true;
}

bool AppCore::SeedMissingTables(QString* error) {
  const QString& folder = paths.program;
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
    log->LogEvent(QStringLiteral("The table %1 (%2) was missing in %3 and has been created empty")
                      .arg(name, QLatin1String(what[t]), folder));
  }
  return true;
}

void AppCore::MarkUnfinishedRun() {
  if (!run_marker) return;
  const std::optional<RunMarker::Run> run = run_marker->Unfinished();
  if (!run) return;
  const QString began =
      run->started.isValid() ? QStringLiteral(" that began at ") + LogTimeStamp(run->started) : QString();
  log->LogEvent(QStringLiteral("The run of the task \"%1\"%2 has not ended: the program was ended during it (killed, "
                               "or the computer went down). The task is marked as completely unexecuted")
                    .arg(run->task_name, began));
  // Killed between finishing an archive and recording it, the run left a backup no rule sees.
  HistoryRepair::RecordMissing(*db, run->task_id, *log, texts);
  // The note stays until the mark is stored, so that a later start tries again.
  if (db->StoreStatus(run->task_id, TaskStatus::Failed) == 0)
    run_marker->End();
  else
    log->LogEvent(QStringLiteral("The status of the task cannot be stored: ") + db->LastError());
}

bool AppCore::ReconcileAutostart() {
  IEnvironment* env = environment_port;
  if (!env) return false;
  env->UpgradeServiceUnit();
  if (settings.start_at_login == 1) {
    if (env->SetAutostart(true, false) != 0) {
      settings.start_at_login = 0;
      return false;
    }
    return env->ReadAutostart();
  }
  settings.start_at_login = env->SetAutostart(false, false) != 0 ? 1 : 0;
  return false;
}

void AppCore::SaveLog() {
  QString error;
  if (settings.log_keep_per_run == 1 && !log->Save(paths.log, &error))
    std::fprintf(stderr, "Vorbex: the event log was not saved and %s keeps its previous content: %s\n",
                 paths.log.toLocal8Bit().constData(), error.toLocal8Bit().constData());
}

void AppCore::Exit() {
  if (exited_) return;
  exited_ = true;
  worker.reset();
  runner.reset();
  report.reset();
  burner.reset();
  folderCopier.reset();
  if (db) db->CloseAll();
  log->LogEvent(texts.lng_end);
  SaveLog();
  if (QFileInfo::exists(paths.log)) TrimLogFile(paths.log, settings.log_clear_at_limit != 1, settings.log_size_limit);
}
