#pragma once
// Where a task put its archives, as its record says: the save folder, the additional folders
// and the FTP folder. A disc is not looked at unless the user names it.
#include <optional>
#include <string>
#include <vector>

#include "restore/archive_source.h"

struct TaskRecord;

std::vector<ArchiveSource> TaskArchiveSources(const TaskRecord& task);

// Where the task's source entries are, in the file system's bytes: a folder entry's folder, a
// file entry's file. A restore to the original places writes there without a question.
std::vector<std::string> TaskSourcePlaces(const TaskRecord& task);
// The disc a task burns to, when it is a disc image (a drive named "stdio:PATH"): what verify
// reads besides the sources above. A drive of the system is left to --restore-from, since
// finding its device means scanning every drive.
std::optional<ArchiveSource> TaskDiscSource(const TaskRecord& task);
