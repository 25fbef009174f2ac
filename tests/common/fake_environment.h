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

}  // namespace hktest
