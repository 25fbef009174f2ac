#pragma once
// The XDG autostart entry that starts the program when the user logs in: a desktop file in
// $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart/).
#include <QString>

namespace platform {

QString AutostartFolder();
QString AutostartEntryPath();  // AutostartFolder() + "/Vorbex.desktop"

// What the entry adds to the command line, so that a start at login goes to the tray while a
// start from the menu or a terminal shows the window.
inline constexpr const char* kAutostartMarker = "--autostart";

// The entry's text: it starts the executable on the program folder, marked as a login start, and
// only while the executable exists (TryExec), so an entry left behind by a removed program is
// skipped. Empty when a path holds a character a desktop file cannot carry (a line break or
// another control character).
QString AutostartEntryText(const QString& executable, const QString& programFolder);

// The program an entry's Exec= line starts (its first argument, unquoted), or empty.
QString AutostartEntryProgram(const QString& entryText);

// Brings an entry written by an earlier version up to date: an entry that starts this executable
// and differs from today's text is rewritten; one that starts another program (the user changed
// it) or is missing stays as it is. True when the file was rewritten.
bool UpgradeAutostartEntry(const QString& executable, const QString& programFolder);

// Removes the entry; true when none is left.
bool RemoveAutostartEntry();

}  // namespace platform
