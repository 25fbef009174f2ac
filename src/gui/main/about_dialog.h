#pragma once
// The about box.
#include <QDialog>

#include "ui_about_dialog.h"

class AboutDialog : public QDialog, private Ui::AboutDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* e) override;
};
