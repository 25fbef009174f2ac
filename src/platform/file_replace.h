#pragma once
// Replacing a whole small file (the event log, an INI file) so that a failed write never costs
// the old one.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// Writes data to a new file beside path with the given mode, checks every write and the flush to
// disk, and only then renames it over path. A file another user owns keeps its owner where we
// may keep it (running as root). On any failure the old file stays as it was, the new one is
// removed and *error (when given) says why.
bool ReplaceFileContents(const QString& path, const QByteArray& data, unsigned mode, QString* error);

// Removes what replacements of these files cut short by a kill left beside them (path.XXXXXX,
// six letters or digits). Only for a process that alone writes them.
void RemoveLeftoverReplacements(const QStringList& paths);

}  // namespace platform
