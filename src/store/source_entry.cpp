/*
 * Converts a task's sources between the stored one-text form and SourceEntry fields, brings typed
 * masks into one form, and matches file names against a mask. FromStored splits the text at the
 * first "|" and then at the last "/" before it, and StoredName joins the parts back the same way.
 * NameMask lower-cases its mask once when it is built. Matches lower-cases each name and runs a
 * byte-wise glob with backtracking on "*".
 */
#include "store/source_entry.h"

#include <algorithm>

#include <QLocale>

#include "shared/codes.h"

namespace store {

QString NormaliseMask(const QString& typed, MaskKind kind, bool fromFolderPicker) {
  // Lower-cased with the current locale's rules, then all blanks are removed, e.g. " *.TXT "
  // becomes "*.txt".
  QString m = QLocale().toLower(typed);
  m.remove(QLatin1Char(' '));
  const bool catchAll = m == QLatin1String("*.") || m == QLatin1String(".*") || m == QLatin1String("*");
  // Example: "*." typed as a catch-all becomes "*.*", and so does an empty include mask.
  if (catchAll || (kind == MaskKind::Include && m.isEmpty())) m = QStringLiteral("*.*");
  if (fromFolderPicker && m.startsWith(QLatin1Char('/'))) m.remove(0, 1);
  return m;
}

SourceEntry SourceEntry::File(const QString& path) { return {Kind::File, path, QString(), QString()}; }

SourceEntry SourceEntry::Folder(const QString& folder, const QString& include, const QString& exclude) {
  // Example: "/home/me/docs" and "/home/me/docs/" both give the path "/home/me/docs/".
  const QString path = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  return {Kind::Folder, path, include, exclude};
}

SourceEntry SourceEntry::FromStored(int storedKind, const QString& storedName) {
  if (storedKind != SOURCE_FOLDER) return File(storedName);
  SourceEntry e;
  e.kind = Kind::Folder;
  const qsizetype bar = storedName.indexOf(QLatin1Char('|'));
  const QString head = bar < 0 ? storedName : storedName.left(bar);
  if (bar >= 0) e.exclude = storedName.mid(bar + 1);
  const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
  e.path = head.left(slash + 1);
  e.include = head.mid(slash + 1);
  return e;
}

QString SourceEntry::Excluded() const {
  if (kind != Kind::Folder || exclude.isEmpty()) return QString();
  return (path.isEmpty() ? include.left(1) : path) + exclude;
}

int SourceEntry::StoredKind() const { return kind == Kind::Folder ? SOURCE_FOLDER : SOURCE_FILE; }

QString SourceEntry::StoredName() const {
  if (kind == Kind::File) return path;
  // Rebuilds the text FromStored split, so the stored kind and text of a folder whose path ends in
  // "/" go round unchanged.
  return exclude.isEmpty() ? path + include : path + include + QLatin1Char('|') + exclude;
}

namespace {

// Lower-cases ASCII in place; anything else goes through Qt.
std::string Lower(const std::string& s) {
  // One byte of 0x80 or above sends the whole name through Qt's Unicode lower-casing; pure ASCII
  // only shifts A to Z.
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
    // The length comes from the lead byte: 2 from 0xC0, 3 from 0xE0, 4 from 0xF0, and 1 for ASCII
    // or a stray continuation byte. It is clipped to the bytes left, so a cut-off sequence never
    // steps past ne.
    int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return static_cast<int>(std::min<long>(len, e - p));
  };
  while (n < ne) {
    // A "*" records the mask position after it and the name position it starts to swallow from.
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
      // On a mismatch after a "*", the match restarts after the star, with the star taking one
      // more character. Example: "*.txt" against "a.b.txt" fails at "b" and succeeds once the star
      // has taken "a.b".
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
  // Any dot in the name rules it out, wherever the dot is.
  if (no_dot_ && std::ranges::find(n, '.') != n.end()) return false;
  return Glob(mask_.data(), mask_.data() + mask_.size(), n.data(), n.data() + n.size());
}

}  // namespace store
