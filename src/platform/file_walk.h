#pragma once
// Reading source trees: what a backup sees of files and folders. Paths are raw bytes, so names
// that are not valid UTF-8 survive unchanged.
#include <functional>
#include <string>

#include "platform/system_info.h"

namespace platform {

enum class NodeKind { Missing, Regular, Directory, Other };

struct NodeInfo {
  NodeKind kind = NodeKind::Missing;
  FileStamp stamp;         // size, times and inode of the file (of the target for a link)
  bool read_only = false;  // the owner's write bit is clear
  bool system = false;     // sockets, FIFOs, devices: never archived
  bool is_link = false;
  // A link whose file belongs to another user than the link's, made by someone else than us:
  // following it would hand that file to whoever planted the link. Never to be read.
  bool foreign_link = false;
  unsigned mode = 0;  // permission bits
  int error = 0;      // errno when kind is Missing
};

// Looks at a path, following a symbolic link to what it names.
NodeInfo Inspect(const std::string& path);

// Whether a link owned by linkOwner to a file owned by fileOwner may be followed: when both
// belong to one user, or the link is ours (the user running the program made it).
bool MayFollowLink(unsigned linkOwner, unsigned fileOwner);

// Hidden on this platform: the name begins with ".".
inline bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

struct WalkItem {
  const std::string& path;  // full path
  const std::string& name;  // last component
  const NodeInfo& info;     // kind Regular or Directory (Other for system files)
  int depth;                // 0 for the root folder itself
};

// Walks a folder: the folder itself, then its files sorted by name, then each subfolder in the
// same way. A symbolic link to a folder is reported as nothing and never entered, so a link loop
// cannot hang the walk. enter_dir decides whether a subfolder is entered; visit returns false to
// stop the walk. Folders that cannot be read are reported through on_error and skipped.
struct WalkCallbacks {
  std::function<bool(const WalkItem&)> visit;
  std::function<bool(const std::string& dir, const std::string& name)> enter_dir;
  std::function<void(const std::string& path, int error)> on_error;
};
// False when visit stopped the walk.
bool WalkFolder(const std::string& root, const WalkCallbacks& cb);

// Text of an errno value, for log lines.
std::string ErrorText(int error);

}  // namespace platform
