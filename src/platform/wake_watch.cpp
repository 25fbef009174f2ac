/*
 * Subscribes once in the constructor and keeps its own copy of the bus connection, so the
 * destructor can drop the same subscription; the slot filters the signal's argument so only the
 * waking edge reaches the callback.
 */
#include "platform/wake_watch.h"

#include <QDBusConnection>

#include "platform/desktop_bus.h"

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
}  // namespace

WakeWatch::WakeWatch(std::function<void()> onWake) : on_wake_(std::move(onWake)) {
  std::optional<QDBusConnection> bus =
      DesktopBus(qEnvironmentVariable("HOARDKEEP_LOGIND_BUS") == QLatin1String("session") ? QDBusConnection::SessionBus
                                                                                          : QDBusConnection::SystemBus);
  // With no bus, bus_ stays null and listening_ false, which lets the destructor skip the
  // disconnect.
  if (!bus) return;
  bus_ = std::make_unique<QDBusConnection>(*bus);
  // Only logind's own signal counts, not that of any peer on the bus.
  listening_ = bus_->connect(kService, kPath, kInterface, kSignal, this, SLOT(PrepareForSleep(bool)));
}

WakeWatch::~WakeWatch() {
  if (listening_) bus_->disconnect(kService, kPath, kInterface, kSignal, this, SLOT(PrepareForSleep(bool)));
}

void WakeWatch::PrepareForSleep(bool sleeping) {
  // logind sends true before suspending and false after resuming; only the false edge counts.
  if (!sleeping && on_wake_) on_wake_();
}

}  // namespace platform
