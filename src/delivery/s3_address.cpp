#include "delivery/s3_address.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {
// Both schemes are compared without regard to case, both here and in Parse.
const QLatin1String kSecure("s3://"), kPlain("s3+http://");
}

bool S3Address::Matches(const QString& text) {
  const QString t = text.trimmed();
  return t.startsWith(kSecure, Qt::CaseInsensitive) || t.startsWith(kPlain, Qt::CaseInsensitive);
}

std::optional<S3Address> S3Address::Parse(const QString& text, QString* why) {
  QString dummy;
  // A null why is allowed: messages then go to a local that is thrown away.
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
  // A host holding ':' is an IPv6 literal, so it gets brackets and the ":port" added later stays
  // readable; "::1" becomes "[::1]".
  a.host = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  if (!a.secure && host != QLatin1String("127.0.0.1") && host != QLatin1String("localhost") &&
      !host.endsWith(QLatin1String(".localhost"))) {
    // Plain HTTP would show every request to the network; it serves only a server on this computer.
    *why = QStringLiteral("s3+http:// (without encryption) is only for 127.0.0.1 or localhost; use s3://%1.")
               .arg(t.mid(kPlain.size()));
    return std::nullopt;
  }
  a.port = url.port(a.secure ? 443 : 80);
  // Empty segments are skipped, so "/bucket", "/bucket/" and "//bucket" all give one segment.
  const QStringList path = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
  // S3's own rule for bucket names, loose enough for the servers people run themselves.
  static const QRegularExpression bucketName(QStringLiteral(R"(^[A-Za-z0-9][A-Za-z0-9._-]{1,254}$)"));
  const QUrlQuery query(url);
  static const QRegularExpression word(QStringLiteral(R"(^[A-Za-z0-9_.-]{1,64}$)"));
  // Any other item, or a value that fails its check, rejects the whole address. A repeated name
  // keeps its last value.
  for (const auto& [name, value] : query.queryItems()) {
    // A ':' is refused because the region goes into the "aws:amz:REGION:s3" signing scope.
    if (name == QLatin1String("region") && !value.isEmpty() && !value.contains(QLatin1Char(':'))) {
      a.region = value;
    } else if (name == QLatin1String("style") &&
               (value == QLatin1String("virtual") || value == QLatin1String("path"))) {
      a.virtual_host = value == QLatin1String("virtual");
    } else if (name == QLatin1String("class") && word.match(value).hasMatch()) {
      a.storage_class = value;
    } else {
      *why = QStringLiteral("\"%1\": only ?region=NAME, style=virtual or path and class=NAME may follow the bucket.")
                 .arg(t);
      return std::nullopt;
    }
  }
  const bool asked = query.hasQueryItem(QStringLiteral("style"));
  // Host "logs.example.com" with path "/Logs" gives true, since the lowercased "logs." starts the
  // host.
  const bool hostHasBucket = path.size() == 1 && host.startsWith(path[0].toLower() + QLatin1Char('.'));
  if (a.virtual_host && path.isEmpty()) {
    // The bucket is the host name's first part.
    a.bucket = host.section(QLatin1Char('.'), 0, 0);
    if (!host.contains(QLatin1Char('.')) || !bucketName.match(a.bucket).hasMatch()) {
      *why = QStringLiteral("\"%1\" names no bucket: the form is s3://BUCKET.HOST[:PORT]?style=virtual.").arg(t);
      return std::nullopt;
    }
    return a;
  }
  // Virtual style with a path is accepted only when the host already starts with that bucket.
  if (path.size() != 1 || !bucketName.match(path[0]).hasMatch() || (a.virtual_host && !hostHasBucket)) {
    *why = QStringLiteral("\"%1\" names no bucket: the form is s3://HOST[:PORT]/BUCKET[?region=NAME].").arg(t);
    return std::nullopt;
  }
  a.bucket = path[0];
  // A host name that starts with the bucket is the bucket's own host, unless path style was asked.
  if (!asked && hostHasBucket) a.virtual_host = true;
  return a;
}

QString S3Address::BucketUrl() const {
  if (virtual_host) {
    const QString named =
        host.startsWith(bucket.toLower() + QLatin1Char('.')) ? host : bucket + QLatin1Char('.') + host;
    return QLatin1String(secure ? "https://" : "http://") + named + QLatin1Char(':') + QString::number(port);
  }
  return QLatin1String(secure ? "https://" : "http://") + host + QLatin1Char(':') + QString::number(port) +
         QLatin1Char('/') + bucket;
}

QString S3Address::Shown() const {
  // Always in path form, even for a virtual host.
  return QLatin1String(secure ? "s3://" : "s3+http://") + host + QLatin1Char(':') + QString::number(port) +
         QLatin1Char('/') + bucket;
}
