#pragma once
// Where a task's archives are looked for: a folder, a server (FTP, FTPS, SFTP), a bucket of object
// storage or a disc image.
#include <QString>
#include <QStringList>
#include <optional>

struct ArchiveSource {
  enum class Kind { Folder, Server, DiscImage, Bucket };
  Kind kind = Kind::Folder;
  QString location;  // the folder, the image (or disc device), the server address with its scheme,
                     // or the bucket's address (s3://HOST[:PORT]/BUCKET[?region=NAME])
  int port = 0;      // 0: the scheme's own
  QString folder;    // on a server: relative to the login folder, or absolute; in a bucket: the key prefix
  QString login;     // a bucket's: the access key
  QString password;  // the server's (a bucket's secret key): never logged or shown

  // How the source is shown: never with the password.
  QString Shown() const;
  // What --restore-from takes: a folder; ftp://, ftps:// or sftp://[LOGIN@]HOST[:PORT][/FOLDER];
  // s3:// or s3+http://[ACCESSKEY@]HOST[:PORT]/BUCKET[/PREFIX][?region=NAME], or
  // [ACCESSKEY@]BUCKET.HOST[:PORT][/PREFIX]?style=virtual; stdio:IMAGE. The
  // server's password is not in the text. nullopt with *why when it is none of these.
  static std::optional<ArchiveSource> FromText(const QString& text, QString* why);
};
