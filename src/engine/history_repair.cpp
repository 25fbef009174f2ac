/*
 * Gives each finished archive of a task that has no history row a row and a log line. It loads the
 * task, collects the folders its enabled destinations use, and puts the existing history paths
 * into a set after cleaning them. It then scans each folder with a catalog limited to the task's
 * name. Any failure to find or load the task, or to read its history, returns 0 without writing.
 */
#include "engine/history_repair.h"

#include <QDir>
#include <QSet>

#include "restore/restore_catalog.h"
#include "settings/ui_texts.h"
#include "shared/event_log.h"
#include "store/task_store.h"

int HistoryRepair::RecordMissing(TaskStore& db, int taskId, EventLog& log, const UiTexts& texts) {
  const std::optional<bool> found = db.FindTask(taskId);
  // nullopt means the lookup failed and false means the task is gone; neither case records
  // anything.
  if (!found || !*found) return 0;
  const std::optional<TaskRecord> record = db.LoadTask(taskId);
  if (!record) return 0;
  const QString& task = record->name;
  QStringList folders;
  if (record->destinations.saveFolder) folders << record->save_folder;
  if (record->destinations.folders) folders << record->copy_folders;
  bool ok = false;
  const std::vector<ArchiveHistoryRow> history = db.ArchiveHistory(taskId, &ok);
  if (!ok) return 0;  // a table that cannot be read says nothing of what is missing
  QSet<QString> recorded;
  // Paths are cleaned so that spelling differences such as a doubled slash do not make a recorded
  // archive look missing.
  for (const ArchiveHistoryRow& row : history) recorded.insert(QDir::cleanPath(row.name_files));
  int added = 0;
  for (const QString& folder : folders) {
    if (folder.isEmpty()) continue;
    // Only whole archives the task made: the catalog reads each one's own name of its task.
    RestoreCatalog catalog(task);
    catalog.Scan(folder);
    for (const FoundArchive& a : catalog.Archives()) {
      const QString path = QDir::cleanPath(folder + QLatin1Char('/') + a.file_name);
      // Both the joined path and the catalog's own path are checked. Inserting after adding keeps
      // a folder listed twice, for example a save folder that is also a copy folder, from
      // recording the same archive twice.
      if (recorded.contains(path) || recorded.contains(QDir::cleanPath(a.path))) continue;
      db.AddArchiveHistory(taskId, folder + QLatin1Char('/') + a.file_name);
      recorded.insert(path);
      log.LogEvent(texts.lng_unrecorded_backup.arg(path, task));
      ++added;
    }
  }
  return added;
}
