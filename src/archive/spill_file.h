#pragma once
// What a list or a directory being built keeps beyond a megabyte or so waits in a temporary file.
#include <QString>
#include <QTemporaryFile>
#include <memory>
#include <string>

namespace archive {

// Appends buffer to *file and empties buffer. The file is made on first use in folder (the
// system's temporary folder when empty), named "hoardkeep-<kind>-" and a few random letters.
// False with *error set to failure followed by the reason.
bool Spill(std::unique_ptr<QTemporaryFile>* file, const QString& folder, const char* kind, std::string* buffer,
           const QString& failure, QString* error);

}  // namespace archive
