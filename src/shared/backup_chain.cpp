#include "shared/backup_chain.h"

#include <algorithm>

#include "shared/codes.h"

namespace {
bool IsBase(const ChainArchive& a) { return a.kind == ArchiveKind::Full || a.complete; }
}  // namespace

ArchiveKind KindOfBackupMode(int mode) {
  switch (mode) {
    case BACKUP_FULL: return ArchiveKind::Full;
    case BACKUP_INCREMENTAL: return ArchiveKind::Incremental;
    case BACKUP_DIFFERENTIAL: return ArchiveKind::Differential;
    default: return ArchiveKind::Unknown;
  }
}

PointChain ChainOf(const std::vector<ChainArchive>& archives, int k) {
  PointChain p;
  if (archives[k].kind == ArchiveKind::Unknown) {
    // Made before archives said their mode: it may need any older one.
    for (int j = 0; j <= k; ++j) p.chain.push_back(j);
    p.based = true;
    return p;
  }
  p.chain.push_back(k);
  p.based = IsBase(archives[k]);
  for (int j = k - 1; j >= 0 && !p.based; --j) {
    const ChainArchive& a = archives[j];
    // A differential needs only the full one before it, never another differential.
    if (a.kind == ArchiveKind::Differential && !a.complete) continue;
    if (!a.readable) {
      p.unreadable.push_back(j);
      continue;
    }
    p.chain.push_back(j);
    p.based = IsBase(a);
  }
  std::reverse(p.chain.begin(), p.chain.end());
  return p;
}
