#include "settings/program_state.h"

#include <QFileInfo>

#include "shared/codes.h"
#include "shared/event_log.h"
#include "store/removal_rules.h"
#include "store/task_store.h"

namespace {

const QString kRemovalLaunched = QStringLiteral("The procedure of removing previous backups ");

}  // namespace

ProgramState::ProgramState() = default;

ProgramState::~ProgramState() {
  task_row = -1;
  FreeRowMap();
}

void ProgramState::FreeRowMap() {
  while (row_map_head) {
    RowMapNode* next = row_map_head->next;
    delete row_map_head;
    row_map_head = next;
  }
  row_map_cursor = row_map_new = nullptr;
}

RunSubject ProgramState::RunningTask() const { return {task_item, run.task_name, texts.lng_warning_task}; }

bool ProgramState::AfterSave(const QString& reopenFailureText) {
  if (db->ReopenTaskList() != 0) {
    if (messages) messages->ShowMessage(reopenFailureText, MessageIcon::Error);
    if (shell) shell->ExitProgram();
    return false;
  }
  db->FillTaskList();
  return true;
}

void ProgramState::ManageTask(int mode) {
  if (!db) return;
  static const QString kSaveFailed = QStringLiteral(
      "Cannot save the task configuration. Either your account lacks access permissions or the Vorbex folder is "
      "damaged!");
  static const QString kDeleteFailed = QStringLiteral(
      "Cannot delete the task. Either your account lacks access permissions or the Vorbex folder is damaged!");
  switch (mode) {
    case 0: {
      edit_mode = 0;
      if (!shell || !shell->RunTaskEditor(true)) return;
      // The editor has saved through InsertTaskFromEditor.
      task_count = db->CountTasks();
      shell->EnableMainUi(task_count >= 1 && !run.active);
      AfterSave(kSaveFailed);
      return;
    }
    case 1: {
      edit_mode = 6;
      if (task_id == 0 || !db->TaskExists(task_id)) return;
      if (!shell || !shell->RunTaskEditor(false)) return;
      task_count = db->CountTasks();
      shell->EnableMainUi(task_count >= 1 && !run.active);
      AfterSave(kSaveFailed);
      return;
    }
    case 2: {
      if (task_id == 0 || !db->TaskExists(task_id)) return;
      if (db->DeleteTask() == 0) {
        db->DeleteArchiveHistory(task_id);
        db->DeleteCopyFolders(task_id);
      }
      if (!AfterSave(kDeleteFailed)) return;
      task_id = 0;
      task_row = -1;
      if (db->CountTasks() == 0 && shell) shell->EnableMainUi(false);
      return;
    }
    default: return;
  }
}

void ProgramState::RunRemoval(RemovalStep step) {
  auto say = [this](const QString& text) {
    if (log) log->LogEvent(text);
  };
  const bool freeSpaceRule = run.delete_mode == REMOVAL_LOW_FREE_SPACE;
  if ((step == RemovalStep::BeforePacking && !freeSpaceRule) ||
      ((step == RemovalStep::AfterArchive || step == RemovalStep::AfterNothingNew) && freeSpaceRule))
    return;
  if (step == RemovalStep::AfterNothingNew) {
    // Without a new archive the newest backup is an old one: the date and age rules could take
    // every backup the task has.
    if (run.delete_mode >= REMOVAL_BEFORE_DATE && run.delete_mode <= REMOVAL_OLDER_DAYS)
      say(kRemovalLaunched + QStringLiteral("has not been launched: this run made no new backup"));
    return;
  }
  if (step == RemovalStep::AfterIncompleteRun) {
    if (run.delete_mode >= REMOVAL_BEFORE_DATE && run.delete_mode <= REMOVAL_OLDER_DAYS)
      say(kRemovalLaunched +
          QStringLiteral("has not been launched: the task has not been completely executed, and the previous backups "
                         "may hold files this backup lacks"));
    return;
  }
  store::RemovalSpare spare;
  if (step == RemovalStep::BeforePacking) spare.newest = true;
  if (step == RemovalStep::AfterArchive) spare.file_name = run.archive_file;
  QString parameter;
  switch (run.delete_mode) {
    case REMOVAL_BEFORE_DATE:
      parameter = run.delete_date;
      say(kRemovalLaunched + QStringLiteral("created before '") + parameter + QStringLiteral("' has been launched"));
      break;
    case REMOVAL_OLDER_WEEKS:
    case REMOVAL_OLDER_DAYS: {
      const bool weeks = run.delete_mode == REMOVAL_OLDER_WEEKS;
      const int n = weeks ? run.delete_weeks : run.delete_days;
      if (n < 0) {
        say(kRemovalLaunched + QStringLiteral("has not been launched: the number of ") +
            (weeks ? QStringLiteral("weeks") : QStringLiteral("days")) +
            QStringLiteral(" in the task's removal rule cannot be read"));
        return;
      }
      parameter = QString::number(n);
      QString unit = weeks ? QStringLiteral(" week") : QStringLiteral(" day");
      if (n != 1) unit += QLatin1Char('s');
      say(kRemovalLaunched + QStringLiteral("created more than ") + parameter + unit +
          QStringLiteral(" ago has been launched"));
      break;
    }
    case REMOVAL_LOW_FREE_SPACE:
      // A whole number prints without a fraction ("500").
      parameter = QString::number(run.delete_free_space, 'g', 15);
      say(kRemovalLaunched + QStringLiteral("if the amount of free space on the drive is less than ") + parameter +
          QStringLiteral(" MB has been launched"));
      break;
    default: return;
  }
  if (db) db->RemovePreviousBackups(task_id, run.delete_mode, parameter, spare);
  say(QStringLiteral("The removal procedure has been completed"));
}

int ProgramState::FinishArchive(bool registerArchive) {
  auto say = [this](const QString& text) {
    if (log) log->LogEvent(text);
  };
  const QString& path = run.archive_path;
  if (run.auto_delete != 0 && !run.archive_has_files) {
    const QFileInfo info(path);
    // Whatever occupies the archive's name counts, a dangling link too; anything that is not a
    // file or a link then fails to go and is reported as not removed rather than as missing.
    if (!path.isEmpty() && (info.exists() || info.isSymLink())) {
      say(QStringLiteral("The '") + path + QStringLiteral("' backup is empty"));
      say(QStringLiteral("Removing it..."));
      if (store::RemoveName(path)) {
        say(QStringLiteral("The '") + path + QStringLiteral("' backup has been successfully removed"));
        return ARCHIVE_EMPTY_REMOVED;
      }
      // Left on disk: recorded like any archive so that a later removal can take it.
      if (registerArchive && db) db->AddArchiveHistory(task_id, path);
      say(QStringLiteral("Cannot remove the '") + path +
          QStringLiteral("' backup. Make sure your account has access permissions"));
      return ARCHIVE_EMPTY_NOT_REMOVED;
    }
    say(QStringLiteral("Cannot remove the '") + path + QStringLiteral("' backup. The file is not found"));
    return ARCHIVE_EMPTY_NOT_FOUND;
  }
  if (registerArchive && db) db->AddArchiveHistory(task_id, path);
  return ARCHIVE_OK;
}
