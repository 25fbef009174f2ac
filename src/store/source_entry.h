#pragma once
// Source entries of a task: a file, or a folder with the mask of the names it takes and one of
// the names it leaves out; how typed masks are brought into that form, and how names are matched.
#include <QString>
#include <string>
#include <vector>

namespace store {

// One source of a task. The sources table keeps it as one text ("path/to/file", or
// "folder/mask" optionally followed by "|" and an exclude mask) beside a kind number; the text
// read from a table is written back unchanged.
struct SourceEntry {
  enum class Kind { File, Folder };
  Kind kind = Kind::File;
  // A file: its path. A folder: the folder up to and with the "/" the include mask follows
  // ("/home/me/docs/", "/"); empty when the stored text has no "/".
  QString path;
  QString include;  // a folder's mask of the names taken
  QString exclude;  // a folder's mask of the names left out; empty: none

  static SourceEntry File(const QString& path);
  // folder: with or without its closing "/".
  static SourceEntry Folder(const QString& folder, const QString& include, const QString& exclude = QString());
  // The entry of a row of the sources table (FLS_FILES, NAME_FILES).
  static SourceEntry FromStored(int storedKind, const QString& storedName);
  int StoredKind() const;
  QString StoredName() const;

  // What packing takes: the file, or the folder with its include mask.
  QString Included() const { return kind == Kind::File ? path : path + include; }
  // What packing leaves out: the folder with its exclude mask (an entry without a "/" puts its
  // first character before the mask); empty when nothing.
  QString Excluded() const;
  // The folder of a folder entry without its closing "/" (empty for the root), or a file's path.
  QString Place() const { return kind == Kind::Folder && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path; }
  bool operator==(const SourceEntry&) const = default;
};
using SourceList = std::vector<SourceEntry>;

enum class MaskKind { Include, Exclude };

// Lower case, no blanks, the catch-all forms made "*.*"; an empty exclude mask stays empty (no
// exclusion). fromFolderPicker: a leading "/" is dropped as well.
QString NormaliseMask(const QString& typed, MaskKind kind, bool fromFolderPicker);

// A file-name mask with "*" and "?", matched without regard to letter case. Anything else,
// "[" included, stands for itself.
class NameMask {
 public:
  NameMask() = default;
  explicit NameMask(const QString& mask);
  bool Matches(const std::string& utf8Name) const;

 private:
  std::string mask_;  // lower-cased UTF-8
  bool all_ = false;
  bool no_dot_ = false;  // "name." : names without an extension
};

}  // namespace store
