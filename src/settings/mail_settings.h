#pragma once
// E-mail report settings and recipients. Posting the report comes with the delivery stages.
#include <QString>
#include <QStringList>

namespace platform {
class IniFile;
}

// The settings as setting.ini holds them, with what reads and writes them.
struct MailSettings {
  unsigned char email_check = 0;
  unsigned char email_autorization = 0;
  unsigned char email_smtp_ssl = 0;
  QString email_smtp_server_address;
  QString email_smtp_port;
  QString email_login;
  QString email_smtp_password;
  QStringList recipients;
  // Address of a report script (scheme, host, port) to post the report to; empty: the report
  // goes straight to the SMTP server. Read from setting.ini, never changed by the program.
  QString email_script_url;
  QStringList section_keys;

  // The [email] section and the recipient list of setting.ini.
  void Read(const platform::IniFile& ini);
  // The [email] section; the recipient list goes with SaveRecipients.
  void WriteMailSection(platform::IniFile& ini) const;

  // Every key of [list_email], in file order, whatever its name.
  void LoadRecipients(const platform::IniFile& ini);
  // Erases [list_email] and writes mail_send0, mail_send1, ... in list order.
  bool SaveRecipients(platform::IniFile& ini) const;
  void ResetMail();
  // Whether the settings could send a report: sending on, recipients, server and port, and a
  // user name and password when authentication is on.
  bool IsComplete() const;

  void SetSendFlag(bool on) { email_check = on ? 1 : 0; }
  void SetAuthorization(bool on) { email_autorization = on ? 1 : 0; }
  void SetSsl(bool on) { email_smtp_ssl = on ? 1 : 0; }
  void SetServer(const QString& v) { email_smtp_server_address = v; }
  void SetPort(const QString& v) { email_smtp_port = v; }
  void SetUserName(const QString& v) { email_login = v; }
  void SetPassword(const QString& v) { email_smtp_password = v; }
};
