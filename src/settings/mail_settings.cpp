#include "settings/mail_settings.h"

#include "platform/ini_file.h"

namespace {
const QString kSection = QStringLiteral("list_email");
}

void MailSettings::LoadRecipients(const platform::IniFile& ini) {
  recipients.clear();
  section_keys = ini.ReadSection(kSection);
  for (const QString& key : section_keys) recipients.append(ini.ReadString(kSection, key, QString()));
}

bool MailSettings::SaveRecipients(platform::IniFile& ini) const {
  ini.BeginUpdate();
  ini.EraseSection(kSection);
  for (int i = 0; i < recipients.size(); ++i)
    ini.WriteString(kSection, QStringLiteral("mail_send") + QString::number(i), recipients.at(i));
  return ini.EndUpdate();
}

void MailSettings::ResetMail() {
  email_check = email_autorization = email_smtp_ssl = 0;
  email_smtp_server_address.clear();
  email_smtp_port.clear();
  email_login.clear();
  email_smtp_password.clear();
  recipients.clear();
}

bool MailSettings::IsComplete() const {
  auto given = [](const QString& s) { return !s.trimmed().isEmpty(); };
  return email_check != 0 && !recipients.isEmpty() && given(email_smtp_server_address) && given(email_smtp_port) &&
         (email_autorization == 0 || (given(email_login) && given(email_smtp_password)));
}
