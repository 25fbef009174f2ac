#pragma once
// The program-wide state: the current task and the task list, with the settings, texts, paths and
// run state it still hands on.
#include <QString>
#include <QStringList>

#include "settings/app_paths.h"
#include "settings/language_loader.h"
#include "settings/run_context.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/ui_texts.h"
#include "shared/environment_port.h"
#include "shared/run_progress.h"
#include "shared/ui_ports.h"

class TaskStore;
class EventLog;
class MailSettings;

// One node of the map from task-list rows to task keys.
struct RowMapNode {
  int item = -1;  // list row
  RowMapNode* next = nullptr;
  int task_id = 0;
};

class ProgramState {
 public:
  ProgramState();
  ~ProgramState();
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  // Collaborators, set by the owner right after construction.
  TaskStore* db = nullptr;
  EventLog* log = nullptr;
  MailSettings* mail = nullptr;
  IMessages* messages = nullptr;
  IShell* shell = nullptr;
  IEnvironment* environment = nullptr;  // autostart, service mode, switch-off; none: nothing is done

  AppPaths paths;
  Settings settings;
  SettingsFile settings_file{paths};
  UiTexts texts;
  LanguageLoader language_file{paths, texts};

  // Dialog modes.
  unsigned char edit_mode = 0;

  // Task list and current task.
  int task_id = 0;
  int task_row = -1;
  QString task_caption;
  int task_item = -1;
  int task_count = 0;
  QStringList task_names;
  QStringList due_task_ids;
  QStringList due_task_rows;
  RowMapNode* row_map_head = nullptr;
  RowMapNode* row_map_cursor = nullptr;
  RowMapNode* row_map_new = nullptr;

  // Clock snapshot.
  QString now_date;
  QString now_time;
  short now_day_of_week = 0, now_year = 0, now_month = 0, now_day = 0;

  RunContext run;

  // 0 add, 1 edit, 2 delete the current task (task_id).
  void ManageTask(int mode);

  void FreeRowMap();

  // The running task as the progress displays name it.
  RunSubject RunningTask() const;

  // Which rules a removal takes within a run. The free-space rule comes before packing, as the
  // new archive needs the room, and spares the task's newest backup in case packing fails; the
  // date and age rules wait until the run has completed and spare this run's own files
  // (run.archive_file). After a run that did not complete they remove nothing and say so: an
  // older backup may hold what this one lacks. Whole: the task's rule, whatever it is, sparing
  // nothing.
  // AfterNothingNew: a complete run that made no archive because nothing had changed.
  enum class RemovalStep { Whole, BeforePacking, AfterArchive, AfterIncompleteRun, AfterNothingNew };
  // Removal of the current task's previous backups by its removal rule (run.delete_mode) when
  // that rule belongs to the step. Writes its own log lines.
  void RunRemoval(RemovalStep step = RemovalStep::Whole);
  // The empty-archive rule and the history record of this run's archive; returns the archive
  // result (ARCHIVE_OK or one of the ARCHIVE_EMPTY_ codes).
  int FinishArchive(bool registerArchive);

 private:
  bool AfterSave(const QString& reopenFailureText);
};
