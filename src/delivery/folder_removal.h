#pragma once
// The removal of a task's previous backups from its additional folders: the files directly in
// each folder that are named as the task's archives, by the date and age rules, chosen by points.
// Any other file stays.
#include <QStringList>
#include <vector>

#include "store/removal_rules.h"

class EventLog;

class FolderRemoval {
 public:
  // Returns the archives kept for a point.
  static std::vector<store::KeptArchive> Run(const QStringList& folders, const store::DestinationRule& rule, EventLog& log);
};
