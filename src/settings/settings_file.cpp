#include "settings/settings_file.h"

#include <QFileInfo>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "settings/mail_settings.h"

namespace {

void ShowSettingsError(IMessages* messages) {
  if (messages) messages->ShowMessage(kSettingsErrorText, MessageIcon::Error);
}

bool IsMailPlace(const SettingKey& k) { return qstrcmp(k.section, "name_archive") == 0; }

}  // namespace

SettingsFile::SettingsFile(const AppPaths& paths) : paths_(paths) {}

SettingsFile::~SettingsFile() = default;

bool SettingsFile::Load(Settings& settings, MailSettings* mail, IMessages* messages) {
  const QString path = paths_.SettingsPath();
  ini_ = std::make_unique<platform::IniFile>(path);
  ini_->SetCreateMode(0600);  // it holds the SMTP password
  platform::IniFile& ini = *ini_;
  const QString defaultTemp = paths_.DefaultTempFolder();

  if (QFileInfo::exists(path)) {
    if (!ini.Load()) {
      ShowSettingsError(messages);
      return false;
    }
    for (const SettingKey& k : SettingKeys()) {
      const QString section = QLatin1String(k.section), key = QLatin1String(k.key);
      if (k.number)
        settings.*k.number = ini.ReadInteger(section, key, k.number_default);
      else
        settings.*k.text =
            ini.ReadString(section, key, k.text_default ? QString::fromUtf8(k.text_default) : defaultTemp);
    }
    if (mail) mail->Read(ini);
    // Set by hand when wanted; never written, so a file without it stays as it was.
    settings.health_ping = ini.ReadString(QStringLiteral("health_check"), QStringLiteral("address"), QString());
    settings.fleet_mail_page = ini.ReadBool(QStringLiteral("fleet"), QStringLiteral("mail_page"), false);
    // Only an existing folder other than the program folder may hold half-built archives.
    // Compared as folders: "/x/hk", "/x/hk/" and "/x/a/../hk/" are one place.
    QString& temp = settings.temp_folder;
    if (temp.isEmpty() || !QFileInfo(temp).isDir() ||
        platform::CleanFolder(temp) == platform::CleanFolder(paths_.program))
      temp = defaultTemp;
    else if (!temp.endsWith(QLatin1Char('/')))
      temp += QLatin1Char('/');
    return true;
  }

  // First start: the file gets the defaults, and this run follows them as every later one will,
  // so that the start at login the settings show is the one in force from the first start on.
  // Only the interface language stays that of the built-in texts for this run.
  settings = DefaultSettings(defaultTemp);
  if (mail) mail->ResetMail();
  if (!Write(settings, mail, messages)) return false;
  settings.language = 1;
  return true;
}

bool SettingsFile::Write(const Settings& settings, const MailSettings* mail, IMessages* messages) {
  if (!ini_) {
    ini_ = std::make_unique<platform::IniFile>(paths_.SettingsPath());
    ini_->SetCreateMode(0600);
    ini_->Load();
  }
  platform::IniFile& ini = *ini_;
  const MailSettings none;
  const MailSettings& m = mail ? *mail : none;
  ini.BeginUpdate();
  bool mailWritten = false;
  for (const SettingKey& k : SettingKeys()) {
    if (!mailWritten && IsMailPlace(k)) {
      m.WriteMailSection(ini);
      mailWritten = true;
    }
    const QString section = QLatin1String(k.section), key = QLatin1String(k.key);
    if (k.number)
      ini.WriteInteger(section, key, settings.*k.number);
    else
      ini.WriteString(section, key, settings.*k.text);
  }
  m.SaveRecipients(ini);  // inside this batch: the file is written once, below
  if (!ini.EndUpdate()) {
    ShowSettingsError(messages);
    return false;
  }
  return true;
}
