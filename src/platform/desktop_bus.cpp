/*
 * Finds the session or system bus address, from the environment or else a socket on disk, and
 * returns a connection to it, reusing a live one already opened for that address.
 */
#include "platform/desktop_bus.h"

#include <QFileInfo>

namespace platform {

namespace {

QString BusAddress(QDBusConnection::BusType type) {
  const bool session = type == QDBusConnection::SessionBus;
  const QString address = qEnvironmentVariable(session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS");
  if (!address.isEmpty()) return address;
  const QString socket = session ? qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")
                                 : QStringLiteral("/run/dbus/system_bus_socket");
  // Without XDG_RUNTIME_DIR the path built above is just "/bus", which is never tried.
  if (session && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return {};
  return QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

}  // namespace

std::optional<QDBusConnection> DesktopBus(QDBusConnection::BusType type) {
  const QString address = BusAddress(type);
  if (address.isEmpty()) return std::nullopt;
  // The name carries the address, so a changed address gets its own connection.
  const QString name = QStringLiteral("hoardkeep-%1").arg(address);
  {
    QDBusConnection known(name);
    if (known.isConnected()) return known;
  }
  // A dropped connection still holds the name, and connectToBus would hand it back unless it is
  // removed first.
  QDBusConnection::disconnectFromBus(name);
  QDBusConnection bus = QDBusConnection::connectToBus(address, name);
  if (!bus.isConnected()) return std::nullopt;
  return bus;
}

}  // namespace platform
