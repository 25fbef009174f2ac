#include "platform/desktop_bus.h"

namespace platform {

QDBusConnection DesktopBus(QDBusConnection::BusType type) {
  const QString address = type == QDBusConnection::SessionBus ? qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")
                                                              : qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  const QString name = QStringLiteral("hoardkeep-%1-%2").arg(int(type)).arg(address);
  {
    QDBusConnection known(name);
    if (known.isConnected()) return known;
  }
  QDBusConnection::disconnectFromBus(name);
  // By address when the environment names one: the bus library reads the variable only once.
  return address.isEmpty() ? QDBusConnection::connectToBus(type, name) : QDBusConnection::connectToBus(address, name);
}

}  // namespace platform
