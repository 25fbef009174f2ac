/*
 * Works out each point's chain once, then marks points due one at a time, freeing only archives
 * that no kept point still needs.
 */
#include "shared/point_removal.h"

#include <algorithm>

PointRemoval::PointRemoval(std::vector<ChainArchive> archives, std::vector<bool> present)
    : archives_(std::move(archives)), present_(std::move(present)) {
  const int n = Count();
  due_.assign(n, false);
  gone_.assign(n, false);
  for (int k = 0; k < n; ++k) {
    chains_.push_back(ChainOf(archives_, k));
    const PointChain& c = chains_.back();
    // Whole means the chain reached a base, skipped no unreadable archive, and holds only present,
    // readable archives.
    const bool whole = c.based && c.unreadable.empty() && std::all_of(c.chain.begin(), c.chain.end(), [&](int j) {
                         return present_[j] && archives_[j].readable;
                       });
    if (whole) newest_whole_ = k;
  }
  // With no whole point at all, the newest one still holds the most: it stays too.
  for (int k = n - 1; k >= 0 && newest_whole_ < 0; --k)
    if (present_[k]) newest_whole_ = k;
}

int PointRemoval::KeptBy(int k) const {
  for (int p = Count() - 1; p >= k; --p) {
    if (due_[p] || !present_[p]) continue;
    const std::vector<int>& c = chains_[p].chain;
    if (std::find(c.begin(), c.end(), k) != c.end()) return p;
  }
  return -1;
}

std::vector<int> PointRemoval::MarkDue(int k) {
  std::vector<int> freed;
  if (k == newest_whole_ || due_[k]) return freed;
  // Marked before the loop, so KeptBy no longer counts this point as holding its own archives;
  // with full 0 and incrementals 1 and 2, MarkDue(0) frees nothing while point 2 needs 0.
  due_[k] = true;
  for (const int j : chains_[k].chain)
    if (present_[j] && !gone_[j] && KeptBy(j) < 0) {
      gone_[j] = true;
      freed.push_back(j);
    }
  std::sort(freed.begin(), freed.end());
  return freed;
}
