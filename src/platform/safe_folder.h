#pragma once
// A folder held open by its descriptor, and the folders below it reached one part at a time
// relative to it, so that a folder swapped for a link while a restore runs cannot lead a write,
// a rename or a change of mode anywhere else. Every name given is one part: no "/" in it.
#include <string>
#include <vector>

namespace platform {

class SafeFolder {
 public:
  // Never: a link on the way is refused. Owned: a link owned by root or by the running user is
  // followed (the rule the backup side applies), each part of where it leads under the same rule.
  enum class Links { Never, Owned };
  enum class Kind { None, File, Folder, Link, Other };
  struct Stat {
    Kind kind = Kind::None;
    long long size = 0;
    long long mtime_ns = 0;
  };

  SafeFolder() = default;
  ~SafeFolder();
  SafeFolder(SafeFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SafeFolder& operator=(SafeFolder&& other) noexcept;
  SafeFolder(const SafeFolder&) = delete;
  SafeFolder& operator=(const SafeFolder&) = delete;

  // Opens an absolute path the user chose, making it when it is missing; its own links are
  // followed, as the user named it.
  bool OpenRoot(const std::string& path, int* error);
  bool IsOpen() const { return fd_ >= 0; }

  // Opens the folder at relative ("a/b/c") below this one under the rule for links, making the
  // folders that are missing when create is set. made gets the relative paths of the folders
  // made; *link the relative path of a link refused on the way (error ELOOP then).
  bool Open(const std::string& relative, Links links, bool create, SafeFolder* out, std::vector<std::string>* made,
            std::string* link, int* error) const;

  // What name in this folder is, without following a link.
  Stat StatOf(const std::string& name) const;
  // The folder's own permission bits.
  bool SetMode(unsigned mode, int* error) const;
  // Bytes that may still be written on the folder's file system; -1 when it cannot be told.
  long long FreeBytes() const;
  // Renames from to to within this folder: never over an existing name unless replace is set,
  // and then over the name itself, never through a link.
  bool Rename(const std::string& from, const std::string& to, bool replace, int* error) const;
  // Removes a file (never a folder) of this folder.
  void RemoveFile(const std::string& name) const;
  // Removes the hidden files ending in suffix that a killed writer left here (no one holds their
  // lock); returns how many went.
  int RemoveStalePartials(const std::string& suffix) const;
  // Names in this folder that end with suffix.
  std::vector<std::string> NamesEndingWith(const std::string& suffix) const;

  int Descriptor() const { return fd_; }

 private:
  explicit SafeFolder(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace platform
