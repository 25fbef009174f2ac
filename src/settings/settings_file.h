#pragma once
// setting.ini: read into a Settings value, written from one, both through SettingKeys(). The mail
// settings live in the same file and go with it when given.
#include <QString>
#include <memory>

#include "settings/app_paths.h"
#include "settings/settings.h"
#include "shared/ui_ports.h"

namespace platform {
class IniFile;
}
struct MailSettings;

inline const QString kSettingsErrorText = QStringLiteral(
    "An error occurred while saving the changes in the program settings. Either your account lacks access "
    "permissions or the Vorbex folder is damaged!");

class SettingsFile {
 public:
  // paths is read at each call: the program folder may still change after construction.
  explicit SettingsFile(const AppPaths& paths);
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  // Reads setting.ini into settings (and mail), or creates it with the defaults. False (after
  // the settings error message) when the file cannot be read or created.
  bool Load(Settings& settings, MailSettings* mail, IMessages* messages);
  // Writes every setting and the mail settings; the rest of the file stays. False after the
  // settings error message.
  bool Write(const Settings& settings, const MailSettings* mail, IMessages* messages);

  // The file as read or written last; null before.
  platform::IniFile* Ini() const { return ini_.get(); }

 private:
  const AppPaths& paths_;
  std::unique_ptr<platform::IniFile> ini_;
};
