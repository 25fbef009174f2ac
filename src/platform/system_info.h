#pragma once
// Facts about the user, the machine and files, with the fallbacks the program shows.
#include <QString>

namespace platform {

QString UserName();      // "Пользователь не определен" when the system does not say
QString LoginName();     // the same name, empty when the system does not say
QString ComputerName();  // "Имя компьютера не установлено" when the system does not say

// Size in megabytes (bytes / 1024 / 1024) in single precision; -1 when the file cannot be
// opened.
float FileSizeMb(const QString& path);

// Free megabytes of the file system holding the path (all free blocks, not only those the
// caller may use); -1 when it cannot be measured.
float FreeSpaceMb(const QString& path);

}  // namespace platform

namespace platform {

// Identity of a file's current content, to tell whether it changed since it was last read.
struct FileStamp {
  long long size = -1;
  long long mtime_ns = 0;
  long long ctime_ns = 0;
  unsigned long long inode = 0;
  bool operator==(const FileStamp&) const = default;
};
// False when the file cannot be looked at (then *stamp is the empty stamp).
bool ReadFileStamp(const QString& path, FileStamp* stamp);

}  // namespace platform
