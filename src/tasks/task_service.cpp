#include "tasks/task_service.h"

#include <QFileInfo>

#include "settings/program_state.h"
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

TaskService::TaskService(ProgramState& data, TaskStore& store, EventLog& log) : data_(data), store_(store), log_(log) {}

void TaskService::Say(const QString& text) { log_.LogEvent(text); }

bool TaskService::ShowTaskList() {
  if (store_.ReopenTaskList() != 0) return false;
  const std::vector<TaskListRow> rows = store_.TaskListRows(data_.texts.schedule_captions);
  if (list_view) list_view->ClearRows();
  if (row_status_images) row_status_images->clear();
  task_names_.clear();
  for (const TaskListRow& row : rows) {
    task_names_ << row.caption;
    if (list_view) list_view->AddRow(row);
    if (row_status_images) row_status_images->append(QString::number(row.status));
  }
  return true;
}

bool TaskService::AfterSave(const QString& reopenFailureText) {
  if (!ShowTaskList()) {
    if (data_.messages) data_.messages->ShowMessage(reopenFailureText, MessageIcon::Error);
    if (data_.shell) data_.shell->ExitProgram();
    return false;
  }
  return true;
}

void TaskService::AddTask() {
  IShell* shell = data_.shell;
  if (!shell || !shell->RunTaskEditor(true)) return;
  // The editor has saved through InsertTask.
  shell->EnableMainUi(store_.CountTasks() >= 1 && !data_.run.active);
  AfterSave(kSaveFailed);
}

void TaskService::EditTask(int id) {
  if (id == 0 || !store_.TaskExists(id)) return;
  IShell* shell = data_.shell;
  if (!shell || !shell->RunTaskEditor(false)) return;
  shell->EnableMainUi(store_.CountTasks() >= 1 && !data_.run.active);
  AfterSave(kSaveFailed);
}

bool TaskService::DeleteTask(int id, const QString& caption) {
  if (id == 0 || !store_.TaskExists(id)) return false;
  if (store_.DeleteTask(id) == 0) {
    log_.LogEvent(ChangeLine(data_.texts.lng_warning_delete_task, caption));
    store_.DeleteArchiveHistory(id);
    if (store_.DeleteCopyFolders(id) != 0 && data_.shell) data_.shell->ShowWarning(WarningForm::ErrorDeleteTask);
  }
  if (!AfterSave(kDeleteFailed)) return false;
  if (store_.CountTasks() == 0 && data_.shell) data_.shell->EnableMainUi(false);
  return true;
}

int TaskService::InsertTask(const TaskRecord& image, const QStringList& sources, const QStringList& copyFolders) {
  if (store_.InsertTaskFromEditor(image, sources, copyFolders) != 0) {
    if (data_.shell) data_.shell->ShowWarning(WarningForm::ErrorAddTask);
    return -1;
  }
  log_.LogEvent(ChangeLine(data_.texts.lng_warning_add_task, image.name));
  return 0;
}

int TaskService::UpdateTask(int id, const TaskRecord& image, const QStringList& sources,
                            const QStringList& copyFolders) {
  if (store_.UpdateTaskFromEditor(id, image, sources, copyFolders) != 0) return -1;
  log_.LogEvent(ChangeLine(data_.texts.lng_warning_edit_task, image.name));
  return 0;
}

void TaskService::RunRemoval(int id, RemovalStep step) {
  const int mode = data_.run.delete_mode;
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
  store::RemovalSpare spare;
  if (step == RemovalStep::BeforePacking) spare.newest = true;
  if (step == RemovalStep::AfterArchive) spare.file_name = data_.run.archive_file;
  QString parameter;
  switch (mode) {
    case REMOVAL_BEFORE_DATE:
      parameter = data_.run.delete_date;
      Say(kRemovalLaunched + QStringLiteral("created before '") + parameter + QStringLiteral("' has been launched"));
      break;
    case REMOVAL_OLDER_WEEKS:
    case REMOVAL_OLDER_DAYS: {
      const bool weeks = mode == REMOVAL_OLDER_WEEKS;
      const int n = weeks ? data_.run.delete_weeks : data_.run.delete_days;
      if (n < 0) {
        Say(kRemovalLaunched + QStringLiteral("has not been launched: the number of ") +
            (weeks ? QStringLiteral("weeks") : QStringLiteral("days")) +
            QStringLiteral(" in the task's removal rule cannot be read"));
        return;
      }
      parameter = QString::number(n);
      QString unit = weeks ? QStringLiteral(" week") : QStringLiteral(" day");
      if (n != 1) unit += QLatin1Char('s');
      Say(kRemovalLaunched + QStringLiteral("created more than ") + parameter + unit +
          QStringLiteral(" ago has been launched"));
      break;
    }
    case REMOVAL_LOW_FREE_SPACE:
      // A whole number prints without a fraction ("500").
      parameter = QString::number(data_.run.delete_free_space, 'g', 15);
      Say(kRemovalLaunched + QStringLiteral("if the amount of free space on the drive is less than ") + parameter +
          QStringLiteral(" MB has been launched"));
      break;
    default: return;
  }
  store_.RemovePreviousBackups(id, mode, parameter, spare);
  Say(QStringLiteral("The removal procedure has been completed"));
}

int TaskService::FinishArchive(int id, bool registerArchive) {
  const QString& path = data_.run.archive_path;
  if (data_.run.auto_delete != 0 && !data_.run.archive_has_files) {
    const QFileInfo info(path);
    // Whatever occupies the archive's name counts, a dangling link too; anything that is not a
    // file or a link then fails to go and is reported as not removed rather than as missing.
    if (!path.isEmpty() && (info.exists() || info.isSymLink())) {
      Say(QStringLiteral("The '") + path + QStringLiteral("' backup is empty"));
      Say(QStringLiteral("Removing it..."));
      if (store::RemoveName(path)) {
        Say(QStringLiteral("The '") + path + QStringLiteral("' backup has been successfully removed"));
        return ARCHIVE_EMPTY_REMOVED;
      }
      // Left on disk: recorded like any archive so that a later removal can take it.
      if (registerArchive) store_.AddArchiveHistory(id, path);
      Say(QStringLiteral("Cannot remove the '") + path +
          QStringLiteral("' backup. Make sure your account has access permissions"));
      return ARCHIVE_EMPTY_NOT_REMOVED;
    }
    Say(QStringLiteral("Cannot remove the '") + path + QStringLiteral("' backup. The file is not found"));
    return ARCHIVE_EMPTY_NOT_FOUND;
  }
  if (registerArchive) store_.AddArchiveHistory(id, path);
  return ARCHIVE_OK;
}
