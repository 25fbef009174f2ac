#pragma once
// The wait box shown while the service is installed: it counts five seconds and closes itself;
// the user cannot close it before.
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "ui_service_install_dialog.h"

class ServiceInstallDialog : public QDialog, public Ui::ServiceInstallDialog {
  Q_OBJECT
 public:
  explicit ServiceInstallDialog(QWidget* parent = nullptr);

  QTimer* Timers;
  int install_wait_ticks = -1;

  void onTick();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 public:
  void reject() override;  // Escape: refused during the countdown
};
