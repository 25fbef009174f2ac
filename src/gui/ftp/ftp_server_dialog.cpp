#include "gui/ftp/ftp_server_dialog.h"

#include "gui/common/line_key_filter.h"

namespace {

// The address and the remote folder refuse what would break a URL; hyphens and slashes pass.
engine::KeyFilter ListAddressFilter() { return {51, QStringLiteral("\"#$%&'()*+,;=?@[]\\^`{}|~"), false}; }
engine::KeyFilter ListFolderFilter() { return {56, QStringLiteral("\"#$%&'*+:=?@[]\\^|"), false}; }

}  // namespace

FtpServerDialog::FtpServerDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlag(Qt::Tool);
  LineKeyFilter::Install(txtTitle, engine::filters::FtpTitle());
  LineKeyFilter::Install(txtAddressFTP, ListAddressFilter());
  LineKeyFilter::Install(txtPort, engine::filters::FtpPort());
  LineKeyFilter::Install(txtLogin, engine::filters::FtpLogin());
  LineKeyFilter::Install(txtPassword, engine::filters::FtpPassword());
  LineKeyFilter::Install(txtRootDirectory, ListFolderFilter());
  for (QLineEdit* e : {txtTitle, txtAddressFTP, txtPort, txtLogin})
    connect(e, &QLineEdit::textChanged, this, &FtpServerDialog::UpdateOk);
  connect(cmdAddFTP, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void FtpServerDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (mode == Mode::Add) {
    setWindowTitle(QStringLiteral("Adding a new FTP connection"));
    cmdAddFTP->setText(QStringLiteral("Add"));
    txtAddressFTP->setText(QStringLiteral("ftp._______"));
    txtPort->setText(QStringLiteral("21"));
    txtTitle->setFocus();
  } else if (mode == Mode::Edit) {
    setWindowTitle(QStringLiteral("New FTP connection settings"));
    cmdAddFTP->setText(QStringLiteral("Save"));
  }
}

void FtpServerDialog::UpdateOk() {
  bool all = true;
  for (QLineEdit* e : {txtTitle, txtAddressFTP, txtPort, txtLogin}) all = all && !e->text().isEmpty();
  // A port outside 1-65535 can be pasted; it is not saved.
  cmdAddFTP->setEnabled(all && engine::PortValid(txtPort->text()));
}

FtpConnection FtpServerDialog::Fields() const {
  return {txtTitle->text(), txtAddressFTP->text(), txtPort->text(),
          txtLogin->text(), txtPassword->text(),   txtRootDirectory->text()};
}

void FtpServerDialog::SetFields(const FtpConnection& c) {
  txtTitle->setText(c.title);
  txtAddressFTP->setText(c.address);
  txtPort->setText(c.port);
  txtLogin->setText(c.login);
  txtPassword->setText(c.password);
  txtRootDirectory->setText(c.folder);
}

void FtpServerDialog::ClearFields() { SetFields({}); }
