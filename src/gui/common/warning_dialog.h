#pragma once
// The one-message warning windows of the main window.
#include <QDialog>
#include <memory>

#include "shared/ui_ports.h"

namespace Ui {
class WarningDialog;
}

// A small dialog with the caption "Vorbex", a picture, one label and OK. Each kind of warning has
// its own window and label names, which the language table knows.
class WarningDialog : public QDialog {
  Q_OBJECT
 public:
  WarningDialog(WarningForm kind, QWidget* parent);
  ~WarningDialog() override;
  QString Text() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::unique_ptr<Ui::WarningDialog> ui_;
};
