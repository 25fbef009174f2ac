/*
 * Writes the restore index as one raw deflate stream. Begin starts it with the magic line, the
 * header fields and the column line; Add appends one tab-separated line per file or folder; End
 * finishes the stream with an "end" line. Deflate keeps a CRC and byte count of the uncompressed
 * text, and Keep holds the compressed output in memory, moving it to a temporary file each time it
 * reaches about a megabyte. After End, Rewind and Read hand the compressed bytes back.
 */
#include "archive/restore_index_writer.h"

#include <zlib.h>

#include "archive/spill_file.h"

namespace {

constexpr size_t kInMemory = 1 << 20;

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

// deflateEnd runs only when deflateInit2 succeeded, so a failed Begin leaves nothing to release.
struct RestoreIndexWriter::Stream {
  z_stream z{};
  bool ok = false;
  ~Stream() {
    if (ok) deflateEnd(&z);
  }
};

RestoreIndexWriter::RestoreIndexWriter() = default;
RestoreIndexWriter::~RestoreIndexWriter() = default;

void RestoreIndexWriter::AppendEscaped(std::string& out, const std::string& field) {
  for (const char c : field) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

bool RestoreIndexWriter::Begin(const RestoreIndexHeader& header, const QString& folder) {
  folder_ = folder;
  header_ = header;
  z_ = std::make_unique<Stream>();
  // The fastest level: the lines repeat their folders, which it takes almost as well as the best.
  z_->ok = deflateInit2(&z_->z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  // Negative window bits give raw deflate with no zlib header or trailer, which is why Deflate
  // computes its own CRC of the text.
  if (!z_->ok) {
    error_ = QStringLiteral("cannot start the restore index");
    return false;
  }
  // Set only after the stream starts: until then Add and End return true and write nothing.
  active_ = true;
  std::string text = std::string(kMagic) + "\n";
  auto field = [&](const char* key, const QString& value) {
    text += key;
    text += '\t';
    AppendEscaped(text, Utf8(value));
    text += '\n';
  };
  field("task", header.task);
  field("mode", header.mode);
  field("time", header.time);
  field("previous", header.previous);
  text += "files\tmtime_ns\tsize\tmode\tstored\tpath\n";
  return Deflate(text, false);
}

bool RestoreIndexWriter::Add(const std::string& path, const std::string& stored, long long size, long long mtimeNs,
                             unsigned mode, bool dir) {
  if (!active_) return true;
  // A line without a stored name counts as absent, and any one of them makes Comment report
  // complete: no.
  if (stored.empty()) ++absent_;
  std::string line;
  line.reserve(path.size() + stored.size() + 48);
  line += std::to_string(mtimeNs);
  line += '\t';
  line += std::to_string(dir ? 0 : size);
  line += '\t';
  char octal[16];
  // Only the permission bits are kept, behind a file or folder type: for example, file mode 0644
  // gives "100644" and a folder gives "40" plus its permissions; folders also record size 0.
  snprintf(octal, sizeof octal, "%o", (dir ? 040000u : 0100000u) | (mode & 07777u));
  line += octal;
  line += '\t';
  AppendEscaped(line, stored);
  line += '\t';
  AppendEscaped(line, path);
  line += '\n';
  return Deflate(line, false);
}

std::string RestoreIndexWriter::Comment() const {
  std::string c = std::string(kCommentTitle) + "\n";
  auto field = [&](const char* key, const std::string& value) {
    c += key;
    c += ": ";
    AppendEscaped(c, value);
    c += '\n';
  };
  field("task", Utf8(header_.task));
  field("mode", Utf8(header_.mode));
  field("time", Utf8(header_.time));
  field("previous", Utf8(header_.previous));
  field("complete", absent_ == 0 ? "yes" : "no");
  field("index", kEntryName);
  // A ZIP comment's length is a 16-bit field, so a comment over 65535 bytes is replaced by an
  // empty one.
  return c.size() <= 0xFFFF ? c : std::string();
}

bool RestoreIndexWriter::End() {
  if (!active_) return true;
  return Deflate("end\n", true);
}

bool RestoreIndexWriter::Deflate(const std::string& text, bool finish) {
  // CRC and raw size describe the text before compression, as a ZIP entry records them.
  crc_ =
      static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  raw_ += text.size();
  z_stream& z = z_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  char out[16 << 10];
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(out);
    z.avail_out = sizeof out;
    const int r = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    if (r == Z_STREAM_ERROR) {
      error_ = QStringLiteral("cannot compress the restore index");
      return false;
    }
    if (!Keep(out, sizeof out - z.avail_out)) return false;
    // Without finishing, the text is done once deflate has consumed all of it and left room in the
    // buffer; when finishing, it is done only at Z_STREAM_END.
    if (finish ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return true;
  }
}

bool RestoreIndexWriter::Keep(const char* data, size_t size) {
  compressed_ += size;
  memory_.append(data, size);
  return memory_.size() < kInMemory ||
         archive::Spill(&file_, folder_, "index", &memory_,
                        QStringLiteral("cannot keep the restore index in a temporary file: "), &error_);
}

bool RestoreIndexWriter::Rewind() {
  read_pos_ = 0;
  if (file_ && !file_->seek(0)) {
    error_ = QStringLiteral("cannot read back the restore index: ") + file_->errorString();
    return false;
  }
  return true;
}

long long RestoreIndexWriter::Read(char* buffer, long long size) {
  // The temporary file is read to its end first, then the bytes still in memory; a read error
  // returns -1 and sets the error text.
  if (file_ && !file_->atEnd()) {
    const qint64 n = file_->read(buffer, size);
    if (n < 0) error_ = QStringLiteral("cannot read back the restore index: ") + file_->errorString();
    if (n != 0) return n;
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(size), memory_.size() - read_pos_);
  memcpy(buffer, memory_.data() + read_pos_, n);
  read_pos_ += n;
  return static_cast<long long>(n);
}
