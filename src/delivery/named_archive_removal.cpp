/*
 * Picks the task's archives out of the names at a destination, orders them oldest first by the
 * moment their names carry, and turns each into a removal candidate. store::RemoveByPoints then
 * decides which go. Candidate k and found[k] are always the same archive, so the due and remove
 * callbacks reach the right name by index.
 */
#include "delivery/named_archive_removal.h"

#include <algorithm>

#include "delivery/bucket_removal.h"
#include "shared/archive_names.h"

std::vector<store::KeptArchive> RemoveNamedArchives(const QStringList& names, const store::DestinationRule& rule,
                                                    const std::function<QString(const QString&)>& shown,
                                                    const std::function<void(const QString&)>& remove) {
  struct Found {
    QString name, day;
    QDateTime at;
  };
  std::vector<Found> found;
  for (const QString& name : names) {
    const QString day = BucketRemoval::ArchiveDay(rule.task, name);
    if (!day.isEmpty()) found.push_back({name, day, ArchiveNameTime(name)});
  }
  // Time first, then name, so archives stamped with the same moment still come in one fixed order
  // on every run.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.at != b.at ? a.at < b.at : a.name < b.name; });
  std::vector<store::RemovalCandidate> candidates;
  for (const Found& f : found) {
    store::RemovalCandidate c;
    c.shown = shown(f.name);
    // Without a kind_of callback, every archive is taken as a full one.
    c.chain = rule.kind_of ? rule.kind_of(f.name) : ChainArchive{ArchiveKind::Full, false};
    c.spared = f.name == rule.spare_file;
    candidates.push_back(std::move(c));
  }
  const auto due = [&](int k) {
    const std::optional<bool> d =
        store::IsRemovalDue(rule.mode, candidates[k].shown, found[k].day, rule.parameter, rule.now, {});
    // A day this code wrote itself is always readable; an unreadable parameter keeps everything.
    return d;
  };
  // Passes an empty free-space function to IsRemovalDue, so the day and the parameter alone
  // decide. A nullopt result from due is handed on as it is.
  return store::RemoveByPoints(candidates, due, [&](int k) { remove(found[k].name); });
}
