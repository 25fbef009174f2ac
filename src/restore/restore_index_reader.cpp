/*
 * Reads the restore index an archive carries: either the short header in the zip comment, or the
 * full index entry, streamed through Extract and split into lines. The entry must start with the
 * magic line, then tab-separated key/value header lines up to "files", then file lines of five
 * fields until "end". The caller's callback receives each file line and can stop the reading;
 * without a callback, the reading stops at "files" once the header is known.
 */
#include "restore/restore_index_reader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/restore_index_writer.h"

bool RestoreIndexReader::ReadComment(const std::string& comment, RestoreIndexInfo* header) {
  const std::string title = std::string(RestoreIndexWriter::kCommentTitle) + "\n";
  // A comment that does not start with the title line gives false, and header is left untouched.
  if (comment.compare(0, title.size(), title) != 0) return false;
  size_t start = title.size();
  while (start < comment.size()) {
    size_t end = comment.find('\n', start);
    if (end == std::string::npos) end = comment.size();
    const std::string line = comment.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(": ");
    // Lines without ": " and unknown keys are skipped.
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    const QString value = QString::fromUtf8(Unescape(line.substr(colon + 2)));
    if (key == "task") header->task = value;
    if (key == "mode") header->mode = value;
    if (key == "time") header->time = value;
    if (key == "previous") header->previous = value;
    if (key == "complete") header->complete = value == QLatin1String("yes");
  }
  // Fields read before this point stay in header even when the task is missing and the result is
  // false.
  return !header->task.isEmpty();
}

std::string RestoreIndexReader::Unescape(const std::string& field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // A lone backslash at the very end is kept as is. For example, "a\tb" becomes a, tab, b, and
    // "\\" becomes one backslash.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char c = field[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

bool RestoreIndexReader::Find(ZipReader& zip, ZipEntryInfo* entry) {
  // It is written last; a tool that rewrote the archive may have moved it.
  if (zip.LastEntry(entry) && entry->name == RestoreIndexWriter::kEntryName) return true;
  bool found = false;
  zip.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
    if (e.name == RestoreIndexWriter::kEntryName) {
      *entry = e;
      found = true;
    }
    return true;
  });
  return found;
}

namespace {

// Split always returns at least one field: "" gives {""}, and "a\tb\t" gives {"a", "b", ""}.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return f;
    start = tab + 1;
  }
}

}  // namespace

bool RestoreIndexReader::Read(ZipReader& zip, const ZipEntryInfo& entry, RestoreIndexInfo* header,
                              const std::function<bool(const RestoreIndexLine&)>& lines, QString* error,
                              const QByteArray& password, ZipReader::Result* result) {
  std::string pending;
  long long lineNo = 0;
  bool inFiles = false, ended = false, bad = false, enough = false, tooMany = false;
  auto onLine = [&](const std::string& line) {
    ++lineNo;
    if (lineNo == 1) {
      // A wrong first line stops the extraction at once and marks the index damaged.
      bad = line != RestoreIndexWriter::kMagic;
      return !bad;
    }
    if (line == "end") {
      ended = true;
      return true;
    }
    const std::vector<std::string> f = Split(line);
    if (!inFiles) {
      if (f[0] == "files") {
        inFiles = true;
        // With no callback the header is all that is wanted, so enough stops the reading here and
        // Read returns true.
        if (!lines) enough = true;
        return !enough;
      }
      if (f.size() != 2) return !(bad = true);
      const QString value = QString::fromUtf8(Unescape(f[1]));
      if (f[0] == "task") header->task = value;
      if (f[0] == "mode") header->mode = value;
      if (f[0] == "time") header->time = value;
      if (f[0] == "previous") header->previous = value;
      return true;
    }
    if (f.size() != 5) return !(bad = true);
    // lineNo counts the magic and header lines too, so the limit applies to the entry's lines as a
    // whole.
    if (lineNo > kMaxLines) {
      tooMany = true;
      return false;
    }
    RestoreIndexLine l;
    l.mtime_ns = std::strtoll(f[0].c_str(), nullptr, 10);
    l.size = std::strtoll(f[1].c_str(), nullptr, 10);
    // The mode field is octal. For example, "40755" gives a directory with mode 0755, and "120777"
    // gives a link.
    const unsigned long mode = std::strtoul(f[2].c_str(), nullptr, 8);
    l.dir = (mode & 0170000) == 040000;
    l.link = (mode & 0170000) == 0120000;
    l.mode = mode & 07777;
    l.stored = Unescape(f[3]);
    l.path = Unescape(f[4]);
    // strtoll yields 0 for text that is not a number, so only a negative size or an empty path is
    // rejected here.
    if (l.size < 0 || l.path.empty()) return !(bad = true);
    if (!lines(l)) {
      enough = true;
      return false;
    }
    return true;
  };
  const ZipReader::Result r = zip.Extract(entry, password, [&](const char* data, size_t size) {
    for (const char* end = data + size; data < end;) {
      const char* eol = static_cast<const char*>(memchr(data, '\n', static_cast<size_t>(end - data)));
      // A line cut between two chunks is gathered in pending. A last line without a newline never
      // reaches onLine, so an unterminated "end" leaves the index damaged.
      pending.append(data, (eol ? eol : end) - data);
      // No line of ours is this long: a damaged index is not read into memory whole.
      if (pending.size() > (1 << 20)) return !(bad = true);
      if (!eol) break;
      if (!onLine(pending)) return false;
      pending.clear();
      data = eol + 1;
    }
    return true;
  });
  if (result) *result = r;
  if (tooMany) {
    *error = QStringLiteral("its restore index lists more than %1 files").arg(kMaxLines);
    return false;
  }
  // This is checked first: a reading stopped on purpose succeeds even though Extract ended early.
  if (enough) return true;
  // An extraction that finished without "end" means the index was cut short.
  if (bad || (r == ZipReader::Result::Ok && !ended)) {
    *error = QStringLiteral("its restore index is damaged");
    return false;
  }
  if (r != ZipReader::Result::Ok) {
    *error = QStringLiteral("its restore index cannot be read: ") + zip.ErrorText();
    return false;
  }
  return true;
}
