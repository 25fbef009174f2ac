#pragma once
// The removal of a task's previous backups from its bucket: the objects directly under the
// task's key prefix that are named as the task's archives, by the date and age rules, chosen by
// points. Any other key stays, whoever wrote it.
#include <QString>
#include <functional>
#include <vector>

#include "store/removal_rules.h"

class EventLog;
struct RunContext;

class BucketRemoval {
 public:
  // For run's task when its address names object storage (otherwise nothing). Returns the archives kept for a point;
  // the names removed are added to removed when it is given.
  static std::vector<store::KeptArchive> Run(const RunContext& run, const store::DestinationRule& rule, EventLog& log,
                                             QStringList* removed = nullptr);
  // The day an archive's name carries ("Docs_2024-05-01_10-00-00.zip"), as a short date; empty
  // when the name is none of the task's archives.
  static QString ArchiveDay(const QString& task, const QString& name);
};
