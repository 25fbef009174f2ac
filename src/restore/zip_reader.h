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
#include "restore/zip_entry_info.h"

class EntryDecryptors;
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
  // The central directory read once for both: every entry to f, as ForEachEntry gives them, and
  // in *layout what CheckLayout(false) would say, or "" when the entries lie as they should.
  // False when the directory cannot be read to its end (*layout and ErrorText() say why).
  bool ReadDirectory(const std::function<void(const ZipEntryInfo&, uint64_t recordOffset)>& f, QString* layout);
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

  platform::RandomAccessFile file_;
  std::shared_ptr<RemoteArchive> remote_;               // read instead of file_ when set
  struct libdeflate_decompressor* inflater_ = nullptr;  // kept for the next entry
  std::unique_ptr<EntryDecryptors> decryptors_;
  uint64_t file_size_ = 0;
  uint64_t cd_offset_ = 0, cd_size_ = 0, entries_ = 0;
  std::string comment_;
  std::unordered_map<uint16_t, long long> day_offsets_;  // MS-DOS date -> local offset
  QString error_;
};
