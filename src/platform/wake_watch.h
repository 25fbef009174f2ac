#pragma once
// Waking from sleep, as logind tells it: PrepareForSleep(false) on the system bus (the session
// bus with HOARDKEEP_LOGIND_BUS=session, for tests). Without logind nothing is heard; the
// scheduler then notices the jump of the clock instead.
#include <QObject>
#include <functional>
#include <memory>

class QDBusConnection;

namespace platform {

class WakeWatch : public QObject {
  Q_OBJECT
 public:
  // onWake runs on the thread that made this object, once per wake-up, while it lives.
  explicit WakeWatch(std::function<void()> onWake);
  ~WakeWatch() override;
  WakeWatch(const WakeWatch&) = delete;
  WakeWatch& operator=(const WakeWatch&) = delete;

  // True when logind's signal is listened to.
  bool Listening() const { return listening_; }

 private Q_SLOTS:
  void PrepareForSleep(bool sleeping);

 private:
  std::function<void()> on_wake_;
  std::unique_ptr<QDBusConnection> bus_;
  bool listening_ = false;
};

}  // namespace platform
