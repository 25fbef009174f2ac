#pragma once
// What one archive holds, item by item: from its restore index, or, for an archive made before
// archives carried one, from its directory.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "restore/restore_catalog.h"
#include "restore/restore_index_reader.h"
#include "restore/zip_reader.h"

struct ArchiveItem {
  std::string path;    // absolute, in the file system's bytes
  std::string stored;  // the name in the archive; empty when an earlier archive holds it
  long long size = 0, mtime_ns = 0;
  unsigned mode = 0;
  bool dir = false;
  bool link = false;        // a symbolic link: never restored
  bool place_known = true;  // an old archive's name without a folder has no original place
  uint64_t record = 0;      // old archives: the entry's central record
};

// Every item of the archive in turn; with heldOnly, only those the archive itself holds. False
// with *error when it cannot be read. An encrypted index needs the password.
bool ArchiveItems(const FoundArchive& a, bool heldOnly, const std::function<void(const ArchiveItem&)>& f,
                  QString* error, const QByteArray& password = {});

// An item as a line of the restore index names it.
ArchiveItem IndexedItem(const RestoreIndexLine& l);
// An item as an entry of an old archive's directory names it; false for an entry that names
// nothing (an empty name).
bool DirectoryItem(const ZipEntryInfo& e, uint64_t record, ArchiveItem* it);
