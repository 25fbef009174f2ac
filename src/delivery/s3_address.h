#pragma once
// An object storage address as the FTP address field takes it, path style by default:
// s3://HOST[:PORT]/BUCKET[?region=NAME][&class=NAME] over HTTPS, s3+http://HOST[:PORT]/BUCKET over
// plain HTTP for this computer only (127.0.0.1 or localhost). Virtual-host style, which some
// providers want, is s3://BUCKET.HOST[:PORT]?style=virtual, or s3://BUCKET.HOST/BUCKET (the host
// name starts with the bucket). class sets the objects' storage class.
#include <QString>
#include <optional>

inline constexpr const char* kS3DefaultRegion = "us-east-1";

struct S3Address {
  bool secure = true;
  QString host;  // a literal IPv6 address in brackets
  int port = 443;
  QString bucket;
  QString region = QString::fromLatin1(kS3DefaultRegion);
  bool virtual_host = false;  // the bucket is the host name's first part, not the path's
  QString storage_class;      // x-amz-storage-class of what is put; empty: the server's own

  // Whether text names object storage at all (its scheme), valid or not.
  static bool Matches(const QString& text);
  // nullopt with *why when the address cannot be used.
  static std::optional<S3Address> Parse(const QString& text, QString* why);

  // "https://host:port/bucket", or "https://bucket.host:port" for a virtual host: the start of
  // every request's URL.
  QString BucketUrl() const;
  // "s3://host:port/bucket", as the log shows it.
  QString Shown() const;
};
