#include "archive/archive_step.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/paths.h"
#include "platform/regional.h"
#include "settings/app_paths.h"
#include "settings/run_context.h"
#include "settings/settings.h"
#include "shared/archive_names.h"
#include "shared/backup_chain.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "shared/run_progress.h"
#include "store/removal_rules.h"
#include "store/source_entry.h"
#include "store/task_store.h"
#include "tasks/archive_records.h"
#include "tasks/task_service.h"

ArchiveStep::ArchiveStep(RunContext& run, const UiTexts& texts, const AppPaths& paths, const Settings& settings,
                         TaskService& tasks, EventLog& log, const IClock& clock, IRunView* view)
    : run_(run),
      texts_(texts),
      paths_(paths),
      settings_(settings),
      tasks_(tasks),
      db_(tasks.Store()),
      log_(log),
      clock_(clock),
      view_(view),
      records_(tasks.Records()) {
  events_.on_start_file = [this](const std::string& p, const platform::NodeInfo& i, bool& skip) {
    OnStartFile(p, i, skip);
  };
  events_.on_total_percent = [this](int p) { OnTotalPercent(p); };
  events_.on_file_progress = [this](const std::string& path, long long done) {
    if (view_) view_->SetPackingDetail(QFile::decodeName(QByteArray::fromStdString(path)), done);
  };
  events_.on_complete = [this](int n) { OnPacked(n); };
  events_.on_notice = [this](const QString& line) { log_.LogEvent(line); };
  events_.on_idle = [this] {
    if (run_.stop_requested || run_.stop_all_requested) cancel_ = true;
  };
  events_.stop_asked = [this] { return cancel_.load(); };
}

platform::ArchiveState& ArchiveStep::State() { return records_.State(); }

QStringList ArchiveStep::NoCompressPatterns(const QString& types) {
  QStringList out;
  QString ext;
  for (const QChar c : types) {
    if (c == QLatin1Char(',')) {
      out << QStringLiteral("*.") + ext;
      ext.clear();
    } else {
      ext += c;
    }
  }
  out << QStringLiteral("*.") + ext;
  return out;
}

int ArchiveStep::PackLevel(int compress) {
  switch (compress) {
    case COMPRESSION_FAST: return 1;
    case COMPRESSION_BEST: return 9;
    case COMPRESSION_NORMAL:
    default: return 4;
  }
}

QString ArchiveStep::MakeArchiveName(const TaskRecord& task, Destination kind) {
  QString folder;
  if (kind == Destination::SaveFolder) {
    folder = task.save_folder;
  } else {
    folder = settings_.temp_folder;
    // One level; a failure shows when the archive is written. Our own cache folder may not
    // exist yet on a fresh account, so the default one is made with its parents.
    if (platform::CleanFolder(folder) == platform::CleanFolder(paths_.DefaultTempFolder()))
      QDir().mkpath(folder);
    else
      QDir().mkdir(folder);
  }
  const QString safeTask = ArchiveTaskName(task.name);
  if (folder.isEmpty() || safeTask.isEmpty()) {
    run_.archive_file.clear();
    return QString();
  }
  const QDateTime now = clock_.Now();
  archive_time_ = now;
  const QString base = safeTask + QLatin1Char('_') + now.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('_') +
                       now.toString(QStringLiteral("HH-mm-ss"));
  // Run twice within a second: never reuse the name of an archive that exists.
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const QString name = attempt == 1 ? base + QStringLiteral(".zip")
                                      : base + QLatin1Char('_') + QString::number(attempt) + QStringLiteral(".zip");
    const QString path = folder + QLatin1Char('/') + name;
    const std::string bytes = QFile::encodeName(path).toStdString();
    if (platform::FileExists(bytes) || platform::FileExists(bytes + platform::kPartialSuffix)) continue;
    run_.archive_file = name;
    return path;
  }
  run_.archive_file.clear();
  return QString();
}

bool ArchiveStep::MakeSaveFolder(const QString& saveFolder) {
  // A save folder on a disc not yet set up, or typed in the editor before it was made: made
  // now, with its parents, rather than failing every run.
  const QString folder = QDir(saveFolder).absolutePath();
  bool created = false;
  int error = 0;
  if (!platform::MakeFolders(QFile::encodeName(folder).toStdString(), &created, &error)) {
    log_.LogEvent(QStringLiteral("Cannot create the folder for saving the backup '") + folder + QStringLiteral("': ") +
                  QString::fromStdString(platform::ErrorText(error)));
    return false;
  }
  if (created)
    log_.LogEvent(QStringLiteral("The folder for saving the backup '") + folder +
                  QStringLiteral("' did not exist and has been created"));
  return true;
}

void ArchiveStep::RemoveLeftovers() {
  // A run killed while packing leaves its half-written archive under the temporary name; the
  // next run of the same task clears it away. Only names this task's archives have, and never
  // one still being written (by a run on another machine sharing the folder, say).
  const QFileInfo target(run_.archive_path);
  const QRegularExpression ours = PartialArchivePattern(QString::fromStdString(packing_name_));
  const QString suffix = QStringLiteral("*") + QLatin1String(platform::kPartialSuffix);
  for (const QString& name : target.dir().entryList({suffix}, QDir::Files | QDir::Hidden | QDir::System))
    if (ours.match(name).hasMatch())
      platform::RemoveStalePartial(QFile::encodeName(target.dir().filePath(name)).toStdString());
}

void ArchiveStep::SetRestoreIndex(int taskId, int type, ZipOptions& zip) {
  static const char* const modes[] = {"full", "incremental", "differential"};
  zip.restore_index = type >= BACKUP_FULL && type <= BACKUP_DIFFERENTIAL;
  if (!zip.restore_index) return;
  const QDateTime when = archive_time_.isValid() ? archive_time_ : clock_.Now();
  zip.restore_header.task = QString::fromStdString(packing_name_);
  zip.restore_header.mode = QLatin1String(modes[type]);
  zip.restore_header.time = when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  zip.restore_header.previous.clear();
  if (type != BACKUP_FULL) {
    // An incremental archive builds on the task's last one, a differential on its last full one:
    // whatever lies between may go without breaking the point.
    const std::vector<platform::MadeArchive> made = State().TaskArchives(taskId);
    for (auto a = made.rbegin(); a != made.rend() && zip.restore_header.previous.isEmpty(); ++a)
      if (type == BACKUP_INCREMENTAL || a->mode == BACKUP_FULL)
        zip.restore_header.previous = QString::fromStdString(a->name);
    const std::vector<ArchiveHistoryRow> history =
        made.empty() ? db_.ArchiveHistory(taskId) : std::vector<ArchiveHistoryRow>{};
    if (!history.empty()) zip.restore_header.previous = QFileInfo(history.back().name_files).fileName();
  }
  zip.restore_index_mtime_s = when.toSecsSinceEpoch();
}

void ArchiveStep::OnStartFile(const std::string& path, const platform::NodeInfo& info, bool& skip) {
  const int type = packing_type_;
  if (type < BACKUP_FULL || type > BACKUP_DIFFERENTIAL) return;
  if (type == BACKUP_FULL) {
    skip = false;
    return;
  }
  // Once a stop is asked for, the archive is being abandoned anyway: skip nothing more.
  if (run_.stop_requested || run_.stop_all_requested) {
    skip = false;
    return;
  }
  // Taken unless the store says the file is unchanged since this task last backed it up.
  skip = info.kind != platform::NodeKind::Missing && !State().HasArchiveAttribute(packing_task_, path, info.stamp);
  if (skip) ++unchanged_;
}

void ArchiveStep::OnTotalPercent(int percent) {
  if (view_) ShowArchiveProgress(*view_, RunningTask(run_, texts_), percent);
}

void ArchiveStep::OnPacked(int count) {
  log_.LogEvent(texts_.lng_All_files + QStringLiteral(": ") + QString::number(count));
  run_.archive_has_files = count > 0;
}

ArchiveResult ArchiveStep::CreateArchive(const TaskRecord& task, Destination stage, bool registerArchive) {
  const int taskId = task.id;
  auto onError = [&] {
    if (run_.stop_requested || run_.stop_all_requested) {
      run_.stop_requested = false;
      return ArchiveResult::Stopped;
    }
    log_.LogEvent(texts_.lng_warning_error_run_task);
    run_.stop_requested = false;
    return ArchiveResult::Error;
  };
  pending_ = FileSpool();
  held_ = true;  // nothing to hold until an archive is finished
  sources_incomplete_ = nothing_new_ = false;
  unchanged_ = 0;
  packing_type_ = task.backup_mode;
  packing_task_ = taskId;
  packing_name_ = task.name.toStdString();
  if (run_.archive_path.isEmpty()) return onError();

  ZipOptions zip;
  zip.zip_name = run_.archive_path;
  // Lists of a large archive wait in our own scratch folder, which every start empties, so a
  // killed run leaves nothing behind for good.
  const QString scratch = paths_.DefaultTempFolder();
  zip.spool_folder = QDir().mkpath(scratch) ? scratch : QString();
  zip.password = task.password;
  zip.aes = !task.password.isEmpty() && task.aes;
  zip.pack_level = PackLevel(task.compression);
  zip.store_paths = zip.add_dir_names = task.keep_folders;
  zip.include_read_only = task.add_read_only;
  zip.include_hidden = task.add_hidden;
  zip.include_system = task.add_system;
  zip.no_compress = NoCompressPatterns(task.no_compress_types);

  log_.LogEvent(texts_.lng_warning_run_task + QStringLiteral(" (") + task.name + QLatin1Char(')'));
  tasks_.RunRemoval(task, TaskService::RemovalStep::BeforePacking);
  if (stage == Destination::SaveFolder || stage == Destination::Folders)
    log_.LogEvent(texts_.lng_create_archive + QStringLiteral(": ") + run_.archive_path);
  if (stage == Destination::SaveFolder && !MakeSaveFolder(task.save_folder)) return onError();

  if (!task.sources_read) {
    log_.LogEvent(QStringLiteral("Cannot read the sources of the task"));
    return onError();
  }
  const bool tracking = task.backup_mode == BACKUP_INCREMENTAL || task.backup_mode == BACKUP_DIFFERENTIAL;
  platform::ArchiveState* state = tracking || task.backup_mode == BACKUP_FULL ? &State() : nullptr;
  if (state) {
    records_.SetAsideIfDamaged();
    state->ForgetPreloaded();
  }
  if (tracking && state->IsOpen()) {
    const bool own = state->HasRecord(taskId, packing_name_);
    if (!own) records_.SetAsideIfDamaged();
    // Only what this task has backed up counts for it; without such a record the earlier
    // backups of the task cannot be trusted to hold every file, so this one takes them all.
    if (!own && state->IsOpen()) {
      packing_type_ = BACKUP_FULL;
      log_.LogEvent(texts_.lng_own_record_first_run);
    } else if (own) {
      const QString why = NewChainReason(task);
      if (!why.isEmpty()) {
        packing_type_ = BACKUP_FULL;
        log_.LogEvent(why);
      }
    }
  }
  SetRestoreIndex(taskId, packing_type_, zip);
  const bool comparing = packing_type_ != BACKUP_FULL;
  for (const store::SourceEntry& e : task.sources) {
    const bool folder = e.kind == store::SourceEntry::Kind::Folder;
    zip.files_to_add.push_back({e.Included(), folder});
    if (!e.Excluded().isEmpty()) zip.exclude_list << e.Excluded();
    // One read of the store per source folder instead of one query per file.
    if (comparing && folder && !e.Place().isEmpty() && !state->Preload(taskId, SourcePathBytes(e.Place())))
      records_.SetAsideIfDamaged();
  }
  if (tracking && !state->IsOpen()) {
    log_.LogEvent(QStringLiteral("Cannot open the record of backed-up files: ") +
                  QString::fromStdString(state->LastError()));
    return onError();
  }

  if (view_) {
    view_->SetProgress(0, 100);
    view_->SetTrayRunAnimation(true);
  }
  RemoveLeftovers();
  run_.archive_has_files = false;
  cancel_ = false;
  ZipArchiver archiver(std::move(zip), events_);
  const int added = archiver.Zip();
  State().ForgetPreloaded();  // every decision is made; a million records need not wait for the next run
  if (view_) view_->SetPackingDetail(QString(), 0);
  if (added < 0) {
    if (!archiver.Cancelled()) log_.LogEvent(archiver.ErrorText());
    return onError();
  }
  if (archiver.FinalName() != run_.archive_path) {
    log_.LogEvent(QStringLiteral("The name '") + run_.archive_file +
                  QStringLiteral("' was taken meanwhile; the archive is ") + archiver.FinalName());
    run_.archive_path = archiver.FinalName();
    run_.archive_file = QFileInfo(archiver.FinalName()).fileName();
  }
  const QStringList& missing = archiver.MissingSources();
  const QStringList& unreadable = archiver.UnreadablePaths();
  auto quoted = [](const QStringList& l) {
    return QStringLiteral("'") + l.join(QStringLiteral("', '")) + QLatin1Char('\'');
  };
  if (!missing.isEmpty() && static_cast<size_t>(missing.size()) >= archiver.Options().files_to_add.size()) {
    // Nothing of the task was there: an archive of nothing is no backup.
    log_.LogEvent(QStringLiteral("None of the sources of the task is found: ") + quoted(missing));
    QFile::remove(run_.archive_path);
    return onError();
  }
  if (!missing.isEmpty() || !unreadable.isEmpty()) {
    sources_incomplete_ = true;
    QString line = QStringLiteral("The backup is incomplete.");
    if (!missing.isEmpty()) line += QStringLiteral(" Sources not found: ") + quoted(missing) + QLatin1Char('.');
    if (!unreadable.isEmpty()) line += QStringLiteral(" Not readable: ") + quoted(unreadable) + QLatin1Char('.');
    log_.LogEvent(line);
  }
  // Only files in the finished archive count as backed up, and only once a destination holds
  // it; a differential run marks nothing.
  if (packing_type_ == BACKUP_FULL || packing_type_ == BACKUP_INCREMENTAL) pending_ = archiver.TakeArchivedFiles();
  const ArchiveResult result = tasks_.FinishArchive(task, registerArchive);
  // Only where files were there and all were unchanged: an empty mount point is no success.
  if (result == ArchiveResult::EmptyRemoved && tracking && unchanged_ > 0) {
    nothing_new_ = true;
    log_.LogEvent(QStringLiteral("Nothing has changed since the last backup"));
  }
  if (result != ArchiveResult::Ok) return result;
  held_ = false;
  if (stage == Destination::SaveFolder) ArchiveHeld();
  return result;
}

QString ArchiveStep::NewChainReason(const TaskRecord& task) {
  const int taskId = task.id, every = task.full_every;
  const std::vector<platform::MadeArchive> made = State().TaskArchives(taskId);
  if (made.empty()) return QString();
  std::vector<ChainArchive> kinds;
  for (const platform::MadeArchive& a : made) kinds.push_back({KindOfBackupMode(a.mode)});
  const PointChain current = ChainOf(kinds, static_cast<int>(made.size()) - 1);
  if (!current.based) {
    // The chain goes back to archives made before the record noted modes: no rule can tell when
    // its base may go, so the next chain starts now, with a base the record knows.
    if (every > 0 && static_cast<int>(current.chain.size()) >= every) return texts_.lng_new_chain_every.arg(every);
    return TaskService::RemovalParameter(task) ? texts_.lng_new_chain_for_removal : QString();
  }
  // Runs since the chain's full archive, that one included (a differential chain is always two
  // archives long, whatever it has made).
  const int runs = static_cast<int>(made.size()) - current.chain.front();
  if (every > 0 && runs >= every) return texts_.lng_new_chain_every.arg(every);
  const std::optional<QString> parameter = TaskService::RemovalParameter(task);
  if (!parameter) return QString();
  // Dated as the removal dates it: by its history row where it has one, else by its name.
  const QString baseName = QString::fromStdString(made[current.chain.front()].name);
  QString day;
  for (const ArchiveHistoryRow& row : db_.ArchiveHistory(taskId))
    if (QFileInfo(row.name_files).fileName() == baseName) day = row.dt_run;
  if (day.isEmpty() && ArchiveNameTime(baseName).isValid())
    day = platform::FormatShortDate(ArchiveNameTime(baseName).date());
  if (day.isEmpty()) return QString();
  const std::optional<bool> due =
      store::IsRemovalDue(task.removal_rule, run_.archive_path, day, *parameter, clock_.Now(), db_.FreeSpaceProbe());
  return due.value_or(false) ? texts_.lng_new_chain_for_removal : QString();
}

void ArchiveStep::ArchiveHeld() {
  if (held_) return;
  held_ = true;
  // Which mode packed it tells every later removal which points need it, wherever it went.
  if (!State().NoteArchive(packing_task_,
                           {run_.archive_file.toStdString(), archive_time_.toSecsSinceEpoch(), packing_type_}))
    log_.LogEvent(QStringLiteral("Cannot note the backup in the task's record (") +
                  QString::fromStdString(State().LastError()) +
                  QStringLiteral("); a removal rule keeps every older backup its point may need"));
  SpoolItem item;
  auto next = [&](std::string* path, platform::FileStamp* stamp) {
    if (!pending_.Next(&item)) return false;
    *path = std::move(item.path);
    *stamp = {item.size, item.mtime_ns, item.ctime_ns, item.inode};
    return true;
  };
  auto failed = [&] { return !pending_.ErrorText().isEmpty(); };
  // A run that took everything records even no file: the task's earlier records go.
  const bool everything = packing_type_ == BACKUP_FULL;
  auto mark = [&] {
    return pending_.Rewind() && State().MarkArchived(packing_task_, packing_name_, everything, next, failed);
  };
  if ((pending_.Count() > 0 || everything) && !mark() && !(records_.SetAsideIfDamaged() && mark()))
    log_.LogEvent(
        QStringLiteral("Cannot record the backed-up files (") +
        (pending_.ErrorText().isEmpty() ? QString::fromStdString(State().LastError()) : pending_.ErrorText()) +
        QStringLiteral("); the next backup takes them again"));
  pending_ = FileSpool();
}
