/*
 * Gathers a task's zip archives from a local folder, an FTP server, an S3 bucket or an ISO disc
 * image and hands them to a RestoreCatalog. Remote archives with a known size are registered as
 * RemoteArchive objects, each given a Fetch function that reads a byte range through a client of
 * its own. Unsized remote archives, and every archive of a disc image, are copied whole into
 * numbered subfolders of one temporary folder made on first need and kept for the fetcher's life.
 * Listings pass through OneOfTheTask, events_.only and the kMaxArchives cap, and the shared stop_
 * flag aborts transfers and ends with "stopped.".
 */
#include "restore/archive_fetcher.h"

#include <libisofs/libisofs.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "delivery/bucket_upload.h"
#include "delivery/ftp_client.h"
#include "delivery/s3_client.h"
#include "shared/archive_names.h"

ArchiveFetcher::ArchiveFetcher() = default;
ArchiveFetcher::~ArchiveFetcher() = default;

QString ArchiveFetcher::NewCopyFolder(QString* why) {
  // The temporary folder is made once per fetcher; before it, unheld leftovers of earlier runs are
  // cleared from the system temp folder.
  if (!copies_) {
    RemoveLeftoverCopies();
    // Beside the user's other passing files, never in the folder being restored to.
    copies_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + QLatin1String(kCopiesPrefix) +
                                              QStringLiteral("XXXXXX"));
    // Marked as ours while we live; a folder without the mark is only taken once it is old.
    if (copies_->isValid()) held_.Hold(QFile::encodeName(copies_->path()).toStdString());
    // On failure the holder is reset, so a later call tries to make the folder again.
    if (!copies_->isValid()) {
      *why = QStringLiteral("no temporary folder for the archives: ") + copies_->errorString();
      copies_.reset();
      return QString();
    }
  }
  // Each call gets a new subfolder "1", "2", "3", … so copies from different sources never share a
  // folder.
  const QString folder = copies_->filePath(QString::number(++folders_made_));
  if (!QDir().mkpath(folder)) {
    *why = QStringLiteral("no temporary folder for the archives: ") + folder;
    return QString();
  }
  return folder;
}

int ArchiveFetcher::RemoveLeftoverCopies() {
  // Returns RemoveUnheld's count as it is.
  return platform::HeldFolder::RemoveUnheld(QFile::encodeName(QDir::tempPath()).toStdString(), kCopiesPrefix);
}

bool ArchiveFetcher::Add(const ArchiveSource& source, RestoreCatalog* catalog, QString* why) {
  switch (source.kind) {
    case ArchiveSource::Kind::Folder:
      // A folder is scanned where it lies: nothing is copied and no temporary folder is made.
      if (!QFileInfo(source.location).isDir()) {
        *why = QStringLiteral("the folder \"%1\" is not found.").arg(source.location);
        return false;
      }
      catalog->Scan(source.location);
      return true;
    case ArchiveSource::Kind::Server: return FromServer(source, catalog, why);
    case ArchiveSource::Kind::DiscImage: return FromImage(source, catalog, why);
    case ArchiveSource::Kind::Bucket: return FromBucket(source, catalog, why);
  }
  // Reached only for a kind value outside the enumeration.
  return false;
}

bool ArchiveFetcher::FromServer(const ArchiveSource& source, RestoreCatalog* catalog, QString* why) {
  FtpClient client;
  // A port of zero or less means the FTP default.
  const FtpClient::Server server{source.location, source.port > 0 ? source.port : kFtpDefaultPort, source.login,
                                 source.password};
  const QStringList folders = source.folder.isEmpty() ? QStringList() : QStringList{source.folder};
  FtpClient::Events events;
  // The pump is passed to the listing and size queries, so a stop request can abort them with
  // Abort.
  events.pump = [this, &client] {
    if (*stop_) client.Abort();
  };
  const std::optional<QStringList> names = client.List(server, folders, events);
  // stop_ is checked first, so a listing cut short by a stop reads as stopped rather than as a
  // wrong login.
  if (!names) {
    *why = *stop_ ? QStringLiteral("stopped.")
                  : QStringLiteral("the folder of %1 cannot be listed (the address, login or password may be wrong).")
                        .arg(source.Shown());
    return false;
  }
  std::vector<std::pair<QString, long long>> wanted;
  for (const QString& name : *names)
    if (OneOfTheTask(name, catalog->Task()) && (!events_.only || events_.only(name)) &&
        Room(wanted.size(), source.Shown()))
      wanted.emplace_back(name, client.RemoteSize(server, folders, name, events).value_or(0));
  // Called by ReadInPlace once per sized archive; the returned Fetch holds its own FtpClient and
  // copies of the server, folder, name and stop pointer, so it can run after this call returns.
  const ReadFor readFor = [&](const QString& name) -> RemoteArchive::Fetch {
    // A client of each archive's own: the archives may be read side by side.
    auto own = std::make_shared<FtpClient>();
    return [own, server, folders, name, stop = stop_](std::uint64_t offset, std::uint64_t length, QIODevice& out) {
      FtpClient::Events e;
      e.pump = [&] {
        if (*stop) own->Abort();
      };
      const auto at = static_cast<std::int64_t>(offset), most = static_cast<std::int64_t>(length);
      const FtpClient::Result r = own->Fetch(server, folders, name, out, e, most, at);
      // Either ok or capped counts as success, but never once a stop has been requested.
      return (r.ok || r.capped) && !*stop;
    };
  };
  // The copy function reuses the listing client and is used only for unsized archives.
  return ReadInPlace(
      wanted, events, readFor,
      [&](const QString& name, QFile& out, FtpClient::Events& e) {
        return client.Fetch(server, folders, name, out, e).ok;
      },
      source.Shown(), catalog, why);
}

long long ArchiveFetcher::RemoteBytes() const {
  long long bytes = 0;
  // Counts only archives registered for in-place reading; copies made by CopyIn are not included.
  for (const std::shared_ptr<RemoteArchive>& r : remote_) bytes += static_cast<long long>(r->FetchedBytes());
  return bytes;
}

bool ArchiveFetcher::ReadInPlace(const std::vector<std::pair<QString, long long>>& listed, FtpClient::Events events,
                                 const ReadFor& readFor, const FetchInto& copy, const QString& shown,
                                 RestoreCatalog* catalog, QString* why) {
  std::vector<std::pair<QString, long long>> unsized;
  QString folder;
  // Sized archives are registered for in-place reading and the rest go to CopyIn: listed {a.zip
  // 500, b.zip 0} registers a.zip and copies b.zip whole.
  for (const auto& [name, size] : listed) {
    if (events_.only && !events_.only(name)) continue;
    if (size <= 0) {
      unsized.emplace_back(name, size);
      continue;
    }
    // The copy folder is made at the first sized archive only and shared by every RemoteArchive of
    // this source.
    if (folder.isEmpty()) folder = NewCopyFolder(why);
    if (folder.isEmpty()) return false;
    auto archive = std::make_shared<RemoteArchive>(shown + QLatin1Char('/') + name, static_cast<std::uint64_t>(size),
                                                   readFor(name), folder);
    remote_.push_back(archive);
    catalog->AddRemote(archive, name, shown);
    // Checked after each registration, so a stop leaves the archives registered so far in the
    // catalog.
    if (*stop_) {
      *why = QStringLiteral("stopped.");
      return false;
    }
  }
  return CopyIn(unsized, std::move(events), copy, shown, catalog, why);
}

// Lists the task's archive names without fetching or registering anything; unlike Add it applies
// no events_.only filter and no kMaxArchives cap.
std::optional<QStringList> ArchiveFetcher::Names(const ArchiveSource& source, const QString& task, QString* why) {
  QStringList names;
  FtpClient::Events events;
  if (source.kind == ArchiveSource::Kind::Folder) {
    if (!QFileInfo(source.location).isDir()) {
      *why = QStringLiteral("the folder \"%1\" is not found.").arg(source.location);
      return std::nullopt;
    }
    // Only *.zip files, sorted by name; OneOfTheTask below checks the task part.
    names = QDir(source.location).entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden, QDir::Name);
  } else if (source.kind == ArchiveSource::Kind::Server) {
    FtpClient client;
    const FtpClient::Server server{source.location, source.port > 0 ? source.port : kFtpDefaultPort, source.login,
                                   source.password};
    const std::optional<QStringList> listed =
        client.List(server, source.folder.isEmpty() ? QStringList() : QStringList{source.folder}, events);
    if (!listed) {
      *why = QStringLiteral("the folder of %1 cannot be listed.").arg(source.Shown());
      return std::nullopt;
    }
    names = *listed;
  } else if (source.kind == ArchiveSource::Kind::Bucket) {
    const std::optional<S3Address> address = S3Address::Parse(source.location, why);
    if (!address) return std::nullopt;
    S3Client client(*address, source.login, source.password);
    client.StopWhen([this] { return stop_->load(); });
    const QString prefix = BucketUpload::Key(source.folder, QString());
    S3Client::Reply failure;
    const std::optional<std::vector<S3Client::Object>> objects = client.List(prefix, events, &failure);
    if (!objects) {
      *why = QStringLiteral("the bucket %1 cannot be listed (%2).").arg(source.Shown(), failure.error);
      return std::nullopt;
    }
    // Keys become names by cutting the prefix; OneOfTheTask then drops any key with a further
    // slash, that is, objects in deeper folders.
    for (const S3Client::Object& o : *objects) names << o.key.mid(prefix.size());
  } else {
    *why = QStringLiteral("a disc is not listed here.");
    return std::nullopt;
  }
  QStringList ours;
  for (const QString& name : names)
    if (OneOfTheTask(name, task)) ours << name;
  return ours;
}

bool ArchiveFetcher::Room(size_t taken, const QString& shown) {
  // Admits archives while fewer than kMaxArchives are kept; said_too_many_ is never reset here, so
  // the log line appears at most once per fetcher.
  if (taken < static_cast<size_t>(kMaxArchives)) return true;
  if (!said_too_many_ && events_.on_log)
    events_.on_log(QStringLiteral("%1 lists more than %2 archives of the task; the rest are left out")
                       .arg(shown)
                       .arg(kMaxArchives));
  said_too_many_ = true;
  return false;
}

// A name a listing gave that is one of the task's archives and nothing that leads elsewhere.
bool ArchiveFetcher::OneOfTheTask(const QString& name, const QString& task) {
  // Rejecting slashes, backslashes and ".." keeps a listed name from leading outside the copy
  // folder it is joined to; the task read from the name must equal ArchiveTaskName(task).
  return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String("..") &&
         name.endsWith(QLatin1String(".zip")) && TaskOfArchiveName(name) == ArchiveTaskName(task);
}

bool ArchiveFetcher::CopyIn(const std::vector<std::pair<QString, long long>>& listed, FtpClient::Events events,
                            const FetchInto& fetch, const QString& shown, RestoreCatalog* catalog, QString* why) {
  std::vector<std::pair<QString, long long>> wanted;
  for (const auto& item : listed)
    if (!events_.only || events_.only(item.first)) wanted.push_back(item);
  if (wanted.empty()) return true;  // nothing there, but looked at
  const QString folder = NewCopyFolder(why);
  if (folder.isEmpty()) return false;
  long long total = 0, done = 0;
  // The total is the sum of listed sizes, so an unsized item (size 0) adds nothing and received
  // bytes can exceed the total.
  for (const auto& item : wanted) total += item.second;
  for (const auto& item : wanted) {
    const QString& name = item.first;
    QFile out(folder + QLatin1Char('/') + name);
    if (!out.open(QIODevice::WriteOnly)) {
      *why = QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString());
      return false;
    }
    // before holds the bytes of earlier archives; progress reports before plus this archive's
    // bytes.
    const long long before = done;
    // Cut at its listed size: a file that never ends does not fill the temporary folder.
    events.progress = [&, before](std::int64_t bytes) {
      done = before + bytes;
      if (events_.on_progress) events_.on_progress(done, total, name);
      // Returning false asks the transfer to end: with 1000 bytes listed, a report of 1001 bytes
      // ends it.
      return !stop_->load() && (item.second <= 0 || bytes <= item.second);
    };
    // An archive counts only when the fetch succeeded and, for a listed size, the file size
    // matches it exactly; unsized archives are taken as fetched.
    const bool whole = fetch(name, out, events) && (item.second <= 0 || out.size() == item.second);
    out.close();
    if (*stop_) {
      *why = QStringLiteral("stopped.");
      return false;
    }
    // A partial archive is deleted and counted in failed_, and the others go on; the source as a
    // whole still succeeds.
    if (!whole) {
      QFile::remove(out.fileName());
      ++failed_;
      if (events_.on_log)
        events_.on_log(QStringLiteral("%1: %2 could not be fetched whole; it is left out").arg(shown, name));
    }
    // done is set to before plus the listed size, so a short or failed archive does not shift the
    // next one's base.
    done = before + item.second;
  }
  // The catalog scans the copy folder once, after every archive of this source is in it.
  catalog->Scan(folder, shown);
  return true;
}

// A bucket's objects are the task's archives directly under the key prefix.
bool ArchiveFetcher::FromBucket(const ArchiveSource& source, RestoreCatalog* catalog, QString* why) {
  const std::optional<S3Address> address = S3Address::Parse(source.location, why);
  if (!address) return false;
  S3Client client(*address, source.login, source.password);
  client.StopWhen([this] { return stop_->load(); });
  FtpClient::Events events;
  // Key with an empty name gives the prefix of the folder; archive names are what follows it.
  const QString prefix = BucketUpload::Key(source.folder, QString());
  S3Client::Reply failure;
  const std::optional<std::vector<S3Client::Object>> objects = client.List(prefix, events, &failure);
  if (!objects) {
    *why = *stop_ ? QStringLiteral("stopped.")
                  : QStringLiteral("the bucket %1 cannot be listed (%2).").arg(source.Shown(), failure.error);
    return false;
  }
  std::vector<std::pair<QString, long long>> wanted;
  for (const S3Client::Object& o : *objects) {
    // Only the task's archives directly under the prefix: nothing of another task or folder.
    const QString name = o.key.mid(prefix.size());
    if (OneOfTheTask(name, catalog->Task()) && (!events_.only || events_.only(name)) &&
        Room(wanted.size(), source.Shown()))
      wanted.emplace_back(name, o.size);
  }
  // Each in-place archive gets its own S3Client with the same credentials and stop check, so
  // ranged reads of several archives need not share one client.
  const ReadFor readFor = [&](const QString& name) -> RemoteArchive::Fetch {
    auto own = std::make_shared<S3Client>(*address, source.login, source.password);
    own->StopWhen([stop = stop_] { return stop->load(); });
    return [own, key = prefix + name](std::uint64_t offset, std::uint64_t length, QIODevice& out) {
      FtpClient::Events e;
      // A ranged read of length bytes from offset, with no progress or pump attached.
      return own->GetRange(key, static_cast<std::int64_t>(offset), static_cast<std::int64_t>(length), out, e).ok;
    };
  };
  return ReadInPlace(
      wanted, events, readFor,
      [&](const QString& name, QFile& out, FtpClient::Events& e) { return client.Get(prefix + name, out, e).ok; },
      source.Shown(), catalog, why);
}

bool ArchiveFetcher::FromImage(const ArchiveSource& source, RestoreCatalog* catalog, QString* why) {
  // The library keeps its state for the whole process; the burner may be using it too.
  static std::once_flag once;
  // iso_init runs once per process, however many images are read.
  std::call_once(once, [] { iso_init(); });
  const QByteArray path = QFile::encodeName(source.location);
  IsoDataSource* data = nullptr;
  // The data source is released with iso_data_source_unref at the end even on later failures; here
  // there is nothing else to free yet.
  if (iso_data_source_new_from_file(path.constData(), &data) < 0) {
    *why = QStringLiteral("the disc image \"%1\" cannot be read.").arg(source.location);
    return false;
  }
  IsoReadOpts* options = nullptr;
  IsoImage* image = nullptr;
  bool ok = false;
  if (iso_read_opts_new(&options, 0) >= 0 && iso_image_new("restore", &image) >= 0) {
    // ISO 9660:1999 names are not read; the names come from the image's other directory trees.
    iso_read_opts_set_no_iso1999(options, 1);
    IsoReadImageFeatures* features = nullptr;
    ok = iso_image_import(image, data, options, &features) >= 0;
    if (features) iso_read_image_features_destroy(features);
  }
  // *why is set here, but the cleanup at the end still runs.
  if (!ok) *why = QStringLiteral("\"%1\" holds no disc image that can be read.").arg(source.location);
  std::vector<std::pair<QString, long long>> wanted;
  std::unordered_map<QString, IsoFile*> files;
  IsoDirIter* it = nullptr;
  // Only the root folder's direct children are looked at; subfolders and other node types are
  // skipped.
  if (ok && iso_dir_get_children(iso_image_get_root(image), &it) >= 0) {
    IsoNode* node = nullptr;
    while (iso_dir_iter_next(it, &node) == 1) {
      const QString name = QString::fromUtf8(iso_node_get_name(node));
      if (iso_node_get_type(node) != LIBISO_FILE || !OneOfTheTask(name, catalog->Task()) ||
          !Room(wanted.size(), source.Shown()))
        continue;
      // The cast holds because the node type was checked to be LIBISO_FILE.
      auto* file = reinterpret_cast<IsoFile*>(node);
      // files maps each kept name to its node for the reader below; the nodes belong to image,
      // which is released only after CopyIn.
      files[name] = file;
      wanted.emplace_back(name, static_cast<long long>(iso_stream_get_size(iso_file_get_stream(file))));
    }
    iso_dir_iter_free(it);
  }
  // One 1 MiB buffer serves every archive, as CopyIn reads them one after another.
  std::vector<char> buffer(1 << 20);
  const FetchInto read = [&](const QString& name, QFile& out, FtpClient::Events& events) {
    IsoStream* stream = iso_file_get_stream(files.at(name));
    bool whole = iso_stream_open(stream) >= 0;
    std::int64_t done = 0;
    while (whole && !*stop_) {
      const int n = iso_stream_read(stream, buffer.data(), buffer.size());
      // Zero means end of stream; a negative count or a short write marks the copy incomplete and
      // ends the loop.
      if (n == 0) break;
      if (n < 0 || out.write(buffer.data(), n) != n) whole = false;
      // Progress gets this archive's running byte count only; CopyIn adds the bytes of the earlier
      // ones.
      done += n > 0 ? n : 0;
      if (events.progress) events.progress(done);
      if (events.pump) events.pump();
    }
    iso_stream_close(stream);
    // A stop mid-read reports failure; CopyIn then checks stop_ and ends with "stopped.".
    return whole && !*stop_;
  };
  FtpClient::Events events;
  // Every archive of the image goes through CopyIn, sized or not.
  if (ok) ok = CopyIn(wanted, events, read, source.Shown(), catalog, why);
  // Cleanup runs whatever the outcome: the image first, then the read options, then the data
  // source.
  if (image) iso_image_unref(image);
  if (options) iso_read_opts_free(options);
  iso_data_source_unref(data);
  return ok;
}
