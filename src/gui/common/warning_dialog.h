#pragma once
// The one-message warning windows of the main window.
#include <QDialog>

#include "shared/ui_ports.h"
#include "ui_warning_dialog.h"

// A small dialog with the caption "Vorbex", a picture, one label and OK. Each kind of warning has
// its own window and label names, which the language table knows.
class WarningDialog : public QDialog, private Ui::WarningDialog {
  Q_OBJECT
 public:
  WarningDialog(WarningForm kind, QWidget* parent);
  QString Text() const { return message->text(); }

 protected:
  void showEvent(QShowEvent* e) override;
};
