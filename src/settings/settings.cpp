/*
 * One table of setting.ini keys, each bound to an int or QString member of Settings together with
 * its default, and a builder of the all-default Settings from it. The table is built once, on the
 * first call, and then shared by reference.
 */
#include "settings/settings.h"

const std::vector<SettingKey>& SettingKeys() {
  // Each entry sets exactly one of number or text. The temporary folder's null text_default means
  // its default is supplied by the caller.
  static const std::vector<SettingKey> keys = {
      {"start", "start_view_zastavka", &Settings::show_splash, nullptr, 1},
      {"start", "start_auto_load", &Settings::start_at_login, nullptr, 1},
      {"start", "start_auto_servis", &Settings::service_mode, nullptr, 0},
      {"gurnal", "gurnal_save_action", &Settings::log_keep_per_run, nullptr, 1},
      {"gurnal", "gurnal_clear_limited_size", &Settings::log_clear_at_limit, nullptr, 0},
      {"gurnal", "gurnal_size_clear", &Settings::log_size_limit, nullptr, 256},
      {"view", "view_toolbar", &Settings::view_toolbar, nullptr, 1},
      {"view", "view_gurnal", &Settings::show_log, nullptr, 1},
      {"language", "language", &Settings::language, nullptr, 0},
      {"name_archive", "time_shoutdown", nullptr, &Settings::switch_off_time, 0, ""},
      {"name_archive", "temp_folder", nullptr, &Settings::temp_folder, 0, nullptr},
      {"update_server", "host", nullptr, &Settings::update_host, 0, kUpdateHost},
      {"update_server", "port", &Settings::update_port, nullptr, kUpdatePort},
      {"update_server", "login", nullptr, &Settings::update_login, 0, kUpdateLogin},
      {"update_server", "password", nullptr, &Settings::update_password, 0, kUpdatePassword},
      {"update_server", "folder", nullptr, &Settings::update_folder, 0, kUpdateFolder},
      {"transfer", "speed_limit_kb", &Settings::speed_limit_kb, nullptr, 0},
  };
  return keys;
}

Settings DefaultSettings(const QString& defaultTempFolder) {
  Settings s;
  for (const SettingKey& k : SettingKeys()) {
    // A non-null number picks the int path, otherwise text is used. For example, switch_off_time
    // gets "" and temp_folder gets defaultTempFolder. Members outside the table, such as
    // health_ping, keep their in-class initialisers.
    if (k.number)
      s.*k.number = k.number_default;
    else
      s.*k.text = k.text_default ? QString::fromUtf8(k.text_default) : defaultTempFolder;
  }
  return s;
}
