#include "gui/main/about_dialog.h"

#include "gui/common/icons.h"
#include "shared/codes.h"
#include "shared/version.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setupUi(this);
  picture->setPixmap(ImageLists().value(IMAGE_PROGRAM).pixmap(64, 64));
  connect(butOk, &QPushButton::clicked, this, &QDialog::accept);
  setFixedSize(sizeHint().expandedTo(QSize(340, 150)));
}

void AboutDialog::showEvent(QShowEvent* e) {
  lblNumberVersion->setText(QStringLiteral("Version: ") + QLatin1String(kProgramVersion));
  QDialog::showEvent(e);
}
