/*
 * Builds and reads a task's archive file names; one stamp pattern serves both the task reader and
 * the partial-file matcher, so both accept the same shape.
 */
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
  // Anchored at both ends and case-sensitive, so a name with a stamp but another ending yields no
  // match, and captured(1) then gives an empty string.
  static const QRegularExpression archive(QStringLiteral("^(.+)") + kStamp + QStringLiteral("$"));
  return archive.match(fileName).captured(1);
}

QDateTime ArchiveNameTime(const QString& fileName) {
  // Not anchored at the start, so a full path works as well as a bare name.
  static const QRegularExpression stamp(QStringLiteral("_(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d)(?:_\\d+)?\\.zip$"),
                                        QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = stamp.match(fileName);
  return m.hasMatch() ? QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd_HH-mm-ss")) : QDateTime();
}

QRegularExpression PartialArchivePattern(const QString& task) {
  return QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(ArchiveTaskName(task)) + kStamp +
                            QRegularExpression::escape(QLatin1String(platform::kPartialSuffix)) + QStringLiteral("$"));
}
