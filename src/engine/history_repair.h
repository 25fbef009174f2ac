#pragma once
// A run killed between finishing an archive (or a copy of it) and writing its history row leaves
// a backup that no removal rule ever sees. The next start looks for such archives of the task
// the run was for and records them.
#include <QString>

class EventLog;
class TaskStore;
struct UiTexts;

class HistoryRepair {
 public:
  // The task's finished archives in its save folder and additional folders that have no history
  // row get one, oldest first, each with a log line. Returns how many were recorded.
  static int RecordMissing(TaskStore& db, int taskId, EventLog& log, const UiTexts& texts);
};
