#pragma once
// Clicks on our desktop notifications: the notification service tells them on the session bus.
#include <QtGlobal>
#include <functional>
#include <memory>

namespace platform {

// Listens, while it lives, for the default action of the notifications it was given to watch.
// Nothing happens without a session bus.
class NotificationClicks {
 public:
  NotificationClicks();
  ~NotificationClicks();
  NotificationClicks(const NotificationClicks&) = delete;
  NotificationClicks& operator=(const NotificationClicks&) = delete;

  // onClick runs on the thread that made this object, once per click on notification id.
  void Watch(uint id, std::function<void()> onClick);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
