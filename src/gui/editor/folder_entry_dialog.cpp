/*
 * A designer-form dialog for typing a folder's name and path: Prepare clears and focuses the box
 * before each showing, and Text returns it unchanged.
 */
#include "gui/editor/folder_entry_dialog.h"

#include "gui/editor/typed_name_box.h"
#include "ui_folder_entry_dialog.h"

FolderEntryDialog::FolderEntryDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::FolderEntryDialog>()) {
  ui_->setupUi(this);
  WireTypedNameBox(this, ui_->txtInputNameFoulder, ui_->cmdClear, ui_->cmdAccept);
}

FolderEntryDialog::~FolderEntryDialog() = default;

void FolderEntryDialog::Prepare() {
  ui_->txtInputNameFoulder->clear();
  ui_->txtInputNameFoulder->setFocus();
}

QString FolderEntryDialog::Text() const { return ui_->txtInputNameFoulder->text(); }
