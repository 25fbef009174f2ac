/*
 * Shows the about box with the program image at 64 by 64 pixels and refills its version text at
 * each showing.
 */
#include "gui/main/about_dialog.h"

#include "gui/common/icons.h"
#include "shared/codes.h"
#include "shared/version.h"
#include "ui_about_dialog.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::AboutDialog>()) {
  ui_->setupUi(this);
  ui_->picture->setPixmap(ImageLists().value(IMAGE_PROGRAM).pixmap(64, 64));
  connect(ui_->butOk, &QPushButton::clicked, this, &QDialog::accept);
  // The size hint, grown to at least 340 by 150, is fixed, so the box cannot be resized.
  setFixedSize(sizeHint().expandedTo(QSize(340, 150)));
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::showEvent(QShowEvent* e) {
  ui_->lblNumberVersion->setText(QStringLiteral("Version: ") + QLatin1String(kProgramVersion));
  QDialog::showEvent(e);
}
