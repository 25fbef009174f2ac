#pragma once
// A private working folder marked as in use for as long as its holder lives, so that a later
// process can tell the leftovers of a killed one from a folder still at work.
#include <string>

namespace platform {

class HeldFolder {
 public:
  HeldFolder() = default;
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Marks folder as in use; false when the mark cannot be made or held.
  bool Hold(const std::string& folder);

  // Removes the folders directly in parent whose names start with prefix, that belong to this
  // user and that nobody holds: what killed holders left. Returns how many went.
  static int RemoveUnheld(const std::string& parent, const std::string& prefix);

 private:
  int fd_ = -1;
};

}  // namespace platform
