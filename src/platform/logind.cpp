/*
 * Sends method calls to logind's Manager object over D-Bus: a power-off request, and Inhibit calls
 * whose returned descriptors SleepInhibitor duplicates and keeps. LogindBus picks the system bus
 * unless HOARDKEEP_LOGIND_BUS is "session", and LogindCall builds the bare message that each entry
 * point fills with arguments. Acquire releases whatever it held before it asks again, so only the
 * locks of the latest call are kept, and the destructor releases those.
 */
#include "platform/logind.h"

#include <fcntl.h>
#include <unistd.h>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>

#include "platform/desktop_bus.h"

namespace platform {

namespace {

constexpr int kLogindTimeoutMs = 5000;

std::optional<QDBusConnection> LogindBus() {
  return DesktopBus(qEnvironmentVariable("HOARDKEEP_LOGIND_BUS") == QLatin1String("session")
                        ? QDBusConnection::SessionBus
                        : QDBusConnection::SystemBus);
}

QDBusMessage LogindCall(const char* method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                        QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), QLatin1String(method));
}

}  // namespace

void LogindPowerOff() {
  std::optional<QDBusConnection> bus = LogindBus();
  if (!bus) return;
  QDBusMessage call = LogindCall("PowerOff");
  call << false;
  // The reply, error or not, is discarded; the call blocks for at most five seconds.
  bus->call(call, QDBus::Block, kLogindTimeoutMs);
}

SleepInhibitor::~SleepInhibitor() { Release(); }

bool SleepInhibitor::Acquire(const QString& why) {
  Release();
  std::optional<QDBusConnection> bus = LogindBus();
  if (!bus) return false;
  // Sleep waits for the backup; a shutdown gets the few seconds logind allows to stop it in order.
  const std::pair<const char*, const char*> locks[] = {{"sleep", "block"}, {"shutdown", "delay"}};
  // Each lock is asked for on its own, so a refused one still leaves the other; Held is true if
  // either descriptor was kept.
  for (const auto& [what, mode] : locks) {
    QDBusMessage call = LogindCall("Inhibit");
    call << QLatin1String(what) << QStringLiteral("Vorbex") << why << QLatin1String(mode);
    const QDBusReply<QDBusUnixFileDescriptor> reply = bus->call(call, QDBus::Block, kLogindTimeoutMs);
    // A failed call, or a reply without a usable descriptor, skips that lock silently.
    if (!reply.isValid() || !reply.value().isValid()) continue;
    // The lock lasts as long as this descriptor stays open.
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    // The duplicate outlives the reply object, which closes its own copy; close-on-exec keeps
    // child processes from inheriting the lock.
    if (fd >= 0) fds_.push_back(fd);
  }
  return Held();
}

void SleepInhibitor::Release() {
  // Clearing the list makes a second Release, such as the destructor's after an explicit one, do
  // nothing.
  for (int fd : fds_) ::close(fd);
  fds_.clear();
}

}  // namespace platform
