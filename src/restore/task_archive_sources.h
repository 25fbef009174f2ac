#pragma once
// Where a task put its archives, as its row in the task table says: the save folder, the
// additional folders and the FTP folder. A disc is not looked at unless the user names it.
#include <vector>

#include "restore/archive_source.h"

class TaskStore;

// Moves store to the task; empty when there is no such task.
std::vector<ArchiveSource> TaskArchiveSources(TaskStore& store, int taskId);
