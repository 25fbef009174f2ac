#pragma once
// Which archives a point in time needs: a full (or otherwise complete) archive alone, or the
// chain back to one. The restore's list of points and every removal rule read chains the same
// way, so that a removal can never take an archive a kept point still needs.
#include <vector>

enum class ArchiveKind {
  Full,
  Incremental,
  Differential,
  Unknown,  // says nothing of its mode: every older archive may hold part of its point
};

struct ChainArchive {
  ArchiveKind kind = ArchiveKind::Unknown;
  bool complete = false;  // holds every file of its point whatever its mode
  bool readable = true;   // false: no chain can use it, though it may still say its mode
};

// The kind a task's backup mode (codes.h's BACKUP_*) makes; Unknown for any other number.
ArchiveKind KindOfBackupMode(int mode);

struct PointChain {
  std::vector<int> chain;       // oldest first, the point's own archive last
  std::vector<int> unreadable;  // older archives the walk had to pass over
  bool based = false;           // reached a full or complete archive (or needs every older one)
};

// archives oldest first; k the point's own archive.
PointChain ChainOf(const std::vector<ChainArchive>& archives, int k);
