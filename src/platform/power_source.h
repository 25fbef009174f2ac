#pragma once
// What the computer runs on, as the desktop's services tell over D-Bus: UPower's OnBattery and
// NetworkManager's Metered on the system bus. HOARDKEEP_POWER_BUS=session asks them on the
// session bus (tests).
namespace platform {

struct PowerSource {
  bool on_battery = false;
  bool metered = false;  // the primary connection costs by the byte, known or guessed
};

// A service that is missing or does not answer counts as mains power and an unmetered line.
PowerSource ReadPowerSource();

}  // namespace platform
