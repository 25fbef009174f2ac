#pragma once
// How the program ties itself to the desktop session: autostart, the background service and the
// switch-off. The settings dialog and the activation of the main window reach them through this
// port, so they can be tested with a double that records the calls.
#include <QString>
#include <QStringList>

#include "shared/codes.h"

// What the service tools were found to be.
enum ServiceTools : int {
  SERVICE_TOOLS_MISSING = 2,       // no service manager to install with
  SERVICE_TOOLS_NOT_WRITABLE = 3,  // the manager is there, the unit cannot be written
  SERVICE_TOOLS_READY = 4,
};

class IEnvironment {
 public:
  virtual ~IEnvironment() = default;
  // 0 on success, -1 on failure (with a message when reportErrors).
  virtual int SetAutostart(bool on, bool reportErrors) = 0;
  // True when the autostart entry is present; sets start_at_login from what it finds.
  virtual bool ReadAutostart() = 0;
  virtual int PrepareServiceTools() = 0;  // ServiceTools
  // Switches service mode on or off; 0 when the state asked for is now in force, -1 otherwise.
  virtual int SetServiceMode(bool on) = 0;
  // Starts the companion that disables and removes the service; its outcome is ignored.
  virtual void StartServiceRemover() = 0;
  // Brings a service unit written by an earlier version of this program up to date.
  virtual void UpgradeServiceUnit() {}
  virtual void PowerOff() = 0;
};

// What the desktop hears of the runs of tasks, in the window and in the service alike.
class IRunWatch {
 public:
  virtual ~IRunWatch() = default;
  // A task's run begins: sleep waits for it.
  virtual void RunStarted(const QString& task) = 0;
  // The run has ended with status; failed names what did not succeed.
  virtual void RunEnded(const QString& task, bool scheduled, TaskStatus status, const QStringList& failed) = 0;
  // A task has made no complete and checked backup for its number of days; told once a day.
  virtual void TaskStale(const QString& /*text*/) {}
};
