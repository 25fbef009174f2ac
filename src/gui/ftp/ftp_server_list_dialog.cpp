/*
 * Shows the saved FTP connection titles and adds, edits and deletes them through a child
 * FtpServerDialog. Each change is written through a fresh FtpServerList on the program folder
 * first. The list box changes only after that write succeeds. Titles are trimmed as the file keeps
 * them, then checked for fitness and for clashes with the listed titles before any write.
 * EnableEditing ties Edit, Delete and OK to whether any entry is listed.
 */
#include "gui/ftp/ftp_server_list_dialog.h"

#include "settings/app_paths.h"
#include "ui_ftp_server_list_dialog.h"

namespace {

const QString kTitleTaken = QStringLiteral("There is an FTP connection with this name already!");
const QString kTitleUnfit = QStringLiteral("The name of an FTP connection cannot be empty or contain square brackets!");

}  // namespace

FtpServerListDialog::FtpServerListDialog(const AppPaths& paths, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FtpServerListDialog>()), paths_(paths) {
  ui_->setupUi(this);
  setWindowFlag(Qt::Tool);
  server_dialog_ = new FtpServerDialog(this);
  connect(ui_->cmdAddFTP, &QPushButton::clicked, this, &FtpServerListDialog::onAdd);
  connect(ui_->cmdEditFTP, &QPushButton::clicked, this, &FtpServerListDialog::onEdit);
  connect(ui_->cmdDeleteFTP, &QPushButton::clicked, this, &FtpServerListDialog::onDelete);
  connect(ui_->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui_->ListBoxFTP, &QListWidget::itemDoubleClicked, this, [this] {
    if (ui_->ListBoxFTP->count() > 0) onEdit();
  });
}

FtpServerListDialog::~FtpServerListDialog() = default;

// Builds a new FtpServerList on the program folder on each call, so no list object is kept between
// operations.
FtpServerList FtpServerListDialog::List() const { return FtpServerList(paths_.program); }

QString FtpServerListDialog::SelectedTitle() const {
  const QListWidgetItem* item = ui_->ListBoxFTP->currentItem();
  return item ? item->text() : QString();
}

void FtpServerListDialog::EnableEditing(bool any) {
  ui_->cmdEditFTP->setEnabled(any);
  ui_->cmdDeleteFTP->setEnabled(any);
  // OK is disabled on an empty list as well, so it cannot be pressed with no connection listed.
  ui_->cmdOK->setEnabled(any);
  if (any) {
    // Selecting the first row gives onEdit and onDelete a current row to work on.
    ui_->ListBoxFTP->setCurrentRow(0);
    ui_->ListBoxFTP->setFocus();
  }
}

void FtpServerListDialog::Prepare() {
  ui_->ListBoxFTP->clear();
  ui_->ListBoxFTP->addItems(List().Titles());
  EnableEditing(ui_->ListBoxFTP->count() > 0);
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
  server_dialog_->SetMode(FtpServerDialog::Mode::Add);
  FtpConnection fresh;
  // Port 21 is preset here, and showEvent in Add mode sets it again along with the address
  // template.
  fresh.port = QStringLiteral("21");
  server_dialog_->SetFields(fresh);
  // Cancelling the entry dialog leaves both the file and the list untouched.
  if (!hooks_.Run(server_dialog_)) return;
  const FtpConnection c = TidyFields(server_dialog_->Fields());
  if (!FtpServerList::TitleFits(c.title)) {
    hooks_.Warn(this, kTitleUnfit);
    return;
  }
  if (FtpServerList::TitleTaken(c.title, Titles(ui_->ListBoxFTP), -1, false)) {
    hooks_.Warn(this, kTitleTaken);
    return;
  }
  FtpServerList list = List();
  if (!list.Add(c)) {
    hooks_.Warn(this, QStringLiteral("Cannot add new ftp-connection. Check existence of access rights for the file: ") +
                          list.Path());
    return;
  }
  ui_->ListBoxFTP->addItem(c.title);
  // Selects row 0 again, not the entry just added.
  EnableEditing(true);
}

void FtpServerListDialog::onEdit() {
  const int row = ui_->ListBoxFTP->currentRow();
  if (row < 0) return;
  server_dialog_->SetMode(FtpServerDialog::Mode::Edit);
  FtpServerList list = List();
  const std::optional<FtpConnection> old = list.Read(SelectedTitle());
  // The stored entry is read by the selected title, and nothing happens if the file no longer
  // holds it.
  if (!old) return;
  server_dialog_->SetFields(*old);
  if (!hooks_.Run(server_dialog_)) return;
  const FtpConnection c = TidyFields(server_dialog_->Fields());
  if (!FtpServerList::TitleFits(c.title)) {
    hooks_.Warn(this, kTitleUnfit);
    return;
  }
  if (FtpServerList::TitleTaken(c.title, Titles(ui_->ListBoxFTP), row, true)) {
    hooks_.Warn(this, kTitleTaken);
    return;
  }
  // Replace is keyed by the old title, so a renamed connection takes the place of its old entry.
  if (!list.Replace(old->title, c)) {
    hooks_.Warn(this,
                QStringLiteral("Cannot keep change. Check existence of access rights for the file: ") + list.Path());
    return;
  }
  // The edited connection now stands last in the file, and so in the list.
  delete ui_->ListBoxFTP->takeItem(row);
  ui_->ListBoxFTP->addItem(c.title);
  // The selection follows the edited entry to its new last row.
  ui_->ListBoxFTP->setCurrentRow(ui_->ListBoxFTP->count() - 1);
}

void FtpServerListDialog::onDelete() {
  const int row = ui_->ListBoxFTP->currentRow();
  if (row < 0) return;
  FtpServerList list = List();
  // The file entry is deleted by title first, and the row is removed only when that succeeded.
  if (!list.Delete(SelectedTitle())) {
    hooks_.Warn(this, QStringLiteral("Cannot remove the chosen ftp-connection. Check existence of access rights for "
                                     "the file: ") +
                          list.Path());
    return;
  }
  delete ui_->ListBoxFTP->takeItem(row);
  // When the last entry goes, Edit, Delete and OK are disabled.
  EnableEditing(ui_->ListBoxFTP->count() > 0);
}
