/*
 * Carries out the task list's actions over the task store, the archive record and the screen. It
 * shows the list with stale tasks marked, adds, edits and deletes tasks with a log line for each
 * change, and during a run removes previous backups and handles an empty archive. Screen parts and
 * the bucket remover may be absent, and each use checks for them first. A list that cannot be
 * reread after a change shows an error and ends the program.
 */
#include "tasks/task_service.h"

#include <QFileInfo>
#include <QHash>

#include "settings/run_context.h"
#include "settings/ui_texts.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "store/removal_rules.h"

namespace {

const QString kRemovalLaunched = QStringLiteral("The procedure of removing previous backups ");
const QString kSaveFailed = QStringLiteral(
    "Cannot save the task configuration. Either your account lacks access permissions or the Vorbex folder is "
    "damaged!");
const QString kDeleteFailed = QStringLiteral(
    "Cannot delete the task. Either your account lacks access permissions or the Vorbex folder is damaged!");

// A change of a task as the log names it: the text, then the task's name in brackets.
QString ChangeLine(const QString& text, const QString& name) {
  return text + QStringLiteral(" (") + name + QLatin1Char(')');
}

}  // namespace

TaskService::TaskService(const RunContext& run, const UiTexts& texts, TaskStore& store, ArchiveRecords& records,
                         EventLog& log, const IClock& clock, TaskScreen screen, IBucketRemoval* buckets)
    : run_(run),
      texts_(texts),
      store_(store),
      records_(records),
      log_(log),
      clock_(clock),
      screen_(screen),
      buckets_(buckets) {}

// The day limit and last status come from the list row. The checks and the moment watching began
// come from the archive record, which State opens on first use.
TaskHealth TaskService::Health(const TaskListRow& row) {
  platform::ArchiveState& state = records_.State();
  const QDateTime now = clock_.Now();
  return TaskHealth::Assess(row.stale_days, row.status, state.TaskChecks(row.task_id),
                            state.WatchedSince(row.task_id, now.toSecsSinceEpoch()), now);
}

void TaskService::Say(const QString& text) { log_.LogEvent(text); }

// The list is reopened first, so the rows reflect the tables now. task_names_ and stale_ are
// rebuilt from empty on each call, in list order.
bool TaskService::ShowTaskList() {
  if (store_.ReopenTaskList() != 0) return false;
  const std::vector<TaskListRow> rows = store_.TaskListRows(texts_.schedule_captions);
  if (screen_.list) screen_.list->ClearRows();
  task_names_.clear();
  stale_.clear();
  for (TaskListRow row : rows) {
    task_names_ << row.caption;
    if (Health(row).state == TaskHealth::State::Stale) {
      row.image = IMAGE_TASK_STALE;
      // The fourth sub-text is replaced only when the row has one. A row with fewer texts is shown
      // unchanged apart from its image.
      if (row.sub_texts.size() > 3) row.sub_texts[3] = texts_.lng_task_stale_list.arg(row.stale_days);
      stale_.emplace_back(row.task_id, texts_.lng_task_stale.arg(row.caption).arg(row.stale_days));
    }
    if (screen_.list) screen_.list->AddRow(row);
  }
  return true;
}

// The message is shown before the program is asked to exit. A false result tells the caller to
// stop.
bool TaskService::AfterSave(const QString& reopenFailureText) {
  if (!ShowTaskList()) {
    if (screen_.messages) screen_.messages->ShowMessage(reopenFailureText, MessageIcon::Error);
    if (screen_.shell) screen_.shell->ExitProgram();
    return false;
  }
  return true;
}

// A false result from RunTaskEditor leaves nothing to refresh. The main screen is enabled only
// when at least one task exists and no run is active.
void TaskService::AddTask() {
  if (!screen_.shell || !screen_.shell->RunTaskEditor(true)) return;
  // The editor has saved through InsertTask.
  screen_.shell->EnableMainUi(store_.CountTasks() >= 1 && !run_.active);
  AfterSave(kSaveFailed);
}

void TaskService::EditTask(int id) {
  if (id == 0 || !store_.TaskExists(id)) return;
  if (!screen_.shell || !screen_.shell->RunTaskEditor(false)) return;
  screen_.shell->EnableMainUi(store_.CountTasks() >= 1 && !run_.active);
  AfterSave(kSaveFailed);
}

// When the store's delete fails, only the list is reread. On success, the history, the archive
// record and the copy folders are cleared after the log line, and only a failed copy-folder delete
// warns the user.
bool TaskService::DeleteTask(int id, const QString& caption) {
  if (id == 0 || !store_.TaskExists(id)) return false;
  if (store_.DeleteTask(id) == 0) {
    log_.LogEvent(ChangeLine(texts_.lng_warning_delete_task, caption));
    store_.DeleteArchiveHistory(id);
    records_.ForgetTask(id);
    if (store_.DeleteCopyFolders(id) != 0 && screen_.shell) screen_.shell->ShowWarning(WarningForm::ErrorDeleteTask);
  }
  if (!AfterSave(kDeleteFailed)) return false;
  // The main screen is disabled once the last task is gone.
  if (store_.CountTasks() == 0 && screen_.shell) screen_.shell->EnableMainUi(false);
  return true;
}

// A failed insert shows a warning form here. UpdateTask leaves any report to its caller.
int TaskService::InsertTask(const TaskRecord& image, int* newId) {
  if (store_.InsertTask(image, newId) != 0) {
    if (screen_.shell) screen_.shell->ShowWarning(WarningForm::ErrorAddTask);
    return -1;
  }
  log_.LogEvent(ChangeLine(texts_.lng_warning_add_task, image.name));
  return 0;
}

int TaskService::UpdateTask(const TaskRecord& image) {
  if (store_.UpdateTask(image) != 0) return -1;
  log_.LogEvent(ChangeLine(texts_.lng_warning_edit_task, image.name));
  return 0;
}

// Each rule runs at one step: the free-space rule only before packing, the date and age rules only
// after an archive was made. The no-new-backup and incomplete-run steps remove nothing and only
// log a refusal for the date and age rules.
void TaskService::RunRemoval(const TaskRecord& task, RemovalStep step) {
  const int id = task.id;
  const int mode = task.removal_rule;
  const bool freeSpaceRule = mode == REMOVAL_LOW_FREE_SPACE;
  if ((step == RemovalStep::BeforePacking && !freeSpaceRule) ||
      ((step == RemovalStep::AfterArchive || step == RemovalStep::AfterNothingNew) && freeSpaceRule))
    return;
  if (step == RemovalStep::AfterNothingNew) {
    // Without a new archive the newest backup is an old one: the date and age rules could take
    // every backup the task has.
    if (mode >= REMOVAL_BEFORE_DATE && mode <= REMOVAL_OLDER_DAYS)
      Say(kRemovalLaunched + QStringLiteral("has not been launched: this run made no new backup"));
    return;
  }
  if (step == RemovalStep::AfterIncompleteRun) {
    if (mode >= REMOVAL_BEFORE_DATE && mode <= REMOVAL_OLDER_DAYS)
      Say(kRemovalLaunched +
          QStringLiteral("has not been launched: the task has not been completely executed, and the previous backups "
                         "may hold files this backup lacks"));
    return;
  }
  // spare protects what this run depends on. Before packing, that is the newest recorded backup;
  // after archiving, it is the archive just made, by its file name.
  store::RemovalSpare spare;
  if (step == RemovalStep::BeforePacking) spare.newest = true;
  if (step == RemovalStep::AfterArchive) spare.file_name = run_.archive_file;
  // An unreadable parameter becomes empty text. Only the age rules refuse to run without it.
  const std::optional<QString> readParameter = RemovalParameter(task);
  const QString parameter = readParameter.value_or(QString());
  switch (mode) {
    case REMOVAL_BEFORE_DATE:
      Say(kRemovalLaunched + QStringLiteral("created before '") + parameter + QStringLiteral("' has been launched"));
      break;
    case REMOVAL_OLDER_WEEKS:
    case REMOVAL_OLDER_DAYS: {
      const bool weeks = mode == REMOVAL_OLDER_WEEKS;
      if (!readParameter) {
        Say(kRemovalLaunched + QStringLiteral("has not been launched: the number of ") +
            (weeks ? QStringLiteral("weeks") : QStringLiteral("days")) +
            QStringLiteral(" in the task's removal rule cannot be read"));
        return;
      }
      QString unit = weeks ? QStringLiteral(" week") : QStringLiteral(" day");
      // Example: "1" with weeks gives " week", and "2" gives " weeks". Text that is not a number
      // reads as 0 and takes the plural.
      if (parameter.toInt() != 1) unit += QLatin1Char('s');
      Say(kRemovalLaunched + QStringLiteral("created more than ") + parameter + unit +
          QStringLiteral(" ago has been launched"));
      break;
    }
    case REMOVAL_LOW_FREE_SPACE:
      Say(kRemovalLaunched + QStringLiteral("if the amount of free space on the drive is less than ") + parameter +
          QStringLiteral(" MB has been launched"));
      break;
    // A rule number other than the four named ones removes nothing.
    default: return;
  }
  // The kinds are read from the archive record once, before any removal, and the lookup works on
  // that copy.
  const auto kinds = ArchiveKinds(id, task.backup_mode);
  QStringList removed;
  // The store passes full paths while the kinds are keyed by file name, so the lambda strips the
  // folder.
  std::vector<store::KeptArchive> kept = store_.RemovePreviousBackups(
      id, mode, parameter, spare, [&](const QString& path) { return kinds(QFileInfo(path).fileName()); }, &removed);
  // A copy that is gone has no check to count.
  for (const QString& path : removed) records_.ForgetFolderCopy(id, path);
  // Buckets take only the date and age rules. spare.newest is never set for those, so only the
  // spared file name is passed on. Archives kept in the bucket are logged with the local ones.
  if (buckets_ && mode != REMOVAL_LOW_FREE_SPACE) {
    const std::vector<store::KeptArchive> more =
        buckets_->Remove({task.name, mode, parameter, spare.file_name, QDateTime(), kinds});
    kept.insert(kept.end(), more.begin(), more.end());
  }
  for (const store::KeptArchive& k : kept) Say(texts_.lng_removal_kept_for_point.arg(k.archive, k.point));
  Say(QStringLiteral("The removal procedure has been completed"));
}

std::optional<QString> TaskService::RemovalParameter(const TaskRecord& task) {
  return store::RemovalParameter(task.removal_rule, task.removal_value);
}

// An archive the record knows keeps its recorded mode. An unknown file counts as full when the
// task makes full backups; otherwise -1 is passed to KindOfBackupMode.
std::function<ChainArchive(const QString&)> TaskService::ArchiveKinds(int id, int backupMode) {
  QHash<QString, int> modes;
  for (const platform::MadeArchive& a : records_.State().TaskArchives(id))
    modes.insert(QString::fromStdString(a.name), a.mode);
  return [modes, backupMode](const QString& fileName) {
    return ChainArchive{KindOfBackupMode(modes.value(fileName, backupMode == BACKUP_FULL ? BACKUP_FULL : -1))};
  };
}

// Only an archive marked for removal when empty, and holding no files, takes the empty path. Any
// other archive is added to the history when registerArchive is set and reported Ok.
ArchiveResult TaskService::FinishArchive(const TaskRecord& task, bool registerArchive) {
  const int id = task.id;
  const QString& path = run_.archive_path;
  if (task.remove_if_empty && !run_.archive_has_files) {
    const QFileInfo info(path);
    // Whatever occupies the archive's name counts, a dangling link too; anything that is not a
    // file or a link then fails to go and is reported as not removed rather than as missing.
    if (!path.isEmpty() && (info.exists() || info.isSymLink())) {
      Say(QStringLiteral("The '") + path + QStringLiteral("' backup is empty"));
      Say(QStringLiteral("Removing it..."));
      // A removed empty archive is never added to the history, so later removals never look for
      // it.
      if (store::RemoveName(path)) {
        Say(QStringLiteral("The '") + path + QStringLiteral("' backup has been successfully removed"));
        return ArchiveResult::EmptyRemoved;
      }
      // Left on disk: recorded like any archive so that a later removal can take it.
      if (registerArchive) store_.AddArchiveHistory(id, path);
      Say(QStringLiteral("Cannot remove the '") + path +
          QStringLiteral("' backup. Make sure your account has access permissions"));
      return ArchiveResult::EmptyNotRemoved;
    }
    Say(QStringLiteral("Cannot remove the '") + path + QStringLiteral("' backup. The file is not found"));
    return ArchiveResult::EmptyNotFound;
  }
  if (registerArchive) store_.AddArchiveHistory(id, path);
  return ArchiveResult::Ok;
}
