#pragma once
// The program-wide state: paths, settings of setting.ini, language texts, the current task and
// the state of a run.
#include <QString>
#include <QStringList>
#include <memory>

#include "shared/environment_port.h"
#include "shared/run_progress.h"
#include "shared/ui_ports.h"
#include "store/schema.h"

namespace platform {
class IniFile;
}
class EventLog;
class MailSettings;

inline const QString kSettingsErrorText = QStringLiteral(
    "An error occurred while saving the changes in the program settings. Either your account lacks access "
    "permissions or the Vorbex folder is damaged!");

// The weeks or days of an age rule that could not be read from the task: such a rule removes
// nothing rather than guess an age.
inline constexpr int kRemovalCountUnreadable = -1;

class ProgramState {
 public:
  ProgramState();
  ~ProgramState();
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  // Collaborators, set by the owner right after construction.
  EventLog* log = nullptr;
  MailSettings* mail = nullptr;
  IMessages* messages = nullptr;
  IShell* shell = nullptr;
  IEnvironment* environment = nullptr;     // autostart, service mode, switch-off; none: nothing is done
  ILanguageView* language_view = nullptr;  // where the language file's captions go; none: members only

  // Paths. Folders ending in "/" where the Windows program had a backslash.
  QString path_program;
  QString path_log;
  QString path_system;
  QString temp_root;  // root of the default temporary folder
  std::unique_ptr<platform::IniFile> ini_settings;
  std::unique_ptr<platform::IniFile> ini_language;
  std::unique_ptr<platform::IniFile> ini_ftp;

  // Settings.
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

  // Message texts of the language file.
  QString lng_caption_bar, lng_start, lng_end, lng_create_archive, lng_Break_Current, lng_All_files, lng_RunStopAll,
      lng_warning_select_edit, lng_warning_select_delete, lng_warning_add_task, lng_warning_edit_task,
      lng_warning_delete_task, lng_warning_run_task, lng_warning_error_add_task, lng_warning_error_save_task,
      lng_warning_error_run_task, lng_warning_error_delete_task, lng_warning_error_task_name_taken,
      lng_warning_select_run_task, lng_warning_task, lng_warning_error_date, lng_date_run, lng_time_run, lng_dayofweek,
      lng_dayofmonth, lng_add_task_button, lng_edit_task_button, lng_title_add, lng_title_edit;
  // Captions of the editor's schedule choices (once, daily, weekly, monthly, at start-up).
  QStringList schedule_captions{QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Weekly"),
                                QStringLiteral("Monthly"), QStringLiteral("At program startup")};

  // Dialog modes.
  unsigned char ftp_dialog_mode = 0;
  unsigned char update_dialog_open = 0;

  // The update server: section "update_server" of setting.ini, these defaults when absent.
  QString update_host = QStringLiteral("ftp.vorbex.com"), update_login = QStringLiteral("vorbexupd"),
          update_password = QStringLiteral("Vx7q2Lm9"), update_folder = QStringLiteral("/vorbex");
  int update_port = 21;

  // Current FTP connection.
  QString ftp_title, ftp_address, ftp_port, ftp_login, ftp_password, ftp_folder;

  // Run state.
  bool run_active = false;
  bool stop_requested = false;
  bool stop_all_requested = false;
  bool ftp_in_progress = false;
  QString run_task_name;
  int run_task_id = 0;
  int run_task_row = -1;  // its row in the task list
  QString run_archive_path;
  QString run_archive_file;
  int run_archive_type = 0;
  QStringList run_extra_folders;
  QString run_burn_device;
  int run_delete_mode = 0;
  QString run_delete_date;
  // kRemovalCountUnreadable when the task's text has no number before its first blank.
  int run_delete_weeks = 0;
  int run_delete_days = 0;
  double run_delete_free_space = 0;
  int run_compress_level = 0, run_store_paths = 0, run_add_read_only = 0, run_add_hidden = 0, run_add_system = 0,
      run_auto_delete = 0;
  QString run_no_compress_types;
  bool archive_has_files = false;
  QString run_report;
  float ftp_archive_size = 0;
  double ftp_mb_sent = 0, ftp_mb_sent_prev = 0;
  int ftp_percent = 0, ftp_percent_base = 0;
  bool ftp_transfer_done = false;

  // The index of the language file applied last (-1: none yet).
  int language_applied = -1;
  // Opens the language file of the index (0 English, 1 Russian) when it exists and applies it;
  // a missing or unreadable file changes nothing.
  void LoadLanguage(int index);
  // Every text of ini_language to its member or control, then the language list to index.
  void ApplyLanguageTexts(int index);

  // The default temporary folder, ending in "/".
  QString DefaultTempFolder() const;
  QString SettingsPath() const;

  // Reads setting.ini into the members, or creates it with the defaults. False (after the
  // settings error message) when the file cannot be read or created.
  bool LoadSettings();
  // Writes every setting and the recipient list; the rest of the file stays. False after the
  // settings error message.
  bool WriteSettingsFile();

  // The running task as the progress displays name it.
  RunSubject RunningTask() const;

 private:
  void ReadUpdateServer(platform::IniFile& ini);
  void WriteUpdateServer(platform::IniFile& ini) const;
  void SettingsError();
};
