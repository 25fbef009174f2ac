#include "gui/ftp/ftp_server_list_dialog.h"

#include "settings/app_paths.h"

namespace {

const QString kTitleTaken = QStringLiteral("There is an FTP connection with this name already!");
const QString kTitleUnfit = QStringLiteral("The name of an FTP connection cannot be empty or contain square brackets!");

}  // namespace

FtpServerListDialog::FtpServerListDialog(const AppPaths& paths, QWidget* parent) : QDialog(parent), paths_(paths) {
  setupUi(this);
  setWindowFlag(Qt::Tool);
  ftpServerDialog = new FtpServerDialog(this);
  connect(cmdAddFTP, &QPushButton::clicked, this, &FtpServerListDialog::onAdd);
  connect(cmdEditFTP, &QPushButton::clicked, this, &FtpServerListDialog::onEdit);
  connect(cmdDeleteFTP, &QPushButton::clicked, this, &FtpServerListDialog::onDelete);
  connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ListBoxFTP, &QListWidget::itemDoubleClicked, this, [this] {
    if (ListBoxFTP->count() > 0) onEdit();
  });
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
