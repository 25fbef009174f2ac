#pragma once
// A small file in the program folder kept by whichever scheduler runs on it (the window or the
// service): the last second it has looked at, when each task last began a run, and the missed
// times it owes a run that has not begun yet. The next scheduler to start reads from it what fell
// due while none ran, and what the last one still owed. Times are kept in UTC, so a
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
  // Task key -> the missed time a run is owed for.
  const QHash<int, QDateTime>& Owed() const { return owed_; }

  // Each writes the whole file at once; false with *error when it cannot be written.
  bool SetAlive(const QDateTime& at, QString* error = nullptr);
  // A run began. What the task was owed stays owed until the run has ended (ClearOwed): a run cut
  // short pays nothing.
  bool SetRun(int id, const QDateTime& at, QString* error = nullptr);
  bool SetOwed(int id, const QDateTime& missed, QString* error = nullptr);
  bool ClearOwed(int id, QString* error = nullptr);

 private:
  bool Write(QString* error);

  QString path_;
  QDateTime alive_;
  QHash<int, QDateTime> runs_;
  QHash<int, QDateTime> owed_;
};
