/*
 * Reads a ZIP archive by offset, from a local file or a remote source. Open finds the end record,
 * and the Zip64 one if needed, and bounds every later read by the directory's place and count.
 * ForEachEntry and ReadDirectory walk the central directory a window at a time, and CheckLayout
 * tests that each entry's data lies inside and apart. Extract checks an entry's local header
 * against its central record, then decrypts, inflates and checksums it while feeding a sink. Each
 * failure leaves its reason in error_.
 */
#include "restore/zip_reader.h"

#include <libdeflate.h>
#include <zlib.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "restore/entry_decryptors.h"
#include "restore/remote_archive.h"

namespace {

constexpr uint32_t kLocalSig = 0x04034b50, kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50, kEnd64Sig = 0x06064b50, kLocator64Sig = 0x07064b50;
// These are the fixed sizes of the end record, a central record and a local header, before their
// variable parts.
constexpr size_t kEndSize = 22, kCentralSize = 46, kLocalSize = 30;
constexpr uint16_t kMethodStored = 0, kMethodDeflated = 8, kMethodAes = 99;
// kPiece is 256 KB: the read and inflate buffer of the streaming path.
constexpr size_t kPiece = 256 << 10;

// These read little-endian values, the byte order of every ZIP field, byte by byte, so p needs no
// alignment.
uint16_t U16(const char* p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
uint32_t U32(const char* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }
uint64_t U64(const char* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }

// Seconds of an MS-DOS date and time, which are local time. Asking the time zone for every entry
// costs a file system lookup each time, so each date asks once.
long long DosToUnix(uint16_t date, uint16_t time, std::unordered_map<uint16_t, long long>* offsets) {
  // Bits 9-15 are years from 1980, bits 5-8 the month and bits 0-4 the day. A zero month or day
  // gives 0.
  const QDate d(1980 + (date >> 9), (date >> 5) & 15, date & 31);
  if (!d.isValid()) return 0;
  auto known = offsets->find(date);
  if (known == offsets->end()) {
    // The cache is dropped whole past 4096 dates, which keeps its memory bounded.
    if (offsets->size() > 4096) offsets->clear();
    // The offset at noon stands for the whole day.
    known = offsets->emplace(date, QDateTime(d, QTime(12, 0)).offsetFromUtc()).first;
  }
  // 2440588 is the Julian day of the Unix epoch. The time holds hours in bits 11-15, minutes in
  // bits 5-10 and halved seconds in bits 0-4. For example, 13:17:02 packs as 27169 and gives 46800
  // + 1020 + 2 = 47822 s, less the zone offset.
  return (d.toJulianDay() - 2440588) * 86400 + (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2 -
         known->second;
}

}  // namespace

ZipReader::ZipReader() : decryptors_(std::make_unique<EntryDecryptors>()) {}

ZipReader::~ZipReader() {
  // The decompressor is allocated only by Extract's whole-entry path, so it may be null here.
  if (inflater_) libdeflate_free_decompressor(inflater_);
}

// Stores the reason and passes r through, so each failure is one return statement.
ZipReader::Result ZipReader::Fail(Result r, const QString& why) {
  error_ = why;
  return r;
}

// A set remote_ means Open(remote) was the last open; otherwise reads go to the local file.
bool ZipReader::ReadAt(uint64_t offset, char* data, size_t size) {
  return remote_ ? remote_->ReadAt(offset, data, size) : file_.ReadAt(offset, data, size);
}

bool ZipReader::Open(const QString& path) {
  file_size_ = 0;
  // Dropping an earlier remote source makes ReadAt use the file.
  remote_.reset();
  int error = 0;
  if (!file_.Open(QFile::encodeName(path).toStdString(), &error)) {
    error_ = QString::fromLocal8Bit(std::strerror(error));
    return false;
  }
  file_size_ = file_.Size();
  return ReadEnd();
}

bool ZipReader::Open(std::shared_ptr<RemoteArchive> remote) {
  // The local file is closed for a remote archive. A null remote gives size 0, and ReadEnd then
  // fails as too short.
  file_.Close();
  remote_ = std::move(remote);
  file_size_ = remote_ ? remote_->Size() : 0;
  return ReadEnd();
}

bool ZipReader::ReadEnd() {
  if (file_size_ < kEndSize) {
    error_ = QStringLiteral("not a ZIP archive (too short)");
    return false;
  }
  // The end record is within the last 64 KB + 22 bytes (its comment is at most 64 KB).
  const uint64_t tail = std::min<uint64_t>(file_size_, 0xFFFF + kEndSize);
  std::string buf(tail, '\0');
  if (!ReadAt(file_size_ - tail, buf.data(), tail)) {
    error_ = QStringLiteral("cannot read the end of the archive");
    return false;
  }
  size_t end = std::string::npos;
  // The scan runs backwards from the last place a 22-byte record fits, so the match nearest the
  // end wins. A signature whose claimed comment would run past the file is passed over.
  for (size_t i = tail - kEndSize + 1; i-- > 0;)
    if (U32(&buf[i]) == kEndSig && i + kEndSize + U16(&buf[i + 20]) <= tail) {
      end = i;
      break;
    }
  if (end == std::string::npos) {
    error_ = QStringLiteral("not a ZIP archive (no end record; the file may be cut short)");
    return false;
  }
  const char* e = &buf[end];
  comment_.assign(e + kEndSize, U16(e + 20));
  // endAt is the end record's offset in the archive; the Zip64 locator must end there.
  const uint64_t endAt = file_size_ - tail + end;
  entries_ = U16(e + 10);
  cd_size_ = U32(e + 12);
  cd_offset_ = U32(e + 16);
  // Any field at its maximum means the real value is in the Zip64 end record. That record is
  // reached through the 20-byte locator just before the end record.
  if (entries_ == 0xFFFF || cd_size_ == 0xFFFFFFFFu || cd_offset_ == 0xFFFFFFFFu) {
    char loc[20], rec[56];
    if (endAt < 20 || !ReadAt(endAt - 20, loc, 20) || U32(loc) != kLocator64Sig) {
      error_ = QStringLiteral("the Zip64 end locator is missing");
      return false;
    }
    // Byte 8 of the locator gives the Zip64 record's offset. That record holds the count, size and
    // offset at bytes 32, 40 and 48.
    const uint64_t at = U64(loc + 8);
    if (!ReadAt(at, rec, 56) || U32(rec) != kEnd64Sig) {
      error_ = QStringLiteral("the Zip64 end record is damaged");
      return false;
    }
    entries_ = U64(rec + 32);
    cd_size_ = U64(rec + 40);
    cd_offset_ = U64(rec + 48);
  }
  // Subtraction keeps huge Zip64 values from overflowing. Each entry needs at least 46 bytes, so a
  // larger count than cd_size / 46 is refused before any loop trusts it.
  if (cd_offset_ > file_size_ || cd_size_ > file_size_ - cd_offset_ || entries_ > cd_size_ / kCentralSize) {
    error_ = QStringLiteral("the central directory lies outside the file");
    return false;
  }
  return true;
}

// Returns false when p holds no central record or its name, extra and comment run past avail. used
// gets the record's full length, so the caller can step on.
bool ZipReader::ParseRecord(const char* p, size_t avail, ZipEntryInfo* e, size_t* used) {
  if (avail < kCentralSize || U32(p) != kCentralSig) return false;
  const uint16_t madeBy = U16(p + 4);
  e->flags = U16(p + 8);
  e->method = U16(p + 10);
  e->dos_time = U16(p + 12);
  const uint16_t dosDate = U16(p + 14);
  e->crc = U32(p + 16);
  // compressed, size and local_offset may be 0xFFFFFFFF, which means the Zip64 extra field below
  // holds the value.
  e->compressed = U32(p + 20);
  e->size = U32(p + 24);
  const size_t nameLen = U16(p + 28), extraLen = U16(p + 30), commentLen = U16(p + 32);
  const uint32_t external = U32(p + 38);
  e->local_offset = U32(p + 42);
  const size_t total = kCentralSize + nameLen + extraLen + commentLen;
  if (total > avail) return false;
  e->name.assign(p + kCentralSize, nameLen);
  bool unixTime = false;
  // A high made-by byte of 3 marks a Unix maker, whose external attributes carry st_mode in their
  // top 16 bits. 07777 keeps the permission, set-uid, set-gid and sticky bits.
  e->mode = (madeBy >> 8) == 3 ? (external >> 16) & 07777 : 0;
  e->link = (madeBy >> 8) == 3 && ((external >> 16) & 0170000) == 0120000;
  e->dir =
      (!e->name.empty() && e->name.back() == '/') || ((madeBy >> 8) == 3 && ((external >> 16) & 0170000) == 040000);
  const char* x = p + kCentralSize + nameLen;
  // A field whose length runs past the extra area ends the walk; the fields parsed so far stand.
  for (size_t i = 0; i + 4 <= extraLen;) {
    const uint16_t id = U16(x + i), len = U16(x + i + 2);
    if (i + 4 + len > extraLen) break;
    const char* d = x + i + 4;
    // Zip64 holds 8-byte values only for saturated fields, in the order size, compressed, offset.
    // k skips a slot even when len is too short, so that field stays saturated.
    if (id == 0x0001) {
      size_t k = 0;
      auto take = [&](uint64_t& v) {
        if (v != 0xFFFFFFFFu) return;
        if (k + 8 <= len) v = U64(d + k);
        k += 8;
      };
      take(e->size);
      take(e->compressed);
      take(e->local_offset);
    } else if (id == 0x9901 && len >= 7 && d[2] == 'A' && d[3] == 'E') {
      e->aes_version = U16(d);
      e->aes_strength = static_cast<uint8_t>(d[4]);
      e->aes_method = U16(d + 5);
    } else if (id == 0x5455 && len >= 5 && (d[0] & 1)) {
      e->mtime_s = U32(d + 1);
      unixTime = true;
    }
    i += 4 + len;
  }
  if (!unixTime) e->mtime_s = DosToUnix(dosDate, e->dos_time, &day_offsets_);
  *used = total;
  return true;
}

// Calls f with each record and its archive offset. f returning false ends the walk early and still
// counts as success; only a failed read or parse returns false.
bool ZipReader::ForEachEntry(const std::function<bool(const ZipEntryInfo&, uint64_t)>& f) {
  constexpr size_t kWindow = 1 << 20;
  std::string buf;
  uint64_t pos = cd_offset_;
  const uint64_t end = cd_offset_ + cd_size_;
  size_t at = 0;
  for (uint64_t i = 0; i < entries_; ++i) {
    // Keep at least one whole record (at most 46 + 3 * 64 KB) in the window.
    if (buf.size() - at < kCentralSize + 3 * 0xFFFF && pos < end) {
      buf.erase(0, at);
      at = 0;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, end - pos));
      const size_t old = buf.size();
      buf.resize(old + n);
      if (!ReadAt(pos, buf.data() + old, n)) {
        error_ = QStringLiteral("cannot read the central directory");
        return false;
      }
      pos += n;
    }
    ZipEntryInfo e;
    size_t used = 0;
    // pos lies just past the buffered bytes. For example, a first read of 500 bytes from offset
    // 1000 leaves pos at 1500, so the first record is at 1500 - 500 = 1000.
    const uint64_t recordOffset = pos - (buf.size() - at);
    if (!ParseRecord(buf.data() + at, buf.size() - at, &e, &used)) {
      error_ = QStringLiteral("the central directory is damaged at entry %1").arg(i + 1);
      return false;
    }
    at += used;
    if (!f(e, recordOffset)) return true;
  }
  return true;
}

// Reads at most the last 4096 bytes of the directory. It returns false when the directory is
// shorter than one record or its last record is longer than that.
bool ZipReader::LastEntry(ZipEntryInfo* e) {
  const size_t n = static_cast<size_t>(std::min<uint64_t>(cd_size_, 4096));
  std::string buf(n, '\0');
  if (n < kCentralSize || !ReadAt(cd_offset_ + cd_size_ - n, buf.data(), n)) return false;
  // The record that ends exactly where the directory ends.
  for (size_t i = n - kCentralSize + 1; i-- > 0;) {
    size_t used = 0;
    // A bare signature is not enough: the record must also parse and end exactly at n.
    if (U32(&buf[i]) == kCentralSig && ParseRecord(&buf[i], n - i, e, &used) && i + used == n) return true;
  }
  return false;
}

namespace {

// An entry's bytes, from its local header to the end of its compressed data, as [start, end).
struct Span {
  uint64_t start, end;
};

// Why entries that each lie inside the data do not lie as they should; empty when they do.
QString Overlap(std::vector<Span>& spans) {
  // After sorting by start, any overlap shows between neighbours. If an earlier span reaches past
  // a later start, each span between them starts inside it too.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].start < spans[i - 1].end) return QStringLiteral("two entries share their data");
  return QString();
}

}  // namespace

// With locals set, each real local header is read for its lengths; without it, the size is
// estimated from the central name, at no cost in reads. why gets the reason.
bool ZipReader::CheckLayout(bool locals, QString* why) {
  std::vector<Span> spans;
  bool outside = false;
  const bool read = ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
    uint64_t head = kLocalSize + e.name.size();
    if (locals) {
      char local[kLocalSize];
      if (!ReadAt(e.local_offset, local, kLocalSize) || U32(local) != kLocalSig) {
        outside = true;
        return false;
      }
      // The local extra field may differ in length from the central one.
      head = kLocalSize + U16(local + 26) + U16(local + 28);
    }
    // Subtraction keeps offsets from a damaged Zip64 field from wrapping past the check.
    if (e.local_offset > cd_offset_ || head > cd_offset_ - e.local_offset ||
        e.compressed > cd_offset_ - e.local_offset - head) {
      outside = true;
      return false;
    }
    spans.push_back({e.local_offset, e.local_offset + head + e.compressed});
    return true;
  });
  if (!read) {
    *why = error_;
    return false;
  }
  if (outside) {
    *why = QStringLiteral("an entry lies outside the archive's data");
    return false;
  }
  *why = Overlap(spans);
  return why->isEmpty();
}

// Gives every entry to f even when the layout is bad, and reports the problem in layout. It
// returns false only when the directory cannot be read.
bool ZipReader::ReadDirectory(const std::function<void(const ZipEntryInfo&, uint64_t)>& f, QString* layout) {
  std::vector<Span> spans;
  bool outside = false;
  const bool read = ForEachEntry([&](const ZipEntryInfo& e, uint64_t record) {
    const uint64_t head = kLocalSize + e.name.size();
    if (e.local_offset > cd_offset_ || head > cd_offset_ - e.local_offset ||
        e.compressed > cd_offset_ - e.local_offset - head)
      outside = true;
    else if (!outside)
      spans.push_back({e.local_offset, e.local_offset + head + e.compressed});
    f(e, record);
    return true;
  });
  if (!read) {
    *layout = error_;
    return false;
  }
  *layout = outside ? QStringLiteral("an entry lies outside the archive's data") : Overlap(spans);
  return true;
}

// Rereads one record at an offset reported by ForEachEntry. The fixed part gives the lengths, and
// the whole record must end within the directory before it is parsed.
bool ZipReader::EntryAt(uint64_t recordOffset, ZipEntryInfo* e) {
  const uint64_t end = cd_offset_ + cd_size_;
  char head[kCentralSize];
  if (recordOffset < cd_offset_ || recordOffset + kCentralSize > end || !ReadAt(recordOffset, head, kCentralSize))
    return false;
  const size_t n = kCentralSize + U16(head + 28) + U16(head + 30) + U16(head + 32);
  if (recordOffset + n > end) return false;
  std::string buf(n, '\0');
  size_t used = 0;
  return ReadAt(recordOffset, buf.data(), n) && ParseRecord(buf.data(), n, e, &used);
}

// stop, when not null, is polled between pieces. Folders yield nothing and succeed. SinkFailed has
// an empty reason.
ZipReader::Result ZipReader::Extract(const ZipEntryInfo& e, const QByteArray& password, const Sink& sink,
                                     const std::atomic<bool>* stop) {
  error_.clear();
  if (e.dir) return Result::Ok;
  const bool aes = e.method == kMethodAes;
  // Method 99 keeps the real method in the AES extra field.
  const uint16_t method = aes ? e.aes_method : e.method;
  if (aes && !e.Encrypted()) return Fail(Result::Damaged, QStringLiteral("its AES encryption mark is missing"));
  if (method != kMethodStored && method != kMethodDeflated)
    return Fail(Result::Unsupported, QStringLiteral("compression method %1 is not supported").arg(method));
  // AE-2 leaves the CRC out: the authentication code stands for it.
  const bool checkCrc = !aes || e.aes_version != 2;
  char local[kLocalSize];
  if (!ReadAt(e.local_offset, local, kLocalSize) || U32(local) != kLocalSig)
    return Fail(Result::Damaged, QStringLiteral("its local header is missing or damaged"));
  // The local header must tell the same story as the central record: another name there is a
  // directory changed after the fact.
  const size_t localName = U16(local + 26);
  std::string name(localName, '\0');
  if (localName != e.name.size() || !ReadAt(e.local_offset + kLocalSize, name.data(), localName) || name != e.name)
    return Fail(Result::Damaged, QStringLiteral("its local header names another file"));
  // The method and the encryption bit must also match the directory.
  if (U16(local + 8) != e.method || (U16(local + 6) & 1) != (e.flags & 1))
    return Fail(Result::Damaged, QStringLiteral("its local header does not agree with the directory"));
  // Bit 3 means a data descriptor follows, so the local CRC and sizes are not compared. A local
  // 0xFFFFFFFF is a Zip64 mark and matches any value.
  if ((U16(local + 6) & 8) == 0) {
    auto agrees = [](uint32_t local32, uint64_t central) { return local32 == 0xFFFFFFFFu || local32 == central; };
    if (U32(local + 14) != e.crc || !agrees(U32(local + 18), e.compressed) || !agrees(U32(local + 22), e.size))
      return Fail(Result::Damaged, QStringLiteral("its local header does not agree with the directory"));
  }
  // The data starts after the local header's own name and extra lengths.
  const uint64_t dataAt = e.local_offset + kLocalSize + U16(local + 26) + U16(local + 28);
  if (dataAt > file_size_ || e.compressed > file_size_ - dataAt)
    return Fail(Result::Damaged, QStringLiteral("its data runs past the end of the archive"));
  uint64_t offset = dataAt, left = e.compressed;
  ZipDecryptor* dec = nullptr;
  if (e.Encrypted()) {
    if (password.isEmpty())
      return Fail(Result::NeedsPassword, QStringLiteral("it is encrypted and needs the password"));
    QString why;
    dec = decryptors_->For(e, password, &why);
    if (!dec) return Fail(Result::Unsupported, why);
    const size_t h = dec->HeaderSize(), t = dec->TrailerSize();
    // Both header and trailer come out of the compressed size; after this, left counts only the
    // encrypted payload.
    if (left < h + t) return Fail(Result::Damaged, QStringLiteral("its encryption header is cut short"));
    std::string head(h, '\0');
    if (!ReadAt(offset, head.data(), h)) return Fail(Result::Damaged, QStringLiteral("cannot read its data"));
    // A wrong password shows here, before any data is decrypted.
    if (!dec->Start(head.data())) return Fail(Result::WrongPassword, QStringLiteral("the password is wrong"));
    offset += h;
    left -= h + t;
  }
  uint32_t crc = 0;
  uint64_t produced = 0;
  // Every byte is counted and checksummed. A byte past the declared size stops the entry before
  // the sink sees it.
  auto give = [&](const char* d, size_t n) {
    crc = static_cast<uint32_t>(libdeflate_crc32(crc, d, n));
    produced += n;
    if (produced > e.size) return false;
    return n == 0 || sink(d, n);
  };
  auto stopped = [&] { return stop && stop->load(); };
  // Deflated entries within kWholeLimit on both sides go through libdeflate in one go. Everything
  // else streams in kPiece pieces, through zlib when deflated.
  if (method == kMethodDeflated && e.size <= kWholeLimit && left <= kWholeLimit) {
    std::string in(static_cast<size_t>(left), '\0'), out(static_cast<size_t>(e.size), '\0');
    if (!ReadAt(offset, in.data(), in.size())) return Fail(Result::Damaged, QStringLiteral("cannot read its data"));
    if (dec) dec->Decrypt(in.data(), in.size());
    // Authenticated before anything is inflated from it.
    if (dec && dec->TrailerSize() > 0) {
      std::string trailer(dec->TrailerSize(), '\0');
      if (!ReadAt(offset + left, trailer.data(), trailer.size()) || !dec->Finish(trailer.data()))
        return Fail(Result::Damaged, QStringLiteral("its data does not authenticate"));
      // This keeps the check after both paths from running the trailer again.
      dec = nullptr;
    }
    if (!inflater_) inflater_ = libdeflate_alloc_decompressor();
    size_t got = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress(inflater_, in.data(), in.size(), out.data(), out.size(), &got);
    // The output must be exactly the declared size; fewer bytes is damage too.
    if (r != LIBDEFLATE_SUCCESS || got != e.size)
      return Fail(Result::Damaged, e.Encrypted() && !aes
                                       ? QStringLiteral("its data does not inflate (damaged, or the password is wrong)")
                                       : QStringLiteral("its data does not inflate"));
    // This path computes the CRC over the whole output; give is not used here.
    crc = static_cast<uint32_t>(libdeflate_crc32(0, out.data(), out.size()));
    if (checkCrc && crc != e.crc) return Fail(Result::Damaged, QStringLiteral("its CRC does not match"));
    if (!out.empty() && !sink(out.data(), out.size())) return Fail(Result::SinkFailed, QString());
  } else {
    std::string in(kPiece, '\0'), out;
    z_stream z{};
    // Stored entries pass pieces straight through. ended starts true for them, as there is no
    // stream end to wait for.
    const bool inflating = method == kMethodDeflated;
    if (inflating) {
      // Negative window bits select raw deflate, which ZIP stores without a zlib header.
      if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Fail(Result::Damaged, QStringLiteral("cannot start inflating"));
      out.resize(kPiece);
    }
    bool ended = !inflating;
    Result bad = Result::Ok;
    QString why;
    while (left > 0 && bad == Result::Ok) {
      if (stopped()) {
        bad = Result::Stopped;
        break;
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, in.size()));
      if (!ReadAt(offset, in.data(), n)) {
        bad = Result::Damaged;
        why = QStringLiteral("cannot read its data");
        break;
      }
      offset += n;
      left -= n;
      if (dec) dec->Decrypt(in.data(), n);
      if (!inflating) {
        // give fails when there are too many bytes or when the sink refuses.
        if (!give(in.data(), n)) bad = produced > e.size ? Result::Damaged : Result::SinkFailed;
        continue;
      }
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(n);
      while (z.avail_in > 0 && !ended) {
        // A piece of well-compressed input can hold hundreds of megabytes.
        if (stopped()) {
          bad = Result::Stopped;
          break;
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress with this input, so the loop goes on to read the next
        // piece.
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
          bad = Result::Damaged;
          why = QStringLiteral("its data does not inflate");
          break;
        }
        if (!give(out.data(), out.size() - z.avail_out)) {
          bad = produced > e.size ? Result::Damaged : Result::SinkFailed;
          break;
        }
        if (r == Z_STREAM_END) ended = true;
        if (r == Z_BUF_ERROR) break;
      }
    }
    if (inflating) inflateEnd(&z);
    // Running out of input before the stream's end, or producing fewer bytes than declared, means
    // the entry was cut.
    if (bad == Result::Ok && (!ended || produced != e.size)) {
      bad = Result::Damaged;
      why = QStringLiteral("its data is cut short");
    }
    if (bad == Result::Ok && checkCrc && crc != e.crc) {
      bad = Result::Damaged;
      why = QStringLiteral("its CRC does not match");
    }
    // The only Damaged result still without a reason is give's overflow.
    if (bad == Result::Damaged && why.isEmpty()) why = QStringLiteral("it is larger than its header says");
    if (bad != Result::Ok) return Fail(bad, why);
  }
  // On the streaming path the trailer is checked only here, after every byte has gone to the sink.
  // offset now points just past the payload.
  if (dec && dec->TrailerSize() > 0) {
    std::string trailer(dec->TrailerSize(), '\0');
    if (!ReadAt(offset, trailer.data(), trailer.size()) || !dec->Finish(trailer.data()))
      return Fail(Result::Damaged, QStringLiteral("its data does not authenticate"));
  }
  return Result::Ok;
}
