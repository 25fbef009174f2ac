#pragma once
// The status object of a task, which tells whoever watches its storage how it stands: made after
// each run and each warning of a stale task, written beside the task's archives (its save
// folder, its server or bucket) and kept in the program folder, where the next one starts from.
#include <QString>
#include <functional>
#include <vector>

#include "delivery/fleet_status.h"
#include "restore/archive_source.h"
#include "shared/clock.h"

class ArchiveRecords;
class EventLog;
class TaskStore;
struct UiTexts;

class StatusComposer {
 public:
  // programFolder ends in '/'.
  StatusComposer(TaskStore& db, ArchiveRecords& records, EventLog& log, const UiTexts& texts, const IClock& clock,
                 const QString& programFolder);

  // The status object of a task and where it goes; false when the task keeps none. grade: the
  // run's that just ended ("complete", "partial", "failed", "stopped"), or empty when no run
  // ended (the last run's stays). newArchive: the archive a complete run made, the task's
  // newest complete point; empty when it made none.
  bool Compose(int id, const QString& grade, const QString& newArchive, FleetStatus* status,
               std::vector<ArchiveSource>* places);
  // Writes it to each place and to the program folder; a failure is a log line. Any thread;
  // stop is asked between packets.
  void Write(const FleetStatus& status, const std::vector<ArchiveSource>& places, std::function<bool()> stop) const;
  // The report's table of the computers whose status objects lie beside this task's, one folder
  // up from where its archives go: its server or bucket, else its save folder.
  QString FleetReport(int id);

 private:
  TaskStore& db_;
  ArchiveRecords& records_;
  EventLog& log_;
  const UiTexts& texts_;
  const IClock& clock_;
  const QString program_folder_;
};
