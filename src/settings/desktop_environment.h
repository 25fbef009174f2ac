#pragma once
// The program's ties to the desktop session: the autostart entry, the service unit and the
// switch-off. Widget-free; messages go through IMessages.
#include <QString>
#include <functional>

#include "settings/app_paths.h"
#include "settings/settings.h"
#include "shared/environment_port.h"
#include "shared/ui_ports.h"

inline const QString kAutostartErrorText =
    QStringLiteral("Cannot change the startup options. Make sure your account has access permissions!");
inline const QString kServiceErrorText = QStringLiteral(
    "Cannot change the options of running the application as a service. Make sure your account has access "
    "permissions!");

class DesktopEnvironment : public IEnvironment {
 public:
  // start_at_login of settings follows what ReadAutostart finds.
  DesktopEnvironment(const AppPaths& paths, Settings& settings);

  // Where the outcome of a change is told; none: nothing is shown.
  IMessages* messages = nullptr;

  // The program the autostart entry and the service start (this process's executable unless
  // set), and the folder the companion _sd is looked for from.
  QString executable;
  QString helper_folder;
  // Where the login manager marks users whose services outlive their logout.
  QString linger_folder = QStringLiteral("/var/lib/systemd/linger");
  // Shown while the service starts (the wait box); none: no box.
  std::function<void()> wait_box;

  int SetAutostart(bool on, bool reportErrors) override;
  bool ReadAutostart() override;
  int PrepareServiceTools() override;
  int SetServiceMode(bool on) override;
  void StartServiceRemover() override;
  void UpgradeServiceUnit() override;
  void PowerOff() override;

  // systemctl in the folder of the service tool (paths.system).
  QString Systemctl() const;

 private:
  void Tell(const QString& text, bool error) const;
  const AppPaths& paths_;
  Settings& settings_;
};
