#pragma once
// The archives of one task wherever they were put, and the points in time they can restore:
// a full archive alone, or the chain an incremental or differential archive needs.
#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "restore/restore_index_reader.h"

struct FoundArchive {
  QString path;
  QString file_name;
  QString where;     // the folder it was found in, as shown
  QStringList also;  // other folders holding a copy of the same name
  QDateTime time;
  bool indexed = false;  // carries a restore index
  RestoreIndexInfo header;
  ZipEntryInfo index_entry;
  QString error;  // why it cannot be read; empty when it can
  // Set when the archive is read where it lies (a server, a bucket); path then only names it.
  std::shared_ptr<RemoteArchive> remote;

  // Opens the archive in zip, wherever it lies.
  bool OpenIn(ZipReader& zip) const { return remote ? zip.Open(remote) : zip.Open(path); }
  // Its size in bytes; 0 when it cannot be told.
  long long Size() const;
};

struct RestorePoint {
  int archive = -1;             // in Archives()
  std::vector<int> chain;       // oldest first, the point's own archive last
  QStringList missing;          // archives the chain needs that are not there or cannot be read
  bool deletions_known = true;  // false for archives made before they carried an index
};

class RestoreCatalog {
 public:
  // task is the task's name as its archives carry it.
  explicit RestoreCatalog(QString task) : task_(std::move(task)) {}
  // Adds the task's archives in folder (not its subfolders). A name found in an earlier folder
  // is kept from there, unless that copy could not be read.
  // shown is how the folder is named to the user (default: the folder itself).
  void Scan(const QString& folder, const QString& shown = QString());
  // Adds one archive by its path, when it is one of the task's.
  void ScanFile(const QString& path);
  // Adds an archive read where it lies, named name at the place shown, when it is one of the task's.
  void AddRemote(const std::shared_ptr<RemoteArchive>& archive, const QString& name, const QString& shown);
  const QString& Task() const { return task_; }
  const std::vector<FoundArchive>& Archives() const { return archives_; }
  // Every copy of every archive, each with the place it was found in, oldest archive first; a
  // name found in three places is here three times.
  const std::vector<FoundArchive>& Copies() const { return copies_; }
  // Oldest first.
  std::vector<RestorePoint> Points() const;
  // The newest point at or before when (any when invalid); -1 when none.
  static int PointAt(const std::vector<RestorePoint>& points, const std::vector<FoundArchive>& archives,
                     const QDateTime& when);

 private:
  void Sort();
  void Add(const QDir& dir, const QString& name, const QString& where,
           const std::shared_ptr<RemoteArchive>& remote = nullptr);
  QString task_;
  std::vector<FoundArchive> archives_;
  std::vector<FoundArchive> copies_;
};
