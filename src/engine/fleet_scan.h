#pragma once
// Finds the status objects the computers write beside their archives, at a source as
// --restore-from takes it: PREFIX/.hoardkeep/HOST/TASK.json, for the source's own prefix and for
// each folder directly under it (office/pc1, office/pc2). What it reads is untrusted: each object
// is taken only up to FleetStatus::kMaxBytes, their number is bounded, and a name read from a
// listing is never used as a path of this computer.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "delivery/fleet_status.h"
#include "restore/archive_source.h"

struct FleetEntry {
  FleetStatus status;
  // Where the task's archives are: the source, or a folder under it; what the restore reads.
  ArchiveSource place;
};

class FleetScan {
 public:
  // What a scan did: the objects it listed that looked like status objects, read and refused.
  struct Work {
    long long listed = 0, read = 0, refused = 0;
    bool cut = false;  // more than kMaxObjects, or folders past kMaxFolders: the rest left out
  };
  static constexpr int kMaxObjects = 20000;
  static constexpr int kMaxFolders = 500;

  // stopAsked: asked between packets and objects, true ends the scan as Stop() does; may be empty.
  explicit FleetScan(std::function<bool()> stopAsked = {}) : stop_asked_(std::move(stopAsked)) {}
  // nullopt with *why when the source cannot be read at all.
  std::optional<std::vector<FleetEntry>> Scan(const ArchiveSource& source, QString* why);
  const Work& Done() const { return work_; }
  // Objects refused and folders that could not be read, "PATH: why", a few at most.
  const QStringList& Problems() const { return problems_; }
  // Safe from any thread.
  void Stop() { stop_ = true; }

 private:
  std::optional<std::vector<FleetEntry>> FromBucket(const ArchiveSource& source, QString* why);
  std::optional<std::vector<FleetEntry>> FromFolder(const ArchiveSource& source, QString* why);
  std::optional<std::vector<FleetEntry>> FromServer(const ArchiveSource& source, QString* why);
  // Parses one object read at shown; counts it and adds it, or notes why not.
  void Take(const QByteArray& bytes, bool whole, const QString& shown, const ArchiveSource& place,
            std::vector<FleetEntry>* found);
  void Problem(const QString& text);
  static ArchiveSource Under(const ArchiveSource& source, const QString& sub);
  // A name from a listing that may be one segment of a path.
  static bool PlainName(const QString& name);
  // The top folder ("") and the listed names that may be folders under it, kMaxFolders at most
  // (more cut the scan). filesAmong: the listing holds files too; archives are passed over.
  QStringList Subfolders(const QStringList& names, bool filesAmong);

  Work work_;
  QStringList problems_;
  // Ends the scan when the caller asks.
  void Poll() {
    if (stop_asked_ && stop_asked_()) Stop();
  }
  const std::function<bool()> stop_asked_;
  std::atomic<bool> stop_{false};
};
