/*
 * One process serves a Show method from a virtual object under a fixed name on the session bus; a
 * second process calls it and waits up to five seconds for a reply. The object is registered
 * before the name and removed again when the name cannot be had, so Offered is true only when both
 * hold.
 */
#include "platform/window_call.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMetaObject>

#include "platform/desktop_bus.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("org.hoardkeep.Vorbex");
const QString kPath = QStringLiteral("/org/hoardkeep/Vorbex");
const QString kInterface = QStringLiteral("org.hoardkeep.Vorbex.Window");
const QString kShow = QStringLiteral("Show");
constexpr int kCallTimeoutMs = 5000;

class ShowObject : public QDBusVirtualObject {
 public:
  explicit ShowObject(std::function<void()> onShow) : onShow_(std::move(onShow)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"/></interface>").arg(kInterface, kShow);
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false marks any other message type or member as not handled here.
    if (message.type() != QDBusMessage::MethodCallMessage || message.member() != kShow) return false;
    // Answer at once; the window comes forward on its own thread.
    connection.send(message.createReply());
    QMetaObject::invokeMethod(
        this, [this] { onShow_(); }, Qt::QueuedConnection);
    return true;
  }

 private:
  std::function<void()> onShow_;
};

}  // namespace

struct WindowCallService::Impl {
  std::optional<QDBusConnection> bus;
  ShowObject object;
  bool offered = false;
  explicit Impl(std::function<void()> onShow) : object(std::move(onShow)) {}
};

WindowCallService::WindowCallService(std::function<void()> onShow) : impl_(std::make_unique<Impl>(std::move(onShow))) {
  impl_->bus = DesktopBus(QDBusConnection::SessionBus);
  if (!impl_->bus) return;
  if (!impl_->bus->registerVirtualObject(kPath, &impl_->object)) return;
  impl_->offered = impl_->bus->registerService(kService);
  // When the name is held elsewhere the object is removed again, so nothing stays registered and
  // the destructor, seeing offered false, does nothing.
  if (!impl_->offered) impl_->bus->unregisterObject(kPath);
}

WindowCallService::~WindowCallService() {
  // Only a full registration is undone here; a partial one was already rolled back in the
  // constructor.
  if (!impl_->offered) return;
  impl_->bus->unregisterService(kService);
  impl_->bus->unregisterObject(kPath);
}

bool WindowCallService::Offered() const { return impl_->offered; }

bool AskRunningWindowToShow() {
  std::optional<QDBusConnection> bus = DesktopBus(QDBusConnection::SessionBus);
  if (!bus) return false;
  const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, kShow);
  // Anything but a reply, including an error reply or the timeout, counts as no window answering.
  return bus->call(call, QDBus::Block, kCallTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

}  // namespace platform
