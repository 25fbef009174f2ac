/*
 * A designer-form dialog for typing a file name: Prepare clears and focuses the box before a
 * showing, and Text reads back what was typed.
 */
#include "gui/editor/file_entry_dialog.h"

#include "gui/editor/typed_name_box.h"
#include "ui_file_entry_dialog.h"

FileEntryDialog::FileEntryDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::FileEntryDialog>()) {
  ui_->setupUi(this);
  WireTypedNameBox(this, ui_->txtInputNameFile, ui_->cmdClear, ui_->cmdAccept);
}

FileEntryDialog::~FileEntryDialog() = default;

void FileEntryDialog::Prepare() {
  ui_->txtInputNameFile->clear();
  ui_->txtInputNameFile->setFocus();
}

QString FileEntryDialog::Text() const { return ui_->txtInputNameFile->text(); }
