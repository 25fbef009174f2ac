#pragma once
// One entry of a ZIP archive's central directory, as the reader gives it.
#include <cstdint>
#include <string>

struct ZipEntryInfo {
  std::string name;  // as stored: bytes
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dos_time = 0;
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t size = 0;
  uint64_t local_offset = 0;
  long long mtime_s = 0;  // the Unix time extra field, else the MS-DOS time as local time
  unsigned mode = 0;      // permission bits when a Unix system made the entry, else 0
  bool dir = false;
  bool link = false;  // a symbolic link, as a Unix system stores it
  // WinZip AES (method 99), from its extra field: AE-1 or AE-2 (0: no such field), the key
  // strength and the method the data is compressed with.
  uint16_t aes_version = 0, aes_method = 0;
  uint8_t aes_strength = 0;
  bool Encrypted() const { return (flags & 1) != 0; }
};
