#pragma once
// The running window, reachable over the session bus: a second start asks it to come forward.
#include <QString>
#include <functional>
#include <memory>

namespace platform {

// Offered by the running window while it lives. Nothing happens without a session bus, or when
// another process already offers it.
class WindowCallService {
 public:
  // onShow runs on the thread that creates the service, once per request.
  explicit WindowCallService(std::function<void()> onShow);
  ~WindowCallService();
  WindowCallService(const WindowCallService&) = delete;
  WindowCallService& operator=(const WindowCallService&) = delete;

  bool Offered() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Asks the running window to show itself. False when no window answers.
bool AskRunningWindowToShow();

}  // namespace platform
