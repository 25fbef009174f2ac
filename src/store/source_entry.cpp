#include "store/source_entry.h"

#include <algorithm>

#include <QLocale>

namespace store {

QString NormaliseMask(const QString& typed, MaskKind kind, bool fromFolderPicker) {
  QString m = QLocale().toLower(typed);
  m.remove(QLatin1Char(' '));
  const bool catchAll = m == QLatin1String("*.") || m == QLatin1String(".*") || m == QLatin1String("*");
  if (catchAll || (kind == MaskKind::Include && m.isEmpty())) m = QStringLiteral("*.*");
  if (fromFolderPicker && m.startsWith(QLatin1Char('/'))) m.remove(0, 1);
  return m;
}

SplitEntry SplitSourceEntry(const QString& entry) {
  SplitEntry out;
  const int bar = entry.indexOf(QLatin1Char('|'));
  if (bar < 0) {
    out.include = entry;
    return out;
  }
  out.include = entry.left(bar);
  const QString mask = entry.mid(bar + 1);
  if (mask.isEmpty()) return out;
  const int slash = entry.lastIndexOf(QLatin1Char('/'), bar);
  const QString folderPart = slash >= 0 ? entry.left(slash + 1) : entry.left(1);
  out.exclude = folderPart + mask;
  return out;
}

namespace {

// Lower-cases ASCII in place; anything else goes through Qt.
std::string Lower(const std::string& s) {
  bool ascii = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (!ascii) return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Byte-wise glob where "?" takes one UTF-8 character.
bool Glob(const char* m, const char* me, const char* n, const char* ne) {
  const char *starM = nullptr, *starN = nullptr;
  auto charLen = [](const char* p, const char* e) {
    const unsigned char c = static_cast<unsigned char>(*p);
    int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return static_cast<int>(std::min<long>(len, e - p));
  };
  while (n < ne) {
    if (m < me && *m == '*') {
      starM = ++m;
      starN = n;
    } else if (m < me && *m == '?') {
      ++m;
      n += charLen(n, ne);
    } else if (m < me && *m == *n) {
      ++m;
      ++n;
    } else if (starM) {
      m = starM;
      n = starN += charLen(starN, ne);
    } else {
      return false;
    }
  }
  while (m < me && *m == '*') ++m;
  return m == me;
}

}  // namespace

NameMask::NameMask(const QString& mask) {
  const QString m = mask.toLower();
  all_ = m == QLatin1String("*.*") || m == QLatin1String("*");
  mask_ = m.toStdString();
  // Windows reads "abc." as "abc without an extension", so "*." takes the names without one.
  if (!all_ && mask_.size() > 1 && mask_.back() == '.') {
    no_dot_ = true;
    mask_.pop_back();
  }
}

bool NameMask::Matches(const std::string& utf8Name) const {
  if (all_) return true;
  const std::string n = Lower(utf8Name);
  if (no_dot_ && std::ranges::find(n, '.') != n.end()) return false;
  return Glob(mask_.data(), mask_.data() + mask_.size(), n.data(), n.data() + n.size());
}

}  // namespace store
