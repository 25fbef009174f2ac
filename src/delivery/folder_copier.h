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
  // be null; that part is then left out.
  FolderCopier(const RunContext& run, EventLog* log);
  FolderCopier(const FolderCopier&) = delete;
  FolderCopier& operator=(const FolderCopier&) = delete;

  // Non-zero asks the running copy to stop. Cleared when a copy starts, so a Stop pressed while
  // no copy runs does not cancel a later one; the pipeline reads it after each copy.
  std::atomic<int> cancel_flag{0};
  int last_result = FOLDER_COPY_DONE;

  // Where progress shows and events are pumped between chunks; set by the owner, may be null.
  IRunView* view = nullptr;
  // Where each copy gets its history row; set by the owner, may be null (no row then).
  TaskStore* store = nullptr;
  // Chunk sizes and durability of the copy; tests make the chunks small.
  platform::CopyOptions copy_options;

  // Copies the archive into the folder (given as the user wrote it; a trailing "/" only doubles
  // the separator). Returns FOLDER_COPY_DONE, FOLDER_COPY_NO_FILE, FOLDER_COPY_CANCELLED or the Windows
  // error code of the failed copy.
  int CopyToFolder(const QString& archive, const QString& folder);
  // Called by Stop and Stop all, also from an event handler run by the pump inside a copy.
  void RequestStop() { cancel_flag.store(1); }
  // One line of the e-mail report for a copy result: FOLDER_COPY_ codes and the Windows error codes
  // of the copy, taken as 16-bit values as the report always did.
  QString ReportLineFolder(int code, const QString& folder, const QString& timeText) const;
  // The line when the folders were the first destination and building their archive failed or
  // was stopped.
  QString ReportLinePreparation(ArchiveResult archive, const QString& timeText) const;

  // The copy's progress routine: pumps events and shows the percentage. Always lets the copy go
  // on; stopping goes through cancel_flag only.
  bool CopyProgress(std::int64_t done, std::int64_t total);

 private:
  void Log(const QString& text);
  // Partial files of this task's copies that a killed run left in the folder.
  void RemoveAbandonedCopies(const QString& folder, const QString& fileName);

  const RunContext& run_;
  EventLog* log_;
};
