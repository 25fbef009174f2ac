#pragma once
// Reads ZIP archives that may come from anywhere (a server, a disc, a damaged disk): the central
// directory, Zip64, stored and deflated entries, classic ZIP encryption and WinZip's AES, and the
// CRC or the authentication code of every entry. Every size and offset is checked against the file before it is used.
// One reader is one open file and is used by one thread; threads that extract in parallel open one each.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/random_access_file.h"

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

// Takes an encrypted entry's data back to what was compressed: classic ZIP encryption, or
// WinZip's AES (WinZipAesDecryptor).
class ZipDecryptor {
 public:
  virtual ~ZipDecryptor() = default;
  // Bytes of the entry before the data (salt, check) and after it (authentication).
  virtual size_t HeaderSize() const = 0;
  virtual size_t TrailerSize() const = 0;
  // False when the password is wrong (where the format can tell).
  virtual bool Start(const char* header) = 0;
  virtual void Decrypt(char* data, size_t size) = 0;
  // False when the data did not authenticate.
  virtual bool Finish(const char* trailer) = 0;
};

class WinZipAesDecryptor;
class RemoteArchive;

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  enum class Result { Ok, Damaged, NeedsPassword, WrongPassword, Unsupported, Stopped, SinkFailed };
  // Where an entry's bytes go, in order; false stops the extraction (SinkFailed).
  using Sink = std::function<bool(const char* data, size_t size)>;

  bool Open(const QString& path);
  // An archive on a server or in a bucket, read through its cache; shared by every reader of it.
  bool Open(std::shared_ptr<RemoteArchive> remote);
  const QString& ErrorText() const { return error_; }
  uint64_t EntryCount() const { return entries_; }
  uint64_t FileSize() const { return file_size_; }
  const std::string& Comment() const { return comment_; }
  // The last entry of the central directory, read from its end alone; false when it cannot be
  // told apart there.
  bool LastEntry(ZipEntryInfo* e);

  // Every entry of the central directory in order; the callback returns false to stop early.
  // False when the directory is damaged (ErrorText()); entries before the damage were given.
  bool ForEachEntry(const std::function<bool(const ZipEntryInfo&, uint64_t recordOffset)>& f);
  // Whether the entries lie inside the file before the central directory and none overlaps
  // another; with locals, from each local header's true length, else from the central records
  // alone (cheaper, and enough to catch entries sharing their data). False with *why.
  bool CheckLayout(bool locals, QString* why);
  // The entry whose central record starts at recordOffset (as ForEachEntry gave it).
  bool EntryAt(uint64_t recordOffset, ZipEntryInfo* e);

  // Decrypts, inflates and checks the CRC of one entry, giving its bytes to sink. stop is looked
  // at between pieces. ErrorText() says what went wrong.
  Result Extract(const ZipEntryInfo& e, const QByteArray& password, const Sink& sink,
                 const std::atomic<bool>* stop = nullptr);

  // Entries up to this size are inflated whole with libdeflate, larger ones in pieces.
  static constexpr uint64_t kWholeLimit = 4 << 20;

 private:
  bool ReadAt(uint64_t offset, char* data, size_t size);
  // The end record and the directory's place, once the file or the remote archive is there.
  bool ReadEnd();
  bool ParseRecord(const char* p, size_t avail, ZipEntryInfo* e, size_t* used);
  Result Fail(Result r, const QString& why);
  // The decryptor for an entry, or null when its method is not known (then *why says so).
  ZipDecryptor* DecryptorFor(const ZipEntryInfo& e, const QByteArray& password, QString* why);

  platform::RandomAccessFile file_;
  std::shared_ptr<RemoteArchive> remote_;               // read instead of file_ when set
  struct libdeflate_decompressor* inflater_ = nullptr;  // kept for the next entry
  std::unique_ptr<ZipDecryptor> classic_;               // the entry's own: classic encryption is cheap to start
  std::unique_ptr<WinZipAesDecryptor> aes_;             // kept for the next entry of the same password
  uint64_t file_size_ = 0;
  uint64_t cd_offset_ = 0, cd_size_ = 0, entries_ = 0;
  std::string comment_;
  std::unordered_map<uint16_t, long long> day_offsets_;  // MS-DOS date -> local offset
  QString error_;
};
