#pragma once
// The removal rules for a task's backups kept off this computer (a bucket). The task list's
// removal calls it; the floor that speaks to the bucket answers.
#include <vector>

#include "store/removal_rules.h"

class IBucketRemoval {
 public:
  virtual ~IBucketRemoval() = default;
  // Applies the rule's date or age limit to the running task's bucket, writing its own log
  // lines; returns the archives kept for a point.
  virtual std::vector<store::KeptArchive> Remove(const store::DestinationRule& rule) = 0;
};
