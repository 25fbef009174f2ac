#include "shared/archive_names.h"

#include "platform/paths.h"

namespace {

const QString kStamp = QStringLiteral("_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(?:_\\d+)?\\.zip");

}  // namespace

QString ArchiveTaskName(const QString& task) {
  QString safe = task;
  safe.replace(QLatin1Char('/'), QLatin1Char('_'));
  safe.remove(QChar(0));
  return safe;
}

QString TaskOfArchiveName(const QString& fileName) {
  static const QRegularExpression archive(QStringLiteral("^(.+)") + kStamp + QStringLiteral("$"));
  return archive.match(fileName).captured(1);
}

QRegularExpression PartialArchivePattern(const QString& task) {
  return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(ArchiveTaskName(task)) + kStamp +
                            QRegularExpression::escape(QLatin1String(platform::kPartialSuffix)) + QStringLiteral("$"));
}
