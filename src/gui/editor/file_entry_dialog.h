#pragma once
// "Enter the file name". Prepare empties the box before every showing.
#include <QDialog>

#include "ui_file_entry_dialog.h"

class FileEntryDialog : public QDialog, public Ui::FileEntryDialog {
  Q_OBJECT
 public:
  explicit FileEntryDialog(QWidget* parent = nullptr);
  void Prepare();
};
