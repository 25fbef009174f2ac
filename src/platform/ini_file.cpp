#include "platform/ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <string>

// Debian ships SimpleIni without its UTF conversion sources; we only need the char version.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "platform/codepage.h"
#include "platform/file_replace.h"

namespace platform {

namespace {

// Decodes one code point of (normally valid) UTF-8; a stray byte stands for itself, mapped
// outside Unicode so it never equals a real character.
char32_t NextCodePoint(const unsigned char*& p) {
  const unsigned char c = *p;
  if (c < 0x80) {
    ++p;
    return c;
  }
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra > 0) {
    char32_t cp = c & (0x3F >> extra);
    int k = 1;
    for (; k <= extra; ++k) {
      if ((p[k] & 0xC0) != 0x80) break;  // also stops at the terminating NUL
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (k > extra) {
      p += extra + 1;
      return cp;
    }
  }
  ++p;
  return 0x110000u + c;
}

char32_t Fold(char32_t cp) { return cp < 0x110000u ? QChar::toCaseFolded(cp) : cp; }

// Names compare without regard to case, for all of Unicode and not only ASCII as SimpleIni's
// own comparison does (Windows treats "Раздел" and "РАЗДЕЛ" as one section).
struct NoCaseUtf8Less {
  bool operator()(const char* left, const char* right) const {
    auto a = reinterpret_cast<const unsigned char*>(left);
    auto b = reinterpret_cast<const unsigned char*>(right);
    while (*a && *b) {
      if (*a < 0x80 && *b < 0x80) {
        unsigned char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return ca < cb;
        ++a;
        ++b;
        continue;
      }
      const char32_t fa = Fold(NextCodePoint(a));
      const char32_t fb = Fold(NextCodePoint(b));
      if (fa != fb) return fa < fb;
    }
    return *a == 0 && *b != 0;
  }
};

using Ini = CSimpleIniTempl<char, NoCaseUtf8Less, SI_ConvertA<char>>;

// Text from the file back to a QString. A U+FEFF at the start of a name is part of the name
// (QString::fromUtf8 would drop it, and the name would no longer be found).
QString FromUtf8(const char* s) {
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(QByteArrayView(s));
}

// SimpleIni takes a "[name" line without "]" halfway: the section name then runs on over the
// following lines. Such a line is no entry at all, so it goes before parsing.
QByteArray DropBrokenSectionLines(const QByteArray& text) {
  QByteArray out;
  out.reserve(text.size());
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n) {
    qsizetype end = i;
    while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
    qsizetype first = i;
    while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
    const bool broken =
        first < end && text[first] == '[' && QByteArrayView(text).sliced(first, end - first).indexOf(']') < 0;
    if (!broken) out.append(QByteArrayView(text).sliced(i, end - i));
    while (end < n && (text[end] == '\n' || text[end] == '\r')) out.append(text[end++]);
    i = end;
  }
  return out;
}

// Blanks around a name do not count, as in the file; only the ones SimpleIni trims there.
QByteArray Name(const QString& s) {
  auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  qsizetype b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return QStringView(s).mid(b, e - b).toUtf8();
}

// A name that would read back as something else (a comment, another section, a key cut at
// "=") cannot be written.
bool IsWritableSection(const QByteArray& name) {
  return !name.isEmpty() && !name.contains(']') && !name.contains('\n') && !name.contains('\r') && !name.contains('\0');
}

bool IsWritableKey(const QByteArray& name) {
  return !name.isEmpty() && !name.contains('=') && !name.contains('\n') && !name.contains('\r') &&
         !name.contains('\0') && name[0] != ';' && name[0] != '#' && name[0] != '[';
}

// Windows drops one pair of quotes around a value.
QString Unquote(QString v) {
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
    return v.mid(1, v.size() - 2);
  return v;
}

// Integer as StrToIntDef reads it: blanks around, optional sign, decimal or $/0x hex.
bool ParseInt(QStringView text, int* value) {
  const QStringView t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  int base = 10;
  if (i < t.size() && t[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return false;
  qint64 v = 0;
  for (; i < t.size(); ++i) {
    const char16_t c = t[i].unicode();
    int d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (base == 16 && c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (base == 16 && c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      return false;
    }
    v = v * base + d;
    if (v > 0xFFFFFFFFLL) return false;
  }
  // Hex spells the bit pattern: "$FFFFFFFF" is -1, as Delphi reads it.
  if (base == 16 && v > INT_MAX) v -= 0x100000000LL;
  if (negative) v = -v;
  if (v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

struct IniFile::Impl {
  explicit Impl(const char* cp) : legacyCodePage(cp) { ini.SetSpaces(false); }
  Ini ini{true, false, false};
  QByteArray legacyCodePage;  // empty: guessed per file
  QByteArray fileCodePage;    // what the file was read in; empty for UTF-8
  bool dirty = false;

  const char* Value(const QString& section, const QString& key) const {
    return ini.GetValue(Name(section).constData(), Name(key).constData(), nullptr);
  }
};

IniFile::IniFile(QString path, const char* legacyCodePage)
    : impl_(std::make_unique<Impl>(legacyCodePage)), path_(std::move(path)) {}

IniFile::~IniFile() = default;

bool IniFile::Load() {
  impl_->ini.Reset();
  impl_->dirty = false;
  impl_->fileCodePage.clear();
  QFile file(path_);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;

  QByteArray text;
  if (data.startsWith("\xEF\xBB\xBF")) {
    data.remove(0, 3);
  }
  if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
    // Notepad's "Unicode" save; the decoder reads the byte-order mark.
    QStringDecoder decoder(data.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    text = QString(decoder.decode(data.mid(2))).toUtf8();
  } else if (IsValidUtf8(data)) {
    text = std::move(data);
  } else {
    impl_->fileCodePage =
        impl_->legacyCodePage.isEmpty() ? QByteArray(GuessWindowsCodePage(data)) : impl_->legacyCodePage;
    text = DecodeCodePage(data, impl_->fileCodePage.constData()).toUtf8();
  }
  text = DropBrokenSectionLines(text);
  if (text.isEmpty()) return true;
  return impl_->ini.LoadData(text.constData(), static_cast<size_t>(text.size())) >= 0;
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) const {
  const char* v = impl_->Value(section, key);
  return v ? Unquote(FromUtf8(v)) : def;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) const {
  const char* v = impl_->Value(section, key);
  int value = 0;
  if (!v || !ParseInt(Unquote(FromUtf8(v)), &value)) return def;
  return value;
}

bool IniFile::ReadBool(const QString& section, const QString& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::SectionExists(const QString& section) const {
  return impl_->ini.GetSectionSize(Name(section).constData()) >= 0;
}

bool IniFile::ValueExists(const QString& section, const QString& key) const {
  return impl_->Value(section, key) != nullptr;
}

QStringList IniFile::ReadSection(const QString& section) const {
  Ini::TNamesDepend keys;
  impl_->ini.GetAllKeys(Name(section).constData(), keys);
  keys.sort(Ini::Entry::LoadOrder());
  QStringList result;
  result.reserve(static_cast<qsizetype>(keys.size()));
  for (const auto& k : keys) result.append(FromUtf8(k.pItem));
  return result;
}

QStringList IniFile::ReadSections() const {
  Ini::TNamesDepend sections;
  impl_->ini.GetAllSections(sections);
  sections.sort(Ini::Entry::LoadOrder());
  QStringList result;
  result.reserve(static_cast<qsizetype>(sections.size()));
  for (const auto& s : sections) {
    if (*s.pItem) result.append(FromUtf8(s.pItem));  // keys before any section
  }
  return result;
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  const QByteArray s = Name(section);
  const QByteArray k = Name(key);
  if (!IsWritableSection(s) || !IsWritableKey(k)) return false;
  // One line per value: a line break would start a new entry in the file.
  QString v = value;
  v.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\r', u' ').replace(u'\n', u' ').remove(QChar(0));
  if (impl_->ini.SetValue(s.constData(), k.constData(), v.toUtf8().constData()) < 0) return false;
  impl_->dirty = true;
  return Flush();
}

bool IniFile::WriteInteger(const QString& section, const QString& key, int value) {
  return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::EraseSection(const QString& section) {
  const QByteArray s = Name(section);
  if (!impl_->ini.Delete(s.constData(), nullptr)) return true;  // nothing to erase
  impl_->dirty = true;
  return Flush();
}

void IniFile::BeginUpdate() { ++batch_; }

bool IniFile::EndUpdate() {
  if (batch_ > 0) --batch_;
  return Flush();
}

bool IniFile::Flush() {
  if (batch_ > 0 || !impl_->dirty) return true;

  std::string saved;
  Ini::StringWriter writer(saved);
  if (impl_->ini.Save(writer, false) < 0) return false;
  // SimpleIni puts two blank lines between sections; one is what people write by hand.
  std::string data;
  data.reserve(saved.size());
  for (const char c : saved) {
    const size_t n = data.size();
    if (c == '\n' && n >= 2 && data[n - 1] == '\n' && data[n - 2] == '\n') continue;
    data.push_back(c);
  }

  // Back in the file's own code page, so that the other programs reading it still can.
  QByteArray bytes = QByteArray::fromStdString(data);
  if (!impl_->fileCodePage.isEmpty()) {
    QByteArray encoded;
    if (EncodeCodePage(QString::fromUtf8(bytes), impl_->fileCodePage.constData(), &encoded)) bytes = encoded;
  }

  // Write through a symbolic link to the file it names, not over the link.
  QString target = path_;
  const QFileInfo info(path_);
  if (info.isSymLink()) {
    QString resolved = info.canonicalFilePath();  // empty when the link dangles
    if (resolved.isEmpty()) resolved = info.symLinkTarget();
    if (!resolved.isEmpty()) target = resolved;
  }
  const QByteArray targetName = QFile::encodeName(target);

  struct stat st {};
  const bool exists = ::stat(targetName.constData(), &st) == 0;
  const unsigned mode = exists ? (st.st_mode & 07777) : (create_mode_ & 07777);
  if (!ReplaceFileContents(target, bytes, mode, nullptr)) return false;
  impl_->dirty = false;
  return true;
}

}  // namespace platform
