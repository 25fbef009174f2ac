#pragma once
// The removal rules of the running task applied to its bucket, for the task list's removal: the
// bucket's archives that a date or age rule takes go, and so do their records of checks.
#include "tasks/bucket_removal_port.h"

struct RunContext;
class ArchiveRecords;
class EventLog;
class IClock;

class BucketRuleRemoval : public IBucketRemoval {
 public:
  BucketRuleRemoval(const RunContext& run, ArchiveRecords& records, EventLog& log, const IClock& clock);
  // Nothing for a task that does not upload, or uploads to an FTP server.
  std::vector<store::KeptArchive> Remove(const store::DestinationRule& rule) override;

 private:
  const RunContext& run_;
  ArchiveRecords& records_;
  EventLog& log_;
  const IClock& clock_;
};
