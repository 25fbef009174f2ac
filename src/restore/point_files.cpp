#include "restore/point_files.h"

#include <algorithm>
#include <unordered_set>

#include "archive/restore_index_writer.h"
#include "restore/archive_items.h"
#include "restore/zip_reader.h"

namespace {

// The first encrypted file entry of an archive that can be read; false when there is none.
bool FirstEncrypted(ZipReader& zip, const FoundArchive& a, ZipEntryInfo* found) {
  if (!a.error.isEmpty() || !a.OpenIn(zip)) return false;
  bool encrypted = false;
  // A task's archive is encrypted whole, but for folders and the index: the first file tells.
  zip.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
    if (e.dir || e.name == RestoreIndexWriter::kEntryName) return true;
    encrypted = e.Encrypted();
    if (encrypted) *found = e;
    return false;
  });
  return encrypted;
}

}  // namespace

bool PointFiles(const RestoreCatalog& catalog, const RestorePoint& point,
                const std::function<void(const PointFile&)>& file, QString* error, const QByteArray& password) {
  const std::vector<FoundArchive>& archives = catalog.Archives();
  const FoundArchive& top = archives[static_cast<size_t>(point.archive)];
  if (top.indexed)
    return ArchiveItems(
        top, false,
        [&](const ArchiveItem& it) {
          file({it.path, it.size, it.mtime_ns, it.dir});
        },
        error, password);
  // Newest first, so that the newest version of each file is the one given.
  std::unordered_set<std::string> seen;
  bool any = false;
  for (auto j = point.chain.rbegin(); j != point.chain.rend(); ++j) {
    QString why;
    const bool read = ArchiveItems(
        archives[static_cast<size_t>(*j)], false,
        [&](const ArchiveItem& it) {
          any = true;  // a directory damaged part way still gives what comes before the damage
          if (it.stored != RestoreIndexWriter::kEntryName && seen.insert(it.path).second)
            file({it.path, it.size, it.mtime_ns, it.dir});
        },
        &why);
    if (read)
      any = true;
    else if (*j == point.archive)
      *error = why;
  }
  return any;
}

bool ArchivesNeedPassword(const RestoreCatalog& catalog) {
  for (const FoundArchive& a : catalog.Archives()) {
    ZipReader zip;
    ZipEntryInfo e;
    if (FirstEncrypted(zip, a, &e)) return true;
  }
  return false;
}

bool PasswordOpens(const RestoreCatalog& catalog, const QByteArray& password) {
  for (const FoundArchive& a : catalog.Archives()) {
    ZipReader zip;
    ZipEntryInfo first;
    if (!FirstEncrypted(zip, a, &first)) continue;
    // The smallest files, read whole: their CRC tells a password that slipped past the check
    // byte (one wrong password in 256 does). Three, so that one damaged file does not decide.
    std::vector<ZipEntryInfo> smallest;
    zip.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
      if (e.dir || !e.Encrypted()) return true;
      smallest.push_back(e);
      std::sort(smallest.begin(), smallest.end(),
                [](const ZipEntryInfo& x, const ZipEntryInfo& y) { return x.compressed < y.compressed; });
      if (smallest.size() > 3) smallest.pop_back();
      return true;
    });
    for (const ZipEntryInfo& e : smallest) {
      const ZipReader::Result r = zip.Extract(e, password, [](const char*, size_t) { return true; });
      if (r == ZipReader::Result::WrongPassword || r == ZipReader::Result::NeedsPassword) return false;
      if (r != ZipReader::Result::Damaged) return true;
    }
    return false;
  }
  return true;
}
