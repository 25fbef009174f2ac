// Any bytes as a ZIP archive fetched from a server or a disc: listing it, reading its restore
// index and extracting every entry, with and without a password, never crashes and never reads
// outside the file.
#include <cstdlib>

#include "fuzz_input.h"

#include "restore/restore_index_reader.h"
#include "restore/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString path = WriteFuzzInput("X.zip", data, size);

  ZipReader zip;
  if (!zip.Open(path)) return 0;
  RestoreIndexInfo header;
  RestoreIndexReader::ReadComment(zip.Comment(), &header);
  ZipEntryInfo last;
  zip.LastEntry(&last);
  ZipEntryInfo index;
  if (RestoreIndexReader::Find(zip, &index)) {
    QString error;
    RestoreIndexReader::Read(
        zip, index, &header, [](const RestoreIndexLine&) { return true; }, &error);
  }
  int entries = 0;
  zip.ForEachEntry([&](const ZipEntryInfo& e, uint64_t recordOffset) {
    ZipEntryInfo again;
    zip.EntryAt(recordOffset, &again);
    // Bounded work per input: a few entries, each with no password and with one.
    for (const char* password : {"", "secret"})
      zip.Extract(e, QByteArray(password), [](const char*, size_t) { return true; });
    return ++entries < 16;
  });
  return 0;
}
