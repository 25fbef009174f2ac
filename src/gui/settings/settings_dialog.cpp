/*
 * Edits the program's settings and its mail report settings. Each showEvent loads settings_ and
 * mail_ from the file, and ShowSettings fills the form with filling_ set so that handlers meant
 * for user input leave stored values alone. Any edit enables Apply through Changed. onApply checks
 * the mail fields, and then SaveSettings applies the service and autostart choices through
 * environment_ when it is set, reads the form, writes the file and fills the form again. SetField
 * pairs each widget's enabled state with a matching background, and eventFilter limits what can be
 * typed into the mail fields.
 */
#include "gui/settings/settings_dialog.h"

#include <QFileDialog>
#include <QKeyEvent>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/regional.h"
#include "ui_settings_dialog.h"

namespace {

// eventFilter stops typed text at these lengths; for example, txtPort takes at most 4 characters,
// so "8080" is full.
constexpr int kLoginLength = 41;
constexpr int kRecipientLength = 41;
constexpr int kServerLength = 31;
constexpr int kPasswordLength = 31;
constexpr int kPortLength = 4;
const QString kSslPort = QStringLiteral("465");
// These are indexed by cmbSizeGurnal: 0 gives 256, 1 gives 512 and 2 gives 1024, the value kept in
// log_size_limit.
const int kLogSizes[] = {256, 512, 1024};

bool Blank(const QLineEdit* e) { return e->text().trimmed().isEmpty(); }

}  // namespace

SettingsDialog::SettingsDialog(Settings& settings, SettingsFile& file, LanguageLoader& language, const AppPaths& paths,
                               const IClock& clock, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::SettingsDialog>()),
      settings_(settings),
      file_(file),
      language_(language),
      paths_(paths),
      clock_(clock) {
  setObjectName(QStringLiteral("TfrmTools"));
  BuildUi();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::BuildUi() {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  // The heading strip: a little larger than the dialog's font, dark on white.
  QFont strong = ui_->lblZastavka->font();
  strong.setBold(true);
  strong.setPointSizeF(strong.pointSizeF() * 1.15);
  ui_->lblZastavka->setFont(strong);
  QPalette strip = ui_->lblZastavka->palette();
  strip.setColor(QPalette::Window, Qt::white);
  strip.setColor(QPalette::WindowText, QColor(0x1f, 0x3a, 0x68));
  ui_->lblZastavka->setPalette(strip);
  ui_->lblZastavka->setContentsMargins(12, 8, 12, 8);
  ui_->TimeShoutDown->setDisplayFormat(platform::LongTimeFormat());

  // Design-time state.
  for (QWidget* w : std::initializer_list<QWidget*>{
           ui_->lblOtKogo, ui_->txtOtKogo, ui_->lblPassword, ui_->txtPassword, ui_->lblSMTP, ui_->txtSMTP, ui_->lblPort,
           ui_->txtPort, ui_->lblKomu, ui_->txtKomu, ui_->checkAutorization, ui_->checkSSL, ui_->cmbAddEMail,
           ui_->cmbDeleteEMail, ui_->cmbSizeGurnal, ui_->lblSizeGurnal, ui_->TimeShoutDown, ui_->cmbLanguage})
    SetField(w, false);
  // The list gets the grey face of a disabled field but stays enabled; SetMailFields(true) gives
  // it the white face.
  SetField(ui_->ListEMailSend, false);
  ui_->ListEMailSend->setEnabled(true);
  SetField(ui_->txtTempPath, true);
  ui_->cmbLanguage->setEnabled(false);  // one interface language for now
  // The filters enforce eventFilter's length and digit rules and the Enter key in txtKomu.
  for (QLineEdit* e : {ui_->txtOtKogo, ui_->txtKomu, ui_->txtSMTP, ui_->txtPassword, ui_->txtPort})
    e->installEventFilter(this);
  ui_->ListEMailSend->installEventFilter(this);
  ui_->TimeShoutDown->installEventFilter(this);

  // Rules.
  connect(ui_->cmbOk, &QPushButton::clicked, this, &SettingsDialog::onOk);
  connect(ui_->cmbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ui_->cmbApply, &QPushButton::clicked, this, &SettingsDialog::onApply);
  connect(ui_->cmbAddEMail, &QToolButton::clicked, this, &SettingsDialog::onAddRecipient);
  connect(ui_->cmbDeleteEMail, &QToolButton::clicked, this, &SettingsDialog::onDeleteRecipient);
  connect(ui_->SpeedButton1, &QToolButton::clicked, this, &SettingsDialog::onChooseTempFolder);
  connect(ui_->butTestMail, &QPushButton::clicked, this, &SettingsDialog::onTestMail);
  for (QCheckBox* c : {ui_->checkViewZastavka, ui_->checkStartAuto, ui_->checkStartServis, ui_->checkSaveGurnal,
                       ui_->checkClearGurnal, ui_->checkViewToolbar, ui_->checkViewGurnal, ui_->checkSendMail,
                       ui_->checkAutorization, ui_->checkSSL, ui_->checkShoutDown})
    connect(c, &QCheckBox::toggled, this, &SettingsDialog::Changed);
  // txtKomu is left out on purpose: a typed address counts as a change only once onAddRecipient
  // puts it in the list and calls Changed.
  for (QLineEdit* e : {ui_->txtOtKogo, ui_->txtSMTP, ui_->txtPassword, ui_->txtPort, ui_->txtTempPath})
    connect(e, &QLineEdit::textChanged, this, &SettingsDialog::Changed);
  connect(ui_->cmbSizeGurnal, &QComboBox::currentIndexChanged, this, &SettingsDialog::Changed);
  connect(ui_->cmbLanguage, &QComboBox::currentIndexChanged, this, &SettingsDialog::Changed);
  connect(ui_->TimeShoutDown, &QTimeEdit::timeChanged, this, &SettingsDialog::Changed);
  // Autostart and service mode exclude each other, so ticking one unticks the other.
  connect(ui_->checkStartAuto, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ui_->checkStartServis->setChecked(false);
  });
  connect(ui_->checkStartServis, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ui_->checkStartAuto->setChecked(false);
    // This marks that SaveSettings must install or remove the service. It also fires when
    // ShowSettings changes the box, which is why showEvent and onApply reset it after the form is
    // filled.
    service_box_clicked_ = true;
    settings_.service_mode = on ? 1 : 0;
  });
  connect(ui_->checkClearGurnal, &QCheckBox::toggled, this, [this](bool on) {
    SetSizeList(on);
    // Greyed out, the box still shows the size that applies once it is ticked.
    if (ui_->cmbSizeGurnal->currentIndex() < 0) ui_->cmbSizeGurnal->setCurrentIndex(0);
  });
  connect(ui_->checkViewToolbar, &QCheckBox::toggled, this, [this](bool on) {
    // The toolbar is previewed at once, and ShowSettings puts it back to the stored value.
    if (show_toolbar_) show_toolbar_(on);
  });
  connect(ui_->checkViewGurnal, &QCheckBox::toggled, this, [this](bool on) {
    if (show_log_pane_) show_log_pane_(on);
  });
  // SetMailFields(false) clears every mail field and the list, so ticking the box again does not
  // bring back values that were never saved.
  connect(ui_->checkSendMail, &QCheckBox::toggled, this, &SettingsDialog::SetMailFields);
  // Nothing to test while reports are off.
  connect(ui_->checkSendMail, &QCheckBox::toggled, ui_->butTestMail, &QWidget::setEnabled);
  connect(ui_->checkAutorization, &QCheckBox::toggled, this, &SettingsDialog::SetAuthorizationFields);
  connect(ui_->checkSSL, &QCheckBox::toggled, this, [this](bool on) {
    // Stored values are shown as stored: the SSL port is offered only when the user ticks the box.
    if (!filling_) ui_->txtPort->setText(on ? kSslPort : QString());
  });
  connect(ui_->checkShoutDown, &QCheckBox::toggled, this, [this](bool on) {
    SetField(ui_->TimeShoutDown, on);
    // While the box is off, the time edit follows the clock, so ticking it starts from the present
    // time.
    if (!on) ui_->TimeShoutDown->setTime(clock_.Now().time());
  });
}

void SettingsDialog::Changed() { ui_->cmbApply->setEnabled(true); }

void SettingsDialog::SetField(QWidget* w, bool enabled) {
  w->setEnabled(enabled);
  // Labels, check boxes and tool buttons only change their enabled state. Other widgets also get a
  // white base when enabled, or the dialog's window colour when not, set in all three colour
  // groups.
  if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QToolButton*>(w)) return;
  QPalette p = w->palette();
  const QColor face = enabled ? QColor(Qt::white) : palette().color(QPalette::Window);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(group, QPalette::Base, face);
  w->setPalette(p);
}

void SettingsDialog::SetMailFields(bool on) {
  if (on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             ui_->lblKomu, ui_->txtKomu, ui_->lblSMTP, ui_->txtSMTP, ui_->lblPort, ui_->txtPort, ui_->checkAutorization,
             ui_->cmbAddEMail, ui_->cmbDeleteEMail, ui_->ListEMailSend, ui_->checkSSL})
      SetField(w, true);
    // If SSL was ticked, unticking it clears the port unless filling_ is set; ShowSettings writes
    // the stored port after this call anyway.
    ui_->checkSSL->setChecked(false);
    return;
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{ui_->lblKomu, ui_->txtKomu, ui_->lblSMTP, ui_->txtSMTP, ui_->lblPort,
                                       ui_->txtPort, ui_->lblOtKogo, ui_->txtOtKogo, ui_->lblPassword, ui_->txtPassword,
                                       ui_->cmbAddEMail, ui_->cmbDeleteEMail, ui_->ListEMailSend})
    SetField(w, false);
  // Turning reports off empties the mail part of the form, while mail_ itself changes only in
  // SaveSettings or ShowSettings.
  for (QLineEdit* e : {ui_->txtKomu, ui_->txtOtKogo, ui_->txtSMTP, ui_->txtPort, ui_->txtPassword}) e->clear();
  ui_->ListEMailSend->clear();
  ui_->checkAutorization->setChecked(false);
  ui_->checkSSL->setChecked(false);
  SetField(ui_->checkAutorization, false);
  SetField(ui_->checkSSL, false);
}

void SettingsDialog::SetAuthorizationFields(bool on) {
  // Unticking authorization erases the login and password instead of only greying them.
  if (!on) {
    ui_->txtOtKogo->clear();
    ui_->txtPassword->clear();
  }
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->lblOtKogo, ui_->txtOtKogo, ui_->lblPassword, ui_->txtPassword})
    SetField(w, on);
}

void SettingsDialog::SetSizeList(bool on) {
  SetField(ui_->cmbSizeGurnal, on);
  SetField(ui_->lblSizeGurnal, on);
}

// ---- Showing and saving ----------------------------------------------------------------------

void SettingsDialog::ShowSettings() {
  // filling_ keeps the SSL handler from writing its port over the stored one while the form is
  // being filled.
  filling_ = true;
  FillForm(settings_);
  // This undoes any preview made with the toolbar and log boxes since the last save.
  if (show_toolbar_) show_toolbar_(settings_.view_toolbar == 1);
  if (show_log_pane_) show_log_pane_(settings_.show_log == 1);

  {
    // Signals are blocked so that selecting index 0 does not call Changed; index 0 is then loaded
    // whatever language is stored.
    const QSignalBlocker quiet(ui_->cmbLanguage);
    ui_->cmbLanguage->setCurrentIndex(0);
  }
  language_.Load(0);

  if (mail_ && mail_->IsComplete()) {
    // setChecked runs SetMailFields only when the state changes, so the explicit call covers a box
    // that was already ticked.
    ui_->checkSendMail->setChecked(true);
    SetMailFields(true);
    ui_->txtPort->setText(mail_->email_smtp_port);
    ui_->txtSMTP->setText(mail_->email_smtp_server_address);
    ui_->checkSSL->setChecked(mail_->email_smtp_ssl != 0);
    // When an ini file is open, recipients come from it; otherwise mail_->recipients is shown as
    // it is.
    if (file_.Ini()) mail_->LoadRecipients(*file_.Ini());
    ui_->ListEMailSend->clear();
    ui_->ListEMailSend->addItems(mail_->recipients);
    ui_->checkAutorization->setChecked(mail_->email_autorization != 0);
    SetAuthorizationFields(mail_->email_autorization != 0);
    if (mail_->email_autorization != 0) {
      ui_->txtOtKogo->setText(mail_->email_login);
      ui_->txtPassword->setText(mail_->email_smtp_password);
    }
  } else {
    // Incomplete mail settings are reset rather than shown in part.
    if (mail_) mail_->ResetMail();
    ui_->checkSendMail->setChecked(false);
    SetMailFields(false);
  }
  filling_ = false;
}

void SettingsDialog::FillForm(const Settings& s) {
  ui_->checkViewZastavka->setChecked(s.show_splash == 1);
  ui_->checkStartAuto->setChecked(s.start_at_login == 1);
  ui_->checkStartServis->setChecked(s.service_mode == 1);
  ui_->checkSaveGurnal->setChecked(s.log_keep_per_run == 1);

  if (s.log_clear_at_limit == 1) {
    ui_->checkClearGurnal->setChecked(true);
    SetSizeList(true);
    // A stored size that matches none of the three leaves the combo's current index unchanged.
    for (int i = 0; i < 3; ++i)
      if (s.log_size_limit == kLogSizes[i]) ui_->cmbSizeGurnal->setCurrentIndex(i);
  } else {
    ui_->checkClearGurnal->setChecked(false);
    ui_->cmbSizeGurnal->setCurrentIndex(0);
    SetSizeList(false);
  }

  ui_->checkViewToolbar->setChecked(s.view_toolbar == 1);
  ui_->checkViewGurnal->setChecked(s.show_log == 1);

  const QTime stored = s.switch_off_time.isEmpty() ? QTime() : platform::ReadStoredTime(s.switch_off_time);
  // A time that cannot be read never comes round: shown as no switch-off.
  ui_->checkShoutDown->setChecked(stored.isValid());
  SetField(ui_->TimeShoutDown, stored.isValid());
  // With no switch-off set, the edit shows the current time, ready for when the box is ticked.
  ui_->TimeShoutDown->setTime(stored.isValid() ? stored : clock_.Now().time());

  ui_->txtTempPath->setText(s.temp_folder);
  ui_->spinSpeedLimit->setValue(s.speed_limit_kb);
}

void SettingsDialog::ReadForm(Settings& s) const {
  s.speed_limit_kb = ui_->spinSpeedLimit->value();
  s.show_splash = ui_->checkViewZastavka->isChecked() ? 1 : 0;
  s.log_keep_per_run = ui_->checkSaveGurnal->isChecked() ? 1 : 0;
  s.log_clear_at_limit = ui_->checkClearGurnal->isChecked() ? 1 : 0;
  const int size = ui_->cmbSizeGurnal->currentIndex();
  // An index outside 0..2 keeps the previous limit, and a language index other than 0 or 1 keeps
  // the stored language.
  if (size >= 0 && size < 3) s.log_size_limit = kLogSizes[size];
  s.show_log = ui_->checkViewGurnal->isChecked() ? 1 : 0;
  s.view_toolbar = ui_->checkViewToolbar->isChecked() ? 1 : 0;
  const int language = ui_->cmbLanguage->currentIndex();
  if (language == 0 || language == 1) s.language = language;
  s.switch_off_time =
      ui_->checkShoutDown->isChecked() ? platform::FormatLongTime(ui_->TimeShoutDown->time()) : QString();
  // The program folder never holds half-built archives.
  const QString temp = ui_->txtTempPath->text();
  // Both sides go through CleanFolder, so the program folder written another way still gives the
  // default temp folder.
  s.temp_folder = temp.isEmpty() || platform::CleanFolder(temp) == platform::CleanFolder(paths_.program)
                      ? paths_.DefaultTempFolder()
                      : temp;
}

void SettingsDialog::SaveSettings() {
  Settings& s = settings_;
  IEnvironment* env = environment_;
  // The service is installed or removed only if the box was clicked since the last fill; otherwise
  // the stored mode just follows the box.
  if (ui_->checkStartServis->isChecked()) {
    // An install that failed leaves the service off, and the box shows it after the message.
    const bool failed = service_box_clicked_ && env && env->SetServiceMode(true) != 0;
    s.service_mode = failed ? 0 : 1;
  } else {
    s.service_mode = 0;
    // Turning the service off also starts the service remover, again only after a click.
    if (service_box_clicked_ && env) {
      env->SetServiceMode(false);
      env->StartServiceRemover();
    }
  }

  // The box ends up showing what is really in force.
  const bool autostart = ui_->checkStartAuto->isChecked();
  // Autostart is set on every save when environment_ exists, even if the box was not touched. For
  // example, a ticked box with a nonzero result stores 0 and unticks the box.
  const bool failed = env && env->SetAutostart(autostart, true) != 0;
  const bool inForce = failed ? !autostart : autostart;
  s.start_at_login = inForce ? 1 : 0;
  if (failed) ui_->checkStartAuto->setChecked(inForce);

  // ReadForm does not touch service_mode or start_at_login, so the values just decided stay.
  ReadForm(s);
  if (mail_) {
    // The whole MailSettings is replaced from the form, except the script URL; with reports off it
    // is reset.
    if (ui_->checkSendMail->isChecked())
      *mail_ = MailFromDialog();
    else
      mail_->ResetMail();
  }

  file_.Write(s, mail_, messages_);
  // The form is filled again from the saved values, so a failed service install shows as an
  // unticked box.
  ShowSettings();
}

MailSettings SettingsDialog::MailFromDialog() const {
  // This starts from defaults; every field except the script URL comes from the form.
  MailSettings m;
  // The report script is a setting of its own, not a field of the dialog: it stays.
  if (mail_) m.email_script_url = mail_->email_script_url;
  m.SetSendFlag(ui_->checkSendMail->isChecked());
  m.SetAuthorization(ui_->checkAutorization->isChecked());
  m.SetUserName(ui_->txtOtKogo->text());
  m.SetServer(ui_->txtSMTP->text());
  m.SetPort(ui_->txtPort->text());
  m.SetSsl(ui_->checkSSL->isChecked());
  m.SetPassword(ui_->txtPassword->text());
  for (int i = 0; i < ui_->ListEMailSend->count(); ++i) m.recipients << ui_->ListEMailSend->item(i)->text();
  return m;
}

// ---- Buttons ---------------------------------------------------------------------------------

void SettingsDialog::Warn(const QString& text) {
  if (messages_) messages_->ShowMessage(text, MessageIcon::Warning);
}

// It returns false so a check can end with return Refuse(...), and settings_invalid_ tells onOk to
// keep the dialog open.
bool SettingsDialog::Refuse(const QString& text, QWidget* focus) {
  Warn(text);
  ui_->PageControl->setCurrentWidget(ui_->RunSheet);
  focus->setFocus();
  settings_invalid_ = true;
  return false;
}

void SettingsDialog::onApply() {
  settings_invalid_ = false;
  // The checks run in this order and stop at the first gap: server, port, at least one recipient,
  // then login and password when authorization is on. On a refusal nothing is saved and Apply
  // stays enabled.
  if (ui_->checkSendMail->isChecked()) {
    const bool auth = ui_->checkAutorization->isChecked();
    if (Blank(ui_->txtSMTP))
      return (void)Refuse(QStringLiteral("Specify the address of the SMTP server!"), ui_->txtSMTP);
    if (Blank(ui_->txtPort)) return (void)Refuse(QStringLiteral("Specify the port for the SMTP server!"), ui_->txtPort);
    // Focus goes to the address field, where a recipient is typed before it is added.
    if (ui_->ListEMailSend->count() == 0)
      return (void)Refuse(QStringLiteral("Specify the list of e-mail addresses to send messages to!"), ui_->txtKomu);
    if (auth && Blank(ui_->txtOtKogo))
      return (void)Refuse(QStringLiteral("Specify the username for the SMTP server!"), ui_->txtOtKogo);
    if (auth && Blank(ui_->txtPassword))
      return (void)Refuse(QStringLiteral("Specify the password for the SMTP server!"), ui_->txtPassword);
  }
  SaveSettings();  // it shows the settings again, which loads the language of the list
  // This is reset after SaveSettings because filling the form again can set it.
  service_box_clicked_ = false;
  ui_->cmbApply->setEnabled(false);
}

void SettingsDialog::onOk() {
  // If nothing changed, the dialog closes without saving.
  if (ui_->cmbApply->isEnabled()) {
    onApply();
    if (settings_invalid_) return;
  }
  accept();
}

void SettingsDialog::onAddRecipient() {
  const QString address = ui_->txtKomu->text();
  if (address.trimmed().isEmpty()) {
    Warn(QStringLiteral("Specify the e-mail address!"));
    ui_->txtKomu->clear();
    return;
  }
  for (int i = 0; i < ui_->ListEMailSend->count(); ++i)
    if (ui_->ListEMailSend->item(i)->text().compare(address, Qt::CaseInsensitive) == 0) {
      Warn(QStringLiteral("The e-mail address: ") + address + QStringLiteral(" is already in the list!"));
      return;
    }
  ui_->ListEMailSend->addItem(address);
  ui_->txtKomu->clear();
  Changed();
}

void SettingsDialog::onDeleteRecipient() {
  QListWidgetItem* item = ui_->ListEMailSend->currentItem();
  if (!item) return;
  delete item;
  Changed();
}

void SettingsDialog::onChooseTempFolder() {
  const QString caption = QStringLiteral("Select the folder to temporarily store the backup in");
  QString folder = choose_folder_ ? choose_folder_(caption) : QFileDialog::getExistingDirectory(this, caption);
  if (folder.isEmpty()) return;
  // The trailing slash is added before the program-folder check and kept in the field.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  if (platform::CleanFolder(folder) == platform::CleanFolder(paths_.program)) {
    Warn(QStringLiteral("The Vorbex folder cannot hold temporary files. Please choose another folder."));
    return;
  }
  ui_->txtTempPath->setText(folder);
}

void SettingsDialog::onTestMail() {
  if (!test_mail_sender_) return;
  bool sent = false;
  // The test sends with the form's current, unsaved values, and sent chooses the message icon.
  const QString outcome = test_mail_sender_(MailFromDialog(), &sent);
  if (messages_) messages_->ShowMessage(outcome, sent ? MessageIcon::Information : MessageIcon::Warning);
}

// ---- Showing, keys ---------------------------------------------------------------------------

void SettingsDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  ui_->PageControl->setCurrentIndex(0);
  // Every show reloads from the file, so unsaved edits from an earlier showing are gone.
  file_.Load(settings_, mail_, messages_);
  if (environment_) environment_->ReadAutostart();
  ShowSettings();
  ui_->butTestMail->setVisible(static_cast<bool>(test_mail_sender_));
  ui_->butTestMail->setEnabled(ui_->checkSendMail->isChecked());
  // Filling the form fires Changed, so Apply is disabled again until the user edits something.
  ui_->cmbApply->setEnabled(false);
  // The tray item stays disabled while the dialog is shown, and hideEvent enables it again.
  if (enable_tray_item_) enable_tray_item_(false);
  // This is reset after ShowSettings for the same reason as in onApply.
  service_box_clicked_ = false;
  ui_->txtKomu->clear();
}

void SettingsDialog::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  if (enable_tray_item_) enable_tray_item_(true);
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, e);
  const auto* key = static_cast<QKeyEvent*>(e);
  if (watched == ui_->ListEMailSend) {
    if (key->key() == Qt::Key_Delete) {
      onDeleteRecipient();
      return true;
    }
    return false;
  }
  // Any key in the time edit counts as a change, in addition to timeChanged.
  if (watched == ui_->TimeShoutDown) {
    Changed();
    return false;
  }
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field) return false;
  if (field == ui_->txtKomu && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    onAddRecipient();
    return true;
  }
  const QString typed = key->text();
  if (typed.isEmpty() || !typed.at(0).isPrint()) return false;  // Backspace, arrows, shortcuts
  // The port takes digits only; returning true swallows the key.
  if (field == ui_->txtPort && !typed.at(0).isDigit()) return true;
  // The last branch is txtPort, the only other line edit that is filtered.
  const int limit = field == ui_->txtOtKogo     ? kLoginLength
                    : field == ui_->txtKomu     ? kRecipientLength
                    : field == ui_->txtSMTP     ? kServerLength
                    : field == ui_->txtPassword ? kPasswordLength
                                                : kPortLength;
  // Typing over a selection replaces it, so that is still allowed at the limit.
  return field->text().size() >= limit && !field->hasSelectedText();
}
