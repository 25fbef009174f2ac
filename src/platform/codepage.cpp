#include "platform/codepage.h"

#include <iconv.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

namespace {

bool IsUtf8Name(const char* codePage) {
  return codePage && (qstricmp(codePage, "UTF-8") == 0 || qstricmp(codePage, "UTF8") == 0);
}

// One iconv descriptor, closed on every path out.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

const char* GuessWindowsCodePage(const QByteArray& bytes) {
  // Letters of both pages: 0xC0-0xFF, and Ё/ё at 0xA8/0xB8 in windows-1251.
  auto high = [](unsigned char c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; };
  auto latin = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  qsizetype together = 0, mixed = 0;
  for (qsizetype i = 1; i < bytes.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[i - 1]), b = static_cast<unsigned char>(bytes[i]);
    if (high(a) && high(b))
      ++together;
    else if ((high(a) && latin(b)) || (latin(a) && high(b)))
      ++mixed;
  }
  return together > mixed ? "windows-1251" : "windows-1252";
}

bool IsValidUtf8(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;  // continuation byte, overlong lead (C0/C1) or beyond U+10FFFF
    }
    if (n - i <= extra) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = p[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

QString DecodeCodePage(const QByteArray& bytes, const char* codePage) {
  if (bytes.isEmpty()) return {};
  if (IsUtf8Name(codePage)) return QString::fromUtf8(bytes);  // bad sequences become U+FFFD

  Converter conv("UTF-8", codePage ? codePage : "");
  if (!conv.ok()) {
    // Unknown code page: keep what is certainly ASCII, mark the rest as unreadable.
    QString s;
    s.reserve(bytes.size());
    for (const char ch : bytes) {
      const auto b = static_cast<unsigned char>(ch);
      s.append(b < 0x80 ? QChar(b) : QChar(QChar::ReplacementCharacter));
    }
    return s;
  }

  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(bytes.constData());
  size_t inLeft = static_cast<size_t>(bytes.size());
  static const char kReplacement[] = "\xEF\xBF\xBD";
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t rc = iconv(conv.get(), &in, &inLeft, &o, &oLeft);
    const int err = errno;
    out.append(buf, static_cast<size_t>(o - buf));
    if (rc != static_cast<size_t>(-1)) break;
    if (err == E2BIG) continue;
    // A byte the code page does not define (or a truncated multibyte sequence): mark it
    // and resynchronise on the next byte.
    out.append(kReplacement);
    ++in;
    --inLeft;
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state (stateful encodings).
  char* o = buf;
  size_t oLeft = sizeof buf;
  iconv(conv.get(), nullptr, nullptr, &o, &oLeft);
  out.append(buf, static_cast<size_t>(o - buf));
  return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

bool EncodeCodePage(const QString& text, const char* codePage, QByteArray* out) {
  // A lone surrogate has no encoding anywhere.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
    } else if (c.isSurrogate()) {
      return false;
    }
  }
  const QByteArray utf8 = text.toUtf8();
  if (IsUtf8Name(codePage)) {
    if (out) *out = utf8;
    return true;
  }
  if (utf8.isEmpty()) {
    if (out) out->clear();
    return true;
  }

  Converter conv(codePage ? codePage : "", "UTF-8");
  if (!conv.ok()) return false;

  QByteArray result;
  char buf[4096];
  char* in = const_cast<char*>(utf8.constData());
  size_t inLeft = static_cast<size_t>(utf8.size());
  for (;;) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t rc = iconv(conv.get(), &in, &inLeft, &o, &oLeft);
    const int err = errno;
    result.append(buf, o - buf);
    if (rc == static_cast<size_t>(-1)) {
      if (err == E2BIG) continue;
      return false;  // no mapping for a character
    }
    // Irreversible conversions mean iconv substituted something: not representable.
    if (rc != 0) return false;
    break;
  }
  char* o = buf;
  size_t oLeft = sizeof buf;
  if (iconv(conv.get(), nullptr, nullptr, &o, &oLeft) == static_cast<size_t>(-1)) return false;
  result.append(buf, o - buf);
  if (out) *out = result;
  return true;
}

ThreadCodeset::ThreadCodeset(bool utf8) {
  // C.UTF-8 is built into the C library; "C" takes every byte as it is.
  locale_t l = ::newlocale(LC_CTYPE_MASK, utf8 ? "C.UTF-8" : "C", static_cast<locale_t>(nullptr));
  if (!l) return;
  locale_ = l;
  previous_ = ::uselocale(l);
}

ThreadCodeset::~ThreadCodeset() {
  if (!locale_) return;
  ::uselocale(static_cast<locale_t>(previous_));
  ::freelocale(static_cast<locale_t>(locale_));
}

}  // namespace platform
