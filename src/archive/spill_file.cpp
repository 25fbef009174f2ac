/*
 * Moves a growing buffer into a temporary file created on the first call, keeping memory bounded.
 */
#include "archive/spill_file.h"

#include <QDir>

namespace archive {

bool Spill(std::unique_ptr<QTemporaryFile>* file, const QString& folder, const char* kind, std::string* buffer,
           const QString& failure, QString* error) {
  if (!*file) {
    *file = std::make_unique<QTemporaryFile>((folder.isEmpty() ? QDir::tempPath() : folder) +
                                             QStringLiteral("/hoardkeep-") + QLatin1String(kind) +
                                             QStringLiteral("-XXXXXX"));
    if (!(*file)->open()) {
      *error = failure + (*file)->errorString();
      return false;
    }
  }
  if ((*file)->write(buffer->data(), static_cast<qint64>(buffer->size())) != static_cast<qint64>(buffer->size())) {
    *error = failure + (*file)->errorString();
    return false;
  }
  // Reached only after every byte is written, so a failed write leaves buffer intact.
  buffer->clear();
  return true;
}

}  // namespace archive
