#include "gui/common/warning_dialog.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QVBoxLayout>

WarningDialog::WarningDialog(const QString& formName, const QString& labelName, const QString& text, QWidget* parent)
    : QDialog(parent) {
  setObjectName(formName);
  setWindowTitle(QStringLiteral("Vorbex"));
  setModal(true);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  label_ = new QLabel(text, this);
  label_->setObjectName(labelName);
  label_->setWordWrap(true);
  label_->setMinimumWidth(240);
  ok_ = new QPushButton(QStringLiteral("OK"), this);
  ok_->setObjectName(QStringLiteral("butOk"));
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addWidget(label_, 1);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(top);
  lay->addWidget(ok_, 0, Qt::AlignHCenter);
  setFixedSize(sizeHint());
}

void WarningDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  ok_->setFocus();
}
