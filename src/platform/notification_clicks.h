#pragma once
// Clicks on our desktop notifications: the notification service tells them on the session bus.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QDBusConnection;

namespace platform {

// Listens, while it lives, for the default action of the notifications it was given to watch.
// Nothing happens without a session bus.
class NotificationClicks : public QObject {
  Q_OBJECT
 public:
  NotificationClicks();
  ~NotificationClicks() override;
  NotificationClicks(const NotificationClicks&) = delete;
  NotificationClicks& operator=(const NotificationClicks&) = delete;

  // onClick runs on the thread that made this object, once per click on notification id.
  void Watch(uint id, std::function<void()> onClick);

 private Q_SLOTS:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  std::unique_ptr<QDBusConnection> bus_;
  bool listening_ = false;
  QHash<uint, std::function<void()>> watched_;
};

}  // namespace platform
