#pragma once
// The rules that decide which recorded backups a removal may take, and how it takes them.
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "shared/backup_chain.h"

namespace store {

// Backups a removal must leave whatever its rule says.
struct RemovalSpare {
  // The newest recorded backup that still exists: the task's last complete one while the new
  // archive is not finished yet.
  bool newest = false;
  // Files of this name are this run's own archive and its copies.
  QString file_name;
};

// A history row is only ever a regular file, or a link to one, at an absolute path. A folder, a
// link to a folder, a dangling link or a relative name (which would land in whatever folder the
// program runs from) counts as no file, so the removal can never take a tree or a stranger's file.
bool IsHistoryFile(const QString& path);

// Removes the name itself: a link goes, its target stays; a folder is refused, never emptied.
bool RemoveName(const QString& path);

// The log's lines for a previous backup removed, and for one that could not be.
QString RemovedLine(const QString& shown);
QString RemoveFailedLine(const QString& shown);

// Whether the backup at path, recorded on the short date dateText, is due under a REMOVAL_ rule
// with its parameter; nullopt when its date or the parameter cannot be read.
std::optional<bool> IsRemovalDue(int mode, const QString& path, const QString& dateText, const QString& parameter,
                                 const QDateTime& now, const std::function<float(const QString&)>& freeSpaceMb);

// The parameter of a task's REMOVAL_ rule as IsRemovalDue reads it, from the value the task
// keeps: the date, the number before the first blank of "N weeks" or "N days", the megabytes.
// nullopt without a rule, or when the weeks or days cannot be read (such a rule removes nothing
// rather than guess an age).
std::optional<QString> RemovalParameter(int rule, const QString& value);

// One archive a removal looks at, oldest first.
struct RemovalCandidate {
  QString shown;  // how the log names it
  ChainArchive chain;
  bool present = true;  // still there: a point of its own, and needed by the points after it
  bool spared = false;  // its point is never due (this run's archive, the newest before packing)
};

// An archive a rule wanted that a kept point still needs.
struct KeptArchive {
  QString archive;
  QString point;  // the newest kept point that needs it
};

// A rule over a destination that knows the task's archives only by name (a bucket, an additional
// folder): dated by the moment their names carry.
struct DestinationRule {
  QString task;        // as the archives' names carry it
  int mode = 0;        // a REMOVAL_ rule
  QString parameter;   // its parameter
  QString spare_file;  // this run's archive
  QDateTime now;
  std::function<ChainArchive(const QString& fileName)> kind_of;
};

// Offers the candidates' points to due oldest first (nullopt: no decision, the caller has said
// why), and hands remove each archive that no kept point needs any more, as soon as it is free,
// so that a rule measuring free space sees what each removal gave back.
std::vector<KeptArchive> RemoveByPoints(const std::vector<RemovalCandidate>& candidates,
                                        const std::function<std::optional<bool>(int)>& due,
                                        const std::function<void(int)>& remove);

}  // namespace store
