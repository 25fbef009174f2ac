/*
 * Turns one archive into a stream of ArchiveItem values passed to the callback. An archive with a
 * restore index yields one item per index line through IndexedItem; any other archive yields one
 * per central directory entry through DirectoryItem.
 */
#include "restore/archive_items.h"

ArchiveItem IndexedItem(const RestoreIndexLine& l) {
  ArchiveItem it;
  it.path = l.path;
  it.stored = l.stored;
  it.size = l.size;
  it.mtime_ns = l.mtime_ns;
  it.mode = l.mode;
  it.dir = l.dir;
  it.link = l.link;
  return it;
}

bool DirectoryItem(const ZipEntryInfo& e, uint64_t record, ArchiveItem* it) {
  std::string name = e.name;
  // Only a directory loses its trailing slash, so "a/b/" becomes path "/a/b". A lone "/" ends up
  // empty and the entry is skipped.
  if (e.dir && !name.empty() && name.back() == '/') name.pop_back();
  if (name.empty()) return false;
  it->place_known = name.find('/') != std::string::npos;
  it->path = "/" + name;
  it->stored = e.name;
  it->size = static_cast<long long>(e.size);
  it->mtime_ns = e.mtime_s * 1000000000LL;
  it->mode = e.mode;
  it->dir = e.dir;
  it->link = e.link;
  it->record = record;
  return true;
}

bool ArchiveItems(const FoundArchive& a, bool heldOnly, const std::function<void(const ArchiveItem&)>& f,
                  QString* error, const QByteArray& password) {
  ZipReader zip;
  if (!a.OpenIn(zip)) {
    *error = zip.ErrorText();
    return false;
  }
  if (a.indexed) {
    RestoreIndexInfo header;
    return RestoreIndexReader::Read(
        zip, a.index_entry, &header,
        [&](const RestoreIndexLine& l) {
          // With heldOnly, lines with an empty stored name are dropped, since an earlier archive
          // holds those files.
          if (!heldOnly || !l.stored.empty()) f(IndexedItem(l));
          return true;
        },
        error, password);
  }
  const bool ok = zip.ForEachEntry([&](const ZipEntryInfo& e, uint64_t record) {
    ArchiveItem it;
    if (DirectoryItem(e, record, &it)) f(it);
    return true;
  });
  if (!ok) *error = zip.ErrorText();
  return ok;
}
