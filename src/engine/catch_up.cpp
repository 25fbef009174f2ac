/*
 * Keeps the missed runs as a plain vector of entries, each with the time it becomes due. Queue
 * adds entries, TakeDue and Cancel remove them, and the order stays the order of queuing.
 */
#include "engine/catch_up.h"

#include <algorithm>

std::vector<CatchUp::Missed> CatchUp::Queue(const std::vector<Missed>& missed, const QDateTime& now,
                                            const std::function<QDateTime(int)>& lastRun) {
  std::vector<Missed> queued;
  for (const Missed& m : missed) {
    if (Queued(m.id)) continue;
    const QDateTime ran = lastRun ? lastRun(m.id) : QDateTime();
    // Example: missed at 08:00 with a last run that began at 08:05, so the task is skipped; with
    // the default delay, a task noticed at 09:00 runs at 09:02.
    if (ran.isValid() && ran >= m.at) continue;
    queue_.push_back({m, now.addSecs(delay_)});
    queued.push_back(m);
  }
  return queued;
}

void CatchUp::Cancel(int id) {
  std::erase_if(queue_, [id](const Entry& e) { return e.missed.id == id; });
}

std::vector<CatchUp::Missed> CatchUp::TakeDue(const QDateTime& now) {
  std::vector<Missed> due;
  for (const Entry& e : queue_)
    if (e.runs_at <= now) due.push_back(e.missed);
  std::erase_if(queue_, [&now](const Entry& e) { return e.runs_at <= now; });
  return due;
}

bool CatchUp::Queued(int id) const {
  return std::any_of(queue_.begin(), queue_.end(), [id](const Entry& e) { return e.missed.id == id; });
}

QDateTime CatchUp::RunsAt(int id) const {
  for (const Entry& e : queue_)
    if (e.missed.id == id) return e.runs_at;
  return {};
}
