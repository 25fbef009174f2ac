#pragma once
// Desktop notifications (org.freedesktop.Notifications on the session bus).
#include <QString>

namespace platform {

// Shows a notification of the program, its id in *id. An openable one offers the service's default
// action (a click on it). False, silently, when there is no notification service.
bool Notify(const QString& summary, const QString& body, uint* id = nullptr, bool openable = false);

}  // namespace platform
