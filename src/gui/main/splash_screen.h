#pragma once
// The splash screen: the program's name and version, and a dot that walks for a few seconds.
#include <QDialog>
#include <QTimer>
#include <memory>

namespace Ui {
class SplashScreen;
}

class SplashScreen : public QDialog {
  Q_OBJECT
 public:
  explicit SplashScreen(QWidget* parent = nullptr);
  ~SplashScreen() override;
  // How far the dot has walked since the screen was shown; it closes at seven.
  int Ticks() const { return ticks_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  void TimerTick();

  std::unique_ptr<Ui::SplashScreen> ui_;
  int ticks_ = 0;
  QTimer* timer_ = nullptr;
};
