/*
 * Collects one task's archives from folders, single files and remote readers, and opens each to
 * read its header from the restore index or the zip comment, noting why it cannot be read.
 * archives_ keeps one entry per file name and prefers a readable copy, while copies_ keeps every
 * copy. Both are re-sorted by time, then name, after each addition. Points() turns the sorted
 * archives into restore points by taking each archive's chain from ChainOf and listing what that
 * chain lacks.
 */
#include "restore/restore_catalog.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "restore/remote_archive.h"
#include "shared/archive_names.h"
#include "shared/backup_chain.h"

void RestoreCatalog::Scan(const QString& folder, const QString& shown) {
  if (folder.isEmpty()) return;
  const QDir dir(folder);
  const QString where = shown.isEmpty() ? QDir::cleanPath(dir.absolutePath()) : shown;
  // Only the folder's own .zip files are taken, hidden ones too, in name order. Add drops those
  // that belong to other tasks.
  for (const QString& name : dir.entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden, QDir::Name))
    Add(dir, name, where);
  Sort();
}

void RestoreCatalog::ScanFile(const QString& path) {
  const QFileInfo file(path);
  // endsWith is case-sensitive here, so a name ending in .ZIP is skipped.
  if (!file.isFile() || !file.fileName().endsWith(QLatin1String(".zip"))) return;
  Add(file.dir(), file.fileName(), QDir::cleanPath(file.absolutePath()));
  Sort();
}

void RestoreCatalog::AddRemote(const std::shared_ptr<RemoteArchive>& archive, const QString& name,
                               const QString& shown) {
  // The QDir is empty because a remote archive's path is built from shown and name instead.
  Add(QDir(), name, shown, archive);
  Sort();
}

long long FoundArchive::Size() const {
  return remote ? static_cast<long long>(remote->Size()) : QFileInfo(path).size();
}

void RestoreCatalog::Add(const QDir& dir, const QString& name, const QString& where,
                         const std::shared_ptr<RemoteArchive>& remote) {
  const QString ours = ArchiveTaskName(task_);
  if (TaskOfArchiveName(name) != ours) return;
  FoundArchive a;
  a.path = remote ? where + QLatin1Char('/') + name : dir.filePath(name);
  a.remote = remote;
  a.file_name = name;
  a.where = where;
  a.time = ArchiveNameTime(name);
  ZipReader zip;
  // An archive that cannot be opened is still kept, with the reader's error, so it can be listed
  // as unreadable.
  if (!a.OpenIn(zip)) {
    a.error = zip.ErrorText();
  } else if (RestoreIndexReader::Find(zip, &a.index_entry)) {
    QString why;
    // The comment says it all without inflating anything; the index's own header otherwise.
    if (RestoreIndexReader::ReadComment(zip.Comment(), &a.header) ||
        RestoreIndexReader::Read(zip, a.index_entry, &a.header, {}, &why)) {
      a.indexed = true;
      const QDateTime t = QDateTime::fromString(a.header.time, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      // The header's time replaces the time taken from the name only when it parses.
      if (t.isValid()) a.time = t;
      // Another task whose name only looks like ours in a file name; a task named otherwise in
      // an archive named as ours, or another moment, is a changed archive.
      if (a.header.task != task_ && ArchiveTaskName(a.header.task) == ours) return;
      if (a.header.task != task_)
        a.error = QStringLiteral("its comment names another task");
      else if (!t.isValid() || t != ArchiveNameTime(name))
        a.error = QStringLiteral("its comment's time does not agree with its name");
    } else {
      a.error = why;
    }
  } else if (RestoreIndexInfo said; RestoreIndexReader::ReadComment(zip.Comment(), &said)) {
    // The comment of a run that wrote an index: without it, the index was renamed or damaged.
    a.error = QStringLiteral("its restore index is missing");
  }
  // copies_ receives every copy that passes the task check, readable or not, before archives_
  // decides which copy of a name to keep.
  copies_.push_back(a);
  auto same =
      std::find_if(archives_.begin(), archives_.end(), [&](const FoundArchive& f) { return f.file_name == name; });
  if (same == archives_.end()) {
    archives_.push_back(std::move(a));
  } else if (!same->error.isEmpty() && a.error.isEmpty()) {
    a.also = same->also << same->where;
    *same = std::move(a);
  } else {
    same->also << a.where;
  }
}

void RestoreCatalog::Sort() {
  const auto older = [](const FoundArchive& a, const FoundArchive& b) {
    return a.time != b.time ? a.time < b.time : a.file_name < b.file_name;
  };
  // The sort is stable, so copies of one name stay in the order they were added.
  std::stable_sort(archives_.begin(), archives_.end(), older);
  std::stable_sort(copies_.begin(), copies_.end(), older);
}

std::vector<RestorePoint> RestoreCatalog::Points() const {
  auto known = [&](const QString& name) {
    for (const FoundArchive& a : archives_)
      if (a.file_name == name) return true;
    return false;
  };
  auto trouble = [](const FoundArchive& a) { return a.file_name + QStringLiteral(" (") + a.error + QLatin1Char(')'); };
  // What each archive says of itself: one without an index says nothing of its mode.
  std::vector<ChainArchive> kinds;
  for (const FoundArchive& a : archives_) {
    ChainArchive c;
    if (a.indexed)
      c.kind = a.header.mode == QLatin1String("full")           ? ArchiveKind::Full
               : a.header.mode == QLatin1String("differential") ? ArchiveKind::Differential
                                                                : ArchiveKind::Incremental;
    c.complete = a.indexed && a.header.complete;
    // An archive that carries no index still counts as readable when it opened without error, but
    // it has no kind and is never complete.
    c.readable = a.error.isEmpty();
    kinds.push_back(c);
  }
  std::vector<RestorePoint> points;
  for (int k = 0; k < static_cast<int>(archives_.size()); ++k) {
    const FoundArchive& top = archives_[k];
    PointChain c = ChainOf(kinds, k);
    RestorePoint p;
    p.archive = k;
    p.chain = std::move(c.chain);
    p.deletions_known = top.indexed;
    // The point's own archive is reported whether or not it is indexed, but the chain's gaps are
    // checked only for indexed points.
    if (!top.error.isEmpty()) p.missing << trouble(top);
    if (top.indexed) {
      for (const int j : c.unreadable) p.missing << trouble(archives_[j]);
      // When the chain does not reach a base and its oldest archive is indexed, a full archive
      // before this point is known to be missing.
      if (!c.based && archives_[p.chain.front()].indexed)
        p.missing << QStringLiteral("the full archive before ") +
                         top.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
      // An archive that holds every file of its point needs nothing before it.
      for (auto j = p.chain.rbegin(); j != p.chain.rend(); ++j) {
        const FoundArchive& a = archives_[*j];
        // A full or complete archive needs nothing before it, so its previous name is not checked.
        const bool base = a.header.mode == QLatin1String("full") || a.header.complete;
        // A previous name that no found archive has is reported once, even when several archives
        // in the chain name it.
        if (a.indexed && !base && !a.header.previous.isEmpty() && !known(a.header.previous) &&
            !p.missing.contains(a.header.previous))
          p.missing << a.header.previous;
      }
    }
    points.push_back(std::move(p));
  }
  return points;
}

int RestoreCatalog::PointAt(const std::vector<RestorePoint>& points, const std::vector<FoundArchive>& archives,
                            const QDateTime& when) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(points.size()); ++i)
    if (!when.isValid() || archives[points[i].archive].time <= when) best = i;
  return best;
}
