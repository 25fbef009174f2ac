/*
 * Holds the program's settings and its interface language. LoadSettings opens setting.ini, keeps
 * the IniFile in ini_settings, and either reads every section into fields or, on first start,
 * writes the defaults. WriteSettingsFile later writes all fields back in one update through that
 * same object. The e-mail part goes through the MailSettings that mail points to, and is not read
 * when there is none. LoadLanguage keeps an opened language file in ini_language and applies it to
 * the member texts and, when language_view is set, to the screen.
 */
#include "settings/program_state.h"

#include <QDir>
#include <QFileInfo>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "settings/language_table.h"
#include "settings/mail_settings.h"
#include "shared/codes.h"
#include "shared/event_log.h"

namespace {

const QString kScriptUrlKey = QStringLiteral("email_script_url");

}  // namespace

// The FTP port starts as the text "0" and the no-compress list as kDefaultNoCompress.
ProgramState::ProgramState() : ftp_port(QStringLiteral("0")), run_no_compress_types(kDefaultNoCompress) {}

ProgramState::~ProgramState() = default;

// Always ends with a slash, the form the temp_folder checks in LoadSettings produce for any folder
// they accept.
QString ProgramState::DefaultTempFolder() const { return temp_root + QStringLiteral("/VX_92FF/"); }

// path_program is joined with no separator, so it is expected to end with one.
QString ProgramState::SettingsPath() const { return path_program + QStringLiteral("setting.ini"); }

// With no message port set, the failure shows only in the false result of the caller.
void ProgramState::SettingsError() {
  if (messages) messages->ShowMessage(kSettingsErrorText, MessageIcon::Error);
}

// Replaces any earlier ini_settings object. Returns false only when an existing file fails to load
// or the first-start write fails.
bool ProgramState::LoadSettings() {
  const QString path = SettingsPath();
  ini_settings = std::make_unique<platform::IniFile>(path);
  ini_settings->SetCreateMode(0600);  // it holds the SMTP password
  platform::IniFile& ini = *ini_settings;

  if (QFileInfo::exists(path)) {
    if (!ini.Load()) {
      SettingsError();
      return false;
    }
    show_splash = ini.ReadInteger(QStringLiteral("start"), QStringLiteral("start_view_zastavka"), 1);
    start_at_login = ini.ReadInteger(QStringLiteral("start"), QStringLiteral("start_auto_load"), 1);
    service_mode = ini.ReadInteger(QStringLiteral("start"), QStringLiteral("start_auto_servis"), 0);
    log_keep_per_run = ini.ReadInteger(QStringLiteral("gurnal"), QStringLiteral("gurnal_save_action"), 1);
    log_clear_at_limit = ini.ReadInteger(QStringLiteral("gurnal"), QStringLiteral("gurnal_clear_limited_size"), 0);
    log_size_limit = ini.ReadInteger(QStringLiteral("gurnal"), QStringLiteral("gurnal_size_clear"), 256);
    view_toolbar = ini.ReadInteger(QStringLiteral("view"), QStringLiteral("view_toolbar"), 1);
    show_log = ini.ReadInteger(QStringLiteral("view"), QStringLiteral("view_gurnal"), 1);
    language = ini.ReadInteger(QStringLiteral("language"), QStringLiteral("language"), 0);
    // With no MailSettings attached, the [email] and [list_email] sections are not read at all.
    if (mail) {
      const QString e = QStringLiteral("email");
      mail->SetSendFlag(ini.ReadBool(e, QStringLiteral("email_check"), false));
      mail->SetAuthorization(ini.ReadBool(e, QStringLiteral("email_autorization"), false));
      mail->SetUserName(ini.ReadString(e, QStringLiteral("email_login"), QString()));
      mail->SetPassword(ini.ReadString(e, QStringLiteral("email_smtp_password"), QString()));
      mail->SetServer(ini.ReadString(e, QStringLiteral("email_smtp_server_address"), QString()));
      mail->SetPort(ini.ReadString(e, QStringLiteral("email_smtp_port"), QString()));
      mail->SetSsl(ini.ReadBool(e, QStringLiteral("email_smtp_ssl"), false));
      mail->email_script_url = ini.ReadString(e, kScriptUrlKey, QString());
      mail->LoadRecipients(ini);
    }
    switch_off_time = ini.ReadString(QStringLiteral("name_archive"), QStringLiteral("time_shoutdown"), QString());
    // Keys missing from [update_server] leave the update fields as they were.
    ReadUpdateServer(ini);
    // For example, "/data/tmp" that exists and differs from the program folder becomes
    // "/data/tmp/". A folder that does not exist falls back to the default.
    temp_folder = ini.ReadString(QStringLiteral("name_archive"), QStringLiteral("temp_folder"), DefaultTempFolder());
    // Only an existing folder other than the program folder may hold half-built archives.
    // Compared as folders: "/x/hk", "/x/hk/" and "/x/a/../hk/" are one place.
    if (temp_folder.isEmpty() || !QFileInfo(temp_folder).isDir() ||
        platform::CleanFolder(temp_folder) == platform::CleanFolder(path_program))
      temp_folder = DefaultTempFolder();
    else if (!temp_folder.endsWith(QLatin1Char('/')))
      temp_folder += QLatin1Char('/');
    return true;
  }

  // First start: the file gets the defaults for the next start. This run itself does not
  // register the autostart yet and keeps the interface language of the built-in texts.
  show_splash = 1;
  start_at_login = 1;
  service_mode = 0;
  log_keep_per_run = 1;
  log_clear_at_limit = 0;
  log_size_limit = 256;
  view_toolbar = 1;
  show_log = 1;
  language = 0;
  if (mail) mail->ResetMail();
  switch_off_time.clear();
  temp_folder = DefaultTempFolder();
  // A failed write leaves the defaults in memory and returns false. Only after a successful write
  // do start_at_login and language change, so the file holds 1 and 0 while this run holds 0 and 1
  // until the next write.
  if (!WriteSettingsFile()) return false;
  start_at_login = 0;
  language = 1;
  return true;
}

// Each field's current value is the default, so a field keeps what it held when its key is absent.
void ProgramState::ReadUpdateServer(platform::IniFile& ini) {
  const QString u = QStringLiteral("update_server");
  update_host = ini.ReadString(u, QStringLiteral("host"), update_host);
  update_port = ini.ReadInteger(u, QStringLiteral("port"), update_port);
  update_login = ini.ReadString(u, QStringLiteral("login"), update_login);
  update_password = ini.ReadString(u, QStringLiteral("password"), update_password);
  update_folder = ini.ReadString(u, QStringLiteral("folder"), update_folder);
}

void ProgramState::WriteUpdateServer(platform::IniFile& ini) const {
  const QString u = QStringLiteral("update_server");
  ini.WriteString(u, QStringLiteral("host"), update_host);
  ini.WriteInteger(u, QStringLiteral("port"), update_port);
  ini.WriteString(u, QStringLiteral("login"), update_login);
  ini.WriteString(u, QStringLiteral("password"), update_password);
  ini.WriteString(u, QStringLiteral("folder"), update_folder);
}

// When LoadSettings has not run, creates and loads the file object here with the same owner-only
// create mode, so the write still goes to setting.ini.
bool ProgramState::WriteSettingsFile() {
  if (!ini_settings) {
    ini_settings = std::make_unique<platform::IniFile>(SettingsPath());
    ini_settings->SetCreateMode(0600);
    ini_settings->Load();
  }
  platform::IniFile& ini = *ini_settings;
  // Every section below is written between BeginUpdate and EndUpdate, and only EndUpdate's result
  // decides success.
  ini.BeginUpdate();
  ini.WriteInteger(QStringLiteral("start"), QStringLiteral("start_view_zastavka"), show_splash);
  ini.WriteInteger(QStringLiteral("start"), QStringLiteral("start_auto_load"), start_at_login);
  ini.WriteInteger(QStringLiteral("start"), QStringLiteral("start_auto_servis"), service_mode);
  ini.WriteInteger(QStringLiteral("gurnal"), QStringLiteral("gurnal_save_action"), log_keep_per_run);
  ini.WriteInteger(QStringLiteral("gurnal"), QStringLiteral("gurnal_clear_limited_size"), log_clear_at_limit);
  ini.WriteInteger(QStringLiteral("gurnal"), QStringLiteral("gurnal_size_clear"), log_size_limit);
  ini.WriteInteger(QStringLiteral("view"), QStringLiteral("view_toolbar"), view_toolbar);
  ini.WriteInteger(QStringLiteral("view"), QStringLiteral("view_gurnal"), show_log);
  ini.WriteInteger(QStringLiteral("language"), QStringLiteral("language"), language);
  // Without a MailSettings, the values of an empty one are written. Sending and authentication are
  // off, the server data is empty, and [list_email] is erased with nothing written into it.
  MailSettings none;
  const MailSettings& m = mail ? *mail : none;
  const QString e = QStringLiteral("email");
  ini.WriteBool(e, QStringLiteral("email_check"), m.email_check != 0);
  ini.WriteBool(e, QStringLiteral("email_autorization"), m.email_autorization != 0);
  ini.WriteString(e, QStringLiteral("email_login"), m.email_login);
  ini.WriteString(e, QStringLiteral("email_smtp_password"), m.email_smtp_password);
  ini.WriteString(e, QStringLiteral("email_smtp_server_address"), m.email_smtp_server_address);
  ini.WriteString(e, QStringLiteral("email_smtp_port"), m.email_smtp_port);
  ini.WriteBool(e, QStringLiteral("email_smtp_ssl"), m.email_smtp_ssl != 0);
  // Our own key: written back as read, and not added to a file that lacks it.
  if (!m.email_script_url.isEmpty()) ini.WriteString(e, kScriptUrlKey, m.email_script_url);
  ini.WriteString(QStringLiteral("name_archive"), QStringLiteral("time_shoutdown"), switch_off_time);
  ini.WriteString(QStringLiteral("name_archive"), QStringLiteral("temp_folder"), temp_folder);
  WriteUpdateServer(ini);
  m.SaveRecipients(ini);  // inside this batch: the file is written once, below
  if (!ini.EndUpdate()) {
    SettingsError();
    return false;
  }
  return true;
}

// Returns early, before ini_language is replaced, so the language already applied stays in effect.
void ProgramState::LoadLanguage(int index) {
  const QString path = path_program + LanguageFileName(index);
  if (!QFileInfo::exists(path)) return;
  auto ini = std::make_unique<platform::IniFile>(path, LanguageCodePage(index));
  // A file that cannot be read would blank every caption: it counts as missing.
  if (!ini->Load()) return;
  ini_language = std::move(ini);
  ApplyLanguageTexts(index);
}

// Member texts are applied even when there is no language_view. language_applied records the index
// before the screen is touched.
void ProgramState::ApplyLanguageTexts(int index) {
  if (!ini_language) return;
  ApplyLanguageMembers(*ini_language, *this);
  language_applied = index;
  if (!language_view) return;
  // The last text sets the language list to index, after every caption has been applied.
  for (const LanguageText& t : LanguageScreenTexts(*ini_language, index)) language_view->ApplyLanguageText(t);
}

// Bundles the running task's row and name with the lng_warning_task text.
RunSubject ProgramState::RunningTask() const { return {run_task_row, run_task_name, lng_warning_task}; }
