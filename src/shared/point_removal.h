#pragma once
// A removal rule decides about points, not files: an archive goes only once every point that
// needs it is due, and the newest whole point never goes. Points are offered oldest first, so
// that a rule measuring free space sees what each removal gave back before the next decision.
#include <vector>

#include "shared/backup_chain.h"

class PointRemoval {
 public:
  // archives oldest first; present says which are still there to be needed.
  PointRemoval(std::vector<ChainArchive> archives, std::vector<bool> present);

  int Count() const { return static_cast<int>(archives_.size()); }
  // The newest point whose every archive is there and readable (without one, the newest point
  // there); -1 when no archive is there.
  int NewestWholePoint() const { return newest_whole_; }
  // The point of archive k is due: the archives that no kept point needs any more, oldest first.
  std::vector<int> MarkDue(int k);
  // The newest point not due that needs archive k; -1 when none does.
  int KeptBy(int k) const;
  bool Due(int k) const { return due_[k]; }

 private:
  std::vector<ChainArchive> archives_;
  std::vector<bool> present_;
  std::vector<PointChain> chains_;
  std::vector<bool> due_;
  std::vector<bool> gone_;
  int newest_whole_ = -1;
};
