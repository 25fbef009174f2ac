#include "restore/task_archive_sources.h"

#include <QDir>
#include <QFile>

#include "delivery/s3_address.h"
#include "store/source_entry.h"
#include "store/task_store.h"

std::vector<ArchiveSource> TaskArchiveSources(TaskStore& store, int taskId) {
  std::vector<ArchiveSource> sources;
  if (!store.TaskExists(taskId)) return sources;
  ArchiveSource save;
  save.location = store.GetSaveFolder();
  const bool ftp = store.IsFtpTarget();
  ArchiveSource server;
  server.kind = ArchiveSource::Kind::Server;
  server.location = store.GetFtpAddress().trimmed();
  server.port = store.GetFtpPort();
  server.login = store.GetFtpLogin();
  server.password = store.GetFtpPassword();
  server.folder = store.GetFtpFolder();
  if (S3Address::Matches(server.location)) {
    server.kind = ArchiveSource::Kind::Bucket;
    server.port = 0;  // the address has its own
  }
  if (!save.location.isEmpty()) sources.push_back(save);
  if (const std::optional<QStringList> copies = store.LoadCopyFolders(taskId))
    for (const QString& folder : *copies) {
      ArchiveSource copy;
      copy.location = folder;
      if (!folder.isEmpty()) sources.push_back(copy);
    }
  if (ftp && !server.location.isEmpty()) sources.push_back(server);
  return sources;
}

std::vector<std::string> TaskSourcePlaces(TaskStore& store, int taskId) {
  std::vector<std::string> places;
  for (const QString& entry : store.LoadSources(taskId).value_or(QStringList())) {
    if (entry.size() < 2) continue;
    const QString include = store::SplitSourceEntry(entry.chopped(1)).include;
    const QString path =
        entry.endsWith(QLatin1Char('p')) ? include.left(include.lastIndexOf(QLatin1Char('/'))) : include;
    if (path.startsWith(QLatin1Char('/'))) places.push_back(QFile::encodeName(QDir::cleanPath(path)).toStdString());
  }
  return places;
}

std::optional<ArchiveSource> TaskDiscSource(TaskStore& store, int taskId) {
  if (!store.TaskExists(taskId) || !store.IsCdTarget()) return std::nullopt;
  // "H,T,U name": an image's name is its address.
  const QString device = store.GetBurnDevice();
  const QString name = device.mid(device.indexOf(QLatin1Char(' ')) + 1);
  if (!name.startsWith(QLatin1String("stdio:")) || name.size() <= 6) return std::nullopt;
  ArchiveSource disc;
  disc.kind = ArchiveSource::Kind::DiscImage;
  disc.location = name.mid(6);
  return disc;
}
