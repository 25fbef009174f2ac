#include "gui/settings/settings_dialog.h"

#include <QFileDialog>
#include <QKeyEvent>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/regional.h"

namespace {

constexpr int kLoginLength = 41;
constexpr int kRecipientLength = 41;
constexpr int kServerLength = 31;
constexpr int kPasswordLength = 31;
constexpr int kPortLength = 4;
const QString kSslPort = QStringLiteral("465");
const int kLogSizes[] = {256, 512, 1024};

bool Blank(const QLineEdit* e) { return e->text().trimmed().isEmpty(); }

}  // namespace

SettingsDialog::SettingsDialog(Settings& settings, SettingsFile& file, LanguageLoader& language, const AppPaths& paths,
                               const IClock& clock, QWidget* parent)
    : QDialog(parent), settings_(settings), file_(file), language_(language), paths_(paths), clock_(clock) {
  setObjectName(QStringLiteral("TfrmTools"));
  BuildUi();
}

void SettingsDialog::BuildUi() {
  setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

  // The heading strip: a little larger than the dialog's font, dark on white.
  QFont strong = lblZastavka->font();
  strong.setBold(true);
  strong.setPointSizeF(strong.pointSizeF() * 1.15);
  lblZastavka->setFont(strong);
  QPalette strip = lblZastavka->palette();
  strip.setColor(QPalette::Window, Qt::white);
  strip.setColor(QPalette::WindowText, QColor(0x1f, 0x3a, 0x68));
  lblZastavka->setPalette(strip);
  lblZastavka->setContentsMargins(12, 8, 12, 8);
  TimeShoutDown->setDisplayFormat(platform::LongTimeFormat());

  // Design-time state.
  for (QWidget* w :
       std::initializer_list<QWidget*>{lblOtKogo, txtOtKogo, lblPassword, txtPassword, lblSMTP, txtSMTP, lblPort,
                                       txtPort, lblKomu, txtKomu, checkAutorization, checkSSL, cmbAddEMail,
                                       cmbDeleteEMail, cmbSizeGurnal, lblSizeGurnal, TimeShoutDown, cmbLanguage})
    SetField(w, false);
  SetField(ListEMailSend, false);
  ListEMailSend->setEnabled(true);
  SetField(txtTempPath, true);
  cmbLanguage->setEnabled(false);  // one interface language for now
  for (QLineEdit* e : {txtOtKogo, txtKomu, txtSMTP, txtPassword, txtPort}) e->installEventFilter(this);
  ListEMailSend->installEventFilter(this);
  TimeShoutDown->installEventFilter(this);

  // Rules.
  connect(cmbOk, &QPushButton::clicked, this, &SettingsDialog::onOk);
  connect(cmbCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(cmbApply, &QPushButton::clicked, this, &SettingsDialog::onApply);
  connect(cmbAddEMail, &QToolButton::clicked, this, &SettingsDialog::onAddRecipient);
  connect(cmbDeleteEMail, &QToolButton::clicked, this, &SettingsDialog::onDeleteRecipient);
  connect(SpeedButton1, &QToolButton::clicked, this, &SettingsDialog::onChooseTempFolder);
  connect(butTestMail, &QPushButton::clicked, this, &SettingsDialog::onTestMail);
  for (QCheckBox* c : {checkViewZastavka, checkStartAuto, checkStartServis, checkSaveGurnal, checkClearGurnal,
                       checkViewToolbar, checkViewGurnal, checkSendMail, checkAutorization, checkSSL, checkShoutDown})
    connect(c, &QCheckBox::toggled, this, &SettingsDialog::Changed);
  for (QLineEdit* e : {txtOtKogo, txtSMTP, txtPassword, txtPort, txtTempPath})
    connect(e, &QLineEdit::textChanged, this, &SettingsDialog::Changed);
  connect(cmbSizeGurnal, &QComboBox::currentIndexChanged, this, &SettingsDialog::Changed);
  connect(cmbLanguage, &QComboBox::currentIndexChanged, this, &SettingsDialog::Changed);
  connect(TimeShoutDown, &QTimeEdit::timeChanged, this, &SettingsDialog::Changed);
  connect(checkStartAuto, &QCheckBox::toggled, this, [this](bool on) {
    if (on) checkStartServis->setChecked(false);
  });
  connect(checkStartServis, &QCheckBox::toggled, this, [this](bool on) {
    if (on) checkStartAuto->setChecked(false);
    service_box_clicked = true;
    settings_.service_mode = on ? 1 : 0;
  });
  connect(checkClearGurnal, &QCheckBox::toggled, this, [this](bool on) {
    SetSizeList(on);
    // Greyed out, the box still shows the size that applies once it is ticked.
    if (cmbSizeGurnal->currentIndex() < 0) cmbSizeGurnal->setCurrentIndex(0);
  });
  connect(checkViewToolbar, &QCheckBox::toggled, this, [this](bool on) {
    if (show_toolbar) show_toolbar(on);
  });
  connect(checkViewGurnal, &QCheckBox::toggled, this, [this](bool on) {
    if (show_log_pane) show_log_pane(on);
  });
  connect(checkSendMail, &QCheckBox::toggled, this, &SettingsDialog::SetMailFields);
  // Nothing to test while reports are off.
  connect(checkSendMail, &QCheckBox::toggled, butTestMail, &QWidget::setEnabled);
  connect(checkAutorization, &QCheckBox::toggled, this, &SettingsDialog::SetAuthorizationFields);
  connect(checkSSL, &QCheckBox::toggled, this, [this](bool on) {
    // Stored values are shown as stored: the SSL port is offered only when the user ticks the box.
    if (!filling_) txtPort->setText(on ? kSslPort : QString());
  });
  connect(checkShoutDown, &QCheckBox::toggled, this, [this](bool on) {
    SetField(TimeShoutDown, on);
    if (!on) TimeShoutDown->setTime(clock_.Now().time());
  });
}

void SettingsDialog::SetField(QWidget* w, bool enabled) {
  w->setEnabled(enabled);
  if (qobject_cast<QLabel*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QToolButton*>(w)) return;
  QPalette p = w->palette();
  const QColor face = enabled ? QColor(Qt::white) : palette().color(QPalette::Window);
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) p.setColor(group, QPalette::Base, face);
  w->setPalette(p);
}

void SettingsDialog::SetMailFields(bool on) {
  if (on) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{lblKomu, txtKomu, lblSMTP, txtSMTP, lblPort, txtPort, checkAutorization,
                                         cmbAddEMail, cmbDeleteEMail, ListEMailSend, checkSSL})
      SetField(w, true);
    checkSSL->setChecked(false);
    return;
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{lblKomu, txtKomu, lblSMTP, txtSMTP, lblPort, txtPort, lblOtKogo, txtOtKogo,
                                       lblPassword, txtPassword, cmbAddEMail, cmbDeleteEMail, ListEMailSend})
    SetField(w, false);
  for (QLineEdit* e : {txtKomu, txtOtKogo, txtSMTP, txtPort, txtPassword}) e->clear();
  ListEMailSend->clear();
  checkAutorization->setChecked(false);
  checkSSL->setChecked(false);
  SetField(checkAutorization, false);
  SetField(checkSSL, false);
}

void SettingsDialog::SetAuthorizationFields(bool on) {
  if (!on) {
    txtOtKogo->clear();
    txtPassword->clear();
  }
  for (QWidget* w : std::initializer_list<QWidget*>{lblOtKogo, txtOtKogo, lblPassword, txtPassword}) SetField(w, on);
}

void SettingsDialog::SetSizeList(bool on) {
  SetField(cmbSizeGurnal, on);
  SetField(lblSizeGurnal, on);
}

// ---- Showing and saving ----------------------------------------------------------------------

void SettingsDialog::ShowSettings() {
  filling_ = true;
  FillForm(settings_);
  if (show_toolbar) show_toolbar(settings_.view_toolbar == 1);
  if (show_log_pane) show_log_pane(settings_.show_log == 1);

  {
    const QSignalBlocker quiet(cmbLanguage);
    cmbLanguage->setCurrentIndex(0);
  }
  language_.Load(0);

  MailSettings* const mail = this->mail;
  if (mail && mail->IsComplete()) {
    checkSendMail->setChecked(true);
    SetMailFields(true);
    txtPort->setText(mail->email_smtp_port);
    txtSMTP->setText(mail->email_smtp_server_address);
    checkSSL->setChecked(mail->email_smtp_ssl != 0);
    if (file_.Ini()) mail->LoadRecipients(*file_.Ini());
    ListEMailSend->clear();
    ListEMailSend->addItems(mail->recipients);
    checkAutorization->setChecked(mail->email_autorization != 0);
    SetAuthorizationFields(mail->email_autorization != 0);
    if (mail->email_autorization != 0) {
      txtOtKogo->setText(mail->email_login);
      txtPassword->setText(mail->email_smtp_password);
    }
  } else {
    if (mail) mail->ResetMail();
    checkSendMail->setChecked(false);
    SetMailFields(false);
  }
  filling_ = false;
}

void SettingsDialog::FillForm(const Settings& s) {
  checkViewZastavka->setChecked(s.show_splash == 1);
  checkStartAuto->setChecked(s.start_at_login == 1);
  checkStartServis->setChecked(s.service_mode == 1);
  checkSaveGurnal->setChecked(s.log_keep_per_run == 1);

  if (s.log_clear_at_limit == 1) {
    checkClearGurnal->setChecked(true);
    SetSizeList(true);
    for (int i = 0; i < 3; ++i)
      if (s.log_size_limit == kLogSizes[i]) cmbSizeGurnal->setCurrentIndex(i);
  } else {
    checkClearGurnal->setChecked(false);
    cmbSizeGurnal->setCurrentIndex(0);
    SetSizeList(false);
  }

  checkViewToolbar->setChecked(s.view_toolbar == 1);
  checkViewGurnal->setChecked(s.show_log == 1);

  const QTime stored = s.switch_off_time.isEmpty() ? QTime() : platform::ReadStoredTime(s.switch_off_time);
  // A time that cannot be read never comes round: shown as no switch-off.
  checkShoutDown->setChecked(stored.isValid());
  SetField(TimeShoutDown, stored.isValid());
  TimeShoutDown->setTime(stored.isValid() ? stored : clock_.Now().time());

  txtTempPath->setText(s.temp_folder);
  spinSpeedLimit->setValue(s.speed_limit_kb);
}

void SettingsDialog::ReadForm(Settings& s) const {
  s.speed_limit_kb = spinSpeedLimit->value();
  s.show_splash = checkViewZastavka->isChecked() ? 1 : 0;
  s.log_keep_per_run = checkSaveGurnal->isChecked() ? 1 : 0;
  s.log_clear_at_limit = checkClearGurnal->isChecked() ? 1 : 0;
  const int size = cmbSizeGurnal->currentIndex();
  if (size >= 0 && size < 3) s.log_size_limit = kLogSizes[size];
  s.show_log = checkViewGurnal->isChecked() ? 1 : 0;
  s.view_toolbar = checkViewToolbar->isChecked() ? 1 : 0;
  const int language = cmbLanguage->currentIndex();
  if (language == 0 || language == 1) s.language = language;
  s.switch_off_time = checkShoutDown->isChecked() ? platform::FormatLongTime(TimeShoutDown->time()) : QString();
  // The program folder never holds half-built archives.
  const QString temp = txtTempPath->text();
  s.temp_folder = temp.isEmpty() || platform::CleanFolder(temp) == platform::CleanFolder(paths_.program)
                      ? paths_.DefaultTempFolder()
                      : temp;
}

void SettingsDialog::SaveSettings() {
  Settings& s = settings_;
  IEnvironment* env = environment;
  if (checkStartServis->isChecked()) {
    // An install that failed leaves the service off, and the box shows it after the message.
    const bool failed = service_box_clicked && env && env->SetServiceMode(true) != 0;
    s.service_mode = failed ? 0 : 1;
  } else {
    s.service_mode = 0;
    if (service_box_clicked && env) {
      env->SetServiceMode(false);
      env->StartServiceRemover();
    }
  }

  // The box ends up showing what is really in force.
  const bool autostart = checkStartAuto->isChecked();
  const bool failed = env && env->SetAutostart(autostart, true) != 0;
  const bool inForce = failed ? !autostart : autostart;
  s.start_at_login = inForce ? 1 : 0;
  if (failed) checkStartAuto->setChecked(inForce);

  ReadForm(s);
  if (mail) {
    if (checkSendMail->isChecked())
      *mail = MailFromDialog();
    else
      mail->ResetMail();
  }

  file_.Write(s, mail, messages);
  ShowSettings();
}

MailSettings SettingsDialog::MailFromDialog() const {
  MailSettings m;
  // The report script is a setting of its own, not a field of the dialog: it stays.
  if (mail) m.email_script_url = mail->email_script_url;
  m.SetSendFlag(checkSendMail->isChecked());
  m.SetAuthorization(checkAutorization->isChecked());
  m.SetUserName(txtOtKogo->text());
  m.SetServer(txtSMTP->text());
  m.SetPort(txtPort->text());
  m.SetSsl(checkSSL->isChecked());
  m.SetPassword(txtPassword->text());
  for (int i = 0; i < ListEMailSend->count(); ++i) m.recipients << ListEMailSend->item(i)->text();
  return m;
}

// ---- Buttons ---------------------------------------------------------------------------------

void SettingsDialog::Warn(const QString& text) {
  if (messages) messages->ShowMessage(text, MessageIcon::Warning);
}

bool SettingsDialog::Refuse(const QString& text, QWidget* focus) {
  Warn(text);
  PageControl->setCurrentWidget(RunSheet);
  focus->setFocus();
  settings_invalid = true;
  return false;
}

void SettingsDialog::onApply() {
  settings_invalid = false;
  if (checkSendMail->isChecked()) {
    const bool auth = checkAutorization->isChecked();
    if (Blank(txtSMTP)) return (void)Refuse(QStringLiteral("Specify the address of the SMTP server!"), txtSMTP);
    if (Blank(txtPort)) return (void)Refuse(QStringLiteral("Specify the port for the SMTP server!"), txtPort);
    if (ListEMailSend->count() == 0)
      return (void)Refuse(QStringLiteral("Specify the list of e-mail addresses to send messages to!"), txtKomu);
    if (auth && Blank(txtOtKogo))
      return (void)Refuse(QStringLiteral("Specify the username for the SMTP server!"), txtOtKogo);
    if (auth && Blank(txtPassword))
      return (void)Refuse(QStringLiteral("Specify the password for the SMTP server!"), txtPassword);
  }
  SaveSettings();  // it shows the settings again, which loads the language of the list
  service_box_clicked = false;
  cmbApply->setEnabled(false);
}

void SettingsDialog::onOk() {
  if (cmbApply->isEnabled()) {
    onApply();
    if (settings_invalid) return;
  }
  accept();
}

void SettingsDialog::onAddRecipient() {
  const QString address = txtKomu->text();
  if (address.trimmed().isEmpty()) {
    Warn(QStringLiteral("Specify the e-mail address!"));
    txtKomu->clear();
    return;
  }
  for (int i = 0; i < ListEMailSend->count(); ++i)
    if (ListEMailSend->item(i)->text().compare(address, Qt::CaseInsensitive) == 0) {
      Warn(QStringLiteral("The e-mail address: ") + address + QStringLiteral(" is already in the list!"));
      return;
    }
  ListEMailSend->addItem(address);
  txtKomu->clear();
  Changed();
}

void SettingsDialog::onDeleteRecipient() {
  QListWidgetItem* item = ListEMailSend->currentItem();
  if (!item) return;
  delete item;
  Changed();
}

void SettingsDialog::onChooseTempFolder() {
  const QString caption = QStringLiteral("Select the folder to temporarily store the backup in");
  QString folder = choose_folder ? choose_folder(caption) : QFileDialog::getExistingDirectory(this, caption);
  if (folder.isEmpty()) return;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  if (platform::CleanFolder(folder) == platform::CleanFolder(paths_.program)) {
    Warn(QStringLiteral("The Vorbex folder cannot hold temporary files. Please choose another folder."));
    return;
  }
  txtTempPath->setText(folder);
}

void SettingsDialog::onTestMail() {
  if (!test_mail_sender) return;
  bool sent = false;
  const QString outcome = test_mail_sender(MailFromDialog(), &sent);
  if (messages) messages->ShowMessage(outcome, sent ? MessageIcon::Information : MessageIcon::Warning);
}

// ---- Showing, keys ---------------------------------------------------------------------------

void SettingsDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  PageControl->setCurrentIndex(0);
  file_.Load(settings_, mail, messages);
  if (environment) environment->ReadAutostart();
  ShowSettings();
  butTestMail->setVisible(static_cast<bool>(test_mail_sender));
  butTestMail->setEnabled(checkSendMail->isChecked());
  cmbApply->setEnabled(false);
  if (enable_tray_item) enable_tray_item(false);
  service_box_clicked = false;
  txtKomu->clear();
}

void SettingsDialog::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  if (enable_tray_item) enable_tray_item(true);
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, e);
  const auto* key = static_cast<QKeyEvent*>(e);
  if (watched == ListEMailSend) {
    if (key->key() == Qt::Key_Delete) {
      onDeleteRecipient();
      return true;
    }
    return false;
  }
  if (watched == TimeShoutDown) {
    Changed();
    return false;
  }
  auto* field = qobject_cast<QLineEdit*>(watched);
  if (!field) return false;
  if (field == txtKomu && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    onAddRecipient();
    return true;
  }
  const QString typed = key->text();
  if (typed.isEmpty() || !typed.at(0).isPrint()) return false;  // Backspace, arrows, shortcuts
  if (field == txtPort && !typed.at(0).isDigit()) return true;
  const int limit = field == txtOtKogo     ? kLoginLength
                    : field == txtKomu     ? kRecipientLength
                    : field == txtSMTP     ? kServerLength
                    : field == txtPassword ? kPasswordLength
                                           : kPortLength;
  // Typing over a selection replaces it, so that is still allowed at the limit.
  return field->text().size() >= limit && !field->hasSelectedText();
}
