#pragma once
// Plain file reading and writing for archives: sequential reads of sources, and an output file
// that only takes its final name once it is complete.
#include <string>

#include "platform/system_info.h"

namespace platform {

// A source file opened for one sequential read.
class SourceFile {
 public:
  SourceFile() = default;
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // False with *error set (errno) when the file cannot be opened.
  bool Open(const std::string& path, int* error);
  // The stamp of the open file as it is now.
  FileStamp Stamp() const;
  // Bytes read, 0 at the end, -1 with *error set.
  long long Read(char* buffer, long long size, int* error);
  void Close();

  // Asks the kernel to start reading a file we are about to take, while the current one is
  // being compressed.
  static void Prefetch(const std::string& path);

 private:
  int fd_ = -1;
};

// A file created under a temporary name that nobody else uses; Commit moves it to its final
// name, never replacing an existing file. The file is locked (flock) from creation until it has
// its final name, so that nobody clears it away as a leftover while it is being written.
class OutputFile {
 public:
  // How Commit gives the final name, in order of preference: an atomic rename that refuses to
  // replace, a hard link, and, where a file system offers neither (some FUSE and network mounts),
  // a check that the name is free followed by a plain rename. Tests switch the first two off.
  struct CommitMethods {
    bool no_replace_rename = true;
    bool hard_link = true;
  };

  OutputFile() = default;
  explicit OutputFile(CommitMethods methods) : methods_(methods) {}
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool Create(const std::string& temporaryPath, int* error);
  // Writes all of it; false with *error set (errno).
  bool Write(const void* data, size_t size, int* error);
  // Flushes the data to the disk, closes the file and gives it the final name. EEXIST in *error
  // when the final name is taken.
  bool Commit(const std::string& finalPath, int* error);
  // Closes and removes the temporary file.
  void Discard();

 private:
  int fd_ = -1;
  std::string temp_;
  bool done_ = false;
  bool synced_ = false;
  CommitMethods methods_;
};

bool FileExists(const std::string& path);
// Makes a folder with the parents it lacks. *created tells whether anything was made; false with
// *error set (errno) when the folder is not there afterwards.
bool MakeFolders(const std::string& path, bool* created, int* error);
// Takes every right of group and others off a file (never through a link). *was gets the mode it
// had; false with *error set (errno) when it could not be changed.
bool MakeOwnerOnly(const std::string& path, unsigned* was, int* error);
bool RemoveFile(const std::string& path);

// Removes a partial file left by a run that died, unless some process still holds its lock
// (an OutputFile being written, a copy in progress). True when it is gone.
bool RemoveStalePartial(const std::string& path);
// Takes the lock RemoveStalePartial respects on an open file; false where the file system
// cannot lock.
bool LockPartial(int fd);

}  // namespace platform
