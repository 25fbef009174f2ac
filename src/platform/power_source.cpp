/*
 * Reads two D-Bus properties through the standard Properties.Get call and folds them into a
 * PowerSource. Property returns an invalid QVariant on an error reply, an empty reply or a
 * two-second timeout, and ReadPowerSource then leaves the matching field at its false default. The
 * bus is the system bus unless HOARDKEEP_POWER_BUS is "session".
 */
#include "platform/power_source.h"

#include <QDBusMessage>
#include <QDBusVariant>

#include "platform/desktop_bus.h"

namespace platform {

namespace {

constexpr int kPowerCallTimeoutMs = 2000;
// NetworkManager's NMMetered: yes, and guessed yes.
constexpr unsigned kMeteredYes = 1, kMeteredGuessYes = 3;

QVariant Property(QDBusConnection& bus, const char* service, const char* path, const char* interface,
                  const char* name) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path),
                                     QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QLatin1String(interface) << QLatin1String(name);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPowerCallTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  // Get answers with the value wrapped in a D-Bus variant, unwrapped once here.
  return reply.arguments().first().value<QDBusVariant>().variant();
}

}  // namespace

PowerSource ReadPowerSource() {
  PowerSource s;
  std::optional<QDBusConnection> bus =
      DesktopBus(qEnvironmentVariable("HOARDKEEP_POWER_BUS") == QLatin1String("session") ? QDBusConnection::SessionBus
                                                                                         : QDBusConnection::SystemBus);
  if (!bus) return s;
  // An invalid answer converts to false, so a missing UPower reads as mains power.
  s.on_battery =
      Property(*bus, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower", "OnBattery")
          .toBool();
  const QVariant metered = Property(*bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                    "org.freedesktop.NetworkManager", "Metered");
  // Only 1 and 3 count as metered; 0 (unknown), 2 (no) and 4 (guessed no) give false.
  if (metered.isValid()) s.metered = metered.toUInt() == kMeteredYes || metered.toUInt() == kMeteredGuessYes;
  return s;
}

}  // namespace platform
