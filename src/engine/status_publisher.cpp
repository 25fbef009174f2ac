/*
 * Puts a status object as JSON into a local folder, an S3 bucket or an FTP-type server. It also
 * reads, from a complete run's archive, the file count and byte total the status reports. Write
 * picks its route by the place's kind. A folder gets the JSON through QSaveFile. A bucket or
 * server gets it through a temporary file that the client uploads by name. The stop function given
 * at construction is handed to both network clients.
 */
#include "engine/status_publisher.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include "archive/restore_index_writer.h"
#include "delivery/bucket_upload.h"
#include "delivery/ftp_client.h"
#include "delivery/s3_client.h"
#include "restore/restore_index_reader.h"
#include "restore/zip_reader.h"

QString StatusPublisher::ObjectPath(const QString& folder, const FleetStatus& status) {
  // The same key serves as a bucket object name and, with an empty folder, as a path under a local
  // folder or the program folder.
  return BucketUpload::Key(folder, QLatin1String(FleetStatus::kFolder) + QLatin1Char('/') +
                                       FleetStatus::RelativePath(status.host, status.task));
}

bool StatusPublisher::Write(const ArchiveSource& place, const FleetStatus& status, QString* why) const {
  const QByteArray json = status.ToJson();
  FtpClient::Events events;
  if (place.kind == ArchiveSource::Kind::Folder) {
    const QString path = QDir(place.location).filePath(ObjectPath(QString(), status));
    // mkpath creates every missing parent, so the host's folder appears the first time that host
    // writes.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
      *why = QStringLiteral("the folder %1 cannot be made").arg(QFileInfo(path).absolutePath());
      return false;
    }
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed or short
    // write leaves the old object in place.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit()) {
      *why = out.errorString();
      return false;
    }
    return true;
  }
  // Any other kind, such as a disc, cannot take a status object.
  if (place.kind != ArchiveSource::Kind::Bucket && place.kind != ArchiveSource::Kind::Server) {
    *why = QStringLiteral("a disc holds no status");
    return false;
  }
  // Both clients send a file: the object is put in a passing one first.
  QTemporaryFile file;
  if (!file.open() || file.write(json) != json.size() || !file.flush()) {
    *why = file.errorString();
    return false;
  }
  // The file stays on disk after closing, because QTemporaryFile removes it only when destroyed at
  // return, so the clients can open it by name.
  file.close();
  if (place.kind == ArchiveSource::Kind::Bucket) {
    const std::optional<S3Address> address = S3Address::Parse(place.location, why);
    if (!address) return false;
    S3Client client(*address, place.login, place.password);
    client.StopWhen(stop_);
    const S3Client::Reply r = client.Put(ObjectPath(place.folder, status), file.fileName(), events);
    // With no error text, the reason is just the HTTP status, e.g. "HTTP 403".
    if (!r.ok) *why = r.error.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.error;
    return r.ok;
  }
  FtpClient client;
  events.pump = [&] {
    // The pump is run during the transfer; once stop_ returns true, it aborts the client.
    if (stop_ && stop_()) client.Abort();
  };
  const FtpClient::Server server{place.location, place.port > 0 ? place.port : kFtpDefaultPort, place.login,
                                 place.password};
  QStringList folders;
  if (!place.folder.isEmpty()) folders << place.folder;
  // The remote folders are nested in this order: the place's own folder when set, the status
  // folder, then the host's safe name.
  folders << QLatin1String(FleetStatus::kFolder) << FleetStatus::SafeName(status.host);
  const QString name = FleetStatus::SafeName(status.task) + QStringLiteral(".json");
  // A reader never sees half an object: it is renamed once the server has all of it.
  const FtpClient::Result r =
      client.Store(server, folders, file.fileName(), name + QStringLiteral(".hkpart"), events, name);
  if (!r.ok) *why = r.error;
  return r.ok;
}

bool StatusPublisher::ReadPoint(const QString& archivePath, const QByteArray& password, FleetStatus* status) {
  ZipReader zip;
  if (!zip.Open(archivePath)) return false;
  status->point_archive = QFileInfo(archivePath).fileName();
  status->point_files = 0;
  status->point_bytes = 0;
  ZipEntryInfo index;
  RestoreIndexInfo header;
  QString error;
  // Directories and links in the index are skipped, so only files are counted and their sizes
  // summed. The password is passed so an encrypted index can be read.
  const bool indexed = RestoreIndexReader::Find(zip, &index) && RestoreIndexReader::Read(
                                                                    zip, index, &header,
                                                                    [status](const RestoreIndexLine& line) {
                                                                      if (!line.dir && !line.link) {
                                                                        ++status->point_files;
                                                                        status->point_bytes += line.size;
                                                                      }
                                                                      return true;
                                                                    },
                                                                    &error, password);
  if (indexed) return true;
  // Reading can fail partway after some lines were counted, so the count is reset before falling
  // back to the archive's own entries.
  status->point_files = 0;
  zip.ForEachEntry([status](const ZipEntryInfo& e, uint64_t) {
    // The index is itself a zip entry and is not one of the backed-up files.
    if (!e.dir && !e.link && e.name != RestoreIndexWriter::kEntryName) ++status->point_files;
    return true;
  });
  // Without an index, the byte total is the archive's size on disk, which can differ from the
  // total of the files it holds.
  status->point_bytes = QFileInfo(archivePath).size();
  return true;
}
