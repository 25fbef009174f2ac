/*
 * Applies a task's date or age removal rule to its bucket through BucketRemoval, then forgets the
 * check records of every archive it removed, so that checks are not counted for copies that are
 * gone.
 */
#include "engine/bucket_rule_removal.h"

#include <QStringList>

#include "delivery/bucket_removal.h"
#include "engine/copy_checker.h"
#include "engine/delivery_make_up.h"
#include "settings/run_context.h"
#include "shared/clock.h"
#include "tasks/archive_records.h"

BucketRuleRemoval::BucketRuleRemoval(const RunContext& run, ArchiveRecords& records, EventLog& log, const IClock& clock)
    : run_(run), records_(records), log_(log), clock_(clock) {}

std::vector<store::KeptArchive> BucketRuleRemoval::Remove(const store::DestinationRule& rule) {
  if (!run_.task.destinations.ftp) return {};
  store::DestinationRule now = rule;
  // The rule is judged against the injected clock's current time, not a time the caller put in the
  // rule.
  now.now = clock_.Now();
  QStringList removed;
  const std::vector<store::KeptArchive> kept = BucketRemoval::Run(run_, now, log_, &removed);
  // A copy that is gone has no check to count.
  const std::string place = CopyChecker::Place(DeliveryMakeUp::Server(run_)).toStdString();
  for (const QString& name : removed) records_.State().ForgetCheck(run_.task_id, name.toStdString(), place);
  return kept;
}
