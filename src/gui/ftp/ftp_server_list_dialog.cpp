#include "gui/ftp/ftp_server_list_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/common/language_forms.h"
#include "gui/common/line_key_filter.h"
#include "settings/app_paths.h"

namespace {

const QString kTitleTaken = QStringLiteral("There is an FTP connection with this name already!");
const QString kTitleUnfit = QStringLiteral("The name of an FTP connection cannot be empty or contain square brackets!");

// The address and the remote folder refuse what would break a URL; hyphens and slashes pass.
editor::KeyFilter ListAddressFilter() { return {51, QStringLiteral("\"#$%&'()*+,;=?@[]\\^`{}|~"), false}; }
editor::KeyFilter ListFolderFilter() { return {56, QStringLiteral("\"#$%&'*+:=?@[]\\^|"), false}; }

}  // namespace

// ---- One connection ------------------------------------------------------------------------------

FtpServerDialog::FtpServerDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmAddEditFTP"));
  setWindowFlag(Qt::Tool);
  setModal(true);
  GroupBoxFTP = Named(new QGroupBox(QStringLiteral("New FTP connection settings"), this), "GroupBoxFTP");
  txtTitle = Named(new QLineEdit(this), "txtTitle");
  txtAddressFTP = Named(new QLineEdit(this), "txtAddressFTP");
  txtPort = Named(new QLineEdit(this), "txtPort");
  txtLogin = Named(new QLineEdit(this), "txtLogin");
  txtPassword = Named(new QLineEdit(this), "txtPassword");
  txtPassword->setEchoMode(QLineEdit::Password);
  txtRootDirectory = Named(new QLineEdit(this), "txtRootDirectory");
  LineKeyFilter::Install(txtTitle, editor::filters::FtpTitle());
  LineKeyFilter::Install(txtAddressFTP, ListAddressFilter());
  LineKeyFilter::Install(txtPort, editor::filters::FtpPort());
  LineKeyFilter::Install(txtLogin, editor::filters::FtpLogin());
  LineKeyFilter::Install(txtPassword, editor::filters::FtpPassword());
  LineKeyFilter::Install(txtRootDirectory, ListFolderFilter());
  auto* form = new QFormLayout(GroupBoxFTP);
  form->addRow(QStringLiteral("Title:"), txtTitle);
  form->addRow(QStringLiteral("FTP server address:"), txtAddressFTP);
  form->addRow(QStringLiteral("Port:"), txtPort);
  form->addRow(QStringLiteral("Username:"), txtLogin);
  form->addRow(QStringLiteral("Password:"), txtPassword);
  form->addRow(QStringLiteral("Parent directory:"), txtRootDirectory);
  txtPort->setMaximumWidth(80);
  cmdAddFTP = Named(new QPushButton(QStringLiteral("Add"), this), "cmdAddFTP");
  BitBtn2 = Named(new QPushButton(QStringLiteral("&Cancel"), this), "BitBtn2");
  cmdAddFTP->setDefault(true);
  cmdAddFTP->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cmdAddFTP);
  buttons->addWidget(BitBtn2);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(GroupBoxFTP);
  lay->addLayout(buttons);
  for (QLineEdit* e : {txtTitle, txtAddressFTP, txtPort, txtLogin})
    connect(e, &QLineEdit::textChanged, this, &FtpServerDialog::UpdateOk);
  connect(cmdAddFTP, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  setMinimumWidth(420);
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
  cmdAddFTP->setEnabled(all && editor::PortValid(txtPort->text()));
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

// ---- The list ------------------------------------------------------------------------------------

FtpServerListDialog::FtpServerListDialog(const AppPaths& paths, QWidget* parent) : QDialog(parent), paths_(paths) {
  setObjectName(QStringLiteral("TfrmListFTPServer"));
  setWindowTitle(QStringLiteral("FTP server list"));
  setWindowFlag(Qt::Tool);
  setModal(true);
  ListBoxFTP = Named(new QListWidget(this), "ListBoxFTP");
  cmdAddFTP = Named(new QPushButton(QStringLiteral("&Add..."), this), "cmdAddFTP");
  cmdEditFTP = Named(new QPushButton(QStringLiteral("&Edit..."), this), "cmdEditFTP");
  cmdDeleteFTP = Named(new QPushButton(QStringLiteral("&Delete"), this), "cmdDeleteFTP");
  cmdOK = Named(new QPushButton(QStringLiteral("&Select an FTP server"), this), "cmdOK");
  cmdOK->setDefault(true);
  auto* side = new QVBoxLayout;
  for (QPushButton* b : {cmdAddFTP, cmdEditFTP, cmdDeleteFTP}) side->addWidget(b);
  side->addStretch();
  auto* top = new QHBoxLayout;
  top->addWidget(ListBoxFTP, 1);
  top->addLayout(side);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(top);
  lay->addWidget(cmdOK, 0, Qt::AlignRight);
  ftpServerDialog = new FtpServerDialog(this);
  connect(cmdAddFTP, &QPushButton::clicked, this, &FtpServerListDialog::onAdd);
  connect(cmdEditFTP, &QPushButton::clicked, this, &FtpServerListDialog::onEdit);
  connect(cmdDeleteFTP, &QPushButton::clicked, this, &FtpServerListDialog::onDelete);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ListBoxFTP, &QListWidget::itemDoubleClicked, this, [this] {
    if (ListBoxFTP->count() > 0) onEdit();
  });
  resize(420, 260);
}

FtpServerList FtpServerListDialog::List() const { return FtpServerList(paths_.program); }

QString FtpServerListDialog::SelectedTitle() const {
  const QListWidgetItem* item = ListBoxFTP->currentItem();
  return item ? item->text() : QString();
}

void FtpServerListDialog::EnableEditing(bool any) {
  cmdEditFTP->setEnabled(any);
  cmdDeleteFTP->setEnabled(any);
  cmdOK->setEnabled(any);
  if (any) {
    ListBoxFTP->setCurrentRow(0);
    ListBoxFTP->setFocus();
  }
}

void FtpServerListDialog::Prepare() {
  ListBoxFTP->clear();
  ListBoxFTP->addItems(List().Titles());
  EnableEditing(ListBoxFTP->count() > 0);
}

namespace {
QStringList Titles(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// The file drops the blanks around a title, so "Home " would land on "Home": compare what it keeps.
FtpConnection TidyFields(FtpConnection c) {
  c.title = FtpServerList::CleanTitle(c.title);
  return c;
}
}  // namespace

void FtpServerListDialog::onAdd() {
  ftpServerDialog->mode = FtpServerDialog::Mode::Add;
  ftpServerDialog->ClearFields();
  ftpServerDialog->txtPort->setText(QStringLiteral("21"));
  if (!hooks.Run(ftpServerDialog)) return;
  const FtpConnection c = TidyFields(ftpServerDialog->Fields());
  if (!FtpServerList::TitleFits(c.title)) {
    hooks.Warn(this, kTitleUnfit);
    return;
  }
  if (FtpServerList::TitleTaken(c.title, Titles(ListBoxFTP), -1, false)) {
    hooks.Warn(this, kTitleTaken);
    return;
  }
  FtpServerList list = List();
  if (!list.Add(c)) {
    hooks.Warn(this, QStringLiteral("Cannot add new ftp-connection. Check existence of access rights for the file: ") +
                         list.Path());
    return;
  }
  ListBoxFTP->addItem(c.title);
  EnableEditing(true);
}

void FtpServerListDialog::onEdit() {
  const int row = ListBoxFTP->currentRow();
  if (row < 0) return;
  ftpServerDialog->mode = FtpServerDialog::Mode::Edit;
  FtpServerList list = List();
  const std::optional<FtpConnection> old = list.Read(SelectedTitle());
  if (!old) return;
  ftpServerDialog->SetFields(*old);
  if (!hooks.Run(ftpServerDialog)) return;
  const FtpConnection c = TidyFields(ftpServerDialog->Fields());
  if (!FtpServerList::TitleFits(c.title)) {
    hooks.Warn(this, kTitleUnfit);
    return;
  }
  if (FtpServerList::TitleTaken(c.title, Titles(ListBoxFTP), row, true)) {
    hooks.Warn(this, kTitleTaken);
    return;
  }
  if (!list.Replace(old->title, c)) {
    hooks.Warn(this,
               QStringLiteral("Cannot keep change. Check existence of access rights for the file: ") + list.Path());
    return;
  }
  // The edited connection now stands last in the file, and so in the list.
  delete ListBoxFTP->takeItem(row);
  ListBoxFTP->addItem(c.title);
  ListBoxFTP->setCurrentRow(ListBoxFTP->count() - 1);
}

void FtpServerListDialog::onDelete() {
  const int row = ListBoxFTP->currentRow();
  if (row < 0) return;
  FtpServerList list = List();
  if (!list.Delete(SelectedTitle())) {
    hooks.Warn(this, QStringLiteral("Cannot remove the chosen ftp-connection. Check existence of access rights for "
                                    "the file: ") +
                         list.Path());
    return;
  }
  delete ListBoxFTP->takeItem(row);
  EnableEditing(ListBoxFTP->count() > 0);
}
