/*
 * Reads and writes the e-mail part of setting.ini. Read fills the [email] fields through the
 * setters and then rebuilds the recipient list. WriteMailSection puts the fields back.
 * SaveRecipients rewrites [list_email] in an update batch of its own.
 */
#include "settings/mail_settings.h"

#include "platform/ini_file.h"

namespace {
const QString kSection = QStringLiteral("list_email");
const QString kMailSection = QStringLiteral("email");
const QString kScriptUrlKey = QStringLiteral("email_script_url");
}  // namespace

void MailSettings::Read(const platform::IniFile& ini) {
  const QString& e = kMailSection;
  SetSendFlag(ini.ReadBool(e, QStringLiteral("email_check"), false));
  SetAuthorization(ini.ReadBool(e, QStringLiteral("email_autorization"), false));
  SetUserName(ini.ReadString(e, QStringLiteral("email_login"), QString()));
  SetPassword(ini.ReadString(e, QStringLiteral("email_smtp_password"), QString()));
  SetServer(ini.ReadString(e, QStringLiteral("email_smtp_server_address"), QString()));
  SetPort(ini.ReadString(e, QStringLiteral("email_smtp_port"), QString()));
  SetSsl(ini.ReadBool(e, QStringLiteral("email_smtp_ssl"), false));
  // Kept exactly as read; ResetMail below leaves it and section_keys untouched.
  email_script_url = ini.ReadString(e, kScriptUrlKey, QString());
  LoadRecipients(ini);
}

void MailSettings::WriteMailSection(platform::IniFile& ini) const {
  const QString& e = kMailSection;
  ini.WriteBool(e, QStringLiteral("email_check"), email_check != 0);
  ini.WriteBool(e, QStringLiteral("email_autorization"), email_autorization != 0);
  ini.WriteString(e, QStringLiteral("email_login"), email_login);
  ini.WriteString(e, QStringLiteral("email_smtp_password"), email_smtp_password);
  ini.WriteString(e, QStringLiteral("email_smtp_server_address"), email_smtp_server_address);
  ini.WriteString(e, QStringLiteral("email_smtp_port"), email_smtp_port);
  ini.WriteBool(e, QStringLiteral("email_smtp_ssl"), email_smtp_ssl != 0);
  // Our own key: written back as read, and not added to a file that lacks it.
  if (!email_script_url.isEmpty()) ini.WriteString(e, kScriptUrlKey, email_script_url);
}

// Cleared first, so a second call replaces the list instead of appending to it. section_keys keeps
// the key names as the file had them, while SaveRecipients writes new names.
void MailSettings::LoadRecipients(const platform::IniFile& ini) {
  recipients.clear();
  section_keys = ini.ReadSection(kSection);
  for (const QString& key : section_keys) recipients.append(ini.ReadString(kSection, key, QString()));
}

// The old keys are dropped whatever their names. Two recipients give mail_send0 and mail_send1.
// The result is that of EndUpdate.
bool MailSettings::SaveRecipients(platform::IniFile& ini) const {
  ini.BeginUpdate();
  ini.EraseSection(kSection);
  for (int i = 0; i < recipients.size(); ++i)
    ini.WriteString(kSection, QStringLiteral("mail_send") + QString::number(i), recipients.at(i));
  return ini.EndUpdate();
}

// Turns every flag off and empties server, port, login, password and recipients.
void MailSettings::ResetMail() {
  email_check = email_autorization = email_smtp_ssl = 0;
  email_smtp_server_address.clear();
  email_smtp_port.clear();
  email_login.clear();
  email_smtp_password.clear();
  recipients.clear();
}

bool MailSettings::IsComplete() const {
  // Text of blanks only counts as missing. For example, a port of "  " trims to empty and makes
  // the settings incomplete.
  auto given = [](const QString& s) { return !s.trimmed().isEmpty(); };
  return email_check != 0 && !recipients.isEmpty() && given(email_smtp_server_address) && given(email_smtp_port) &&
         (email_autorization == 0 || (given(email_login) && given(email_smtp_password)));
}
