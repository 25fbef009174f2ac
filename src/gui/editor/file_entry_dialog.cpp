#include "gui/editor/file_entry_dialog.h"

#include "gui/editor/typed_name_box.h"

FileEntryDialog::FileEntryDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  WireTypedNameBox(this, txtInputNameFile, cmdClear, cmdAccept);
}

void FileEntryDialog::Prepare() {
  txtInputNameFile->clear();
  txtInputNameFile->setFocus();
}
