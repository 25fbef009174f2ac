#pragma once
// Reads the restore index of an archive (see RestoreIndexWriter): its header, then, when asked,
// every file line, streamed so that a million lines take no more memory than one.
#include <QString>
#include <functional>
#include <string>

#include "restore/zip_reader.h"

struct RestoreIndexHeader;

struct RestoreIndexLine {
  std::string path;    // absolute, in the file system's bytes
  std::string stored;  // the name in this archive; empty when an earlier archive holds it
  long long size = 0;
  long long mtime_ns = 0;
  unsigned mode = 0;  // permission bits
  bool dir = false;
  bool link = false;  // a symbolic link: never restored
};

struct RestoreIndexInfo {
  QString task, mode, time, previous;
  bool complete = false;  // holds every file of its point: no earlier archive is needed
};

class RestoreIndexReader {
 public:
  // Finds the index entry; false when the archive has none (made before archives carried one).
  static bool Find(ZipReader& zip, ZipEntryInfo* entry);
  // The header, and with lines every file line. False with *error when the index is damaged or
  // lists more than kMaxLines files. An encrypted index needs the password; *result tells a
  // wrong one from damage.
  static bool Read(ZipReader& zip, const ZipEntryInfo& entry, RestoreIndexInfo* header,
                   const std::function<bool(const RestoreIndexLine&)>& lines, QString* error,
                   const QByteArray& password = {}, ZipReader::Result* result = nullptr);
  // With the bytes of the paths capped too (RestoreJob), what one restore holds in memory for a
  // point stays bounded, whatever an index claims.
  static constexpr long long kMaxLines = 2500000;
  // The header as the archive's comment carries it; false when the comment is not ours.
  static bool ReadComment(const std::string& comment, RestoreIndexInfo* header);
  static std::string Unescape(const std::string& field);
};
