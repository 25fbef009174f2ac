#pragma once
// A fake of the desktop session port (shared/environment_port.h) that records each call; nothing
// reaches the real autostart folder, systemd or the power.
#include <QString>
#include <QStringList>

#include "shared/environment_port.h"

namespace hktest {

class FakeEnvironment : public IEnvironment {
 public:
  int SetAutostart(bool on, bool reportErrors) override {
    calls << QStringLiteral("SetAutostart(%1,%2)").arg(on).arg(reportErrors);
    return autostart_result;
  }
  bool ReadAutostart() override {
    calls << QStringLiteral("ReadAutostart");
    return false;
  }
  int PrepareServiceTools() override { return service_tools; }
  int SetServiceMode(bool on) override {
    calls << QStringLiteral("SetServiceMode(%1)").arg(on);
    return service_result;
  }
  void StartServiceRemover() override { calls << QStringLiteral("StartServiceRemover"); }
  void PowerOff() override { calls << QStringLiteral("PowerOff"); }

  QStringList calls;
  int autostart_result = 0, service_result = 0;
  int service_tools = SERVICE_TOOLS_READY;
};

// What the desktop heard of the runs: "started TASK", "ended TASK STATUS", "stale TEXT".
class FakeRunWatch : public IRunWatch {
 public:
  void RunStarted(const QString& task) override { calls << QStringLiteral("started ") + task; }
  void RunEnded(const QString& task, bool, TaskStatus status, const QStringList&) override {
    calls << QStringLiteral("ended %1 %2").arg(task).arg(static_cast<int>(status));
  }
  void TaskStale(const QString& text) override {
    calls << QStringLiteral("stale ") + text;
    stale << text;
  }
  QStringList calls, stale;
};

}  // namespace hktest
