#pragma once
// Copies of a run's archive into the task's additional folders (other disks, removable drives,
// network shares), with their log lines, history rows and report lines.
#include <QString>
#include <atomic>
#include <cstdint>

#include "platform/file_copy.h"
#include "shared/codes.h"
#include "shared/ui_ports.h"

class EventLog;
struct RunContext;
class TaskStore;

class FolderCopier {
 public:
  // The running task (its id, name and row) is read from run at the time of a copy. The log may
  // be null; that part is then left out. Progress shows in view, and each copy gets its history
  // row in store; either may be null. options: chunk sizes and durability of the copy (tests
  // make the chunks small).
  FolderCopier(const RunContext& run, EventLog* log, IRunView* view = nullptr, TaskStore* store = nullptr,
               const platform::CopyOptions& options = {});
  FolderCopier(const FolderCopier&) = delete;
  FolderCopier& operator=(const FolderCopier&) = delete;

  // Asked after each copy: a Stop came while it ran. Cleared when a copy starts, so a Stop
  // pressed while no copy runs does not cancel a later one.
  bool StopRequested() const { return cancel_flag_.load() != 0; }
  int LastResult() const { return last_result_; }
  // For the copies after this one.
  void UseCopyOptions(const platform::CopyOptions& options) { copy_options_ = options; }

  // Copies the archive into the folder (given as the user wrote it; a trailing "/" only doubles
  // the separator). Returns FOLDER_COPY_DONE, FOLDER_COPY_NO_FILE, FOLDER_COPY_CANCELLED or the Windows
  // error code of the failed copy.
  int CopyToFolder(const QString& archive, const QString& folder);
  // Called by Stop and Stop all, also from an event handler run by the pump inside a copy.
  void RequestStop() { cancel_flag_.store(1); }
  // One line of the e-mail report for a copy result: FOLDER_COPY_ codes and the Windows error codes
  // of the copy, taken as 16-bit values as the report always did.
  QString ReportLineFolder(int code, const QString& folder, const QString& timeText) const;
  // The line when the folders were the first destination and building their archive failed or
  // was stopped.
  QString ReportLinePreparation(ArchiveResult archive, const QString& timeText) const;

  // The copy's progress routine: pumps events and shows the percentage. Always lets the copy go
  // on; stopping goes through RequestStop only.
  bool CopyProgress(std::int64_t done, std::int64_t total);

 private:
  void Log(const QString& text);
  // Partial files of this task's copies that a killed run left in the folder.
  void RemoveAbandonedCopies(const QString& folder, const QString& fileName);

  const RunContext& run_;
  EventLog* log_;
  IRunView* const view_;
  TaskStore* const store_;
  platform::CopyOptions copy_options_;
  std::atomic<int> cancel_flag_{0};
  int last_result_ = FOLDER_COPY_DONE;
};
