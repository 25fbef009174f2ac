#pragma once
// An object storage address as the FTP address field takes it, path style:
// s3://HOST[:PORT]/BUCKET[?region=NAME] over HTTPS, s3+http://HOST[:PORT]/BUCKET over plain HTTP
// for this computer only (127.0.0.1 or localhost).
#include <QString>
#include <optional>

inline constexpr const char* kS3DefaultRegion = "us-east-1";

struct S3Address {
  bool secure = true;
  QString host;  // a literal IPv6 address in brackets
  int port = 443;
  QString bucket;
  QString region = QString::fromLatin1(kS3DefaultRegion);

  // Whether text names object storage at all (its scheme), valid or not.
  static bool Matches(const QString& text);
  // nullopt with *why when the address cannot be used.
  static std::optional<S3Address> Parse(const QString& text, QString* why);

  // "https://host:port/bucket": the start of every request's URL.
  QString BucketUrl() const;
  // "s3://host:port/bucket", as the log shows it.
  QString Shown() const;
};
