#pragma once
// The task database: four dBASE tables in the program folder. A task is read whole into a
// TaskRecord and written back whole; each save or delete is all-or-nothing across the tables,
// and reading changes nothing but what the store remembers of the files.
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "platform/system_info.h"
#include "shared/clock.h"
#include "shared/codes.h"
#include "shared/stage_ports.h"
#include "shared/ui_ports.h"
#include "store/removal_rules.h"
#include "store/schedule.h"
#include "store/schema.h"
#include "store/task_record.h"

class EventLog;

// One row of the archive history, oldest first.
struct ArchiveHistoryRow {
  QString name_files;
  QString dt_run;  // short date text
  int id_task = 0;
};

// A task due at a scan: its key and its row in the task list.
struct DueTask {
  int id = 0;
  int row = 0;
  bool operator==(const DueTask&) const = default;
};

class TaskStore {
 public:
  // Only the process that holds the single-instance lock may undo a change cut short. Any other
  // (the task list printed beside a running program) reads the tables as they were before a
  // change in progress and changes nothing.
  enum class Role { Reader, LockHolder };
  // dir: the program folder that holds the tables. The clock dates the removal rules, the
  // removal date a task lacks, and the tables' last change.
  TaskStore(const QString& dir, EventLog& log, const IClock& clock, Role role = Role::Reader);
  ~TaskStore();
  TaskStore(const TaskStore&) = delete;
  TaskStore& operator=(const TaskStore&) = delete;

  // Why the last operation failed (for the log and the tests; never holds a password).
  const QString& LastError() const { return last_error_; }

  // Reads the task list afresh for TaskListRows; 0 ok, 1 failure.
  int ReopenTaskList();
  int CountTasks();  // -1 on failure
  bool TaskExists(int id);
  // TaskExists that tells a missing task (false) from a task table or destination columns that
  // cannot be read (nullopt).
  std::optional<bool> FindTask(int id);
  // Forgets what was read; the next read opens the tables again.
  void CloseAll();

  // A task with its sources and additional folders; the removal date is today where the task
  // lacks one. nullopt when there is no such task or the task table cannot be read.
  std::optional<TaskRecord> LoadTask(int id);
  // A task's sources; nullopt when the sources table cannot be read.
  std::optional<store::SourceList> LoadSources(int id);
  // A task's additional folders; nullopt when it has none (or they cannot be read, which is logged).
  std::optional<QStringList> LoadCopyFolders(int id);

  // Saves a new task under a fresh key (put into *newId when given), or the task task.id. The
  // additional folders are rewritten only while the folders destination is on. 0 / -1 with
  // LastError().
  int InsertTask(const TaskRecord& task, int* newId = nullptr);
  int UpdateTask(const TaskRecord& task);
  // Deletes a task with its sources, history and copy folders.
  int DeleteTask(int id);
  int DeleteArchiveHistory(int id);
  int DeleteCopyFolders(int id);
  void AddArchiveHistory(int id, const QString& archivePath);
  // Removes a task's recorded backups by one rule: 1 before a date, 2 older than N weeks, 3 older
  // than N days, 4 while the drive's free space is below N MB. Writes its own log lines.
  // Rows named in spare are never taken.
  // The rules choose points: an archive goes only when every point that needs it is due, and the
  // newest whole point stays. kindOf says what each recorded archive is (every one a full archive
  // when not given); the archives kept for a point are returned, and the paths removed are added
  // to removed when it is given.
  std::vector<store::KeptArchive> RemovePreviousBackups(int id, int mode, const QString& parameter,
                                                        const store::RemovalSpare& spare = {},
                                                        const std::function<ChainArchive(const QString&)>& kindOf = {},
                                                        QStringList* removed = nullptr);
  // A task's archive history, oldest first. *ok (when given) is false when the history table
  // cannot be read, which an empty result alone does not tell.
  std::vector<ArchiveHistoryRow> ArchiveHistory(int id, bool* ok = nullptr);
  // What the free-space rule measures; tests put a simulated drive here.
  void SetFreeSpaceProbe(std::function<float(const QString&)> probe) { free_space_mb_ = std::move(probe); }
  const std::function<float(const QString&)>& FreeSpaceProbe() const { return free_space_mb_; }

  // The task list, the due-task scan and the run outcome.
  // The rows of the task list read by ReopenTaskList; scheduleCaptions names the schedule kinds
  // (once, daily, weekly, monthly, at start-up).
  std::vector<TaskListRow> TaskListRows(const QStringList& scheduleCaptions);
  // The tasks due at the second of moment and, with missedSeconds, at as many seconds before it
  // (a late tick), in list order; nullopt when the task table cannot be read. Times and dates
  // are compared by value, as the regional formats read them.
  std::optional<std::vector<DueTask>> FindDueTasks(const QDateTime& moment, bool atStartup, int missedSeconds = 0);
  // A task whose time fell in a span nobody scanned.
  struct PassedTask {
    int id = 0;
    QString name;
    QDateTime at;  // its first moment in the span
  };
  // The tasks due at some moment in (from, to], in list order; nullopt when the table cannot be read.
  std::optional<std::vector<PassedTask>> TasksDueBetween(const QDateTime& from, const QDateTime& to);
  // A task that asks to be made up for, whose time fell in a span no scheduler saw.
  struct MissedTask {
    int id = 0;
    QString name;
    QDateTime at;  // its last moment in the span
  };
  // The tasks with CATCH_UP set that were due at some moment in (from, to], in list order;
  // nullopt when the table cannot be read. A table without the column has none.
  std::optional<std::vector<MissedTask>> CatchUpTasksDueBetween(const QDateTime& from, const QDateTime& to);
  // The task's name when it exists and has CATCH_UP set.
  std::optional<QString> CatchUpTaskName(int id);
  // When the task's newest recorded backup was made, as its archive name tells; invalid when
  // none is recorded.
  QDateTime LastBackupMoment(int id);
  // The task's row in the task list; nullopt when there is no such task.
  std::optional<int> ListRowOf(int id);
  // Stores the status the run's outcome grades itself with.
  int StoreRunResult(int id, const RunOutcome& outcome);
  // Stores a status code as a task's status (a run that never ended); 0, or -1 with LastError().
  int StoreStatus(int id, TaskStatus status);
  // Whether the last StoreRunResult reached the task table; nullopt before the first.
  std::optional<bool> LastRunResultStored() const { return last_run_stored_; }

  // Called between the steps of a save or delete; lets a test stop the process half-way.
  void SetStepHook(std::function<void(const char* step)> hook) { step_hook_ = std::move(hook); }

 private:
  struct Cell {
    bool null = true;
    QString text;
    std::optional<int> num;
    QDate date;
  };
  using Row = std::vector<Cell>;
  struct Snapshot {
    QString path;
    QString source;  // the table, or its saved copy while a change is in progress
    QByteArray journal_state;
    platform::FileStamp stamp;
    bool loaded = false;
    QStringList fields;  // upper case
    std::vector<platform::FieldKind> kinds;
    std::vector<Row> rows;
    // Task table only: the task rows (counter row left out) in ascending key, as the task list
    // shows them. Worked out once per read, not on every scan.
    std::vector<int> task_order;
    // Task table only: the schedule of each task in task_order, read once per read of the table
    // and the regional formats it was read under, not on every one-second scan.
    std::vector<store::Schedule> schedules;
    QString schedule_formats;
    int Field(const char* name) const;
  };
  class Tx;

  // Forgets the task list read; undoes a change cut short where this process may.
  void Connect();
  bool Recover();
  bool Snap(store::Table t);
  static bool ReadSnapshot(store::Table t, const QString& source, Snapshot* fresh, QString* error);
  // The schedules of the task table's snapshot (Snap(kBDZ) done, its columns present).
  const std::vector<store::Schedule>& TaskSchedules(int fType, int fDate, int fTime, int fTag);
  // The task of a row of the task table's snapshot, without its sources and folders.
  TaskRecord ReadTask(const Row& row) const;
  bool RunTx(const std::vector<store::Table>& tables, const std::function<bool(Tx&)>& body);
  bool WriteSources(Tx& tx, int id, const store::SourceList& sources);
  bool WriteCopyFolders(Tx& tx, int id, const QStringList& folders);
  QString Dir() const;
  // The task row with this key in the task table's snapshot; nullptr when there is none.
  const Row* TaskRow(int id);
  void Fail(const QString& why);
  // Once a day per task: its schedule cannot be read, so it never falls due.
  // day: the day of the scan.
  void NoteUnreadable(int id, const QString& name, const QString& date, const QString& time, const QDate& day);

  const QString dir_;
  EventLog& log_;
  const IClock& clock_;
  const bool may_recover_;
  std::function<float(const QString&)> free_space_mb_ = platform::FreeSpaceMb;
  std::function<void(const char* step)> step_hook_;
  std::array<Snapshot, store::kTableCount> snaps_;
  // The task rows ReopenTaskList read, in list order.
  std::vector<Row> list_;
  bool list_open_ = false;
  bool scanned_before_ = false;
  // Task key -> the day its unreadable schedule was last written to the log.
  QHash<int, QDate> unreadable_noted_;
  bool recovered_ = false;
  std::optional<bool> last_run_stored_;
  QString last_error_;
};
