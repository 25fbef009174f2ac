#include "platform/notification_clicks.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

#include "platform/desktop_bus.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");

class ClickReceiver : public QObject {
  Q_OBJECT
 public:
  QHash<uint, std::function<void()>> watched;

 public Q_SLOTS:
  void ActionInvoked(uint id, const QString& action) {
    if (action != kDefaultAction) return;
    const auto it = watched.constFind(id);
    if (it != watched.constEnd() && *it) (*it)();
  }
  void NotificationClosed(uint id, uint) { watched.remove(id); }
};

}  // namespace

struct NotificationClicks::Impl {
  std::optional<QDBusConnection> bus;
  ClickReceiver receiver;
  bool listening = false;
};

NotificationClicks::NotificationClicks() : impl_(std::make_unique<Impl>()) {}

NotificationClicks::~NotificationClicks() {
  if (!impl_->listening) return;
  impl_->bus->disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), &impl_->receiver,
                         SLOT(ActionInvoked(uint, QString)));
  impl_->bus->disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &impl_->receiver,
                         SLOT(NotificationClosed(uint, uint)));
}

void NotificationClicks::Watch(uint id, std::function<void()> onClick) {
  if (!impl_->listening) {
    impl_->bus = DesktopBus(QDBusConnection::SessionBus);
    if (!impl_->bus) return;
    // Only the notification service's own signals count, not any peer's of the same name.
    impl_->listening = impl_->bus->connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"),
                                           &impl_->receiver, SLOT(ActionInvoked(uint, QString)));
    if (!impl_->listening) return;
    impl_->bus->connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), &impl_->receiver,
                        SLOT(NotificationClosed(uint, uint)));
  }
  impl_->receiver.watched.insert(id, std::move(onClick));
}

}  // namespace platform

#include "notification_clicks.moc"
