// The archive fetcher's reading of a bucket: the task's objects under the key prefix are
// downloaded into the private temporary folder, as a server's archives are.
#include <QFile>

#include "delivery/bucket_upload.h"
#include "delivery/s3_client.h"
#include "restore/archive_fetcher.h"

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
  for (const S3Client::Object& o : *objects) {
    // Only the task's archives directly under the prefix: nothing of another task or folder.
    const QString name = o.key.mid(prefix.size());
    if (OneOfTheTask(name, catalog->Task())) wanted.emplace_back(name, o.size);
  }
  return CopyIn(
      wanted, events,
      [&](const QString& name, QFile& out, FtpClient::Events& e) { return client.Get(prefix + name, out, e).ok; },
      source.Shown(), catalog, why);
}
