/*
 * Keeps, in a small text file, the scheduler's last alive time, each task's last run and each
 * task's owed (missed) time. The constructor loads the file. Each setter changes memory and then
 * rewrites the whole file through Write.
 */
#include "engine/scheduler_stamp.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "platform/file_replace.h"

namespace {

// Times are written in UTC and turned back to local time on reading, so a stored moment keeps its
// meaning across a time-zone change.
QString Text(const QDateTime& at) { return at.toUTC().toString(Qt::ISODate); }

QDateTime Read(const QString& text) {
  const QDateTime at = QDateTime::fromString(text, Qt::ISODate);
  return at.isValid() ? at.toLocalTime() : QDateTime();
}

}  // namespace

SchedulerStamp::SchedulerStamp(QString path) : path_(std::move(path)) {
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return;
  // "alive TIME" and "ran ID TIME" lines; anything else is passed over.
  for (const QString& line : QString::fromUtf8(f.read(1 << 20)).split(QLatin1Char('\n'))) {
    const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.size() == 2 && w[0] == QLatin1String("alive")) {
      alive_ = Read(w[1]);
    } else if (w.size() == 3 && (w[0] == QLatin1String("ran") || w[0] == QLatin1String("owed"))) {
      bool ok = false;
      const int id = w[1].toInt(&ok);
      const QDateTime at = Read(w[2]);
      // insert replaces, so for a repeated id the last line wins; a line with a bad id or time is
      // dropped.
      if (ok && at.isValid()) (w[0] == QLatin1String("ran") ? runs_ : owed_).insert(id, at);
    }
  }
}

bool SchedulerStamp::SetAlive(const QDateTime& at, QString* error) {
  alive_ = at;
  return Write(error);
}

bool SchedulerStamp::SetRun(int id, const QDateTime& at, QString* error) {
  runs_.insert(id, at);
  return Write(error);
}

bool SchedulerStamp::SetOwed(int id, const QDateTime& missed, QString* error) {
  owed_.insert(id, missed);
  return Write(error);
}

bool SchedulerStamp::ClearOwed(int id, QString* error) {
  // When the id was not owed, nothing is written and the call succeeds.
  if (!owed_.remove(id)) return true;
  return Write(error);
}

bool SchedulerStamp::Write(QString* error) {
  QString text;
  if (alive_.isValid()) text += QStringLiteral("alive ") + Text(alive_) + QLatin1Char('\n');
  QList<int> ids = runs_.keys();
  // Sorted ids give the same file for the same contents, whatever the container's order.
  std::sort(ids.begin(), ids.end());
  for (int id : ids) text += QStringLiteral("ran %1 %2\n").arg(id).arg(Text(runs_.value(id)));
  ids = owed_.keys();
  std::sort(ids.begin(), ids.end());
  for (int id : ids) text += QStringLiteral("owed %1 %2\n").arg(id).arg(Text(owed_.value(id)));
  // The whole file is replaced. On failure the change in memory stays, and the next successful
  // Write stores it.
  return platform::ReplaceFileContents(path_, text.toUtf8(), 0600, error);
}
