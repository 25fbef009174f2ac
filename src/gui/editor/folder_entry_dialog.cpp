#include "gui/editor/folder_entry_dialog.h"

#include "gui/editor/typed_name_box.h"

FolderEntryDialog::FolderEntryDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  WireTypedNameBox(this, txtInputNameFoulder, cmdClear, cmdAccept);
}

void FolderEntryDialog::Prepare() {
  txtInputNameFoulder->clear();
  txtInputNameFoulder->setFocus();
}
