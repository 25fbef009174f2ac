// The archive fetcher's reading of a bucket: the task's objects under the key prefix are
// downloaded into the private temporary folder, as a server's archives are.
#include <QFile>

#include "delivery/bucket_upload.h"
#include "delivery/s3_client.h"
#include "restore/archive_fetcher.h"
#include "shared/archive_names.h"

bool ArchiveFetcher::FromBucket(const ArchiveSource& source, RestoreCatalog* catalog, QString* why) {
  const std::optional<S3Address> address = S3Address::Parse(source.location, why);
  if (!address) return false;
  S3Client client(*address, source.login, source.password);
  client.stop = [this] { return stop_.load(); };
  FtpClient::Events events;
  events.pump = [this] {
    if (pump) pump();
  };
  const QString prefix = BucketUpload::Key(source.folder, QString());
  S3Client::Reply failure;
  const std::optional<std::vector<S3Client::Object>> objects = client.List(prefix, events, &failure);
  if (!objects) {
    *why = stop_ ? QStringLiteral("stopped.")
                 : QStringLiteral("the bucket %1 cannot be listed (%2).").arg(source.Shown(), failure.error);
    return false;
  }
  std::vector<std::pair<QString, long long>> wanted;
  long long total = 0;
  for (const S3Client::Object& o : *objects) {
    // Only the task's archives directly under the prefix: nothing of another task or folder.
    const QString name = o.key.mid(prefix.size());
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || !name.endsWith(QLatin1String(".zip")) ||
        TaskOfArchiveName(name) != ArchiveTaskName(catalog->Task()))
      continue;
    wanted.emplace_back(name, o.size);
    total += o.size;
  }
  if (wanted.empty()) {
    catalog->Scan(QString(), source.Shown());  // nothing there, but looked at
    return true;
  }
  const QString folder = NewCopyFolder(why);
  if (folder.isEmpty()) return false;
  long long done = 0;
  for (const auto& item : wanted) {
    const QString& name = item.first;  // a plain name: a lambda cannot take a structured binding
    const long long size = item.second;
    QFile out(folder + QLatin1Char('/') + name);
    if (!out.open(QIODevice::WriteOnly)) {
      *why = QStringLiteral("cannot write %1: %2").arg(out.fileName(), out.errorString());
      return false;
    }
    const long long before = done;
    events.progress = [&, before](std::int64_t bytes) {
      done = before + bytes;
      if (on_progress) on_progress(done, total, name);
      return !stop_.load();
    };
    const S3Client::Reply r = client.Get(prefix + name, out, events);
    out.close();
    if (stop_) {
      *why = QStringLiteral("stopped.");
      return false;
    }
    // An archive that did not come whole is left out: the catalog then names it as missing.
    if (!r.ok || out.size() != size) QFile::remove(out.fileName());
    done = before + size;
  }
  catalog->Scan(folder, source.Shown());
  return true;
}
