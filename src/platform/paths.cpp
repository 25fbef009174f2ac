/*
 * Resolves the program's folders from arguments, environment variables and XDG defaults, and
 * removes folders or leftover files behind guards. CleanFolder gives one absolute, link-resolved
 * form, which the guards compare with the cleaned home and program folders, so a relative or
 * linked spelling cannot slip past them. XdgHome and HomeFolder read the environment first and
 * fall back to fixed places.
 */
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

#include "platform/dbf_table.h"

namespace platform {
namespace {

QString WithSlash(QString dir) {
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

QString EnvPath(const char* name) { return QString::fromLocal8Bit(qgetenv(name)).trimmed(); }

QString XdgHome(const char* var, const char* fallback) {
  const QString v = EnvPath(var);
  // A relative XDG value is ignored, as the XDG base directory rules ask: XDG_CACHE_HOME=cache
  // gives $HOME/.cache.
  if (!v.isEmpty() && QDir::isAbsolutePath(v)) return v;
  return HomeFolder() + QLatin1Char('/') + QLatin1String(fallback);
}

// True when a is b or a folder above b.
bool Contains(const QString& a, const QString& b) {
  if (a == b) return true;
  // Without the added slash "/data" would count as holding "/database"; "/" already ends in one.
  const QString prefix = a == QLatin1String("/") ? a : a + QLatin1Char('/');
  return b.startsWith(prefix);
}

bool Protected(const QString& clean, const QString& programFolder) {
  if (clean.isEmpty() || clean == QLatin1String("/")) return true;
  // A folder above the home or program folder is refused too: clean "/home" with keep "/home/u"
  // gives true.
  for (const QString& keep : {CleanFolder(HomeFolder()), CleanFolder(programFolder)})
    if (!keep.isEmpty() && Contains(clean, keep)) return true;
  return false;
}

}  // namespace

QString CleanFolder(const QString& folder) {
  if (folder.trimmed().isEmpty()) return {};
  QString c = QDir::cleanPath(QDir::isAbsolutePath(folder) ? folder : QDir::current().absoluteFilePath(folder));
  // Resolve links so that two spellings of one folder compare equal.
  const QString canonical = QFileInfo(c).canonicalFilePath();
  // canonicalFilePath is empty for a folder that does not exist, and the cleaned path is kept
  // then.
  if (!canonical.isEmpty()) c = canonical;
  return c;
}

QString HomeFolder() {
  QString home = EnvPath("HOME");
  if (home.isEmpty()) home = QDir::homePath();
  return QDir::cleanPath(home);
}

QString ResolveProgramFolder(const QStringList& args, const QString& executableDir, bool create) {
  QString dir;
  const int at = args.indexOf(QStringLiteral("--program-folder"));
  // A trailing --program-folder without a value is ignored.
  if (at >= 0 && at + 1 < args.size()) dir = args.at(at + 1);
  if (dir.isEmpty()) dir = EnvPath("HOARDKEEP_HOME");
  if (dir.isEmpty() && !executableDir.isEmpty() &&
      !DbfTable::FindTableFile(executableDir, QStringLiteral("BDZ")).isEmpty())
    dir = executableDir;
  if (dir.isEmpty()) dir = XdgHome("XDG_DATA_HOME", ".local/share") + QStringLiteral("/hoardkeep");
  // A relative choice is taken against the current directory, not the executable's.
  dir = QDir::cleanPath(QDir::current().absoluteFilePath(dir));
  if (create) QDir().mkpath(dir);
  return WithSlash(dir);
}

QString TempRoot() { return XdgHome("XDG_CACHE_HOME", ".cache") + QStringLiteral("/hoardkeep"); }

bool HasControlCharacter(const QString& s) {
  for (QChar c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  return false;
}

QString SystemFolder() {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
  return tool.isEmpty() ? QStringLiteral("/usr/bin") : QFileInfo(tool).absolutePath();
}

bool DeleteFolderTree(const QString& folder, const QString& programFolder) {
  const QString clean = CleanFolder(folder);
  // Refused folders, including an empty or blank argument, give false without touching anything.
  if (Protected(clean, programFolder)) return false;
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(clean.toStdString()), ec);
  return !ec;
}

int RemovePartialFiles(const QString& folder, const QString& programFolder) {
  const QString clean = CleanFolder(folder);
  // Only exact matches are refused here, unlike DeleteFolderTree, since only suffixed files go and
  // subfolders are not entered.
  if (clean.isEmpty() || clean == QLatin1String("/") || clean == CleanFolder(HomeFolder()) ||
      clean == CleanFolder(programFolder))
    return 0;
  int removed = 0;
  const QStringList names = QDir(clean).entryList({QStringLiteral("*") + QLatin1String(kPartialSuffix)},
                                                  QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : names)
    if (QFile::remove(clean + QLatin1Char('/') + name)) ++removed;
  return removed;
}

}  // namespace platform
