#include "restore/archive_source.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include "delivery/s3_address.h"

namespace {

// An address as an error shows it: a password or secret key in it, even a malformed one, as ***
// (up to the last "@": a password may hold one, and showing too little is no harm).
QString Masked(const QString& text) {
  static const QRegularExpression secret(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*:/*[^/@:]*):.*@"));
  QString shown = text;
  shown.replace(secret, QStringLiteral("\\1:***@"));
  return shown;
}

std::optional<ArchiveSource> BucketFromText(const QString& text, QString* why) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.password().isEmpty()) {
    *why = url.password().isEmpty()
               ? QStringLiteral("\"%1\" is not an address that can be read.").arg(Masked(text))
               : QStringLiteral("a secret key is never given in the address; use HOARDKEEP_SERVER_PASSWORD.");
    return std::nullopt;
  }
  // The first path segment is the bucket, the rest the key prefix; in virtual-host style the
  // bucket is the host name's first part and the whole path the prefix.
  const QStringList path = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  const bool virtualHost = QUrlQuery(url).queryItemValue(QStringLiteral("style")) == QLatin1String("virtual");
  QUrl bucket(url);
  bucket.setUserInfo(QString());
  bucket.setPath(path.isEmpty() || virtualHost ? QString() : QLatin1Char('/') + path.first());
  ArchiveSource s;
  s.kind = ArchiveSource::Kind::Bucket;
  s.location = bucket.toString();
  if (!S3Address::Parse(s.location, why)) return std::nullopt;
  s.login = url.userName();
  s.folder = (virtualHost ? path : path.mid(1)).join(QLatin1Char('/'));
  return s;
}

}  // namespace

QString ArchiveSource::Shown() const {
  if (kind == Kind::Folder) return QDir::cleanPath(location);
  if (kind == Kind::DiscImage) return QStringLiteral("stdio:") + location;
  if (kind == Kind::Bucket) {
    const std::optional<S3Address> a = S3Address::Parse(location, nullptr);
    return (a ? a->Shown() : location) + (folder.isEmpty() ? QString() : QLatin1Char('/') + folder);
  }
  // A task's plain host is FTP, as the upload takes it.
  QString shown = location.contains(QLatin1String("://")) ? location : QStringLiteral("ftp://") + location;
  if (port > 0) shown += QLatin1Char(':') + QString::number(port);
  if (!folder.isEmpty()) shown += (folder.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + folder;
  return shown;
}

std::optional<ArchiveSource> ArchiveSource::FromText(const QString& text, QString* why) {
  ArchiveSource s;
  if (text.startsWith(QLatin1String("stdio:"))) {
    s.kind = Kind::DiscImage;
    s.location = text.mid(6);
    if (!QFileInfo(s.location).isReadable() || QFileInfo(s.location).isDir()) {
      *why = QStringLiteral("the disc image \"%1\" cannot be read.").arg(s.location);
      return std::nullopt;
    }
    return s;
  }
  const int colon = text.indexOf(QLatin1String("://"));
  if (colon < 0) {
    s.location = text;
    if (!QFileInfo(text).isDir()) {
      *why = QStringLiteral("the folder \"%1\" is not found.").arg(Masked(text));
      return std::nullopt;
    }
    return s;
  }
  const QString scheme = text.left(colon).toLower();
  if (scheme == QLatin1String("s3") || scheme == QLatin1String("s3+http")) return BucketFromText(text, why);
  if (scheme != QLatin1String("ftp") && scheme != QLatin1String("ftps") && scheme != QLatin1String("sftp")) {
    *why = QStringLiteral("\"%1\" is no folder, ftp://, ftps://, sftp://, s3:// address or stdio: disc image.")
               .arg(Masked(text));
    return std::nullopt;
  }
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.password().isEmpty()) {
    *why = url.password().isEmpty()
               ? QStringLiteral("\"%1\" is not an address that can be read.").arg(Masked(text))
               : QStringLiteral("a password is never given in the address; use HOARDKEEP_SERVER_PASSWORD.");
    return std::nullopt;
  }
  s.kind = Kind::Server;
  // A literal IPv6 address keeps its brackets, as the client takes it.
  const QString host =
      url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']') : url.host();
  s.location = scheme + QStringLiteral("://") + host;
  s.port = url.port(scheme == QLatin1String("sftp") ? 22 : 21);
  s.login = url.userName();
  // As curl reads these addresses: on FTP "/dir" starts at the login folder and "//dir" at the
  // root; on SFTP "/dir" starts at the root and "/~/dir" at the login folder.
  const QString path = url.path();
  if (scheme == QLatin1String("sftp"))
    s.folder = path.startsWith(QLatin1String("/~")) ? path.mid(2) : path;
  else
    s.folder = path.mid(1);
  if (s.folder.startsWith(QLatin1String("/")) && scheme == QLatin1String("sftp") &&
      path.startsWith(QLatin1String("/~")))
    s.folder = s.folder.mid(1);
  while (s.folder.size() > 1 && s.folder.endsWith(QLatin1Char('/'))) s.folder.chop(1);
  return s;
}
