/*
 * Sends one blocking Notify call to the desktop notification service on the session bus and hands
 * back the id it returns. Normal urgency, a desktop-entry hint and a server-chosen expiry go with
 * every notification; the action list carries the "default" action only when clicks are wanted.
 */
#include "platform/notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "platform/desktop_bus.h"

namespace platform {

namespace {
constexpr int kNotifyTimeoutMs = 5000;
constexpr int kServerDecidesExpiry = -1;
constexpr uchar kUrgencyNormal = 1;
}  // namespace

bool Notify(const QString& summary, const QString& body, uint* id, bool openable) {
  std::optional<QDBusConnection> bus = DesktopBus(QDBusConnection::SessionBus);
  if (!bus) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyNormal));
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("hoardkeep"));
  const QStringList actions =
      openable ? QStringList{QStringLiteral("default"), QStringLiteral("Open Vorbex")} : QStringList();
  // The 0 as replaces_id asks for a new notification instead of replacing a shown one.
  call << QStringLiteral("Vorbex") << 0u << QStringLiteral("hoardkeep") << summary << body << actions << hints
       << kServerDecidesExpiry;
  const QDBusMessage reply = bus->call(call, QDBus::Block, kNotifyTimeoutMs);
  // An error reply or a five-second timeout counts as failure, and *id is then left as it was.
  if (reply.type() != QDBusMessage::ReplyMessage) return false;
  if (id && !reply.arguments().isEmpty()) *id = reply.arguments().constFirst().toUInt();
  return true;
}

}  // namespace platform
