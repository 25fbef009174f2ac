#pragma once
// The splash screen: the program's name and version, and a dot that walks for a few seconds.
#include <QDialog>
#include <QLabel>
#include <QTimer>

class SplashScreen : public QDialog {
  Q_OBJECT
 public:
  explicit SplashScreen(QWidget* parent = nullptr);
  int splashTicks = 0;
  QLabel* img_pr_current = nullptr;
  QTimer* timer = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void TimerTick();
};
