#pragma once
// The event log: dated lines, shown in the log pane and kept in logs.txt as Rich Text.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <mutex>

#include "shared/clock.h"
#include "shared/ui_ports.h"

// A run writes its lines from its own thread while the window writes its own: the lines are
// kept under a lock, and the view is told outside it (the window's view passes the call on to
// its own thread).
class EventLog {
 public:
  explicit EventLog(const IClock& clock) : clock_(clock) {}

  void SetView(ILogView* view) { view_ = view; }

  // Appends "[" short date " " long time "]" " -> " text, in the current regional formats.
  void LogEvent(const QString& text);
  // "Clear the event log...": empties the view at once; the file is not touched.
  void Clear();

  QStringList Lines() const;

  // Loads the file into the view: Rich Text first, plain text otherwise. A missing file is no
  // error and leaves the log as it is.
  bool Load(const QString& path);
  // Writes the whole log as Rich Text, replacing the file (atomically, owner-only). When any
  // write fails (a full disk) the old file stays and *error says why.
  bool Save(const QString& path, QString* error = nullptr) const;

  // One line as LogEvent stamps it now.
  QString FormatLine(const QString& text) const;

 private:
  const IClock& clock_;
  mutable std::mutex mutex_;
  QStringList lines_;
  ILogView* view_ = nullptr;
};

// The date and time the log, the report and the run's times are stamped with: short date, a
// space, long time, in the current regional formats.
QString LogTimeStamp(const QDateTime& at);

// Deletes the log file when it is larger (strictly) than the limit: log_size_limit / 1024 MB
// when the limit setting is on, 2 MB by default. A file whose size cannot be read stays.
void TrimLogFile(const QString& path, bool useDefaultLimit, int sizeClearKb);
