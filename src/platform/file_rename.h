#pragma once
// Giving a finished file its name without ever replacing a file of that name.
#include <string>

namespace platform {

// Renames from to to unless to exists (then false with EEXIST in *error): an atomic rename that
// refuses to replace where the file system has one, else a hard link, else a check and a rename.
bool RenameNoReplace(const std::string& from, const std::string& to, int* error);

}  // namespace platform
