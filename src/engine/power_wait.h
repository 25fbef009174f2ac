#pragma once
// Scheduled runs of the tasks that ask for it wait while the computer runs on battery or the
// connection is metered, until that changes or their time to wait is up. A run started by hand
// never waits.
#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "platform/power_source.h"

class PowerWait {
 public:
  // How long a run waits at most.
  static constexpr int kDefaultLimitSeconds = 12 * 3600;
  // How often a waiting run looks at the power source again.
  static constexpr int kLookEverySeconds = 5;

  explicit PowerWait(int limitSeconds = kDefaultLimitSeconds) : limit_(limitSeconds) {}

  enum class Reason { None, Battery, Metered, Still };
  // Whether a due run of the task is held back now: the reason of a new hold (the caller says
  // why, once), Still for a task already waiting (it keeps its first time), None for a run that
  // may go, a run just released by TakeReady among them. staleDays (0: none) shortens the wait
  // to the task's stale limit where that is the shorter.
  Reason Hold(int id, const QString& name, const QDateTime& now, int staleDays = 0);
  bool Waiting(int id) const { return waiting_.count(id) != 0; }
  QDateTime Until(int id) const;

  struct Released {
    int id = 0;
    QString name;
    QDateTime since;
  };
  // The waiting runs that may go now: the power source allows it, or their time is up. Looks at
  // the source at most every kLookEverySeconds.
  std::vector<Released> TakeReady(const QDateTime& now);
  void Cancel(int id) {
    waiting_.erase(id);
    released_.erase(id);
  }

 private:
  Reason Now();
  struct Entry {
    QString name;
    QDateTime since;
    int limit = 0;  // seconds
  };
  int limit_;
  std::map<int, Entry> waiting_;
  std::set<int> released_;
  QDateTime looked_;
};
