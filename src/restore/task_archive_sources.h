#pragma once
// Where a task put its archives, as its row in the task table says: the save folder, the
// additional folders and the FTP folder. A disc is not looked at unless the user names it.
#include <optional>
#include <string>
#include <vector>

#include "restore/archive_source.h"

class TaskStore;

// Moves store to the task; empty when there is no such task.
std::vector<ArchiveSource> TaskArchiveSources(TaskStore& store, int taskId);

// Where the task's source entries are as they are stored now, in the file system's bytes: a
// folder entry's folder, a file entry's file. A restore to the original places writes there
// without a question.
std::vector<std::string> TaskSourcePlaces(TaskStore& store, int taskId);
// The disc a task burns to, when it is a disc image (a drive named "stdio:PATH"): what verify
// reads besides the sources above. A drive of the system is left to --restore-from, since
// finding its device means scanning every drive.
std::optional<ArchiveSource> TaskDiscSource(TaskStore& store, int taskId);
