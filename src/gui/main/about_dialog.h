#pragma once
// The about box.
#include <QDialog>
#include <QLabel>

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  QLabel* lblNumberVersion = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};
