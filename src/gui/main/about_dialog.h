/*
 * Declares the about box, whose widgets come from the generated form and whose version label is
 * set when shown.
 */
#pragma once
// The about box.
#include <QDialog>
#include <memory>

namespace Ui {
class AboutDialog;
}

class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
  ~AboutDialog() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::unique_ptr<Ui::AboutDialog> ui_;
};
