#include "delivery/s3_address.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {
const QLatin1String kSecure("s3://"), kPlain("s3+http://");
}

bool S3Address::Matches(const QString& text) {
  const QString t = text.trimmed();
  return t.startsWith(kSecure, Qt::CaseInsensitive) || t.startsWith(kPlain, Qt::CaseInsensitive);
}

std::optional<S3Address> S3Address::Parse(const QString& text, QString* why) {
  QString dummy;
  if (!why) why = &dummy;
  const QString t = text.trimmed();
  if (!Matches(t)) {
    *why = QStringLiteral("\"%1\" is no s3:// or s3+http:// address.").arg(t);
    return std::nullopt;
  }
  S3Address a;
  a.secure = t.startsWith(kSecure, Qt::CaseInsensitive);
  // QUrl takes the scheme as given; only the host, port, path and query are read from it.
  const QUrl url(t, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) {
    *why = QStringLiteral("\"%1\" is not an address that can be read.").arg(t);
    return std::nullopt;
  }
  if (!url.userInfo().isEmpty()) {
    *why = QStringLiteral("the keys are never given in the address; use the login and password fields.");
    return std::nullopt;
  }
  const QString host = url.host().toLower();
  a.host = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  if (!a.secure && host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost")) {
    // Plain HTTP would show every request to the network; it serves only a server on this computer.
    *why = QStringLiteral("s3+http:// (without encryption) is only for 127.0.0.1 or localhost; use s3://%1.")
               .arg(t.mid(kPlain.size()));
    return std::nullopt;
  }
  a.port = url.port(a.secure ? 443 : 80);
  const QStringList path = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // S3's own rule for bucket names, loose enough for the servers people run themselves.
  static const QRegularExpression bucketName(QStringLiteral(R"(^[A-Za-z0-9][A-Za-z0-9._-]{1,254}$)"));
  if (path.size() != 1 || !bucketName.match(path[0]).hasMatch()) {
    *why = QStringLiteral("\"%1\" names no bucket: the form is s3://HOST[:PORT]/BUCKET[?region=NAME].").arg(t);
    return std::nullopt;
  }
  a.bucket = path[0];
  const QUrlQuery query(url);
  for (const auto& [name, value] : query.queryItems()) {
    if (name != QLatin1String("region") || value.isEmpty() || value.contains(QLatin1Char(':'))) {
      *why = QStringLiteral("\"%1\": only ?region=NAME may follow the bucket.").arg(t);
      return std::nullopt;
    }
    a.region = value;
  }
  return a;
}

QString S3Address::BucketUrl() const {
  return QLatin1String(secure ? "https://" : "http://") + host + QLatin1Char(':') + QString::number(port) +
         QLatin1Char('/') + bucket;
}

QString S3Address::Shown() const {
  return QLatin1String(secure ? "s3://" : "s3+http://") + host + QLatin1Char(':') + QString::number(port) +
         QLatin1Char('/') + bucket;
}
