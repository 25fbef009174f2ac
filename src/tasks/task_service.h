#pragma once
// Task management on top of the task store: adding, editing and deleting a task, showing the
// task list, removing a task's previous backups and recording a finished archive. The store
// only reads and writes; this tells the user through the shell and writes the log lines.
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/archive_state.h"
#include "shared/clock.h"
#include "shared/ui_ports.h"
#include "store/task_store.h"
#include "tasks/archive_records.h"
#include "tasks/bucket_removal_port.h"
#include "tasks/task_health.h"

struct RunContext;
struct UiTexts;
class EventLog;

// Where the task list is shown (the status picture of each row as text), and where messages,
// warnings and the main controls are. Each may be null: a host without a screen.
struct TaskScreen {
  ITaskListView* list = nullptr;
  IMessages* messages = nullptr;
  IShell* shell = nullptr;
};

class TaskService {
 public:
  // The run under way (which blocks the main controls and names the archive to remove or keep)
  // is read from run; the log lines and list captions from texts. records: what each task has
  // backed up and where its copies were checked, which says how each row stands and which
  // archives a removal may take. buckets: the removal rules for a bucket; null where no upload
  // stage is built.
  TaskService(const RunContext& run, const UiTexts& texts, TaskStore& store, ArchiveRecords& records, EventLog& log,
              const IClock& clock, TaskScreen screen = {}, IBucketRemoval* buckets = nullptr);
  TaskService(const TaskService&) = delete;
  TaskService& operator=(const TaskService&) = delete;

  TaskStore& Store() { return store_; }
  ArchiveRecords& Records() { return records_; }

  // Reopens the task list and shows it; false (the list left as it was) when the task table
  // cannot be read.
  bool ShowTaskList();
  // The task names in list order, as the list last showed them.
  const QStringList& TaskNames() const { return task_names_; }
  // The tasks the list last showed as stale: id and the warning's text.
  const std::vector<std::pair<int, QString>>& StaleTasks() const { return stale_; }

  // The task editor opens for a new task, or for the task id; after a save the list is shown
  // again (a list that cannot be read ends the program).
  void AddTask();
  void EditTask(int id);
  // Deletes the task id (caption: its name in the list) with its sources, history and copy
  // folders. True when the list has been shown again: the task is no longer there to select.
  bool DeleteTask(int id, const QString& caption);

  // The editor's saves (a new task's key put into *newId when given; UpdateTask saves the task
  // task.id): the log line of the change, or the warning of a failed addition. 0 / -1 as the
  // store returns.
  int InsertTask(const TaskRecord& task, int* newId = nullptr);
  int UpdateTask(const TaskRecord& task);

  // Which rules a removal takes within a run. The free-space rule comes before packing, as the
  // new archive needs the room, and spares the task's newest backup in case packing fails; the
  // date and age rules wait until the run has completed and spare this run's own archive. After
  // a run that did not complete they remove nothing and say so: an older backup may hold what
  // this one lacks. Whole: the task's rule, whatever it is, sparing nothing.
  // AfterNothingNew: a complete run that made no archive because nothing had changed.
  enum class RemovalStep { Whole, BeforePacking, AfterArchive, AfterIncompleteRun, AfterNothingNew };
  // Removal of the task's previous backups by its removal rule when that rule belongs to the
  // step. Writes its own log lines.
  void RunRemoval(const TaskRecord& task, RemovalStep step = RemovalStep::Whole);
  // The parameter of the task's removal rule as the rules read it; nullopt without a rule or when
  // its number cannot be read.
  static std::optional<QString> RemovalParameter(const TaskRecord& task);
  // What the task's archive of this file name is: as its record noted it; else a full archive
  // when the task makes only full ones; else unknown, which keeps every older archive its point
  // may need.
  std::function<ChainArchive(const QString& fileName)> ArchiveKinds(int id, int backupMode);
  // The empty-archive rule and the history record of the task's archive of this run; returns
  // the archive result (Ok or one of the Empty results).
  ArchiveResult FinishArchive(const TaskRecord& task, bool registerArchive);

 private:
  // How a row's task stands by its record: stale, or checked and when.
  TaskHealth Health(const TaskListRow& row);
  bool AfterSave(const QString& reopenFailureText);
  void Say(const QString& text);

  const RunContext& run_;
  const UiTexts& texts_;
  TaskStore& store_;
  ArchiveRecords& records_;
  EventLog& log_;
  const IClock& clock_;
  const TaskScreen screen_;
  IBucketRemoval* const buckets_;
  std::vector<std::pair<int, QString>> stale_;
  QStringList task_names_;
};
