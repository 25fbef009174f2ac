#pragma once
// The wait box shown while the service is installed: it counts five seconds and closes itself;
// the user cannot close it before.
#include <QDialog>
#include <QTimer>
#include <memory>

namespace Ui {
class ServiceInstallDialog;
}

class ServiceInstallDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ServiceInstallDialog(QWidget* parent = nullptr);
  ~ServiceInstallDialog() override;

  void onTick();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 public:
  void reject() override;  // Escape: refused during the countdown

 private:
  std::unique_ptr<Ui::ServiceInstallDialog> ui_;
  QTimer* ticker_;  // named "Timers"
  int ticks_left_ = -1;
};
