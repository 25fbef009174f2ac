#include "platform/logind.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace platform {

namespace {

constexpr int kLogindTimeoutMs = 10000;

QDBusMessage LogindCall(const char* method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                        QStringLiteral("/org/freedesktop/login1"),
                                        QStringLiteral("org.freedesktop.login1.Manager"), QLatin1String(method));
}

}  // namespace

void LogindPowerOff() {
  QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = LogindCall("PowerOff");
  call << false;
  bus.call(call, QDBus::Block, kLogindTimeoutMs);
}

}  // namespace platform
