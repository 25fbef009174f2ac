#pragma once
// The rules that decide which recorded backups a removal may take, and how it takes them.
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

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

// Whether the backup at path, recorded on the short date dateText, is due under a REMOVAL_ rule
// with its parameter; nullopt when its date or the parameter cannot be read.
std::optional<bool> IsRemovalDue(int mode, const QString& path, const QString& dateText, const QString& parameter,
                                 const QDateTime& now, const std::function<float(const QString&)>& freeSpaceMb);

}  // namespace store
