/*
 * Writes a ZIP archive as one forward-only byte stream through sink_, with offset_ counting every
 * byte so that headers can record where each entry starts. An entry goes in either whole, when its
 * data and CRC are already known (AddWhole, or AddSealed for data the caller already
 * AES-encrypted), or streamed through BeginStream, StreamData and EndStream, which end it with a
 * data descriptor. Each path writes a local header and the data, then appends a central record to
 * central_, which moves to a temporary file in pieces once it reaches a megabyte. A stream's three
 * calls must follow one another with no other entry between them, because one set of stream_
 * fields holds it and the bytes go out in order. Finish comes last: it copies out the central
 * directory and the end records.
 */
#include "archive/zip_writer.h"

#include <zlib.h>

#include <QRandomGenerator>
#include <algorithm>
#include <ctime>

#include "archive/spill_file.h"
#include "platform/codepage.h"

namespace {

constexpr uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50, kDescriptorSig = 0x08074b50;
constexpr uint32_t kEndSig = 0x06054b50, kEnd64Sig = 0x06064b50, kLocator64Sig = 0x07064b50;
constexpr uint16_t kFlagEncrypted = 1, kFlagDescriptor = 1 << 3, kFlagUtf8 = 1 << 11;
constexpr uint16_t kMethodStored = 0, kMethodDeflated = 8, kMethodAes = 99;
constexpr uint16_t kNeeds20 = 20, kNeeds45 = 45, kNeeds51 = 51;  // 2.0: deflate, encryption; 4.5: Zip64; 5.1: AES
constexpr uint16_t kMadeByUnix = 3 << 8;
constexpr uint16_t kExtraTime = 0x5455, kExtraZip64 = 0x0001, kExtraAes = 0x9901;
constexpr uint16_t kAesVersion2 = 2;  // AE-2: no CRC, the authentication code stands for it
constexpr size_t kAesExtraSize = 11;
constexpr uint32_t kUnixRegular = 0100000, kUnixDirectory = 040000, kDosDirectory = 0x10;
constexpr size_t kEncryptionHeader = 12;
// The central directory goes to a temporary file in pieces of about a megabyte; its buffer is
// reserved once a little beyond that, so it never doubles past it.
constexpr size_t kCentralInMemory = 1 << 20;
constexpr size_t kCentralReserve = kCentralInMemory + (128 << 10);

// Little-endian, low byte first: 0x1234 becomes the bytes 0x34, 0x12.
void Le16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8);
}
void Le32(std::string& s, uint32_t v) {
  Le16(s, static_cast<uint16_t>(v & 0xffff));
  Le16(s, static_cast<uint16_t>(v >> 16));
}
void Le64(std::string& s, uint64_t v) {
  Le32(s, static_cast<uint32_t>(v & 0xffffffffu));
  Le32(s, static_cast<uint32_t>(v >> 32));
}
// At or above kZip32Limit, the 32-bit field gets 0xFFFFFFFF, and the real value goes in the Zip64
// extra field instead.
uint32_t Cap32(uint64_t v) { return v >= ZipStreamWriter::kZip32Limit ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// MS-DOS date and time in local time, as every reader shows them; 1980 is the earliest.
uint32_t DosTime(long long secs) {
  const time_t t = static_cast<time_t>(secs);
  tm local{};
  // The bit fields are year-1980 (7 bits), month, day, hour, minute and seconds/2. For example,
  // 13:45:30 packs its low word as 13<<11 | 45<<5 | 15.
  if (!localtime_r(&t, &local) || local.tm_year < 80) return (1 << 21) | (1 << 16);  // 1980-01-01 00:00
  return static_cast<uint32_t>((local.tm_year - 80) << 25 | (local.tm_mon + 1) << 21 | local.tm_mday << 16 |
                               local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

bool MarkUtf8(const std::string& name) {
  // The UTF-8 flag is set only for a name that has a non-ASCII byte and is valid UTF-8 as a whole.
  // Pure ASCII names stay unflagged.
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; });
  return !ascii && platform::IsValidUtf8(QByteArray::fromRawData(name.data(), static_cast<qsizetype>(name.size())));
}

// The "UT" extra field: the modification time in Unix seconds.
void TimeExtra(std::string& s, long long secs) {
  // The field takes 9 bytes: id, length 5, flag 1 (modification time present) and 4 bytes of
  // seconds clamped to 0..2^32-1. That 9 is the base of every extra-field length below.
  Le16(s, kExtraTime);
  Le16(s, 5);
  s += '\x01';
  Le32(s, static_cast<uint32_t>(std::clamp<long long>(secs, 0, 0xFFFFFFFFll)));
}

uint16_t Method(const ZipStreamWriter::Entry& e) {
  // AES entries carry method 99 in the header, and the real compression method goes in the AES
  // extra field.
  return e.aes ? kMethodAes : e.deflated ? kMethodDeflated : kMethodStored;
}
uint16_t Needs(const ZipStreamWriter::Entry& e, bool zip64) { return e.aes ? kNeeds51 : zip64 ? kNeeds45 : kNeeds20; }

// WinZip's AES field: AE-2, vendor "AE", AES-256, and the method the data is compressed with.
void AesExtra(std::string& s, const ZipStreamWriter::Entry& e) {
  Le16(s, kExtraAes);
  // 7 data bytes plus the 4-byte id and length make the 11 of kAesExtraSize.
  Le16(s, 7);
  Le16(s, kAesVersion2);
  s += "AE";
  s += static_cast<char>(WinZipAesCipher::kStrength256);
  Le16(s, e.deflated ? kMethodDeflated : kMethodStored);
}

}  // namespace

bool ZipStreamWriter::Put(const char* data, size_t size) {
  if (size == 0) return true;
  // On a failed sink, error_ is left empty and offset_ does not move.
  if (!sink_(data, size)) {
    error_.clear();
    return false;
  }
  offset_ += size;
  return true;
}

bool ZipStreamWriter::PutEncrypted(const char* data, size_t size) {
  if (password_.isEmpty()) return Put(data, size);
  const z_crc_t* table = get_crc_table();
  // The mask is taken before the keys absorb the plain byte, as the reader does when it decrypts.
  // Processing 256 KiB pieces bounds scratch_, and keys_ is stored back after each piece so the
  // next call continues the same key stream.
  ZipCryptoKeys keys = keys_;  // a local copy stays in registers
  constexpr size_t kPiece = 256 << 10;
  while (size > 0) {
    const size_t n = std::min(size, kPiece);
    scratch_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint8_t plain = static_cast<uint8_t>(data[i]);
      scratch_[i] = static_cast<char>(plain ^ keys.Mask());
      keys.Update(plain, table);
    }
    keys_ = keys;
    if (!Put(scratch_.data(), n)) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool ZipStreamWriter::EncryptionHeader(uint8_t check) {
  // Keys restart from the password for every entry. The 11 random bytes and the check byte are
  // encrypted too, adding 12 to the compressed size.
  keys_ = ZipCryptoKeys::Of(password_);
  char head[kEncryptionHeader];
  for (size_t i = 0; i + 1 < kEncryptionHeader; ++i)
    head[i] = static_cast<char>(QRandomGenerator::system()->generate() & 0xff);
  // The last byte lets a reader tell a wrong password before decompressing.
  head[kEncryptionHeader - 1] = static_cast<char>(check);
  return PutEncrypted(head, kEncryptionHeader);
}

bool ZipStreamWriter::LocalHeader(const Entry& e, uint16_t flags, uint32_t crc, uint64_t csize, uint64_t usize,
                                  bool zip64) {
  std::string h;
  h.reserve(30 + e.name.size() + 29);
  Le32(h, kLocalSig);
  Le16(h, Needs(e, zip64));
  Le16(h, flags);
  Le16(h, Method(e));
  Le32(h, DosTime(e.mtime_s));
  Le32(h, crc);
  // With zip64, both sizes read 0xFFFFFFFF here. The 20-byte Zip64 field (4 header bytes plus
  // usize then csize) carries the real sizes, which gives the 9 + 20 extra length.
  Le32(h, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(csize));
  Le32(h, zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(usize));
  Le16(h, static_cast<uint16_t>(e.name.size()));
  Le16(h, static_cast<uint16_t>(9 + (zip64 ? 20 : 0) + (e.aes ? kAesExtraSize : 0)));
  h += e.name;
  TimeExtra(h, e.mtime_s);
  if (zip64) {
    Le16(h, kExtraZip64);
    Le16(h, 16);
    Le64(h, usize);
    Le64(h, csize);
  }
  if (e.aes) AesExtra(h, e);
  return Put(h.data(), h.size());
}

void ZipStreamWriter::CentralRecord(const Entry& e, uint16_t flags, uint32_t crc, uint64_t csize, uint64_t usize,
                                    uint64_t offset) {
  std::string z64;
  // Only the values that overflow go into the central Zip64 field, in the order uncompressed size,
  // compressed size, offset. For example, only a large offset gives an 8-byte field and an extra
  // length of 9 + 4 + 8.
  if (usize >= kZip32Limit) Le64(z64, usize);
  if (csize >= kZip32Limit) Le64(z64, csize);
  if (offset >= kZip32Limit) Le64(z64, offset);
  std::string& h = central_;
  // The buffer is reserved once beyond the spill threshold, so appending up to the spill does not
  // reallocate past it.
  if (h.capacity() < kCentralReserve) h.reserve(kCentralReserve);
  Le32(h, kCentralSig);
  Le16(h, kMadeByUnix | Needs(e, !z64.empty()));
  Le16(h, Needs(e, !z64.empty()));
  Le16(h, flags);
  Le16(h, Method(e));
  Le32(h, DosTime(e.mtime_s));
  Le32(h, crc);
  Le32(h, Cap32(csize));
  Le32(h, Cap32(usize));
  Le16(h, static_cast<uint16_t>(e.name.size()));
  Le16(h, static_cast<uint16_t>(9 + (z64.empty() ? 0 : 4 + z64.size()) + (e.aes ? kAesExtraSize : 0)));
  Le16(h, 0);  // comment
  Le16(h, 0);  // disk
  Le16(h, 0);  // internal attributes
  // External attributes hold the Unix type and permission bits in the high 16 bits and the DOS
  // directory bit in the low ones. For example, a regular file with mode 0644 gives 0100644 << 16.
  Le32(h, ((e.dir ? kUnixDirectory : kUnixRegular) | (e.mode & 07777)) << 16 | (e.dir ? kDosDirectory : 0));
  Le32(h, Cap32(offset));
  h += e.name;
  TimeExtra(h, e.mtime_s);
  if (!z64.empty()) {
    Le16(h, kExtraZip64);
    Le16(h, static_cast<uint16_t>(z64.size()));
    h += z64;
  }
  if (e.aes) AesExtra(h, e);
  // The record stays in central_ and is written only by Finish. entries_ counts it for the end
  // records.
  ++entries_;
}

bool ZipStreamWriter::SpillCentral() {
  // Below a megabyte, the directory stays in memory. Otherwise it goes to the temporary file, and
  // central_size_ adds the size measured before the spill so Finish knows how much to read back.
  if (central_.size() < kCentralInMemory) return true;
  const size_t size = central_.size();
  if (!archive::Spill(&central_file_, spool_folder_, "directory", &central_,
                      QStringLiteral("cannot keep the archive's directory in a temporary file: "), &error_))
    return false;
  central_size_ += size;
  return true;
}

bool ZipStreamWriter::AddWhole(const Entry& e, uint32_t crc, uint64_t rawSize, const char* data, size_t size,
                               const AesSeal* seal) {
  if (e.aes) return AddSealed(e, rawSize, data, size, seal);
  // The data is complete, so the CRC and sizes go straight into the local header and no descriptor
  // is needed. Directories are never encrypted.
  const bool encrypt = !password_.isEmpty() && !e.dir;
  const uint16_t flags = (encrypt ? kFlagEncrypted : 0) | (MarkUtf8(e.name) ? kFlagUtf8 : 0);
  const uint64_t csize = size + (encrypt ? kEncryptionHeader : 0);
  // Zip64 is decided from the final sizes, including the 12-byte encryption header.
  const bool zip64 = rawSize >= kZip32Limit || csize >= kZip32Limit;
  // The offset is captured before the local header, because the central record points at the
  // header.
  const uint64_t start = offset_;
  if (!LocalHeader(e, flags, crc, csize, rawSize, zip64)) return false;
  // The check byte is the CRC's high byte.
  if (encrypt && !EncryptionHeader(static_cast<uint8_t>(crc >> 24))) return false;
  if (!PutEncrypted(data, size)) return false;
  CentralRecord(e, flags, crc, csize, rawSize, start);
  return SpillCentral();
}

bool ZipStreamWriter::AddSealed(const Entry& e, uint64_t rawSize, const char* data, size_t size, const AesSeal* seal) {
  if (!seal) {
    error_ = QStringLiteral("the file could not be encrypted");
    return false;
  }
  // AE-2 stores CRC 0. The compressed size spans the cipher header, the encrypted data and the
  // MAC.
  const uint16_t flags = kFlagEncrypted | (MarkUtf8(e.name) ? kFlagUtf8 : 0);
  const uint64_t csize = seal->header.size() + size + seal->mac.size();
  const bool zip64 = rawSize >= kZip32Limit || csize >= kZip32Limit;
  const uint64_t start = offset_;
  if (!LocalHeader(e, flags, 0, csize, rawSize, zip64) || !Put(seal->header.data(), seal->header.size()) ||
      !Put(data, size) || !Put(seal->mac.data(), seal->mac.size()))
    return false;
  CentralRecord(e, flags, 0, csize, rawSize, start);
  return SpillCentral();
}

bool ZipStreamWriter::BeginStream(const Entry& e, bool large, std::unique_ptr<WinZipAesCipher> cipher) {
  stream_ = e;
  // Sizes are unknown when the header goes out and cannot be patched later. So large picks the
  // Zip64 form up front, and the descriptor flag tells readers the sizes follow the data.
  stream_large_ = large;
  stream_cipher_.reset();
  const bool encrypt = e.aes || !password_.isEmpty();
  stream_flags_ = kFlagDescriptor | (encrypt ? kFlagEncrypted : 0) | (MarkUtf8(e.name) ? kFlagUtf8 : 0);
  stream_offset_ = offset_;
  if (e.aes) {
    stream_cipher_ = std::move(cipher);
    if (!stream_cipher_) {
      // Without a cipher from the caller, a new one is derived from the password. A failed InitNew
      // drops it, and the entry then fails.
      stream_cipher_ = std::make_unique<WinZipAesCipher>(std::make_shared<const Pbkdf2HmacSha1>(password_));
      if (!stream_cipher_->InitNew()) stream_cipher_.reset();
    }
    if (!stream_cipher_) {
      error_ = QStringLiteral("the file could not be encrypted");
      return false;
    }
  }
  if (!LocalHeader(e, stream_flags_, 0, 0, 0, large)) return false;
  // The compressed size is measured from here, so it includes the encryption header or AES header,
  // the data and, for AES, the MAC.
  stream_written_ = offset_;
  if (stream_cipher_) return Put(stream_cipher_->Header().data(), stream_cipher_->Header().size());
  // With a data descriptor the CRC is not known yet: the check byte comes from the time.
  if (!password_.isEmpty() && !EncryptionHeader(static_cast<uint8_t>(DosTime(e.mtime_s) >> 8))) return false;
  return true;
}

bool ZipStreamWriter::StreamData(const char* data, size_t size) {
  // Classic encryption, or plain output when there is no password, goes through PutEncrypted.
  if (!stream_cipher_) return PutEncrypted(data, size);
  constexpr size_t kPiece = 256 << 10;
  while (size > 0) {
    const size_t n = std::min(size, kPiece);
    // AES encrypts a copy in scratch_, in the same 256 KiB pieces, so the caller's data is not
    // changed.
    scratch_.assign(data, n);
    stream_cipher_->Encrypt(scratch_.data(), n);
    if (!Put(scratch_.data(), n)) return false;
    data += n;
    size -= n;
  }
  return true;
}

bool ZipStreamWriter::EndStream(uint32_t crc, uint64_t rawSize) {
  if (stream_cipher_) {
    std::array<char, WinZipAesCipher::kMacSize> mac{};
    if (!stream_cipher_->Mac(&mac)) {
      error_ = QStringLiteral("the file could not be encrypted");
      return false;
    }
    stream_cipher_.reset();
    if (!Put(mac.data(), mac.size())) return false;
    // With AES the MAC follows the data, and the CRC is recorded as 0 under AE-2.
    crc = 0;
  }
  const uint64_t csize = offset_ - stream_written_;
  if (!stream_large_ && (csize >= kZip32Limit || rawSize >= kZip32Limit)) {
    // The header promised 32-bit sizes; a reader could not find the entry's end.
    error_ = QStringLiteral("a file grew beyond 4 GB while it was archived");
    return false;
  }
  std::string d;
  Le32(d, kDescriptorSig);
  Le32(d, crc);
  // The descriptor sizes are 8 bytes each when the header was written in Zip64 form, and 4 bytes
  // otherwise.
  if (stream_large_) {
    Le64(d, csize);
    Le64(d, rawSize);
  } else {
    Le32(d, static_cast<uint32_t>(csize));
    Le32(d, static_cast<uint32_t>(rawSize));
  }
  if (!Put(d.data(), d.size())) return false;
  CentralRecord(stream_, stream_flags_, crc, csize, rawSize, stream_offset_);
  return SpillCentral();
}

bool ZipStreamWriter::Finish() {
  const uint64_t start = offset_;
  // The spilled part of the directory is older than what is still in central_, so it is copied out
  // first to keep the records in entry order.
  if (central_file_) {
    if (!central_file_->seek(0)) {
      error_ = QStringLiteral("cannot read back the archive's directory: ") + central_file_->errorString();
      return false;
    }
    std::string buf(1 << 20, '\0');
    for (uint64_t left = central_size_; left > 0;) {
      const qint64 n = central_file_->read(buf.data(), static_cast<qint64>(std::min<uint64_t>(left, buf.size())));
      if (n <= 0) {
        error_ = QStringLiteral("cannot read back the archive's directory: ") + central_file_->errorString();
        return false;
      }
      if (!Put(buf.data(), static_cast<size_t>(n))) return false;
      left -= static_cast<uint64_t>(n);
    }
    central_file_.reset();
  }
  if (!Put(central_.data(), central_.size())) return false;
  central_.clear();
  const uint64_t size = offset_ - start;
  std::string t;
  // The Zip64 end record is needed at 0xFFFF entries or more, or when the directory's size or
  // start does not fit in 32 bits.
  const bool zip64 = entries_ >= 0xFFFF || size >= kZip32Limit || start >= kZip32Limit;
  if (zip64) {
    const uint64_t record = offset_;
    Le32(t, kEnd64Sig);
    // The record size 44 counts the bytes that follow this field. The locator after the record
    // gives the record's own offset and a total of one disk.
    Le64(t, 44);
    Le16(t, kMadeByUnix | kNeeds45);
    Le16(t, kNeeds45);
    Le32(t, 0);
    Le32(t, 0);
    Le64(t, entries_);
    Le64(t, entries_);
    Le64(t, size);
    Le64(t, start);
    Le32(t, kLocator64Sig);
    Le32(t, 0);
    Le64(t, record);
    Le32(t, 1);
  }
  Le32(t, kEndSig);
  Le16(t, 0);
  Le16(t, 0);
  // The classic end record caps the entry counts at 0xFFFF and the sizes through Cap32. Readers
  // then take the real values from the Zip64 record.
  Le16(t, static_cast<uint16_t>(std::min<uint64_t>(entries_, 0xFFFF)));
  Le16(t, static_cast<uint16_t>(std::min<uint64_t>(entries_, 0xFFFF)));
  Le32(t, Cap32(size));
  Le32(t, Cap32(start));
  // The comment is cut to 65535 bytes, the most its 16-bit length can hold.
  const size_t comment = std::min<size_t>(comment_.size(), 0xFFFF);
  Le16(t, static_cast<uint16_t>(comment));
  t.append(comment_, 0, comment);
  return Put(t.data(), t.size());
}
