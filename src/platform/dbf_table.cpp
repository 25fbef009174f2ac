/*
 * Reads and writes dBASE tables, checking their header itself before shapelib or the record reader
 * trusts any number in it. Open validates the header on a raw descriptor. A read-only table then
 * has its whole record area loaded into memory. For a writable table, the same descriptor goes to
 * shapelib through the thread-local open hook, and shapelib's view of the layout is compared with
 * the checked one. The code page comes from a .cpg file or the header's language driver byte.
 * Writes go through shapelib, whose close hook syncs to disk and records failures for Close. Pack
 * and AddFields rewrite closed tables whole, through a temporary file renamed into place.
 */
#include "platform/dbf_table.h"

#include <fcntl.h>
#include <shapefil.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage.h"

namespace platform {

namespace {

// A table starts with a 32-byte file header, followed by 32-byte field descriptors ended by
// kHeaderEnd.
constexpr int kFileHeaderSize = 32;
constexpr int kFieldDescSize = 32;
constexpr unsigned char kHeaderEnd = 0x0D;

// One column as read from its descriptor. decimals is kept only for N and F types and is zero
// otherwise.
struct Column {
  QString name;
  char type = 'C';
  int offset = 0;  // from the start of the record, past the deletion flag
  int width = 0;
  int decimals = 0;
};

QString FileName(const QString& path) { return QFileInfo(path).fileName(); }

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// --- shapelib file hooks ---------------------------------------------------------------------
// shapelib picks file names itself (it swaps the extension for ".dbf" or ".DBF" and looks for
// a .cpg). Open hands it the descriptor it has already checked instead, so both always read
// the same file whatever the case of its name.
thread_local int t_checkedFd = -1;
// Per-thread hook state: the last shapelib message, and whether the sync-close hook failed (with
// its errno). Callers reset these before a shapelib call and read them after it.
thread_local std::string t_shapelibError;
thread_local bool t_closeFailed = false;
thread_local int t_closeErrno = 0;

bool EndsWithNoCase(const char* s, const char* suffix) {
  const size_t n = std::strlen(s);
  const size_t m = std::strlen(suffix);
  return n >= m && strcasecmp(s + n - m, suffix) == 0;
}

// While a checked descriptor is armed, the first .dbf open gets a duplicate of it and disarms it.
// The caller still owns and closes the original. Any other name, such as shapelib's .cpg lookup,
// fails. Without an armed descriptor, as in Create, the name is opened normally.
SAFile HookOpen(const char* name, const char* access) {
  if (t_checkedFd >= 0) {
    if (EndsWithNoCase(name, ".dbf")) {
      const int fd = fcntl(t_checkedFd, F_DUPFD_CLOEXEC, 0);
      t_checkedFd = -1;
      if (fd < 0) return nullptr;
      // The access mode must agree with the descriptor's open flags; if fdopen fails, the
      // duplicate is closed here so it does not leak.
      FILE* fp = fdopen(fd, access);
      if (!fp) ::close(fd);
      return reinterpret_cast<SAFile>(fp);
    }
    errno = ENOENT;  // the code page is worked out by Open, not by shapelib
    return nullptr;
  }
  return reinterpret_cast<SAFile>(std::fopen(name, access));
}

// Everything written must be on disk once the table is closed.
int HookSyncClose(SAFile file) {
  // The first error wins: the stream's error flag, then flush, fsync and close. fclose runs even
  // after an earlier failure, so the stream is always released.
  FILE* fp = reinterpret_cast<FILE*>(file);
  int err = 0;
  if (std::ferror(fp)) err = EIO;
  if (std::fflush(fp) != 0 && !err) err = errno;
  if (fsync(fileno(fp)) != 0 && !err) err = errno;
  if (std::fclose(fp) != 0 && !err) err = errno;
  if (err) {
    t_closeFailed = true;
    t_closeErrno = err;
  }
  return err ? -1 : 0;
}

void HookError(const char* message) { t_shapelibError = message ? message : ""; }

// Built once from shapelib's defaults, with only open, close and error replaced; callers take a
// copy for each shapelib call.
const SAHooks& WriteHooks() {
  static const SAHooks hooks = [] {
    SAHooks h;
    SASetupDefaultHooks(&h);
    h.FOpen = HookOpen;
    h.FClose = HookSyncClose;
    h.Error = HookError;
    return h;
  }();
  return hooks;
}

// Gives " (message)" for appending to an error text, or nothing when shapelib reported nothing.
QString ShapelibError() {
  return t_shapelibError.empty() ? QString() : QStringLiteral(" (%1)").arg(QString::fromStdString(t_shapelibError));
}

// fsync on the directory makes a newly created or renamed entry durable. Returns false when the
// directory cannot be opened or synced.
bool SyncFolder(const QString& dir) {
  const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// --- header checks ---------------------------------------------------------------------------

unsigned U16(const unsigned char* p) { return p[0] | (unsigned(p[1]) << 8); }
// Little-endian: the bytes 10 27 00 00 give 0x2710, that is 10000.
quint32 U32(const unsigned char* p) {
  return p[0] | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// pread leaves the file offset alone, so the descriptor can be handed on afterwards. EINTR is
// retried, and end of file before size bytes counts as failure.
bool ReadAt(int fd, void* buf, size_t size, off_t offset) {
  auto* p = static_cast<char*>(buf);
  while (size > 0) {
    const ssize_t n = pread(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

struct Header {
  int records = 0;
  int headerLength = 0;
  int recordLength = 0;
  unsigned char languageDriver = 0;
  std::vector<Column> columns;
};

// shapelib trusts every number in the header; a damaged file must be turned away here.
bool CheckHeader(int fd, const QString& path, Header* out, QString* error) {
  const QString name = FileName(path);
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("%1: %2").arg(name, why);
    return false;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(ErrnoText(errno));
  // The header is read with fstat and pread, so a device or a directory must be refused before any
  // of that.
  if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("not a regular file"));
  const qint64 size = st.st_size;
  if (size == 0) return fail(QStringLiteral("the file is empty"));
  if (size < kFileHeaderSize)
    return fail(QStringLiteral("the file is too short for a dBASE table (%1 bytes)").arg(size));

  unsigned char head[kFileHeaderSize];
  if (!ReadAt(fd, head, sizeof head, 0)) return fail(QStringLiteral("cannot read the header"));
  const unsigned char version = head[0];
  // The low three bits of the version byte must be 2 to 6, or the whole byte 0x30 to 0x32. For
  // example, 0x03 and 0x8B both give level 3, while 0x00 is refused.
  const unsigned level = version & 0x07;
  if (!(level >= 2 && level <= 6) && !(version >= 0x30 && version <= 0x32))
    return fail(QStringLiteral("not a dBASE table (version byte 0x%1)").arg(uint(version), 2, 16, QLatin1Char('0')));

  const quint32 records = U32(head + 4);
  const int headerLength = int(U16(head + 8));
  const int recordLength = int(U16(head + 10));
  // The minimum is one descriptor plus the terminator byte: 32 + 32 + 1 = 65.
  if (headerLength < kFileHeaderSize + kFieldDescSize + 1)
    return fail(QStringLiteral("not a dBASE table (header length %1)").arg(headerLength));
  if (headerLength > size)
    return fail(QStringLiteral("truncated: the header declares %1 bytes, the file has %2").arg(headerLength).arg(size));

  std::vector<unsigned char> desc(size_t(headerLength - kFileHeaderSize));
  if (!ReadAt(fd, desc.data(), desc.size(), kFileHeaderSize)) return fail(QStringLiteral("cannot read the header"));

  // The same walk shapelib does: descriptors until the terminator or the end of the header.
  const int slots = (headerLength - kFileHeaderSize) / kFieldDescSize;
  std::vector<Column> columns;
  // Offsets start at 1 because byte 0 of every record is the deletion flag.
  int offset = 1;
  for (int i = 0; i < slots; ++i) {
    const unsigned char* d = desc.data() + size_t(i) * kFieldDescSize;
    if (d[0] == kHeaderEnd) break;
    Column c;
    // A name fills at most 11 bytes, ending at a zero byte if one is present.
    const auto* nameEnd = static_cast<const unsigned char*>(std::memchr(d, 0, 11));
    const int nameLength = nameEnd ? int(nameEnd - d) : 11;
    c.name = QString::fromLatin1(reinterpret_cast<const char*>(d), nameLength).trimmed();
    c.type = char(d[11]);
    c.width = d[16];
    c.decimals = (c.type == 'N' || c.type == 'F') ? d[17] : 0;
    c.offset = offset;
    if (c.name.isEmpty()) return fail(QStringLiteral("not a dBASE table (column %1 has no name)").arg(i + 1));
    // The type byte must be a printable ASCII character other than blank.
    if (d[11] <= 0x20 || d[11] >= 0x7F)
      return fail(QStringLiteral("not a dBASE table (column %1 has type byte 0x%2)")
                      .arg(c.name)
                      .arg(uint(d[11]), 2, 16, QLatin1Char('0')));
    if (c.width == 0) return fail(QStringLiteral("not a dBASE table (column %1 has width 0)").arg(c.name));
    offset += c.width;
    columns.push_back(std::move(c));
  }
  if (columns.empty()) return fail(QStringLiteral("not a dBASE table (no columns)"));
  // The widths plus the flag byte must equal the declared record length. Columns of 10 and 8 bytes
  // give 19, so any other record length is refused.
  if (offset != recordLength)
    return fail(
        QStringLiteral("not a dBASE table (records of %1 bytes, the columns need %2)").arg(recordLength).arg(offset));

  // A missing end marker is fine; a record cut short is not.
  const qint64 needed = qint64(records) * recordLength;
  // The product is taken in 64 bits, so it cannot overflow: at most 2^32 records times 65535
  // bytes. For example, 100 records of 19 bytes need 1900 bytes after the header.
  if (records > quint32(INT_MAX) || needed > size - headerLength)
    return fail(QStringLiteral("truncated: %1 records of %2 bytes need %3 bytes, the file has %4 after the header")
                    .arg(records)
                    .arg(recordLength)
                    .arg(needed)
                    .arg(size - headerLength));

  out->records = int(records);
  out->headerLength = headerLength;
  out->recordLength = recordLength;
  // The language driver byte is kept for choosing the code page when no usable .cpg exists.
  out->languageDriver = head[29];
  out->columns = std::move(columns);
  return true;
}

// --- code pages ------------------------------------------------------------------------------

const char* LanguageDriverCodePage(unsigned char ldid) {
  // Any byte not listed, including zero, reads as windows-1252.
  switch (ldid) {
    case 0x01: return "cp437";
    case 0x02: return "cp850";
    case 0x64: return "cp852";
    case 0x65:
    case 0x26: return "cp866";
    case 0xC8: return "windows-1250";
    case 0xC9: return "windows-1251";
    case 0xCA: return "windows-1254";
    case 0xCB: return "windows-1253";
    default: return "windows-1252";  // 0x00, 0x03, 0x57..0x59 and anything unknown
  }
}

// The contents of a .cpg file ("UTF-8", "1251", "CP1251", "windows-1251", "ANSI 1251",
// "88591" ...) as an iconv name; empty when not understood.
QByteArray CpgCodePage(const QByteArray& raw) {
  // Only the first line counts, with a UTF-8 byte order mark dropped and the text upper-cased.
  QByteArray s = raw;
  const int eol = s.indexOf('\n');
  if (eol >= 0) s.truncate(eol);
  if (s.startsWith("\xEF\xBB\xBF")) s.remove(0, 3);
  s = s.trimmed().toUpper();
  if (s.isEmpty()) return {};
  if (s == "UTF-8" || s == "UTF8" || s == "65001") return "UTF-8";
  if (s == "KOI8-R" || s == "KOI8-U") return s;

  QByteArray digits = s;
  // Only the first matching prefix is removed, in list order, so WINDOWS is tried before WIN. For
  // example, "ANSI 1251" becomes " 1251", then 1251, which gives windows-1251.
  for (const char* prefix : {"ANSI", "WINDOWS", "WIN", "OEM", "IBM", "DOS", "CP", "ISO"}) {
    if (digits.startsWith(prefix)) {
      digits.remove(0, int(std::strlen(prefix)));
      break;
    }
  }
  digits.replace(" ", "").replace("-", "").replace("_", "");
  if (digits.isEmpty()) return {};
  for (const char c : digits)
    if (c < '0' || c > '9') return {};
  // "ISO-8859-5" loses ISO and its dashes, leaving 88595, which gives ISO-8859-5; "88591" gives
  // ISO-8859-1 the same way.
  if (digits.startsWith("8859") && digits.size() > 4) return "ISO-8859-" + digits.mid(4);
  const int n = digits.toInt();
  if (n >= 1250 && n <= 1258) return "windows-" + digits;
  // Numeric ISO page ids: 28595 gives ISO-8859-5.
  if (n >= 28591 && n <= 28605) return "ISO-8859-" + QByteArray::number(n - 28590);
  switch (n) {
    case 437:
    case 720:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 858:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
    case 874: return "cp" + digits;
    case 932:
    case 936:
    case 949:
    case 950: return "CP" + digits;
    default: return {};
  }
}

// The .cpg file beside a table, whatever the case of its name.
QString FindCpgFile(const QString& tablePath) {
  const QFileInfo info(tablePath);
  const QString base = info.completeBaseName();
  const QString dir = info.absolutePath();
  for (const QString& ext : {QStringLiteral(".cpg"), QStringLiteral(".CPG")}) {
    const QString candidate = dir + QLatin1Char('/') + base + ext;
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  const QString wanted = base + QStringLiteral(".cpg");
  const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
  for (const QString& n : names)
    if (n.compare(wanted, Qt::CaseInsensitive) == 0) return dir + QLatin1Char('/') + n;
  return {};
}

// A .cpg wins only when it opens and its first 256 bytes name a page understood here; otherwise
// the header's language driver byte decides.
QByteArray DetectCodePage(const QString& tablePath, unsigned char languageDriver) {
  const QString cpg = FindCpgFile(tablePath);
  if (!cpg.isEmpty()) {
    QFile f(cpg);
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray name = CpgCodePage(f.read(256));
      if (!name.isEmpty()) return name;
    }
  }
  return LanguageDriverCodePage(languageDriver);
}

const Column* NotOpen(QString* error) {
  if (error) *error = QStringLiteral("the table is not open");
  return nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\0'; }

// Length of p[0..n) without trailing blanks. Columns are mostly padding, so eight at a time.
int TrimEnd(const char* p, int n) {
  static constexpr char kSpaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (n >= 8 && std::memcmp(p + n - 8, kSpaces, 8) == 0) n -= 8;
  while (n > 0 && IsBlank(p[n - 1])) --n;
  return n;
}

bool IsAscii(const char* p, int n) {
  for (int i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

bool IsNumericType(char t) { return t == 'N' || t == 'F'; }

// At most 10 characters, so the 11-byte name field keeps a terminating zero. The first character
// must be an ASCII letter; the others ASCII letters, digits or underscore.
bool ValidFieldName(const QString& name) {
  if (name.isEmpty() || name.size() > 10) return false;
  if (!(name.at(0).isLetter() && name.at(0).unicode() < 0x80)) return false;
  for (const QChar c : name)
    if (c.unicode() >= 0x80 || !(c.isLetterOrNumber() || c == QLatin1Char('_'))) return false;
  return true;
}

}  // namespace

// handle is set only for writable tables. Read-only ones keep the record area in records, with
// recordCount and recordLength describing it.
struct DbfTable::Impl {
  // Writable tables go through shapelib; read-only ones are read into memory once, since the
  // store reads whole tables, and are served from there.
  DBFHandle handle = nullptr;
  bool writable = false;
  QByteArray records;  // read-only: the record area
  int recordCount = 0;
  int recordLength = 0;
  std::vector<Column> columns;
  QByteArray codePage = "UTF-8";
  bool utf8 = true;
  // Single-byte code pages decode through this table (bytes 0x80..0xFF) instead of iconv.
  bool haveTable = false;
  // The Unicode value of each byte from 0x80 to 0xFF, filled by BuildTable.
  std::array<char16_t, 128> high{};

  // For a writable table, shapelib's count is used, because AppendRecord grows it.
  int RecordCount() const { return handle ? handle->nRecords : recordCount; }

  // Returns the record including its deletion flag, or null when out of range. With shapelib, a
  // loaded current record holds any unflushed writes, so it is returned before reading from the
  // file.
  const char* Record(int record) const {
    if (record < 0 || record >= RecordCount()) return nullptr;
    if (!handle) return records.constData() + qsizetype(record) * recordLength;
    if (handle->nCurrentRecord == record) return handle->pszCurrentRecord;
    return DBFReadTuple(handle, record);
  }
  const Column* Col(int field) const {
    return field >= 0 && field < int(columns.size()) ? &columns[size_t(field)] : nullptr;
  }

  // Cheapest path first: UTF-8 tables, then pure ASCII, which reads the same in every supported
  // page, then the byte table, and iconv only as the last resort.
  QString Decode(const char* p, int n) const {
    if (n <= 0) return {};
    if (utf8) return QString::fromUtf8(p, n);  // a cut sequence becomes U+FFFD
    if (IsAscii(p, n)) return QString::fromLatin1(p, n);
    if (haveTable) {
      QString s(n, Qt::Uninitialized);
      char16_t* d = reinterpret_cast<char16_t*>(s.data());
      for (int i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        d[i] = b < 0x80 ? char16_t(b) : high[b - 0x80];
      }
      return s;
    }
    return DecodeCodePage(QByteArray::fromRawData(p, n), codePage.constData());
  }

  // Shared checks of every write: the column to write, or null with *error filled in.
  const Column* CheckWrite(const QString& path, int record, int field, QString* error) const {
    // Errors here name the table file, like every other refused write.
    auto fail = [&](const QString& why) -> const Column* {
      if (error) *error = QStringLiteral("%1: %2").arg(FileName(path), why);
      return nullptr;
    };
    // Testing writable first also guarantees handle is non-null for the record check below.
    if (!writable) return fail(QStringLiteral("the table is open read-only"));
    const Column* c = Col(field);
    if (!c) return fail(QStringLiteral("no column %1").arg(field));
    if (record < 0 || record >= handle->nRecords) return fail(QStringLiteral("no record %1").arg(record));
    // Cleared so that any message attached after the write comes from this call.
    t_shapelibError.clear();
    return c;
  }

  void BuildTable() {
    haveTable = false;
    if (utf8) return;
    const QByteArray cp = codePage.toLower();
    // Pages treated as one byte per character are the windows-, iso-8859- and koi8- families, and
    // "cp" followed by three digits.
    const bool singleByte = cp.startsWith("windows-") || cp.startsWith("iso-8859-") || cp.startsWith("koi8-") ||
                            (cp.startsWith("cp") && cp.size() == 5);
    if (!singleByte) return;
    QByteArray all(128, Qt::Uninitialized);
    for (int i = 0; i < 128; ++i) all[i] = char(0x80 + i);
    const QString decoded = DecodeCodePage(all, codePage.constData());
    // Only a result of exactly 128 UTF-16 units can be indexed byte for byte; any other length
    // leaves haveTable false, and Decode then uses DecodeCodePage.
    if (decoded.size() != 128) return;
    for (int i = 0; i < 128; ++i) high[size_t(i)] = decoded.at(i).unicode();
    haveTable = true;
  }
};

DbfTable::DbfTable() = default;

DbfTable::~DbfTable() { Close(); }

// The exact lower-case .dbf name is tried first. Otherwise, among case-insensitive matches, one
// whose base is spelled as asked wins; for base "BDZ", BDZ.DBF beats bdz.DBF. Returns empty when
// nothing matches.
QString DbfTable::FindTableFile(const QString& dir, const QString& base) {
  const QString exact = dir + QLatin1Char('/') + base + QStringLiteral(".dbf");
  if (QFileInfo(exact).isFile()) return exact;
  const QString wanted = base + QStringLiteral(".dbf");
  QString found;
  int foundRank = 3;
  const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  for (const QString& n : names) {
    if (n.compare(wanted, Qt::CaseInsensitive) != 0) continue;
    // Prefer the base spelled as asked (BDZ.DBF over bdz.dbf), then the first by name.
    const int rank = n.startsWith(base) ? 1 : 2;
    if (rank < foundRank) {
      found = dir + QLatin1Char('/') + n;
      foundRank = rank;
    }
  }
  return found;
}

bool DbfTable::Create(const QString& path, const std::vector<FieldDef>& fields, QString* error) {
  const QString name = FileName(path);
  auto fail = [&](const QString& why) {
    if (error) *error = QStringLiteral("%1: %2").arg(name, why);
    return false;
  };
  // shapelib names the file "<base>.dbf" itself.
  if (!path.endsWith(QStringLiteral(".dbf"))) return fail(QStringLiteral("a table file name must end in .dbf"));
  if (fields.empty()) return fail(QStringLiteral("a table needs at least one column"));
  int recordLength = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    if (!ValidFieldName(f.name)) return fail(QStringLiteral("invalid column name \"%1\"").arg(f.name));
    for (size_t j = 0; j < i; ++j)
      if (fields[j].name.compare(f.name, Qt::CaseInsensitive) == 0)
        return fail(QStringLiteral("column %1 appears twice").arg(f.name));
    // Text may be 1 to 254 bytes and integers 1 to 20; a date must be exactly 8.
    const int maxWidth = f.kind == FieldKind::Text ? 254 : f.kind == FieldKind::Integer ? 20 : 8;
    const int minWidth = f.kind == FieldKind::Date ? 8 : 1;
    if (f.width < minWidth || f.width > maxWidth)
      return fail(QStringLiteral("column %1 cannot be %2 bytes wide").arg(f.name).arg(f.width));
    recordLength += f.width;
  }
  // The record length is stored in 16 bits of the header.
  if (recordLength > 65535) return fail(QStringLiteral("the columns are too wide for one record"));

  const QFileInfo info(path);
  // Any existing table of the same name, in any spelling of its case, is refused.
  if (!FindTableFile(info.absolutePath(), info.completeBaseName()).isEmpty())
    return fail(QStringLiteral("the table already exists"));
  const QByteArray local = QFile::encodeName(path);
  // Claim the name first: shapelib would truncate a file that appeared meanwhile.
  // The task table holds passwords; none of the tables is anyone else's business.
  const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno == EEXIST ? QStringLiteral("the table already exists") : ErrnoText(errno));
  ::close(fd);

  const QString cpgPath = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".cpg");
  // Removes both the claimed .dbf and the .cpg shapelib writes beside it, so a failed create
  // leaves nothing behind.
  auto undo = [&](const QString& why) {
    ::unlink(local.constData());
    ::unlink(QFile::encodeName(cpgPath).constData());
    return fail(why);
  };

  t_shapelibError.clear();
  t_closeFailed = false;
  // No descriptor is armed here, so HookOpen opens by name and replaces the empty file just
  // claimed.
  SAHooks hooks = WriteHooks();
  DBFHandle h = DBFCreateLL(local.constData(), "UTF-8", &hooks);
  if (!h) return undo(QStringLiteral("cannot create the table") + ShapelibError());
  for (const FieldDef& f : fields) {
    const QByteArray n = f.name.toLatin1();
    const DBFFieldType type = f.kind == FieldKind::Text ? FTString : f.kind == FieldKind::Integer ? FTInteger : FTDate;
    // Dates always get width 8, and every column is added with zero decimals.
    if (DBFAddField(h, n.constData(), type, f.kind == FieldKind::Date ? 8 : f.width, 0) < 0) {
      DBFClose(h);
      return undo(QStringLiteral("cannot add column %1").arg(f.name) + ShapelibError());
    }
  }
  const QDate today = QDate::currentDate();
  // The header stores the year as an offset from 1900.
  DBFSetLastModifiedDate(h, today.year() - 1900, today.month(), today.day());
  DBFClose(h);
  // DBFClose calls HookSyncClose, which records any write or sync failure in t_closeFailed.
  if (t_closeFailed) return undo(QStringLiteral("cannot write the table: %1").arg(ErrnoText(t_closeErrno)));
  if (!QFileInfo(cpgPath).isFile()) return undo(QStringLiteral("cannot write the .cpg file"));
  SyncFolder(info.absolutePath());
  return true;
}

namespace {

// Hands the checked descriptor to shapelib for writing; closes fd.
DBFHandle OpenWithShapelib(int fd, const QString& path, const Header& header, const QDate& modified, QString* error) {
  const QString name = FileName(path);
  t_shapelibError.clear();
  t_checkedFd = fd;
  SAHooks hooks = WriteHooks();
  DBFHandle h = DBFOpenLL(QFile::encodeName(path).constData(), "rb+", &hooks);
  t_checkedFd = -1;
  ::close(fd);
  if (!h) {
    if (error) *error = QStringLiteral("%1: cannot open the table").arg(name) + ShapelibError();
    return nullptr;
  }
  // shapelib must see the layout that was checked; anything else means the file changed.
  bool same = h->nRecords == header.records && h->nHeaderLength == header.headerLength &&
              h->nRecordLength == header.recordLength && h->nFields == int(header.columns.size());
  for (int i = 0; same && i < h->nFields; ++i)
    same = h->panFieldOffset[i] == header.columns[size_t(i)].offset &&
           h->panFieldSize[i] == header.columns[size_t(i)].width;
  if (!same) {
    DBFClose(h);
    if (error) *error = QStringLiteral("%1: the table changed while it was being opened").arg(name);
    return nullptr;
  }
  // This date is what shapelib writes into the header when the table is closed; without a given
  // date, today is used.
  const QDate day = modified.isValid() ? modified : QDate::currentDate();
  DBFSetLastModifiedDate(h, day.year() - 1900, day.month(), day.day());
  return h;
}

}  // namespace

bool DbfTable::Open(const QString& path, bool writable, QString* error, const QDate& modified) {
  // Opening again first drops any table already open; errors from that close are not reported.
  Close();
  const QString name = FileName(path);
  const int fd = ::open(QFile::encodeName(path).constData(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (error)
      *error = err == ENOENT ? QStringLiteral("%1: the table does not exist").arg(name)
                             : QStringLiteral("%1: cannot open: %2").arg(name, ErrnoText(err));
    return false;
  }
  Header header;
  // The header is checked on the same descriptor that is then read or handed to shapelib, so both
  // see the same file.
  if (!CheckHeader(fd, path, &header, error)) {
    ::close(fd);
    return false;
  }

  DBFHandle h = nullptr;
  QByteArray data;
  if (writable) {
    h = OpenWithShapelib(fd, path, header, modified, error);
    if (!h) return false;
  } else {
    // The record area is read in one call; the end marker after it is not included.
    data.resize(qsizetype(header.records) * header.recordLength);
    const bool read = ReadAt(fd, data.data(), size_t(data.size()), header.headerLength);
    // errno is taken before close, which may change it.
    const int err = errno;
    ::close(fd);
    if (!read) {
      if (error) *error = QStringLiteral("%1: cannot read: %2").arg(name, ErrnoText(err));
      return false;
    }
  }

  impl_ = new Impl;
  impl_->handle = h;
  impl_->writable = writable;
  impl_->records = std::move(data);
  impl_->recordCount = header.records;
  impl_->recordLength = header.recordLength;
  impl_->columns = std::move(header.columns);
  impl_->codePage = DetectCodePage(path, header.languageDriver);
  impl_->utf8 = impl_->codePage == "UTF-8";
  impl_->BuildTable();
  path_ = path;
  return true;
}

void DbfTable::Close() { Close(nullptr); }

// The flag is reset and then DBFClose runs the sync-close hook. A read-only table has no handle
// and always closes without error. The object is released even when writing failed.
bool DbfTable::Close(QString* error) {
  if (!impl_) return true;
  t_closeFailed = false;
  if (impl_->handle) DBFClose(impl_->handle);
  const bool failed = t_closeFailed;
  delete impl_;
  impl_ = nullptr;
  if (failed && error)
    *error = QStringLiteral("%1: cannot write the table: %2").arg(FileName(path_), ErrnoText(t_closeErrno));
  path_.clear();
  return !failed;
}

bool DbfTable::IsOpen() const { return impl_ != nullptr; }

const char* DbfTable::CodePage() const { return impl_ ? impl_->codePage.constData() : "UTF-8"; }

int DbfTable::RecordCount() const { return impl_ ? impl_->RecordCount() : 0; }

bool DbfTable::IsDeleted(int record) const {
  const char* rec = impl_ ? impl_->Record(record) : nullptr;
  return rec && rec[0] == '*';
}

int DbfTable::FieldCount() const { return impl_ ? int(impl_->columns.size()) : 0; }

// Matches names ignoring case and returns the first match, or -1.
int DbfTable::FieldIndex(const QString& name) const {
  if (!impl_) return -1;
  for (size_t i = 0; i < impl_->columns.size(); ++i)
    if (impl_->columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

// N and F columns read as Integer, D as Date, and every other type, L included, as Text. An
// unknown field gives an empty name and width 0.
FieldDef DbfTable::Field(int field) const {
  const Column* c = impl_ ? impl_->Col(field) : nullptr;
  if (!c) return {QString(), FieldKind::Text, 0};
  const FieldKind kind = IsNumericType(c->type) ? FieldKind::Integer
                         : c->type == 'D'       ? FieldKind::Date
                                                : FieldKind::Text;
  return {c->name, kind, c->width};
}

// An all-blank value is null. Otherwise the first non-blank character decides: '*' for numbers and
// '?' for logicals. A date is null when made only of zeros and blanks, as in 00000000.
bool DbfTable::IsNull(int record, int field) const {
  const Column* c = impl_ ? impl_->Col(field) : nullptr;
  const char* rec = c ? impl_->Record(record) : nullptr;
  if (!rec) return true;
  const char* p = rec + c->offset;
  if (TrimEnd(p, c->width) == 0) return true;
  int i = 0;
  while (IsBlank(p[i])) ++i;
  // The other null spellings shapelib knows.
  if (IsNumericType(c->type)) return p[i] == '*';
  if (c->type == 'L') return p[i] == '?';
  if (c->type == 'D') {
    for (; i < c->width; ++i)
      if (!IsBlank(p[i]) && p[i] != '0') return false;
    return true;
  }
  return false;
}

QString DbfTable::ReadText(int record, int field) const {
  const Column* c = impl_ ? impl_->Col(field) : nullptr;
  const char* rec = c ? impl_->Record(record) : nullptr;
  if (!rec) return {};
  const char* p = rec + c->offset;
  // Example: an N column of width 5 holding "   42" gives "42" after the left padding is skipped
  // below.
  int end = TrimEnd(p, c->width);
  // Some programs end a value with a zero byte and leave junk behind it.
  if (const auto* nul = static_cast<const char*>(std::memchr(p, 0, size_t(end)))) end = TrimEnd(p, int(nul - p));
  int begin = 0;
  if (c->type != 'C')  // numbers and dates are padded on the left
    while (begin < end && p[begin] == ' ') ++begin;
  return impl_->Decode(p + begin, end - begin);
}

// Accepts blanks, an optional sign, digits, and an optional fraction of zeros only. "  -12.00"
// gives -12, while "12.50", "1e3" and a blank value give nothing.
std::optional<int> DbfTable::ReadInt(int record, int field) const {
  const Column* c = impl_ ? impl_->Col(field) : nullptr;
  const char* rec = c ? impl_->Record(record) : nullptr;
  if (!rec) return std::nullopt;
  const char* p = rec + c->offset;
  const char* end = p + c->width;
  while (p < end && IsBlank(*p)) ++p;
  while (end > p && IsBlank(end[-1])) --end;
  if (p == end) return std::nullopt;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  if (p == end || *p < '0' || *p > '9') return std::nullopt;
  long long value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // The bound is INT_MAX + 1, so -2147483648 passes the scan; the positive 2147483648 is refused
    // by the range check after the sign is applied.
    if (value > qint64(INT_MAX) + 1) return std::nullopt;
  }
  if (p < end && *p == '.')  // "12.00" from a column with decimals
    for (++p; p < end; ++p)
      if (*p != '0') return std::nullopt;
  if (p != end) return std::nullopt;
  if (negative) value = -value;
  if (value > INT_MAX || value < INT_MIN) return std::nullopt;
  return int(value);
}

QDate DbfTable::ReadDate(int record, int field) const {
  const Column* c = impl_ ? impl_->Col(field) : nullptr;
  // Only D columns of at least 8 bytes are read, and only their first 8 bytes, as yyyyMMdd.
  if (!c || c->type != 'D' || c->width < 8) return {};
  const char* rec = impl_->Record(record);
  if (!rec) return {};
  const char* p = rec + c->offset;
  int v[3] = {0, 0, 0};
  const int len[3] = {4, 2, 2};
  int at = 0;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < len[k]; ++i, ++at) {
      // A blank or any other non-digit gives a null QDate.
      if (p[at] < '0' || p[at] > '9') return {};
      v[k] = v[k] * 10 + (p[at] - '0');
    }
  return QDate(v[0], v[1], v[2]);  // invalid for 00000000 and impossible days
}

namespace {

// shapelib copies up to the terminating zero and pads with blanks.
bool WriteRaw(DBFHandle h, int record, int field, QByteArray bytes) {
  return DBFWriteAttributeDirectly(h, record, field, bytes.data()) != 0;
}

}  // namespace

// The new record's index equals the current count, so writing its first column makes shapelib
// append it. The index is returned, or -1 on failure.
int DbfTable::AppendRecord(QString* error) {
  if (!impl_ || !impl_->writable) {
    if (error)
      *error = impl_ ? QStringLiteral("%1: the table is open read-only").arg(FileName(path_))
                     : QStringLiteral("the table is not open");
    return -1;
  }
  t_shapelibError.clear();
  const int record = impl_->handle->nRecords;
  // A new record starts with every byte blank: not deleted, every column null.
  if (!WriteRaw(impl_->handle, record, 0, QByteArray())) {
    if (error) *error = QStringLiteral("%1: cannot add a record").arg(FileName(path_)) + ShapelibError();
    return -1;
  }
  return record;
}

namespace {

// A refused write: the message names the table file.
bool Refuse(const QString& path, QString* error, const QString& why) {
  if (error) *error = QStringLiteral("%1: %2").arg(FileName(path), why);
  return false;
}

}  // namespace

bool DbfTable::WriteText(int record, int field, const QString& value, QString* error) {
  const Column* col = impl_ ? impl_->CheckWrite(path_, record, field, error) : NotOpen(error);
  if (!col) return false;
  const Column& c = *col;
  // The checks run in this order: column type, then zero characters (which would cut shapelib's
  // copy short), then the code page, then the byte width.
  if (c.type != 'C') return Refuse(path_, error, QStringLiteral("column %1 does not hold text").arg(c.name));
  if (value.contains(QChar(0)))
    return Refuse(path_, error, QStringLiteral("value of %1 contains a zero character").arg(c.name));
  QByteArray bytes;
  if (!EncodeCodePage(value, impl_->codePage.constData(), &bytes))
    // The value itself stays out of the message: it may be a password.
    return Refuse(path_, error,
                  QStringLiteral("value of %1 holds characters the table's code page %2 cannot store")
                      .arg(c.name, QString::fromLatin1(impl_->codePage)));
  // The limit is in encoded bytes, not characters. In a UTF-8 table, five Cyrillic letters take 10
  // bytes, which an 8-byte column refuses.
  if (bytes.size() > c.width)
    return Refuse(
        path_, error,
        QStringLiteral("value of %1 is %2 bytes, the column holds %3").arg(c.name).arg(bytes.size()).arg(c.width));
  if (!WriteRaw(impl_->handle, record, field, bytes))
    return Refuse(path_, error, QStringLiteral("cannot write %1").arg(c.name) + ShapelibError());
  return true;
}

bool DbfTable::WriteInt(int record, int field, int value, QString* error) {
  const Column* col = impl_ ? impl_->CheckWrite(path_, record, field, error) : NotOpen(error);
  if (!col) return false;
  const Column& c = *col;
  if (!IsNumericType(c.type) && c.type != 'C')
    return Refuse(path_, error, QStringLiteral("column %1 does not hold numbers").arg(c.name));
  // The width check counts the minus sign. -42 needs 3 bytes, and in a 5-byte N column it is
  // written as "  -42".
  const QByteArray digits = QByteArray::number(value);
  if (digits.size() > c.width)
    return Refuse(path_, error,
                  QStringLiteral("value of %1 (%2) does not fit in %3 digits").arg(c.name).arg(value).arg(c.width));
  // Numbers are right-aligned, text left-aligned.
  const QByteArray bytes = c.type == 'C' ? digits : QByteArray(c.width - digits.size(), ' ') + digits;
  if (!WriteRaw(impl_->handle, record, field, bytes))
    return Refuse(path_, error, QStringLiteral("cannot write %1").arg(c.name) + ShapelibError());
  return true;
}

bool DbfTable::WriteDate(int record, int field, const QDate& value, QString* error) {
  const Column* col = impl_ ? impl_->CheckWrite(path_, record, field, error) : NotOpen(error);
  if (!col) return false;
  const Column& c = *col;
  if (c.type != 'D') return Refuse(path_, error, QStringLiteral("column %1 does not hold dates").arg(c.name));
  QByteArray bytes;  // an invalid date is written as null
  if (value.isValid()) {
    // Only years 1 to 9999 fit the four-digit yyyy form.
    if (value.year() < 1 || value.year() > 9999)
      return Refuse(path_, error,
                    QStringLiteral("value of %1 (year %2) cannot be stored").arg(c.name).arg(value.year()));
    bytes = value.toString(QStringLiteral("yyyyMMdd")).toLatin1();
  }
  if (!WriteRaw(impl_->handle, record, field, bytes))
    return Refuse(path_, error, QStringLiteral("cannot write %1").arg(c.name) + ShapelibError());
  return true;
}

bool DbfTable::WriteNull(int record, int field, QString* error) {
  const Column* c = impl_ ? impl_->CheckWrite(path_, record, field, error) : NotOpen(error);
  if (!c) return false;
  // Blanks, not shapelib's "****" for numbers: every reader takes blanks as empty.
  if (!WriteRaw(impl_->handle, record, field, QByteArray())) {
    if (error) *error = QStringLiteral("%1: cannot write %2").arg(FileName(path_), c->name) + ShapelibError();
    return false;
  }
  return true;
}

bool DbfTable::MarkDeleted(int record, QString* error) {
  // Field 0 is passed only to reuse CheckWrite's checks; CheckHeader guarantees every open table
  // has at least one column.
  if (!(impl_ ? impl_->CheckWrite(path_, record, 0, error) : NotOpen(error))) return false;
  if (!DBFMarkRecordDeleted(impl_->handle, record, 1)) {
    if (error)
      *error = QStringLiteral("%1: cannot delete record %2").arg(FileName(path_)).arg(record) + ShapelibError();
    return false;
  }
  return true;
}

}  // namespace platform

namespace platform {

int DbfTable::DeletedCount() const {
  int n = 0;
  for (int rec = 0, count = RecordCount(); rec < count; ++rec) n += IsDeleted(rec);
  return n;
}

namespace {

// Writes a whole table beside path and renames it into place, synced to disk.
bool ReplaceTable(const QString& path, const QByteArray& out, mode_t mode, QString* why) {
  // O_TRUNC overwrites any temporary file left behind by an earlier run.
  const QString temp = path + QStringLiteral(".hk-pack");
  const int out_fd = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out_fd < 0) {
    *why = ErrnoText(errno);
    return false;
  }
  qsizetype done = 0;
  while (done < out.size()) {
    const ssize_t n = ::write(out_fd, out.constData() + done, size_t(out.size() - done));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes ends the loop, and the size check below then counts it as failure.
    if (n <= 0) break;
    done += n;
  }
  const bool written = done == out.size() && fsync(out_fd) == 0;
  // The errno from writing or syncing is kept, because close may overwrite it.
  const int err = errno;
  ::close(out_fd);
  if (!written || ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
    *why = ErrnoText(written ? errno : err);
    ::unlink(QFile::encodeName(temp).constData());
    return false;
  }
  // Syncing the folder makes the rename itself survive a crash.
  SyncFolder(QFileInfo(path).absolutePath());
  return true;
}

// Reads a closed table's header and record area.
// A table read whole for a rewrite: its header, the bytes before the records, the records and
// the file's mode.
struct WholeTable {
  Header header;
  QByteArray head, records;
  // Stays 0600 unless fstat succeeds; then it holds the table's own permission bits, which the
  // rewrite keeps.
  mode_t mode = 0600;
};

bool ReadWhole(const QString& path, WholeTable* table, QString* why) {
  Header* header = &table->header;
  QByteArray* head = &table->head;
  QByteArray* records = &table->records;
  mode_t* mode = &table->mode;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = ErrnoText(errno);
    return false;
  }
  bool ok = CheckHeader(fd, path, header, why);
  if (ok) {
    // head is the whole header, with descriptors, terminator and any bytes after it, so rewrites
    // can copy it.
    head->resize(header->headerLength);
    records->resize(qsizetype(header->records) * header->recordLength);
    ok = ReadAt(fd, head->data(), size_t(head->size()), 0) &&
         ReadAt(fd, records->data(), size_t(records->size()), header->headerLength);
    if (!ok) *why = ErrnoText(errno);
  }
  struct stat st {};
  if (ok && fstat(fd, &st) != 0) ok = false, *why = ErrnoText(errno);
  if (ok) *mode = st.st_mode & 07777;
  ::close(fd);
  return ok;
}

// A rewrite that could not be done, told as "BDZ.dbf: cannot <doing>: <why>".
bool RewriteRefused(QString* error, const QString& path, const char* doing, const QString& why) {
  if (error) *error = QStringLiteral("%1: cannot %2: %3").arg(FileName(path), QLatin1String(doing), why);
  return false;
}

}  // namespace

// Works on the file at path, not on an open table. Deleted records are dropped, and the rest keep
// their order.
bool DbfTable::Pack(const QString& path, QString* error) {
  auto fail = [&](const QString& why) { return RewriteRefused(error, path, "compact", why); };
  WholeTable table;
  QString why;
  if (!ReadWhole(path, &table, &why)) return fail(why);
  const Header& header = table.header;
  const QByteArray &head = table.head, &records = table.records;
  const mode_t mode = table.mode;

  // The same header and columns, only the live records, in their order.
  QByteArray out = head;
  quint32 live = 0;
  for (int rec = 0; rec < header.records; ++rec) {
    const char* r = records.constData() + qsizetype(rec) * header.recordLength;
    if (r[0] == '*') continue;
    out.append(r, header.recordLength);
    ++live;
  }
  // The file ends with the 0x1A end-of-file marker.
  out.append('\x1a');
  // The live count replaces header bytes 4 to 7, little-endian. With 3 of 5 records deleted, they
  // become 02 00 00 00.
  for (int i = 0; i < 4; ++i) out[4 + i] = char((live >> (8 * i)) & 0xff);

  if (!ReplaceTable(path, out, mode, &why)) return fail(why);
  return true;
}

bool DbfTable::AddFields(const QString& path, const std::vector<FieldDef>& fields, QString* error) {
  auto fail = [&](const QString& why) { return RewriteRefused(error, path, "add columns", why); };
  WholeTable table;
  QString why;
  if (!ReadWhole(path, &table, &why)) return fail(why);
  const Header& header = table.header;
  const QByteArray &head = table.head, &records = table.records;
  const mode_t mode = table.mode;
  QByteArray descriptors;
  int added = 0;
  for (const FieldDef& f : fields) {
    if (!ValidFieldName(f.name)) return fail(QStringLiteral("invalid column name \"%1\"").arg(f.name));
    // A name already in the table, in any case, is skipped, so calling again with the same columns
    // adds nothing.
    if (std::any_of(header.columns.begin(), header.columns.end(),
                    [&](const Column& c) { return c.name.compare(f.name, Qt::CaseInsensitive) == 0; }))
      continue;
    const int maxWidth = f.kind == FieldKind::Text ? 254 : f.kind == FieldKind::Integer ? 20 : 8;
    // Dates always get width 8, whatever width was asked for.
    const int width = f.kind == FieldKind::Date ? 8 : f.width;
    if (width < 1 || width > maxWidth)
      return fail(QStringLiteral("column %1 cannot be %2 bytes wide").arg(f.name).arg(f.width));
    QByteArray d(kFieldDescSize, '\0');
    // Names are stored upper-cased; a name of up to 10 bytes leaves its zero padding to end the
    // 11-byte name field.
    const QByteArray n = f.name.toLatin1().toUpper();
    std::memcpy(d.data(), n.constData(), size_t(n.size()));
    d[11] = f.kind == FieldKind::Text ? 'C' : f.kind == FieldKind::Integer ? 'N' : 'D';
    d[16] = char(width);
    descriptors += d;
    added += width;
  }
  // When there is nothing to add, the file is not rewritten.
  if (descriptors.isEmpty()) return true;
  const int recordLength = header.recordLength + added;
  if (recordLength > 65535) return fail(QStringLiteral("the columns are too wide for one record"));
  // The new descriptors go after the old ones; whatever follows them (the end mark, and the
  // backlink some writers keep) stays.
  const int descEnd = kFileHeaderSize + int(header.columns.size()) * kFieldDescSize;
  // Example: with two columns, descEnd is 96. A 97-byte header gains one descriptor and becomes
  // 129 bytes.
  QByteArray out = head.left(descEnd) + descriptors + head.mid(descEnd);
  const int headerLength = int(out.size());
  if (headerLength > 65535) return fail(QStringLiteral("too many columns"));
  // Header bytes 8 to 11 hold the new header and record lengths, little-endian.
  out[8] = char(headerLength & 0xff);
  out[9] = char((headerLength >> 8) & 0xff);
  out[10] = char(recordLength & 0xff);
  out[11] = char((recordLength >> 8) & 0xff);
  // The new columns follow the old ones in every record, deleted records included. They are blank,
  // so each reads as null.
  const QByteArray blanks(added, ' ');
  for (int rec = 0; rec < header.records; ++rec) {
    out.append(records.constData() + qsizetype(rec) * header.recordLength, header.recordLength);
    out.append(blanks);
  }
  out.append('\x1a');
  if (!ReplaceTable(path, out, mode, &why)) return fail(why);
  return true;
}

}  // namespace platform
