#pragma once
// "Enter the full directory name": a folder and its two masks. Prepare resets the boxes before
// every showing.
#include <QDialog>

#include "ui_path_entry_dialog.h"

class PathEntryDialog : public QDialog, public Ui::PathEntryDialog {
  Q_OBJECT
 public:
  explicit PathEntryDialog(QWidget* parent = nullptr);
  void Prepare();

 private:
  void Update();
};
