/*
 * Writes, reads back and removes the XDG autostart desktop entry. AutostartEntryText builds the
 * entry, escaping each path in two layers: the Exec= quoting rules, then the general string-value
 * escapes. AutostartEntryProgram undoes both layers to recover the first Exec= argument.
 * UpgradeAutostartEntry uses it to rewrite an existing entry only when that entry still starts
 * this executable. RemoveAutostartEntry deletes the file, including a link that points nowhere.
 */
#include "platform/autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/file_replace.h"
#include "platform/paths.h"

namespace platform {

namespace {

// One argument of Exec=: quoted, with the characters the quoting reserves escaped, then the
// backslashes escaped once more for the string value, and % doubled so it is no field code.
QString ExecArg(const QString& arg) {
  QString quoted;
  for (QChar c : arg) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      quoted += QLatin1Char('\\');
    quoted += c;
  }
  // The loop has escaped the reserved characters; this then doubles every backslash for the string
  // layer. For a$b the loop gives a\$b and this line gives a\\$b, which AutostartEntryProgram
  // turns back into a$b.
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A string value of a desktop entry: backslash and a leading blank escaped.
QString StringValue(const QString& s) {
  QString v = s;
  v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  // Without \s, a reader that trims values would drop a leading blank.
  if (v.startsWith(QLatin1Char(' '))) v.replace(0, 1, QStringLiteral("\\s"));
  return v;
}

// The string value's escapes undone.
QString UnescapeValue(const QString& v) {
  QString s;
  for (int i = 0; i < v.size(); ++i) {
    // A backslash that ends the value has nothing to escape, so it is kept as it is.
    if (v[i] != QLatin1Char('\\') || i + 1 == v.size()) {
      s += v[i];
      continue;
    }
    const QChar e = v[++i];
    s += e == QLatin1Char('s')   ? QChar(' ')
         : e == QLatin1Char('n') ? QChar('\n')
         : e == QLatin1Char('t') ? QChar('\t')
                                 : e;
  }
  return s;
}

}  // namespace

QString AutostartFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString AutostartEntryPath() { return AutostartFolder() + QStringLiteral("/Vorbex.desktop"); }

QString AutostartEntryText(const QString& executable, const QString& programFolder) {
  if (executable.isEmpty() || HasControlCharacter(executable) || HasControlCharacter(programFolder)) return {};
  // The arguments are filled in one pass, so a % inside a path is never taken as a later
  // placeholder. TryExec holds a path, not a command line, so it gets only the string-value
  // escapes.
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Vorbex\n"
             "Comment=Scheduled backups of files and folders into ZIP archives\n"
             "TryExec=%3\n"
             "Exec=%1 --program-folder %2 %4\n"
             "Icon=hoardkeep\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(ExecArg(executable), ExecArg(programFolder), StringValue(executable), QLatin1String(kAutostartMarker));
}

QString AutostartEntryProgram(const QString& entryText) {
  for (const QString& line : entryText.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QLatin1String("Exec="))) continue;
    const QString exec = UnescapeValue(line.mid(5).trimmed());
    // An unquoted Exec= value starts the program named by its first blank-separated word.
    if (!exec.startsWith(QLatin1Char('"'))) return exec.section(QLatin1Char(' '), 0, 0);
    QString program;
    for (int i = 1; i < exec.size(); ++i) {
      // %% is undone only here, because field codes exist only in Exec=; a backslash skips to the
      // character it escapes.
      if (exec[i] == QLatin1Char('"')) return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
      if (exec[i] == QLatin1Char('\\') && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
    return {};
  }
  return {};
}

bool UpgradeAutostartEntry(const QString& executable, const QString& programFolder) {
  QFile entry(AutostartEntryPath());
  // A symbolic link is never read or rewritten, so an entry the user replaced with a link stays
  // untouched.
  if (QFileInfo(entry.fileName()).isSymLink() || !entry.open(QIODevice::ReadOnly)) return false;
  const QString before = QString::fromUtf8(entry.read(64 * 1024));
  entry.close();
  const QString today = AutostartEntryText(executable, programFolder);
  // No rewrite when a path cannot be written (empty text), when the entry is already current, or
  // when it starts another program.
  if (today.isEmpty() || before == today || AutostartEntryProgram(before) != executable) return false;
  return ReplaceFileContents(entry.fileName(), today.toUtf8(), 0644, nullptr);
}

bool RemoveAutostartEntry() {
  const QString entry = AutostartEntryPath();
  // A link whose target is gone fails exists(), yet it is still removed here.
  if (!QFileInfo::exists(entry) && !QFileInfo(entry).isSymLink()) return true;
  return QFile::remove(entry);
}

}  // namespace platform
