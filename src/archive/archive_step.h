#pragma once
// Building the archive of a run: its name and folder, the settings of the ZIP component for the
// task, removal of previous backups, the packing with change detection, the empty-archive rule.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "archive/zip_archiver.h"
#include "platform/archive_state.h"
#include "shared/clock.h"
#include "shared/codes.h"
#include "shared/ui_ports.h"

struct AppPaths;
struct RunContext;
struct Settings;
struct UiTexts;
class TaskStore;
class TaskService;
class ArchiveRecords;
struct TaskRecord;
class EventLog;

class ArchiveStep {
 public:
  // The running task and its archive are in run; the scratch folders come from paths and
  // settings; the clock names the archives. The packing shows its progress in view (may be null).
  ArchiveStep(RunContext& run, const UiTexts& texts, const AppPaths& paths, const Settings& settings,
              TaskService& tasks, EventLog& log, const IClock& clock, IRunView* view = nullptr);

  // What the packing of every run reports to. A test wraps them to act in the middle of one.
  ZipEvents& PackingEvents() { return events_; }

  // Full path of a new archive of the task for a destination (in its save folder for the save
  // folder, else in the temporary folder); sets run.archive_file. "" when no name can be made.
  QString MakeArchiveName(const TaskRecord& task, Destination kind);
  // Builds run.archive_path of the task for the destination that asks for it (the save folder
  // and the additional folders log the archive line).
  // The save folder holds its archive at once; for the other destinations the archive is only
  // a temporary file, and the pipeline calls ArchiveHeld once one of them holds it.
  ArchiveResult CreateArchive(const TaskRecord& task, Destination stage, bool registerArchive);
  // A destination holds the archive of CreateArchive: its files now count as backed up. Once
  // per archive; later calls do nothing.
  void ArchiveHeld();
  // The last archive was built, but some sources were missing or could not be read.
  bool SourcesIncomplete() const { return sources_incomplete_; }
  // The last archive came out empty and was removed because every file was unchanged since the
  // last backup (incremental and differential runs).
  bool NothingNew() const { return nothing_new_; }
  // Stop / Stop all: cancels the packing in progress.
  void CancelArchive() { cancel_ = true; }

  // "zip,rar" -> "*.zip", "*.rar"; every comma ends a pattern, and so does the end of the text.
  static QStringList NoCompressPatterns(const QString& types);
  // Pack level for a task's compression; a value the table does not know packs as normal,
  // which is also what the editor shows for it.
  static int PackLevel(int compress);

 private:
  // Events of the ZIP component.
  void OnStartFile(const std::string& path, const platform::NodeInfo& info, bool& skip);
  void OnTotalPercent(int percent);
  void OnPacked(int count);
  void RemoveLeftovers();
  // Why this run of an incremental or differential task starts a new chain with every file (a
  // line for the log), or "" when it goes on with the current one: every N runs as the task
  // asks, or when its removal rule would take the full archive the chain builds on.
  QString NewChainReason(const TaskRecord& task);
  // What the archive's restore index says of this run (of the mode it packs in).
  void SetRestoreIndex(int taskId, int type, ZipOptions& zip);
  // The task's save folder, made with its parents when missing; false (logged) when it cannot be.
  bool MakeSaveFolder(const QString& folder);
  platform::ArchiveState& State();

  RunContext& run_;
  const UiTexts& texts_;
  const AppPaths& paths_;
  const Settings& settings_;
  TaskService& tasks_;
  TaskStore& db_;
  EventLog& log_;
  const IClock& clock_;
  IRunView* view_;
  ArchiveRecords& records_;
  ZipEvents events_;
  std::atomic<bool> cancel_{false};  // Stop asked while packing
  // Files of the finished archive waiting to be marked as backed up.
  FileSpool pending_;
  bool held_ = true;
  bool sources_incomplete_ = false;
  bool nothing_new_ = false;
  // The mode this packing goes by: an incremental or differential task without a record of its
  // own packs as a full one. The files it marks then replace the task's earlier records.
  int packing_type_ = BACKUP_FULL;
  int packing_task_ = 0;
  std::string packing_name_;
  int unchanged_ = 0;       // files of this packing skipped as unchanged
  QDateTime archive_time_;  // the time in the archive's name
};
