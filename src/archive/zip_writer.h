#pragma once
// A ZIP writer over a sequential output that takes data already compressed: entries whose CRC
// and sizes are known when they start (no data descriptor), and entries streamed piece by piece
// with a data descriptor. Classic ZIP encryption or WinZip's AES (AE-2), the UTF-8 name mark, Unix modes and times, and
// Zip64 wherever sizes, offsets or the number of entries need it. The central directory goes to
// a temporary file once it grows, so memory does not grow with the number of entries.
#include <QByteArray>
#include <QTemporaryFile>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/winzip_aes_cipher.h"
#include "archive/zip_crypto_keys.h"

class ZipStreamWriter {
 public:
  // Where the archive's bytes go; false ends the archive (the sink keeps its own reason).
  using Sink = std::function<bool(const char* data, size_t size)>;
  explicit ZipStreamWriter(Sink sink) : sink_(std::move(sink)) {}

  // Empty: no encryption.
  void SetPassword(const QByteArray& password) { password_ = password; }
  // The archive's comment, written after the end record (at most 64 KB).
  void SetComment(std::string comment) { comment_ = std::move(comment); }
  // Where a large central directory waits for the end (the system's temporary folder when empty).
  void SetSpoolFolder(const QString& folder) { spool_folder_ = folder; }

  struct Entry {
    std::string name;  // as stored: bytes, "/" between folders, folders end in "/"
    bool dir = false;
    bool deflated = false;  // else stored
    unsigned mode = 0;      // permission bits
    long long mtime_s = 0;
    // WinZip AES instead of classic encryption: method 99, the real method in its extra field.
    bool aes = false;
  };
  // An AES entry's data encrypted elsewhere: the salt and verifier before it, the code after it.
  struct AesSeal {
    std::string header;
    std::array<char, WinZipAesCipher::kMacSize> mac{};
  };
  // A folder, or a file whose data (deflated or stored as the entry says) is all here. An AES
  // entry's data comes encrypted, with its seal; without one the entry fails.
  bool AddWhole(const Entry& e, uint32_t crc, uint64_t rawSize, const char* data, size_t size,
                const AesSeal* seal = nullptr);
  // A file whose data comes in pieces; large asks for Zip64 sizes (more than 4 GB may come). An
  // AES entry is encrypted here with the cipher given (a new one when none is).
  bool BeginStream(const Entry& e, bool large, std::unique_ptr<WinZipAesCipher> cipher = nullptr);
  bool StreamData(const char* data, size_t size);
  bool EndStream(uint32_t crc, uint64_t rawSize);
  // The central directory and the end records.
  bool Finish();

  // Why the last call failed: empty when the sink failed (it knows why).
  const QString& ErrorText() const { return error_; }

  // Threshold above which a streamed file is written with Zip64 sizes.
  static constexpr uint64_t kZip32Limit = 0xFFFFFFFFull;

 private:
  bool Put(const char* data, size_t size);
  bool PutEncrypted(const char* data, size_t size);
  bool LocalHeader(const Entry& e, uint16_t flags, uint32_t crc, uint64_t csize, uint64_t usize, bool zip64);
  bool EncryptionHeader(uint8_t check);
  bool AddSealed(const Entry& e, uint64_t rawSize, const char* data, size_t size, const AesSeal* seal);
  void CentralRecord(const Entry& e, uint16_t flags, uint32_t crc, uint64_t csize, uint64_t usize, uint64_t offset);
  bool SpillCentral();

  Sink sink_;
  QByteArray password_;
  ZipCryptoKeys keys_;
  std::string scratch_;  // encrypted bytes on their way out
  uint64_t offset_ = 0;
  uint64_t entries_ = 0;
  // The entry being streamed.
  Entry stream_;
  uint16_t stream_flags_ = 0;
  uint64_t stream_offset_ = 0;
  uint64_t stream_written_ = 0;
  bool stream_large_ = false;
  std::unique_ptr<WinZipAesCipher> stream_cipher_;
  // Central directory: in memory, then in a temporary file beyond kCentralInMemory.
  QString spool_folder_;
  std::string comment_;
  std::string central_;
  std::unique_ptr<QTemporaryFile> central_file_;
  uint64_t central_size_ = 0;
  QString error_;
};
