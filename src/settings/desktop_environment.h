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
  void TellThrough(IMessages* messages) { messages_ = messages; }
  // Shown while the service starts (the wait box); none: no box.
  void ShowWhileStarting(std::function<void()> waitBox) { wait_box_ = std::move(waitBox); }
  bool HasWaitBox() const { return static_cast<bool>(wait_box_); }
  void ShowWaitBox() const {
    if (wait_box_) wait_box_();
  }
  // The program the autostart entry and the service start (this process's executable unless
  // set), and the folder the companion _sd is looked for from.
  void UseProgram(const QString& executable) { executable_ = executable; }
  void UseHelperFolder(const QString& folder) { helper_folder_ = folder; }
  // Where the login manager marks users whose services outlive their logout.
  void UseLingerFolder(const QString& folder) { linger_folder_ = folder; }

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
  IMessages* messages_ = nullptr;
  QString executable_;
  QString helper_folder_;
  QString linger_folder_ = QStringLiteral("/var/lib/systemd/linger");
  std::function<void()> wait_box_;
};
