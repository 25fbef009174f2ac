#include "platform/autostart_entry.h"

#include <QDir>
#include <QStandardPaths>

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
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString AutostartFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString AutostartEntryPath() { return AutostartFolder() + QStringLiteral("/Vorbex.desktop"); }

QString AutostartEntryText(const QString& executable, const QString& programFolder) {
  if (executable.isEmpty() || HasControlCharacter(executable) || HasControlCharacter(programFolder)) return {};
  return QStringLiteral(
             "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Vorbex\n"
             "Comment=Scheduled backups of files and folders into ZIP archives\n"
             "Exec=%1 --program-folder %2\n"
             "Icon=hoardkeep\n"
             "Terminal=false\n"
             "X-GNOME-Autostart-enabled=true\n")
      .arg(ExecArg(executable), ExecArg(programFolder));
}

}  // namespace platform
