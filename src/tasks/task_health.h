#pragma once
// Whether a task still produces backups: its newest complete and checked point, when its copies
// were last checked, and from that and its number of days the state the task list, the tray,
// the report and --status show.
#include <QDateTime>
#include <QString>
#include <vector>

#include "platform/archive_state.h"
#include "shared/codes.h"

struct TaskHealth {
  enum class State { Ok, Stale, Failing };
  State state = State::Ok;
  QDateTime newest_point;  // invalid: none yet
  QDateTime last_checked;  // invalid: never
  int days = 0;            // the task's number of days; 0: it is never stale

  // The state of a task: stale when its newest complete point whose every copy was sound at its
  // last check (or, before it had one, the moment it was first watched) is more than days old;
  // failing when its last run did not complete or the last check of a copy found it damaged.
  static TaskHealth Assess(int days, TaskStatus lastRun, const std::vector<platform::CopyCheck>& checks,
                           qint64 watchedSince, const QDateTime& now);
  // "ok", "stale", "failing": what --status prints.
  QString Word() const;
};

namespace tasks {
// A new task's number of days: three times its schedule's interval, at least 2; 0 for a task
// that runs once.
int DefaultStaleDays(int schedule);
}  // namespace tasks
