#pragma once
// The saved FTP connections of ftp.ini in the program folder: one section per connection, named
// by its title, in file order.
#include <QString>
#include <QStringList>
#include <optional>

struct FtpConnection {
  QString title, address, port, login, password, folder;
};

class FtpServerList {
 public:
  explicit FtpServerList(QString programFolder);
  QString Path() const { return path_; }

  // The titles in file order; empty when the file is missing or holds none.
  QStringList Titles() const;
  std::optional<FtpConnection> Read(const QString& title) const;
  // False when the file cannot be written or cannot hold the title (see TitleFits). The file is created readable by its
  // owner only: it holds passwords.
  bool Add(const FtpConnection& c);
  // Erases the old title's section and writes the connection anew at the end.
  bool Replace(const QString& oldTitle, const FtpConnection& c);
  // A missing file is no failure.
  bool Delete(const QString& title);

  // The title as the file keeps it: blanks around a section name do not count there.
  static QString CleanTitle(const QString& title);
  // Whether the file can hold the title as a section name and read it back unchanged: not empty,
  // no square brackets or line breaks, no blanks around it.
  static bool TitleFits(const QString& title);

  // Whether title is in titles without regard to case; editing, the edited row itself does not
  // count.
  static bool TitleTaken(const QString& title, const QStringList& titles, int row, bool editing);

 private:
  bool Write(const FtpConnection& c, const QString* erase);
  QString path_;
};
