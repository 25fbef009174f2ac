#pragma once
// logind (org.freedesktop.login1): switching the computer off.
namespace platform {

// Asks logind to power the computer off (not interactive: no password prompt). Errors are ignored.
void LogindPowerOff();

}  // namespace platform
