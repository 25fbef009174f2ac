/*
 * Reads a task record to find where its archives may be: folders, and a server or bucket. It also
 * gives the task's own source places in file-system bytes, and a disc image when the task burns to
 * one.
 */
#include "restore/task_archive_sources.h"

#include <QDir>
#include <QFile>

#include "delivery/s3_address.h"
#include "store/task_record.h"

std::vector<ArchiveSource> TaskArchiveSources(const TaskRecord& task) {
  std::vector<ArchiveSource> sources;
  ArchiveSource save;
  save.location = task.save_folder;
  ArchiveSource server;
  server.kind = ArchiveSource::Kind::Server;
  server.location = task.ftp_address.trimmed();
  server.port = task.ftp_port;
  server.login = task.ftp_login;
  server.password = task.ftp_password;
  server.folder = task.ftp_folder;
  // An address that S3Address takes turns the server into a bucket, which carries its port in its
  // address.
  if (S3Address::Matches(server.location)) {
    server.kind = ArchiveSource::Kind::Bucket;
    server.port = 0;  // the address has its own
  }
  // The order is save folder, then additional folders, then the server. Empty locations are left
  // out, and the server counts only when the task delivers by FTP.
  if (!save.location.isEmpty()) sources.push_back(save);
  for (const QString& folder : task.copy_folders) {
    ArchiveSource copy;
    copy.location = folder;
    if (!folder.isEmpty()) sources.push_back(copy);
  }
  if (task.destinations.ftp && !server.location.isEmpty()) sources.push_back(server);
  return sources;
}

std::vector<std::string> TaskSourcePlaces(const TaskRecord& task) {
  std::vector<std::string> places;
  for (const store::SourceEntry& entry : task.sources) {
    const QString path = entry.kind == store::SourceEntry::Kind::Folder ? entry.Place() : entry.Included();
    // Relative paths are dropped; the rest are cleaned and encoded as file-system bytes.
    if (path.startsWith(QLatin1Char('/'))) places.push_back(QFile::encodeName(QDir::cleanPath(path)).toStdString());
  }
  return places;
}

std::optional<ArchiveSource> TaskDiscSource(const TaskRecord& task) {
  if (!task.destinations.disc) return std::nullopt;
  // "H,T,U name": an image's name is its address.
  const QString& device = task.burn_device;
  // With no space, indexOf gives -1 and the whole string is taken. For example, "0,0,0
  // stdio:/images/a.iso" gives "/images/a.iso".
  const QString name = device.mid(device.indexOf(QLatin1Char(' ')) + 1);
  if (!name.startsWith(QLatin1String("stdio:")) || name.size() <= 6) return std::nullopt;
  ArchiveSource disc;
  disc.kind = ArchiveSource::Kind::DiscImage;
  disc.location = name.mid(6);
  return disc;
}
