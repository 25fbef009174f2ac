#pragma once
// Desktop notifications (org.freedesktop.Notifications on the session bus).
#include <QString>

namespace platform {

// Shows a notification of the program. False, silently, when there is no notification service.
bool Notify(const QString& summary, const QString& body);

}  // namespace platform
