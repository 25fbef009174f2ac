#pragma once
// The XDG autostart entry that starts the program when the user logs in: a desktop file in
// $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/).
#include <QString>

namespace platform {

QString AutostartFolder();
QString AutostartEntryPath();  // AutostartFolder() + "/Vorbex.desktop"

// The entry's text: it starts the executable on the program folder. Empty when a path holds a
// character a desktop file cannot carry (a line break or another control character).
QString AutostartEntryText(const QString& executable, const QString& programFolder);

}  // namespace platform
