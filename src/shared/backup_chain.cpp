#include "shared/backup_chain.h"

#include <algorithm>

namespace {
bool IsBase(const ChainArchive& a) { return a.kind == ArchiveKind::Full || a.complete; }
}  // namespace

PointChain ChainOf(const std::vector<ChainArchive>& archives, int k) {
  PointChain p;
  const ChainArchive& top = archives[k];
  if (top.kind == ArchiveKind::Unknown || top.kind == ArchiveKind::Unreadable) {
    // Made before archives said their mode (or unreadable): it may need any older one.
    for (int j = 0; j <= k; ++j) p.chain.push_back(j);
    p.based = true;
    return p;
  }
  p.chain.push_back(k);
  p.based = IsBase(top);
  for (int j = k - 1; j >= 0 && !p.based; --j) {
    const ChainArchive& a = archives[j];
    // A differential needs only the full one before it, never another differential.
    if (a.kind == ArchiveKind::Differential && !a.complete) continue;
    if (a.kind == ArchiveKind::Unreadable) {
      p.unreadable.push_back(j);
      continue;
    }
    p.chain.push_back(j);
    p.based = IsBase(a);
  }
  std::reverse(p.chain.begin(), p.chain.end());
  return p;
}
