#include "gui/settings/service_install_dialog.h"

#include <QCloseEvent>

namespace {
constexpr int kTickMs = 1000;
constexpr int kCountdownTicks = 4;  // closes on the fifth tick
}  // namespace

ServiceInstallDialog::ServiceInstallDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  setPalette(pal);
  Timers = new QTimer(this);
  Timers->setObjectName(QStringLiteral("Timers"));
  Timers->setInterval(kTickMs);
  connect(Timers, &QTimer::timeout, this, &ServiceInstallDialog::onTick);
}

void ServiceInstallDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  install_wait_ticks = kCountdownTicks;
  Timers->start();
}

void ServiceInstallDialog::onTick() {
  if (install_wait_ticks == 0) {
    Timers->stop();
    --install_wait_ticks;
    accept();
    return;
  }
  --install_wait_ticks;
}

void ServiceInstallDialog::closeEvent(QCloseEvent* e) {
  if (install_wait_ticks >= 0)
    e->ignore();
  else
    QDialog::closeEvent(e);
}

void ServiceInstallDialog::reject() {
  if (install_wait_ticks < 0) QDialog::reject();
}
