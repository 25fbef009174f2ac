/*
 * Edits the six fields of one FTP connection. Each box gets a key filter. OK is enabled only while
 * title, address, port and login are filled and the port is valid. The list dialog calls SetMode
 * and SetFields before showing the dialog and reads Fields back after it is accepted. showEvent
 * relabels the dialog by mode, and in Add mode it also overwrites the address and port with
 * defaults.
 */
#include "gui/ftp/ftp_server_dialog.h"

#include "gui/common/line_key_filter.h"
#include "ui_ftp_server_dialog.h"

namespace {

// The address and the remote folder refuse what would break a URL; hyphens and slashes pass.
engine::KeyFilter ListAddressFilter() { return {51, QStringLiteral("\"#$%&'()*+,;=?@[]\\^`{}|~"), false}; }
engine::KeyFilter ListFolderFilter() { return {56, QStringLiteral("\"#$%&'*+:=?@[]\\^|"), false}; }

}  // namespace

FtpServerDialog::FtpServerDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::FtpServerDialog>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::Tool);
  LineKeyFilter::Install(ui_->txtTitle, engine::filters::FtpTitle());
  LineKeyFilter::Install(ui_->txtAddressFTP, ListAddressFilter());
  LineKeyFilter::Install(ui_->txtPort, engine::filters::FtpPort());
  LineKeyFilter::Install(ui_->txtLogin, engine::filters::FtpLogin());
  LineKeyFilter::Install(ui_->txtPassword, engine::filters::FtpPassword());
  LineKeyFilter::Install(ui_->txtRootDirectory, ListFolderFilter());
  // Password and root folder are left out of the OK rule, so they may stay empty.
  for (QLineEdit* e : {ui_->txtTitle, ui_->txtAddressFTP, ui_->txtPort, ui_->txtLogin})
    connect(e, &QLineEdit::textChanged, this, &FtpServerDialog::UpdateOk);
  connect(ui_->cmdAddFTP, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

FtpServerDialog::~FtpServerDialog() = default;

void FtpServerDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Mode::None changes nothing and keeps the form's own title and button text.
  if (mode_ == Mode::Add) {
    setWindowTitle(QStringLiteral("Adding a new FTP connection"));
    ui_->cmdAddFTP->setText(QStringLiteral("Add"));
    // Runs after SetFields, so in Add mode each showing starts from this address and port 21,
    // whatever was set before.
    ui_->txtAddressFTP->setText(QStringLiteral("ftp._______"));
    ui_->txtPort->setText(QStringLiteral("21"));
    ui_->txtTitle->setFocus();
  } else if (mode_ == Mode::Edit) {
    setWindowTitle(QStringLiteral("New FTP connection settings"));
    ui_->cmdAddFTP->setText(QStringLiteral("Save"));
  }
}

void FtpServerDialog::UpdateOk() {
  bool all = true;
  for (QLineEdit* e : {ui_->txtTitle, ui_->txtAddressFTP, ui_->txtPort, ui_->txtLogin})
    all = all && !e->text().isEmpty();
  // A port outside 1-65535 can be pasted; it is not saved.
  ui_->cmdAddFTP->setEnabled(all && engine::PortValid(ui_->txtPort->text()));
}

// The brace order must match FtpConnection's members as SetFields maps them: title, address, port,
// login, password, folder.
FtpConnection FtpServerDialog::Fields() const {
  return {ui_->txtTitle->text(), ui_->txtAddressFTP->text(), ui_->txtPort->text(),
          ui_->txtLogin->text(), ui_->txtPassword->text(),   ui_->txtRootDirectory->text()};
}

void FtpServerDialog::SetFields(const FtpConnection& c) {
  ui_->txtTitle->setText(c.title);
  ui_->txtAddressFTP->setText(c.address);
  ui_->txtPort->setText(c.port);
  ui_->txtLogin->setText(c.login);
  ui_->txtPassword->setText(c.password);
  ui_->txtRootDirectory->setText(c.folder);
}
