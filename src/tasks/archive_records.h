#pragma once
// The record of what each task has backed up and where its copies were checked, in the program
// folder. Opened on first use: a program that never runs a task never makes the file. The run,
// the task list and the deletion of a task share this one record.
#include <QString>

#include "platform/archive_state.h"

class EventLog;

class ArchiveRecords {
 public:
  // In the program folder (ending in '/').
  ArchiveRecords(const QString& programFolder, EventLog& log);
  // Where the record of the program folder lies.
  static QString PathIn(const QString& programFolder) { return programFolder + QStringLiteral("archive_state.db"); }
  ArchiveRecords(const ArchiveRecords&) = delete;
  ArchiveRecords& operator=(const ArchiveRecords&) = delete;

  // The record, opened (and made when missing) on first use.
  platform::ArchiveState& State();
  // When the record was found damaged: moved aside with a log line and a new one opened. True
  // when that was done.
  bool SetAsideIfDamaged();
  // The deleted task's records go; a failure is a log line.
  void ForgetTask(int taskId);
  // The archive at this path (in the save folder or an additional folder) is gone: so is its
  // record of checks there.
  void ForgetFolderCopy(int taskId, const QString& archivePath);
  // How the record names a folder as a place of copies.
  static QString FolderPlace(const QString& folder);

 private:
  const QString path_;
  EventLog& log_;
  platform::ArchiveState state_;
};
