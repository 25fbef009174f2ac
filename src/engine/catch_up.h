#pragma once
// Tasks whose time passed while no scheduler ran (the computer off or asleep): each is queued
// once, to run a little while after the program notices, so that the desktop and the network can
// settle first. A task that runs meanwhile, by hand or on its schedule, leaves the queue.
#include <QDateTime>
#include <QString>
#include <functional>
#include <vector>

// How long after it is noticed a missed task runs.
inline constexpr int kCatchUpDelaySeconds = 120;

class CatchUp {
 public:
  struct Missed {
    int id = 0;
    QString name;
    QDateTime at;  // the last time it was due and did not run
  };

  explicit CatchUp(int delaySeconds = kCatchUpDelaySeconds) : delay_(delaySeconds) {}

  // Queues the missed tasks to run delaySeconds after now, leaving out a task already queued and
  // one whose last run (lastRun, invalid when unknown) began at or after its missed time.
  // Returns what it queued.
  std::vector<Missed> Queue(const std::vector<Missed>& missed, const QDateTime& now,
                            const std::function<QDateTime(int)>& lastRun);
  // The task ran: it is no longer owed a run.
  void Cancel(int id);
  // The queued tasks whose time has come, taken off the queue, in the order they were queued.
  std::vector<Missed> TakeDue(const QDateTime& now);
  bool Queued(int id) const;
  // When a queued task runs; invalid when it is not queued.
  QDateTime RunsAt(int id) const;

 private:
  struct Entry {
    Missed missed;
    QDateTime runs_at;
  };
  std::vector<Entry> queue_;
  int delay_;
};
