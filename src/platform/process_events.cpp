#include "platform/process_events.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <optional>

#include "platform/desktop_bus.h"

namespace platform {
namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  const int saved = errno;
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &c, 1);
  errno = saved;
}

// Ends a wait when the window it watches is hidden.
class HideWatch : public QObject {
 public:
  explicit HideWatch(QEventLoop& loop) : loop_(loop) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) loop_.quit();
    return false;
  }

 private:
  QEventLoop& loop_;
};

bool Shown(const QObject* window) { return window && window->property("visible").toBool(); }

}  // namespace

bool WaitWhileShown(QObject* window, int ms) {
  QPointer<QObject> watched(window);
  if (!Shown(watched)) return false;
  QEventLoop loop;
  HideWatch watch(loop);
  window->installEventFilter(&watch);
  QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  if (watched) watched->removeEventFilter(&watch);
  return Shown(watched);
}

void InstallTerminationHandler(QObject* parent, std::function<void()> onTerminate) {
  // The pipe and the signal handlers stay for the life of the process; each caller gets its own
  // notifier, which goes with its parent.
  if (g_pipe[0] < 0) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  }
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [notifier, onTerminate] {
    char buf[16];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {}
    notifier->setEnabled(false);  // one orderly exit is enough
    onTerminate();
  });
}

void InhibitScreenSaver() {
  const std::optional<QDBusConnection> bus = DesktopBus(QDBusConnection::SessionBus);
  if (!bus) return;
  // No introspection and no wait: a desktop without the service just answers with an error.
  // The inhibition lasts until this process ends; the cookie is not needed before that.
  QDBusMessage inhibit = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
      QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
  inhibit << QStringLiteral("Hoardkeep") << QStringLiteral("Scheduled backups must run");
  bus->call(inhibit, QDBus::NoBlock);
}

}  // namespace platform
