/*
 * Finds the status objects that computers leave under a source and parses them into entries. Scan
 * resets the counters and problems, then dispatches on the source's kind. Each reader looks in the
 * source's root and in its first-level subfolders for the status folder, then in each host's
 * folder for TASK.json files. Reading stops past kMaxObjects (setting work_.cut), objects larger
 * than FleetStatus::kMaxBytes are refused, and Take parses each one into found. stop_ is checked
 * during the walk, and a stop returns nullopt rather than a partial list.
 */
#include "engine/fleet_scan.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "delivery/bucket_upload.h"
#include "delivery/ftp_client.h"
#include "delivery/s3_client.h"

namespace {

// Only the first ten problem texts are kept; work_.refused still counts every refused object.
constexpr int kMaxProblems = 10;

}  // namespace

std::optional<std::vector<FleetEntry>> FleetScan::Scan(const ArchiveSource& source, QString* why) {
  work_ = Work();
  problems_.clear();
  switch (source.kind) {
    case ArchiveSource::Kind::Bucket: return FromBucket(source, why);
    case ArchiveSource::Kind::Folder: return FromFolder(source, why);
    case ArchiveSource::Kind::Server: return FromServer(source, why);
    case ArchiveSource::Kind::DiscImage: break;
  }
  *why = QStringLiteral("a disc holds no status of computers.");
  return std::nullopt;
}

void FleetScan::Problem(const QString& text) {
  if (problems_.size() < kMaxProblems) problems_ << text;
}

// Rejects empty names, names over 255 characters, names with either slash, and names starting with
// a dot, which covers "." and "..".
bool FleetScan::PlainName(const QString& name) {
  return !name.isEmpty() && name.size() <= 255 && !name.contains(QLatin1Char('/')) &&
         !name.contains(QLatin1Char('\\')) && !name.startsWith(QLatin1Char('.'));
}

QStringList FleetScan::Subfolders(const QStringList& names, bool filesAmong) {
  // The empty entry stands for the source itself, so the root's status folder is read before any
  // subfolder's.
  QStringList subs{QString()};
  for (const QString& name : names) {
    // Archives and passing files are no folders; anything else may be one.
    if (!PlainName(name) ||
        (filesAmong && (name.endsWith(QLatin1String(".zip")) || name.endsWith(QLatin1String(".hkpart")))))
      continue;
    // The check comes before the append, so subs holds the root plus at most kMaxFolders names.
    // cut is set only when one more eligible name remains.
    if (subs.size() > kMaxFolders) {
      work_.cut = true;
      break;
    }
    subs << name;
  }
  return subs;
}

// Example: folder "backups" with sub "office" gives "backups/office", and so does "backups/". An
// empty folder gives just "office".
ArchiveSource FleetScan::Under(const ArchiveSource& source, const QString& sub) {
  ArchiveSource place = source;
  if (sub.isEmpty()) return place;
  if (place.kind == ArchiveSource::Kind::Folder)
    place.location = QDir(place.location).filePath(sub);
  else
    place.folder = place.folder.isEmpty()                    ? sub
                   : place.folder.endsWith(QLatin1Char('/')) ? place.folder + sub
                                                             : place.folder + QLatin1Char('/') + sub;
  return place;
}

void FleetScan::Take(const QByteArray& bytes, bool whole, const QString& shown, const ArchiveSource& place,
                     std::vector<FleetEntry>* found) {
  ++work_.read;
  QString why = QStringLiteral("larger than a status object");
  // When the bytes are not whole, no parse is tried and the default reason, too large, is what
  // gets reported.
  std::optional<FleetStatus> status = whole ? FleetStatus::FromJson(bytes, &why) : std::nullopt;
  if (!status) {
    ++work_.refused;
    Problem(shown + QStringLiteral(": ") + why);
    return;
  }
  found->push_back({std::move(*status), place});
}

std::optional<std::vector<FleetEntry>> FleetScan::FromBucket(const ArchiveSource& source, QString* why) {
  const std::optional<S3Address> address = S3Address::Parse(source.location, why);
  if (!address) return std::nullopt;
  S3Client client(*address, source.login, source.password);
  client.StopWhen([this] { return stop_.load(); });
  FtpClient::Events events;
  events.pump = [this] { Poll(); };
  const QString prefix = BucketUpload::Key(source.folder, QString());
  S3Client::Reply failure;
  const std::optional<std::vector<S3Client::Object>> objects = client.List(prefix, events, &failure);
  if (!objects) {
    *why = QStringLiteral("the bucket %1 cannot be listed (%2).").arg(source.Shown(), failure.error);
    return std::nullopt;
  }
  // PREFIX[SUB/].hoardkeep/HOST/TASK.json, nothing deeper.
  static const QRegularExpression kStatusKey(
      QStringLiteral(R"(^(?:([^/.][^/]*)/)?\.hoardkeep/([^/.][^/]*)/([^/]+)\.json$)"));
  std::vector<FleetEntry> found;
  for (const S3Client::Object& o : *objects) {
    if (stop_) break;
    const QString relative = o.key.mid(prefix.size());
    const QRegularExpressionMatch m = kStatusKey.match(relative);
    if (!m.hasMatch()) continue;
    // Only keys that match count toward the cap; other objects in the bucket cost nothing.
    if (++work_.listed > kMaxObjects) {
      work_.cut = true;
      break;
    }
    // The size from the listing refuses a large object before any download.
    if (o.size > FleetStatus::kMaxBytes) {
      ++work_.refused;
      Problem(relative + QStringLiteral(": larger than a status object"));
      continue;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    FtpClient::Events get = events;
    // The progress callback answers false once more than kMaxBytes have arrived; the size is
    // checked again when Take is called.
    get.progress = [](std::int64_t n) { return n <= FleetStatus::kMaxBytes; };
    const S3Client::Reply r = client.Get(o.key, buffer, get);
    if (!r.ok && !stop_) {
      ++work_.refused;
      Problem(relative + QStringLiteral(": ") + r.error);
      continue;
    }
    Take(bytes, r.ok && bytes.size() <= FleetStatus::kMaxBytes, relative, Under(source, m.captured(1)), &found);
  }
  // After a stop the entries read so far are dropped.
  if (stop_) {
    *why = QStringLiteral("stopped.");
    return std::nullopt;
  }
  return found;
}

std::optional<std::vector<FleetEntry>> FleetScan::FromFolder(const ArchiveSource& source, QString* why) {
  const QDir base(source.location);
  if (!base.exists()) {
    *why = QStringLiteral("the folder \"%1\" is not found.").arg(source.location);
    return std::nullopt;
  }
  const QStringList subs =
      Subfolders(base.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name), false);
  std::vector<FleetEntry> found;
  for (const QString& sub : subs) {
    const QDir status(
        base.filePath((sub.isEmpty() ? QString() : sub + QLatin1Char('/')) + QLatin1String(FleetStatus::kFolder)));
    if (!status.exists()) continue;
    const QStringList hosts = status.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString& host : hosts) {
      if (!PlainName(host)) continue;
      const QDir hostDir(status.filePath(host));
      const QFileInfoList files = hostDir.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::NoSymLinks);
      for (const QFileInfo& file : files) {
        if (stop_) {
          *why = QStringLiteral("stopped.");
          return std::nullopt;
        }
        // Unlike a stop, reaching the cap returns what was read so far.
        if (++work_.listed > kMaxObjects) {
          work_.cut = true;
          return found;
        }
        const QString shown = QDir(source.location).relativeFilePath(file.filePath());
        QFile in(file.filePath());
        if (!in.open(QIODevice::ReadOnly)) {
          ++work_.refused;
          Problem(shown + QStringLiteral(": ") + in.errorString());
          continue;
        }
        // Reading one byte past the limit shows an oversized file without reading it whole.
        const QByteArray bytes = in.read(FleetStatus::kMaxBytes + 1);
        Take(bytes, bytes.size() <= FleetStatus::kMaxBytes, shown, Under(source, sub), &found);
        Poll();
      }
    }
  }
  return found;
}

std::optional<std::vector<FleetEntry>> FleetScan::FromServer(const ArchiveSource& source, QString* why) {
  FtpClient client;
  // A port of 0 or less falls back to the default FTP port.
  const FtpClient::Server server{source.location, source.port > 0 ? source.port : kFtpDefaultPort, source.login,
                                 source.password};
  FtpClient::Events events;
  // The pump keeps events moving during each transfer and aborts the client as soon as a stop is
  // asked for.
  events.pump = [this, &client] {
    Poll();
    if (stop_) client.Abort();
  };
  const QStringList base = source.folder.isEmpty() ? QStringList() : QStringList{source.folder};
  const std::optional<QStringList> names = client.List(server, base, events);
  if (!names) {
    *why = stop_ ? QStringLiteral("stopped.")
                 : QStringLiteral("the folder of %1 cannot be listed (the address, login or password may be wrong).")
                       .arg(source.Shown());
    return std::nullopt;
  }
  const QStringList subs = Subfolders(*names, true);
  std::vector<FleetEntry> found;
  for (const QString& sub : subs) {
    QStringList status = base;
    if (!sub.isEmpty()) status << sub;
    status << QLatin1String(FleetStatus::kFolder);
    const std::optional<QStringList> hosts = client.List(server, status, events);
    // A subfolder whose status folder cannot be listed is taken as having none; it is not reported
    // as a problem.
    for (const QString& host : hosts.value_or(QStringList())) {
      if (!PlainName(host)) continue;
      const QStringList hostFolder = QStringList(status) << host;
      const std::optional<QStringList> files = client.List(server, hostFolder, events);
      for (const QString& file : files.value_or(QStringList())) {
        if (stop_) {
          *why = QStringLiteral("stopped.");
          return std::nullopt;
        }
        if (!PlainName(file) || !file.endsWith(QLatin1String(".json"))) continue;
        if (++work_.listed > kMaxObjects) {
          work_.cut = true;
          return found;
        }
        const QString shown = (sub.isEmpty() ? QString() : sub + QLatin1Char('/')) +
                              QLatin1String(FleetStatus::kFolder) + QLatin1Char('/') + host + QLatin1Char('/') + file;
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // The fetch is capped one byte past the limit. A capped fetch is not a failure here, but
        // Take refuses it as too large.
        const FtpClient::Result r = client.Fetch(server, hostFolder, file, buffer, events, FleetStatus::kMaxBytes + 1);
        if (!r.ok && !r.capped) {
          ++work_.refused;
          Problem(shown + QStringLiteral(": ") + r.error);
          continue;
        }
        Take(bytes, !r.capped && bytes.size() <= FleetStatus::kMaxBytes, shown, Under(source, sub), &found);
      }
    }
  }
  return found;
}
