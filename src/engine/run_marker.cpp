/*
 * Writes the run note as three lines: the task id, the start time as ISO text, and the task name.
 * Begin replaces the whole file through ReplaceFileContents with mode 0600, End deletes it, and
 * Unfinished parses it back.
 */
#include "engine/run_marker.h"

#include <QFile>
#include <QStringList>

#include "platform/file_replace.h"

bool RunMarker::Begin(const Run& run, QString* error) {
  const QString text = QString::number(run.task_id) + QLatin1Char('\n') + run.started.toString(Qt::ISODate) +
                       QLatin1Char('\n') + run.task_name + QLatin1Char('\n');
  return platform::ReplaceFileContents(path_, text.toUtf8(), 0600, error);
}

void RunMarker::End() { QFile::remove(path_); }

std::optional<RunMarker::Run> RunMarker::Unfinished() const {
  QFile f(path_);
  if (!f.exists()) return std::nullopt;
  Run run;
  // Whatever the note holds, its presence alone says a run did not end.
  if (f.open(QIODevice::ReadOnly)) {
    // At most 64 KiB is read. Missing lines come back empty, so the id is 0 and the time is
    // invalid.
    const QStringList lines = QString::fromUtf8(f.read(64 * 1024)).split(QLatin1Char('\n'));
    run.task_id = lines.value(0).toInt();
    run.started = QDateTime::fromString(lines.value(1), Qt::ISODate);
    run.task_name = lines.value(2);
  }
  return run;
}
