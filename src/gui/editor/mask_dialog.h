#pragma once
// "Use the filter to select files": an include and an exclude mask. Prepare resets the boxes
// before every showing.
#include <QDialog>

#include "ui_mask_dialog.h"

class MaskDialog : public QDialog, public Ui::MaskDialog {
  Q_OBJECT
 public:
  explicit MaskDialog(QWidget* parent = nullptr);
  void Prepare();

 private:
  void Update();
};
