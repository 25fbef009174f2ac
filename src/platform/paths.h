#pragma once
// Where the program keeps its files, and removal of folders it owns.
#include <QString>
#include <QStringList>

namespace platform {

// The program folder, always ending in "/": --program-folder DIR, else $HOARDKEEP_HOME, else the
// executable's folder when it already holds the task tables (portable install), else
// $XDG_DATA_HOME/hoardkeep/. The folder is created when missing, unless create is false (a
// process that only reads).
QString ResolveProgramFolder(const QStringList& args, const QString& executableDir, bool create = true);

// Root of the default temporary folder (per-user cache, never a shared place), without a
// trailing "/".
QString TempRoot();

// Folder of the platform's service tool, without a trailing "/".
QString SystemFolder();

QString HomeFolder();

// True when s holds a line break or another control character: no line of a desktop entry or
// a unit file can carry such a path.
bool HasControlCharacter(const QString& s);

// Files being built in a temporary folder carry this suffix until they are complete, so that
// leftovers of a crash can be told from the user's own files.
inline constexpr const char* kPartialSuffix = ".hkpart";

// Removes a folder and everything in it, silently, never following symbolic links. Refuses
// "/", the home folder, the program folder and any folder that contains one of them.
bool DeleteFolderTree(const QString& folder, const QString& programFolder);

// Removes only the program's own leftovers (files ending in kPartialSuffix) from a folder the
// user chose, never anything else, and nothing at all in "/", the home folder or the program
// folder. Returns how many files went.
int RemovePartialFiles(const QString& folder, const QString& programFolder);

// Canonical form for comparing folders: absolute, cleaned, without a trailing "/".
QString CleanFolder(const QString& folder);

}  // namespace platform
