#pragma once
// The program settings dialog: start-up, event log, appearance, e-mail report, switch-off time
// and temporary folder. It also carries the settings onto the main window (ShowSettings).
#include <QDialog>
#include <functional>
#include <memory>

#include "settings/app_paths.h"
#include "settings/language_loader.h"
#include "settings/mail_settings.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "shared/clock.h"
#include "shared/environment_port.h"
#include "shared/ui_ports.h"

namespace Ui {
class SettingsDialog;
}

class SettingsDialog : public QDialog {
  Q_OBJECT
 public:
  // It shows and changes settings, writes them through file, loads the language of the chosen
  // entry and takes the folders from paths.
  SettingsDialog(Settings& settings, SettingsFile& file, LanguageLoader& language, const AppPaths& paths,
                 const IClock& clock, QWidget* parent = nullptr);
  ~SettingsDialog() override;

  // The e-mail report's settings, where messages show, and autostart and service mode; set by
  // the owner, each may be null.
  void SetMail(MailSettings* mail) { mail_ = mail; }
  void SetMessages(IMessages* messages) { messages_ = messages; }
  void SetEnvironment(IEnvironment* environment) { environment_ = environment; }

  // What the dialog changes on the main window at once.
  void SetToolbarSwitch(std::function<void(bool)> show) { show_toolbar_ = std::move(show); }
  void SetLogPaneSwitch(std::function<void(bool)> show) { show_log_pane_ = std::move(show); }
  // The notification-area item that opens this dialog: off while it is open.
  void SetTrayItemSwitch(std::function<void(bool)> enable) { enable_tray_item_ = std::move(enable); }
  // Sends a test message with the given (unsaved) e-mail settings and says how it went; *sent
  // tells whether every recipient took it. The test button is shown only when it is set.
  using TestMailSender = std::function<QString(const MailSettings&, bool* sent)>;
  void SetTestMailSender(TestMailSender sender) { test_mail_sender_ = std::move(sender); }
  // The folder picker; tests answer it instead of the desktop's dialog. Empty: nothing chosen.
  using FolderPicker = std::function<QString(const QString& caption)>;
  void SetFolderPicker(FolderPicker picker) { choose_folder_ = std::move(picker); }

  // The settings and the e-mail object to the dialog and the main window; loads the language
  // of index 0.
  void ShowSettings();
  // Autostart and service, the dialog to the settings and the e-mail object, then the file and
  // ShowSettings.
  void SaveSettings();
  // The widgets from a settings value, and back. Service and autostart are settled by
  // SaveSettings, which asks the desktop first.
  void FillForm(const Settings& s);
  void ReadForm(Settings& s) const;

  void onApply();
  void onOk();
  void onAddRecipient();
  void onDeleteRecipient();
  void onChooseTempFolder();
  void onTestMail();

  // The e-mail settings as the dialog shows them now.
  MailSettings MailFromDialog() const;

  // The last Apply was refused.
  bool ApplyRefused() const { return settings_invalid_; }
  // The service box changed since the dialog was shown.
  bool ServiceBoxClicked() const { return service_box_clicked_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildUi();
  void Changed();
  // Enabled fields are white, disabled ones take the menu colour.
  void SetField(QWidget* w, bool enabled);
  void SetMailFields(bool on);
  void SetAuthorizationFields(bool on);
  void SetSizeList(bool on);
  void Warn(const QString& text);
  bool Refuse(const QString& text, QWidget* focus);

  std::unique_ptr<Ui::SettingsDialog> ui_;
  MailSettings* mail_ = nullptr;
  IMessages* messages_ = nullptr;
  IEnvironment* environment_ = nullptr;
  std::function<void(bool)> show_toolbar_;
  std::function<void(bool)> show_log_pane_;
  std::function<void(bool)> enable_tray_item_;
  TestMailSender test_mail_sender_;
  FolderPicker choose_folder_;
  Settings& settings_;
  SettingsFile& file_;
  LanguageLoader& language_;
  const AppPaths& paths_;
  const IClock& clock_;
  bool filling_ = false;  // ShowSettings is putting stored values in
  bool settings_invalid_ = false;
  bool service_box_clicked_ = false;
};
