#pragma once
// What one computer says of one task to whoever looks at the storage it backs up to: a small JSON
// object at PREFIX/.hoardkeep/HOST/TASK.json. It carries no password and no file list. Read back,
// it is untrusted: every text is cut to a bound and every number checked.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

struct FleetStatus {
  QString host, user, program_version;
  QString task;
  QString schedule;       // "daily 23:00:00", "weekly", "once"...
  qint64 interval_s = 0;  // the schedule's interval; 0: it runs once
  QDateTime written;      // when this was written
  QDateTime last_run;     // invalid: it has not run
  QString grade;          // "complete", "partial", "failed", "stopped" or "none"
  QString point_archive;  // the newest complete point's archive; empty: none yet
  QDateTime point_time;
  qint64 point_files = 0, point_bytes = 0;
  QDateTime last_check;  // when its copies were last checked; invalid: never
  QString check_result;  // "sound", "damaged" or "none"
  int stale_days = 0;    // 0: never stale
  QString state;         // "ok", "stale" or "failing", as the computer saw it

  QByteArray ToJson() const;
  // nullopt with *why when text is not a status object (or larger than kMaxBytes).
  static std::optional<FleetStatus> FromJson(const QByteArray& text, QString* why);

  // The folder under a prefix that holds the status objects, one folder per host.
  static constexpr const char* kFolder = ".hoardkeep";
  // A status object is small; anything larger is not read.
  static constexpr qint64 kMaxBytes = 16 * 1024;
  // Every text read back is cut to this many characters.
  static constexpr int kMaxText = 200;

  // A name as one segment of an object key or a path: no '/', '\', control characters, no
  // leading dot (so never ".."), at most 100 characters, never empty.
  static QString SafeName(const QString& name);
  // The computer's name as status objects carry it: HOARDKEEP_HOST_NAME when set (the tests
  // give each simulated computer its own), else the system's.
  static QString HostName();
  // "HOST/TASK.json" under the status folder, both made safe.
  static QString RelativePath(const QString& host, const QString& task);
  // A schedule kind and time in words: "daily 23:00:00", "at start-up".
  static QString ScheduleOf(int scheduleType, const QString& time);
  // Seconds between two runs of a schedule kind (codes.h); 0 for one that runs once. A task
  // run at start-up counts as daily.
  static qint64 IntervalOf(int scheduleType);
};
