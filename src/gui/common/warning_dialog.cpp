/*
 * Builds the one-label warning dialogs from a single form. kWarnings gives each WarningForm kind
 * its own dialog and label object names and a default English text, so the language file can
 * address each warning on its own.
 */
#include "gui/common/warning_dialog.h"

#include <QStyle>

#include "ui_warning_dialog.h"

namespace {

struct WarningKind {
  WarningForm kind;
  const char* formName;
  const char* labelName;
  const char* text;
};

constexpr WarningKind kWarnings[] = {
    {WarningForm::SelectEdit, "TfrmWarningEdit", "lblWarningEdit", "Please select the task to edit"},
    {WarningForm::SelectDelete, "TfrmWarningDelete", "lblWarningDelete", "Please select the task to delete."},
    {WarningForm::SelectRun, "TfrmWarningRunTask", "lblWarningRuntask", "Please select the task to execute"},
    {WarningForm::ErrorAddTask, "TfrmWarningErrorAddTask", "lblWarningErrorAddTask",
     "Cannot create the task, please try again..."},
    {WarningForm::ErrorSaveTask, "TfrmWarningErrorSaveTask", "lblWarningErrorSaveTask",
     "Cannot save the task, please try again..."},
    {WarningForm::ErrorDeleteTask, "TfrmWarningErrorDeleteTask", "lblWarningErrorDeleteTask",
     "Cannot remove the task, please try once again..."},
    {WarningForm::ErrorFormatDate, "TfrmWarningErrorFormatDate", "lblWarningErrorFormatDate",
     "The date format in the task does not match that set in Windows"},
};

// A linear search; a kind missing from kWarnings gets the first entry.
const WarningKind& KindOf(WarningForm kind) {
  for (const WarningKind& k : kWarnings)
    if (k.kind == kind) return k;
  return kWarnings[0];
}

}  // namespace

WarningDialog::WarningDialog(WarningForm kind, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::WarningDialog>()) {
  ui_->setupUi(this);
  const WarningKind& k = KindOf(kind);
  // Renamed after setupUi so that language texts find this dialog and its label by these names.
  setObjectName(QLatin1String(k.formName));
  ui_->message->setObjectName(QLatin1String(k.labelName));
  ui_->message->setText(QLatin1String(k.text));
  ui_->picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  connect(ui_->butOk, &QPushButton::clicked, this, &QDialog::accept);
  // Fixed to the layout's size hint for the default text just set.
  setFixedSize(sizeHint());
}

// Defined here, where Ui::WarningDialog is complete, because unique_ptr needs the full type to
// delete it.
WarningDialog::~WarningDialog() = default;

QString WarningDialog::Text() const { return ui_->message->text(); }

void WarningDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Focus goes to OK after the base class has shown the dialog, so keyboard input acts on OK.
  ui_->butOk->setFocus();
}
