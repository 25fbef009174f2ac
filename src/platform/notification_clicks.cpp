/*
 * Routes clicks on desktop notifications to callbacks. The first Watch subscribes to the
 * notification service's ActionInvoked and NotificationClosed signals on the session bus, and each
 * Watch stores its callback under the notification id. ActionInvoked runs the stored callback for
 * the "default" action, and NotificationClosed drops the entry, so a callback lasts as long as its
 * notification.
 */
#include "platform/notification_clicks.h"

#include <QDBusConnection>

#include "platform/desktop_bus.h"

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
const QString kInvoked = QStringLiteral("ActionInvoked");
const QString kClosed = QStringLiteral("NotificationClosed");
}  // namespace

NotificationClicks::NotificationClicks() = default;

NotificationClicks::~NotificationClicks() {
  if (!listening_) return;
  bus_->disconnect(kService, kPath, kInterface, kInvoked, this, SLOT(ActionInvoked(uint, QString)));
  bus_->disconnect(kService, kPath, kInterface, kClosed, this, SLOT(NotificationClosed(uint, uint)));
}

void NotificationClicks::Watch(uint id, std::function<void()> onClick) {
  if (!listening_) {
    std::optional<QDBusConnection> bus = DesktopBus(QDBusConnection::SessionBus);
    if (!bus) return;
    // The connection is kept so the destructor disconnects from the same bus.
    bus_ = std::make_unique<QDBusConnection>(*bus);
    // Only the notification service's own signals count, not any peer's of the same name.
    listening_ = bus_->connect(kService, kPath, kInterface, kInvoked, this, SLOT(ActionInvoked(uint, QString)));
    // A failed subscription stores nothing, and the next Watch tries again.
    if (!listening_) return;
    bus_->connect(kService, kPath, kInterface, kClosed, this, SLOT(NotificationClosed(uint, uint)));
  }
  // A reused id replaces the earlier callback.
  watched_.insert(id, std::move(onClick));
}

void NotificationClicks::ActionInvoked(uint id, const QString& action) {
  if (action != kDefaultAction) return;
  const auto it = watched_.constFind(id);
  // An empty std::function is skipped rather than called.
  if (it != watched_.constEnd() && *it) (*it)();
}

void NotificationClicks::NotificationClosed(uint id, uint) { watched_.remove(id); }

}  // namespace platform
