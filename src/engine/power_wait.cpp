/*
 * Holds due scheduled runs back while the power source reports battery or a metered connection,
 * and frees them once the source allows or each hold's own limit has passed. Hold records a run in
 * waiting_. TakeReady is called again and again; it moves freed ids from waiting_ into released_.
 * The next Hold for such an id spends that mark and returns None, so the run goes once and a later
 * due run may be held again. Cancel drops an id from both sets.
 */
#include "engine/power_wait.h"

#include <algorithm>

PowerWait::Reason PowerWait::Now() {
  const platform::PowerSource s = platform::ReadPowerSource();
  // Battery wins when both are reported.
  return s.on_battery ? Reason::Battery : s.metered ? Reason::Metered : Reason::None;
}

PowerWait::Reason PowerWait::Hold(int id, const QString& name, const QDateTime& now, int staleDays) {
  // erase returns 1 only for an id that TakeReady freed; removing it means the mark is used by
  // exactly one Hold.
  if (released_.erase(id)) return Reason::None;
  if (waiting_.count(id)) return Reason::Still;
  const Reason why = Now();
  if (why != Reason::None) {
    // A wait never outlasts the point at which the task would be told stale.
    const long long stale = staleDays > 0 ? 24LL * 3600 * staleDays : limit_;
    // The min also keeps the value within int. For example, with the default limit_ of 43200
    // seconds, any staleDays of 1 or more (86400 seconds or more) still leaves 43200.
    waiting_[id] = {name, now, static_cast<int>(std::min<long long>(limit_, stale))};
    // Now() has just read the source, so TakeReady waits kLookEverySeconds before reading it
    // again.
    looked_ = now;
  }
  return why;
}

QDateTime PowerWait::Until(int id) const {
  const auto it = waiting_.find(id);
  return it == waiting_.end() ? QDateTime() : it->second.since.addSecs(it->second.limit);
}

std::vector<PowerWait::Released> PowerWait::TakeReady(const QDateTime& now) {
  std::vector<Released> out;
  if (waiting_.empty()) return out;
  bool sourceAllows = false;
  // It reads the source again when it has never looked, when kLookEverySeconds have passed, or
  // when the clock went back (now before looked_).
  if (!looked_.isValid() || looked_.secsTo(now) >= kLookEverySeconds || now < looked_) {
    looked_ = now;
    sourceAllows = Now() == Reason::None;
  }
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // When the source allows, every waiting run is freed in this one call; otherwise only those
    // whose own limit has passed are freed.
    if (sourceAllows || it->second.since.secsTo(now) >= it->second.limit) {
      out.push_back({it->first, it->second.name, it->second.since});
      released_.insert(it->first);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}
