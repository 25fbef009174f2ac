#pragma once
// Adds the archives of a task at a source to a catalog. A folder is read in place, and so are the
// archives on a server or in a bucket, by ranges through a bounded cache in a private temporary
// folder: a restore moves only what it reads. The archives of a disc image, and a server's whose
// size it does not tell, are first copied into that folder. The copies and the caches go with
// the fetcher. A disc or image is only ever read.
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "delivery/ftp_client.h"
#include "platform/held_folder.h"
#include "restore/archive_source.h"
#include "restore/remote_archive.h"
#include "restore/restore_catalog.h"

class QFile;
class QTemporaryDir;

class ArchiveFetcher {
 public:
  ArchiveFetcher();
  ~ArchiveFetcher();
  ArchiveFetcher(const ArchiveFetcher&) = delete;
  ArchiveFetcher& operator=(const ArchiveFetcher&) = delete;

  struct Events {
    // Bytes copied of the archives being fetched; from the calling thread.
    std::function<void(long long done, long long total, const QString& name)> on_progress = {};
    // What was left out: an archive that did not come whole, names past the most one task may have.
    std::function<void(const QString&)> on_log = {};
    // When set, only the archives of a server, bucket or image it takes are fetched.
    std::function<bool(const QString& name)> only = {};
  };
  // What the next Add and Names tell, and which archives they take.
  void Listen(Events events) { events_ = std::move(events); }
  // How many archives could not be fetched whole.
  int Failed() const { return failed_; }
  static constexpr int kMaxArchives = 100000;

  // False with *why when the source cannot be read at all; archives already added stay.
  bool Add(const ArchiveSource& source, RestoreCatalog* catalog, QString* why);
  // The names of the task's archives at a folder, server or bucket, without fetching them;
  // nullopt with *why when it cannot be listed.
  std::optional<QStringList> Names(const ArchiveSource& source, const QString& task, QString* why);
  // Safe from any thread and from the callbacks.
  void Stop() { *stop_ = true; }
  bool Stopped() const { return *stop_; }
  // Bytes fetched so far by the archives read where they lie.
  long long RemoteBytes() const;

  // Removes the copy folders that killed restores left in the temporary folder; how many went.
  static int RemoveLeftoverCopies();

 private:
  static constexpr const char* kCopiesPrefix = "hoardkeep-restore-";
  bool FromServer(const ArchiveSource& source, RestoreCatalog* catalog, QString* why);
  bool FromImage(const ArchiveSource& source, RestoreCatalog* catalog, QString* why);
  bool FromBucket(const ArchiveSource& source, RestoreCatalog* catalog, QString* why);
  // A new empty folder in the private temporary folder.
  QString NewCopyFolder(QString* why);
  // A name a listing gave that is one of the task's archives and nothing that leads elsewhere.
  static bool OneOfTheTask(const QString& name, const QString& task);
  // Whether another archive of the task may still be taken from shown; says so once when not.
  bool Room(size_t taken, const QString& shown);
  // Fetches each wanted archive (name, size or 0 when not known) into a new copy folder, which the
  // catalog then scans as shown. An archive that does not come whole is left out, so that its point
  // names it as missing. False when stopped or a copy cannot be written.
  using FetchInto = std::function<bool(const QString& name, QFile& out, FtpClient::Events& events)>;
  // Adds each listed archive of a known size as read where it lies, through the fetch readFor
  // makes for it; those of no known size are copied in with copy.
  using ReadFor = std::function<RemoteArchive::Fetch(const QString& name)>;
  bool ReadInPlace(const std::vector<std::pair<QString, long long>>& listed, FtpClient::Events events,
                   const ReadFor& readFor, const FetchInto& copy, const QString& shown, RestoreCatalog* catalog,
                   QString* why);
  bool CopyIn(const std::vector<std::pair<QString, long long>>& listed, FtpClient::Events events,
              const FetchInto& fetch, const QString& shown, RestoreCatalog* catalog, QString* why);

  std::unique_ptr<QTemporaryDir> copies_;
  platform::HeldFolder held_;  // declared after copies_: released before the folder goes
  int folders_made_ = 0;
  int failed_ = 0;
  Events events_;
  bool said_too_many_ = false;
  // Shared with the archives read where they lie, which may outlive a stop.
  const std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<std::shared_ptr<RemoteArchive>> remote_;
};
