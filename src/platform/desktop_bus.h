#pragma once
// Connections to the D-Bus buses, opened afresh when the bus's address changes.
#include <QDBusConnection>
#include <optional>

namespace platform {

// The session bus ($DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus) or the system bus
// ($DBUS_SYSTEM_BUS_ADDRESS, else its standard socket). None when there is no such bus: nothing
// of D-Bus is started then, and no bus is launched on demand.
std::optional<QDBusConnection> DesktopBus(QDBusConnection::BusType type);

}  // namespace platform
