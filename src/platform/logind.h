#pragma once
// logind (org.freedesktop.login1): switching the computer off, and holding sleep back while a
// backup runs. HOARDKEEP_LOGIND_BUS=session looks for logind on the session bus (tests).
#include <QString>
#include <vector>

namespace platform {

// Asks logind to power the computer off (not interactive: no password prompt). Errors are ignored.
void LogindPowerOff();

// While held: sleep is blocked and shutdown is delayed. Without logind nothing is held and
// nothing is said.
class SleepInhibitor {
 public:
  SleepInhibitor() = default;
  ~SleepInhibitor();
  SleepInhibitor(const SleepInhibitor&) = delete;
  SleepInhibitor& operator=(const SleepInhibitor&) = delete;

  // True when logind granted at least one lock; a lock held before is released first.
  bool Acquire(const QString& why);
  void Release();
  bool Held() const { return !fds_.empty(); }

 private:
  std::vector<int> fds_;
};

}  // namespace platform
