/*
 * Removes a task's old archives from each existing folder: the .zip files directly in it, hidden
 * ones too, go to RemoveNamedArchives with the rule, which calls back to delete each one it
 * chooses, and the archives kept in every folder are gathered into one list.
 */
#include "delivery/folder_removal.h"

#include <QDir>

#include "delivery/named_archive_removal.h"
#include "shared/event_log.h"

std::vector<store::KeptArchive> FolderRemoval::Run(const QStringList& folders, const store::DestinationRule& rule,
                                                   EventLog& log) {
  std::vector<store::KeptArchive> kept;
  for (const QString& folder : folders) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) continue;  // the copy has said what is wrong with it
    const QStringList names = dir.entryList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden);
    const auto shown = [&](const QString& name) { return dir.filePath(name); };
    const std::vector<store::KeptArchive> some = RemoveNamedArchives(names, rule, shown, [&](const QString& name) {
      const QString path = dir.filePath(name);
      // Either outcome is logged under the full path, and a failed removal does not stop the
      // others.
      log.LogEvent(store::RemoveName(path) ? store::RemovedLine(path) : store::RemoveFailedLine(path));
    });
    kept.insert(kept.end(), some.begin(), some.end());
  }
  return kept;
}
