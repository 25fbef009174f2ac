#pragma once
// The wait box shown while the service is installed: it counts five seconds and closes itself;
// the user cannot close it before.
#include <QDialog>
#include <QLabel>
#include <QTimer>

class TfrmInstallService : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmInstallService(QWidget* parent = nullptr);

  QLabel* lblInfoWaiting;
  QLabel* Label1;
  QTimer* Timers;
  int install_wait_ticks = -1;

  void TimersTimer();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 public:
  void reject() override;  // Escape: refused during the countdown
};
