#pragma once
// Where a task's archives are looked for: a folder, a server (FTP, FTPS, SFTP) or a disc image.
#include <QString>
#include <QStringList>
#include <optional>

struct ArchiveSource {
  enum class Kind { Folder, Server, DiscImage };
  Kind kind = Kind::Folder;
  QString location;  // the folder, the image (or disc device), or the server address with its scheme
  int port = 0;      // 0: the scheme's own
  QString folder;    // on a server: relative to the login folder, or absolute
  QString login;
  QString password;  // the server's: never logged or shown

  // How the source is shown: never with the password.
  QString Shown() const;
  // What --restore-from takes: a folder; ftp://, ftps:// or sftp://[LOGIN@]HOST[:PORT][/FOLDER];
  // stdio:IMAGE. The server's password is not in the text. nullopt with *why when it is none of
  // these.
  static std::optional<ArchiveSource> FromText(const QString& text, QString* why);
};
