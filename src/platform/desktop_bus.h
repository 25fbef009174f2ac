#pragma once
// Connections to the D-Bus buses, opened afresh when the bus named in the environment changes.
#include <QDBusConnection>

namespace platform {

// The session bus of $DBUS_SESSION_BUS_ADDRESS, or the system bus.
QDBusConnection DesktopBus(QDBusConnection::BusType type);

}  // namespace platform
