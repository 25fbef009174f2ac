/*
 * Grades a task from its copy checks. The checks are grouped by archive, and the newest archive
 * whose every copy was sound becomes the newest point. The time since that point, or since
 * watching began, decides staleness. Only a task that is not stale can be graded failing, by its
 * last run status or a damaged copy. DefaultStaleDays gives a new task's day limit from its
 * schedule kind.
 */
#include "tasks/task_health.h"

#include <algorithm>
#include <map>
#include <string>

TaskHealth TaskHealth::Assess(int days, TaskStatus lastRun, const std::vector<platform::CopyCheck>& checks,
                              qint64 watchedSince, const QDateTime& now) {
  TaskHealth h;
  h.days = days;
  // An archive counts only when every copy of it was sound at its last check.
  std::map<std::string, std::pair<qint64, bool>> archives;  // made, all sound
  qint64 checked = 0;
  bool damaged = false;
  for (const platform::CopyCheck& c : checks) {
    // try_emplace keeps the made time of the first check of an archive. Later checks of the same
    // archive only AND their soundness in, so one unsound copy makes the whole archive unsound.
    auto [it, added] = archives.try_emplace(c.archive, c.made_s, true);
    it->second.second = it->second.second && c.sound;
    checked = std::max<qint64>(checked, c.checked_s);
    damaged = damaged || !c.sound;
  }
  qint64 newest = 0;
  for (const auto& [name, a] : archives)
    if (a.second) newest = std::max(newest, a.first);
  if (newest > 0) h.newest_point = QDateTime::fromSecsSinceEpoch(newest);
  if (checked > 0) h.last_checked = QDateTime::fromSecsSinceEpoch(checked);
  // Example: newest point at 1000 s, watched since 500 s, days 3. Here from is 1000, and the task
  // is stale once now passes 1000 + 259200 s. With no sound archive, newest is 0 and watchedSince
  // alone counts; when both are 0, the task is never stale.
  const qint64 from = std::max(newest, watchedSince);
  // Stale wins over failing, so a stale task whose last run failed still reports stale.
  if (days > 0 && from > 0 && now.toSecsSinceEpoch() - from > static_cast<qint64>(days) * 86400)
    h.state = State::Stale;
  else if (lastRun == TaskStatus::Partial || lastRun == TaskStatus::Failed || damaged)
    h.state = State::Failing;
  return h;
}

QString TaskHealth::Word() const {
  switch (state) {
    case State::Ok: return QStringLiteral("ok");
    case State::Stale: return QStringLiteral("stale");
    case State::Failing: return QStringLiteral("failing");
  }
  return {};
}

namespace tasks {

int DefaultStaleDays(int schedule) {
  switch (schedule) {
    case SCHEDULE_DAILY:
    case SCHEDULE_AT_STARTUP: return 3;
    case SCHEDULE_WEEKLY: return 21;
    case SCHEDULE_MONTHLY: return 93;
    default: return 0;
  }
}

}  // namespace tasks
