#pragma once
// Replacing a whole small file (the event log) so that a failed write never costs the old one.
#include <QByteArray>
#include <QString>

namespace platform {

// Writes data to a new owner-only file beside path, checks every write and the flush to disk,
// and only then renames it over path. On any failure the old file stays as it was, the new one
// is removed and *error (when given) says why.
bool ReplaceFileContents(const QString& path, const QByteArray& data, QString* error);

}  // namespace platform
