#pragma once
// A small file in the program folder kept by whichever scheduler runs on it (the window or the
// service): the last second it has looked at, and when each task last began a run. The next
// scheduler to start reads from it what fell due while none ran. Times are kept in UTC, so a
// change of time zone or daylight saving time does not move them.
#include <QDateTime>
#include <QHash>
#include <QString>

class SchedulerStamp {
 public:
  // Reads the file; a missing or unreadable one knows nothing.
  explicit SchedulerStamp(QString path);

  // The last second a scheduler looked at; invalid when none ever did here.
  QDateTime Alive() const { return alive_; }
  // When the task last began a run; invalid when unknown.
  QDateTime LastRun(int id) const { return runs_.value(id); }

  // Each writes the whole file at once; false with *error when it cannot be written.
  bool SetAlive(const QDateTime& at, QString* error = nullptr);
  bool SetRun(int id, const QDateTime& at, QString* error = nullptr);

 private:
  bool Write(QString* error);

  QString path_;
  QDateTime alive_;
  QHash<int, QDateTime> runs_;
};
