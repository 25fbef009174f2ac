#pragma once
// The settings of setting.ini, as the program holds them. Which key each one is stored under and
// its default is told once, in SettingKeys().
#include <QString>
#include <vector>

// The update server a fresh installation asks.
inline constexpr char kUpdateHost[] = "ftp.vorbex.com";
inline constexpr char kUpdateLogin[] = "vorbexupd";
inline constexpr char kUpdatePassword[] = "Vx7q2Lm9";
inline constexpr char kUpdateFolder[] = "/vorbex";
inline constexpr int kUpdatePort = 21;

struct Settings {
  int show_splash = 0;
  int start_at_login = 0;
  int service_mode = 0;
  int log_keep_per_run = 0;
  int log_clear_at_limit = 0;
  int log_size_limit = 0;
  int view_toolbar = 0;
  int show_log = 0;
  int language = 0;
  QString switch_off_time;
  QString temp_folder;
  // Told of each run's start, success and failure ([health_check] address=, set by hand); empty:
  // none.
  QString health_ping;
  // Each report carries the table of the computers that back up beside this task, read where
  // its archives go, one folder up ([fleet] mail_page=1, set by hand; off by default).
  bool fleet_mail_page = false;

  // The update server.
  QString update_host = QString::fromUtf8(kUpdateHost);
  QString update_login = QString::fromUtf8(kUpdateLogin);
  QString update_password = QString::fromUtf8(kUpdatePassword);
  QString update_folder = QString::fromUtf8(kUpdateFolder);
  int update_port = kUpdatePort;

  // The most an upload (and a fetch) by FTP, SFTP or S3 may move, in KB/s; 0: no cap. A task's
  // own cap takes its place.
  int speed_limit_kb = 0;
};

// One key of setting.ini and the member it fills: a number or a text.
struct SettingKey {
  const char* section;
  const char* key;
  int Settings::*number = nullptr;
  QString Settings::*text = nullptr;
  int number_default = 0;
  // Null for the temporary folder, whose default depends on the machine.
  const char* text_default = "";
};

// Every key the program keeps in setting.ini apart from the mail, in the order of the file. The
// mail sections come between [language] and [name_archive].
const std::vector<SettingKey>& SettingKeys();

// Every setting at its default; defaultTempFolder for the temporary folder.
Settings DefaultSettings(const QString& defaultTempFolder);
