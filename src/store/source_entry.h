#pragma once
// Source entries of a task: "path/to/file", or "folder/mask" optionally followed by "|" and an
// exclude mask; how typed masks are brought into that form, and how names are matched.
#include <QString>
#include <string>

namespace store {

enum class MaskKind { Include, Exclude };

// Lower case, no blanks, the catch-all forms made "*.*"; an empty exclude mask stays empty (no
// exclusion). fromFolderPicker: a leading "/" is dropped as well.
QString NormaliseMask(const QString& typed, MaskKind kind, bool fromFolderPicker);

struct SplitEntry {
  QString include;  // the file, or folder + "/" + mask
  QString exclude;  // folder + "/" + exclude mask, or empty
};
// The include and exclude entries of a stored source entry.
SplitEntry SplitSourceEntry(const QString& entry);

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
