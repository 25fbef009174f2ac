#pragma once
// The program settings dialog: start-up, event log, appearance, e-mail report, switch-off time
// and temporary folder. It also carries the settings onto the main window (ShowSettings).
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <functional>

#include "settings/app_paths.h"
#include "settings/language_loader.h"
#include "settings/mail_settings.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "shared/clock.h"
#include "shared/environment_port.h"
#include "shared/ui_ports.h"
#include "ui_settings_dialog.h"

class SettingsDialog : public QDialog, public Ui::SettingsDialog {
  Q_OBJECT
 public:
  // It shows and changes settings, writes them through file, loads the language of the chosen
  // entry and takes the folders from paths.
  SettingsDialog(Settings& settings, SettingsFile& file, LanguageLoader& language, const AppPaths& paths,
                 const IClock& clock, QWidget* parent = nullptr);

  // The e-mail report's settings, where messages show, and autostart and service mode; set by
  // the owner, each may be null.
  MailSettings* mail = nullptr;
  IMessages* messages = nullptr;
  IEnvironment* environment = nullptr;

  // What the dialog changes on the main window at once.
  std::function<void(bool)> show_toolbar;
  std::function<void(bool)> show_log_pane;
  // The notification-area item that opens this dialog: off while it is open.
  std::function<void(bool)> enable_tray_item;
  // Sends a test message with the given (unsaved) e-mail settings and says how it went; *sent
  // tells whether every recipient took it. The test button is shown only when it is set.
  std::function<QString(const MailSettings&, bool* sent)> test_mail_sender;
  // The folder picker; tests answer it instead of the desktop's dialog. Empty: nothing chosen.
  std::function<QString(const QString& caption)> choose_folder;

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

  bool settings_invalid = false;     // the last Apply was refused
  bool service_box_clicked = false;  // checkStartServis changed since the dialog was shown

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildUi();
  void Changed() { cmbApply->setEnabled(true); }
  // Enabled fields are white, disabled ones take the menu colour.
  void SetField(QWidget* w, bool enabled);
  void SetMailFields(bool on);
  void SetAuthorizationFields(bool on);
  void SetSizeList(bool on);
  void Warn(const QString& text);
  bool Refuse(const QString& text, QWidget* focus);

  Settings& settings_;
  SettingsFile& file_;
  LanguageLoader& language_;
  const AppPaths& paths_;
  const IClock& clock_;
  bool filling_ = false;  // ShowSettings is putting stored values in
};
