#pragma once
// "Enter the name and the full path to the folder": a copy folder. Prepare empties the box
// before every showing.
#include <QDialog>

#include "ui_folder_entry_dialog.h"

class FolderEntryDialog : public QDialog, public Ui::FolderEntryDialog {
  Q_OBJECT
 public:
  explicit FolderEntryDialog(QWidget* parent = nullptr);
  void Prepare();
};
