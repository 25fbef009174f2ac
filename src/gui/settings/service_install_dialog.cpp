/*
 * Implements a wait box with a title but no close button, in the tooltip colour, that closes
 * itself. showEvent sets four ticks and starts a one-second timer, and onTick accepts on the fifth
 * tick. While the count is not below zero, closeEvent and reject refuse to close it.
 */
#include "gui/settings/service_install_dialog.h"

#include <QCloseEvent>

#include "ui_service_install_dialog.h"

namespace {
constexpr int kTickMs = 1000;
constexpr int kCountdownTicks = 4;  // closes on the fifth tick
}  // namespace

ServiceInstallDialog::ServiceInstallDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ServiceInstallDialog>()) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
  setPalette(pal);
  ticker_ = new QTimer(this);
  ticker_->setObjectName(QStringLiteral("Timers"));
  ticker_->setInterval(kTickMs);
  connect(ticker_, &QTimer::timeout, this, &ServiceInstallDialog::onTick);
}

ServiceInstallDialog::~ServiceInstallDialog() = default;

void ServiceInstallDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  ticks_left_ = kCountdownTicks;
  ticker_->start();
}

void ServiceInstallDialog::onTick() {
  if (ticks_left_ == 0) {
    ticker_->stop();
    // Dropping to -1 before accept lets closeEvent and reject through from now on.
    --ticks_left_;
    accept();
    return;
  }
  --ticks_left_;
}

void ServiceInstallDialog::closeEvent(QCloseEvent* e) {
  if (ticks_left_ >= 0)
    e->ignore();
  else
    QDialog::closeEvent(e);
}

void ServiceInstallDialog::reject() {
  if (ticks_left_ < 0) QDialog::reject();
}
