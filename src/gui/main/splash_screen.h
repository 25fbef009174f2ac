#pragma once
// The splash screen: the program's name and version, and a dot that walks for a few seconds.
#include <QDialog>
#include <QLabel>
#include <QTimer>

#include "ui_splash_screen.h"

class SplashScreen : public QDialog, public Ui::SplashScreen {
  Q_OBJECT
 public:
  explicit SplashScreen(QWidget* parent = nullptr);
  int splashTicks = 0;
  QTimer* timer = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void TimerTick();
};
