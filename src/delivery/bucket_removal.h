#pragma once
// The removal of a task's previous backups from its bucket: the objects directly under the
// task's key prefix that are named as the task's archives, by the date and age rules. Any other
// key stays, whoever wrote it.
#include <QString>
#include <functional>

#include "shared/clock.h"

class EventLog;
struct RunContext;

class BucketRemoval {
 public:
  // For run's task when its address names object storage (otherwise nothing); spareFile is this
  // run's archive. pump (may be empty) runs between packets.
  static void Run(const RunContext& run, int mode, const QString& parameter, const QString& spareFile, EventLog& log,
                  const IClock& clock, const std::function<void()>& pump);
  // The day an archive's name carries ("Docs_2024-05-01_10-00-00.zip"), as a short date; empty
  // when the name is none of the task's archives.
  static QString ArchiveDay(const QString& task, const QString& name);
};
