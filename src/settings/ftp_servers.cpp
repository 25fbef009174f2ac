/*
 * Keeps the saved FTP connections in an INI file in the program folder, one section per title with
 * the address, port, login, password and folder as plain string keys. Each call opens and loads
 * the file anew, so no state is kept between calls. Writes are gathered in one update that only
 * EndUpdate commits, and titles are checked with TitleFits before anything is changed.
 */
#include "settings/ftp_servers.h"

#include <QFileInfo>

#include "platform/ini_file.h"

namespace {
// Used only when Write creates the file; an existing file keeps its mode.
constexpr unsigned kOwnerOnly = 0600;
const QString kAddress = QStringLiteral("address_ftp");
const QString kPort = QStringLiteral("port_ftp");
const QString kLogin = QStringLiteral("login_ftp");
const QString kPassword = QStringLiteral("password_ftp");
const QString kFolder = QStringLiteral("root_ftp");
}  // namespace

// The folder is joined straight onto the name, so it must already end in "/".
FtpServerList::FtpServerList(QString programFolder) : path_(programFolder + QStringLiteral("ftp.ini")) {}

// Returns an empty list for a missing file and also for one that fails to load.
QStringList FtpServerList::Titles() const {
  if (!QFileInfo::exists(path_)) return {};
  platform::IniFile ini(path_);
  if (!ini.Load()) return {};
  return ini.ReadSections();
}

// Missing keys read as empty strings; the port is kept as text and is not checked.
std::optional<FtpConnection> FtpServerList::Read(const QString& title) const {
  if (!QFileInfo::exists(path_)) return std::nullopt;
  platform::IniFile ini(path_);
  if (!ini.Load() || !ini.SectionExists(title)) return std::nullopt;
  FtpConnection c;
  c.title = title;
  c.address = ini.ReadString(title, kAddress, {});
  c.port = ini.ReadString(title, kPort, {});
  c.login = ini.ReadString(title, kLogin, {});
  c.password = ini.ReadString(title, kPassword, {});
  c.folder = ini.ReadString(title, kFolder, {});
  return c;
}

// The erase comes before the writes, so a replaced connection always lands at the end of the file,
// even when its title is unchanged.
bool FtpServerList::Write(const FtpConnection& c, const QString* erase) {
  // Checked before anything is erased: a rename to a title the file cannot hold keeps the old one.
  if (!TitleFits(c.title)) return false;
  platform::IniFile ini(path_);
  ini.SetCreateMode(kOwnerOnly);
  if (!ini.Load()) return false;
  // One update of the file; a refused write ends it before anything reaches the disc.
  ini.BeginUpdate();
  const bool ok = (!erase || ini.EraseSection(*erase)) && ini.WriteString(c.title, kAddress, c.address) &&
                  ini.WriteString(c.title, kPort, c.port) && ini.WriteString(c.title, kLogin, c.login) &&
                  ini.WriteString(c.title, kPassword, c.password) && ini.WriteString(c.title, kFolder, c.folder);
  if (!ok) return false;
  return ini.EndUpdate();
}

QString FtpServerList::CleanTitle(const QString& title) { return title.trimmed(); }

// For example, " Home" fails because trimming changes it, and "Home[1]" fails on its brackets.
bool FtpServerList::TitleFits(const QString& title) {
  return !title.isEmpty() && title == CleanTitle(title) && !title.contains(u'[') && !title.contains(u']') &&
         !title.contains(u'\n') && !title.contains(u'\r') && !title.contains(QChar(0));
}

bool FtpServerList::Add(const FtpConnection& c) { return Write(c, nullptr); }

bool FtpServerList::Replace(const QString& oldTitle, const FtpConnection& c) { return Write(c, &oldTitle); }

// Needs no update bracket: a missing file or section returns true at once, and otherwise the
// result of the single erase is returned.
bool FtpServerList::Delete(const QString& title) {
  if (!QFileInfo::exists(path_)) return true;
  platform::IniFile ini(path_);
  if (!ini.Load()) return false;
  if (!ini.SectionExists(title)) return true;
  return ini.EraseSection(title);
}

// Example: titles {"Home", "Work"}, title "home", row 0. When editing, row 0 is skipped and "Work"
// does not match, so the result is false; when adding, "Home" matches and the result is true.
bool FtpServerList::TitleTaken(const QString& title, const QStringList& titles, int row, bool editing) {
  for (int i = 0; i < titles.size(); ++i)
    if (titles[i].compare(title, Qt::CaseInsensitive) == 0 && (!editing || i != row)) return true;
  return false;
}
