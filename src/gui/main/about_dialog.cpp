#include "gui/main/about_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/common/icons.h"
#include "shared/codes.h"
#include "shared/version.h"

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TfrmTitle"));
  setWindowTitle(QStringLiteral("About"));
  setModal(true);
  auto* picture = new QLabel(this);
  picture->setPixmap(ImageLists().value(IMAGE_PROGRAM).pixmap(64, 64));
  auto* name =
      new QLabel(QStringLiteral("<b style='font-size:16pt'>Vorbex</b><br>Scheduled backups of your files"), this);
  lblNumberVersion = new QLabel(this);
  lblNumberVersion->setObjectName(QStringLiteral("lblNumberVersion"));
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("butOk"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* text = new QVBoxLayout;
  text->addWidget(name);
  text->addWidget(lblNumberVersion);
  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addLayout(text, 1);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(top);
  lay->addWidget(ok, 0, Qt::AlignRight);
  setFixedSize(sizeHint().expandedTo(QSize(340, 150)));
}

void AboutDialog::showEvent(QShowEvent* e) {
  lblNumberVersion->setText(QStringLiteral("Version: ") + QLatin1String(kProgramVersion));
  QDialog::showEvent(e);
}
