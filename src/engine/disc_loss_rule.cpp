#include "engine/disc_loss_rule.h"

#include <QDir>
#include <QFileInfo>

DiscMayLose DiscLossRule(const QStringList& folders) {
  // The copy of the list is the rule's own: the burn asks from its own thread.
  return [folders](const QString& fileName, long long bytes) {
    if (fileName.isEmpty()) return false;
    for (const QString& folder : folders) {
      if (folder.isEmpty()) continue;
      const QFileInfo held(QDir(folder).filePath(fileName));
      if (held.isFile() && held.size() == bytes) return true;
    }
    return false;
  };
}
