#pragma once
// What a restore point holds, for a window that lets the user pick from it, and whether its
// archives need a password that the user must give.
#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

#include "restore/restore_catalog.h"

struct PointFile {
  std::string path;  // absolute, in the file system's bytes, as RestoreOptions::exact takes it
  long long size = 0;
  long long mtime_ns = 0;
  bool dir = false;
};

// Every file and folder of the point, once each: from its restore index, or for archives made
// before they carried one, the union of the chain with the newest version first. False with
// *error when the point's own archive cannot be read. An encrypted index needs the password.
bool PointFiles(const RestoreCatalog& catalog, const RestorePoint& point,
                const std::function<void(const PointFile&)>& file, QString* error, const QByteArray& password = {});

// Whether the task's archives are encrypted: the first file of each tells.
bool ArchivesNeedPassword(const RestoreCatalog& catalog);

// Whether password opens the archives: the first encrypted file is decrypted far enough to tell.
bool PasswordOpens(const RestoreCatalog& catalog, const QByteArray& password);
