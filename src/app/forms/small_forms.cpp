#include "app/forms/small_forms.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "app/core/shell_core.h"
#include "app/forms/icons.h"
#include "config/core/tdata_program.h"
#include "shared/codes.h"
#include "shared/version.h"

namespace {
constexpr int kFirstDotX = 254;
constexpr int kDotStep = 16;
constexpr int kDotY = 222;
}  // namespace

TfrmZastavka30::TfrmZastavka30(QWidget* parent) : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("TfrmZastavka30"));
  setFixedSize(412, 264);
  setModal(true);
  auto* lblNameProg = new QLabel(this);
  lblNameProg->setObjectName(QStringLiteral("lblNameProg"));
  lblNameProg->setText(QStringLiteral("Vorbex - software for backing up scheduled backup\nVersion: ") +
                       QLatin1String(kProgramVersion));
  lblNameProg->setStyleSheet(QStringLiteral("color: white;"));
  lblNameProg->setGeometry(24, 150, 364, 44);
  img_pr_current = new QLabel(this);
  img_pr_current->setObjectName(QStringLiteral("img_pr_current"));
  img_pr_current->setPixmap(ImageLists().value(STATUS_COMPLETE).pixmap(12, 12));
  img_pr_current->setGeometry(kFirstDotX, kDotY, 12, 12);
  timer = new QTimer(this);
  timer->setInterval(700);
  connect(timer, &QTimer::timeout, this, &TfrmZastavka30::TimerTick);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

void TfrmZastavka30::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  splashTicks = 0;
  img_pr_current->move(kFirstDotX, kDotY);
  timer->start();
}

void TfrmZastavka30::TimerTick() {
  ++splashTicks;
  img_pr_current->move(img_pr_current->x() + kDotStep, kDotY);
  if (splashTicks >= 7) {
    timer->stop();
    accept();
  }
}

void TfrmZastavka30::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, height());
  g.setColorAt(0, QColor(0x2f, 0x6d, 0xb5));
  g.setColorAt(1, QColor(0x1b, 0x3f, 0x6b));
  p.fillRect(rect(), g);
  ImageLists().value(IMAGE_PROGRAM).paint(&p, QRect(24, 28, 96, 96));
  QFont f = font();
  f.setPixelSize(40);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(136, 40, 260, 60), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Vorbex"));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 120));
  for (int i = 0; i < 7; ++i) p.drawEllipse(QPointF(kFirstDotX + 6 + i * kDotStep, kDotY + 6), 3, 3);
}

TfrmTitle::TfrmTitle(QWidget* parent) : QDialog(parent) {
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

void TfrmTitle::showEvent(QShowEvent* e) {
  lblNumberVersion->setText(QStringLiteral("Version: ") + QLatin1String(kProgramVersion));
  QDialog::showEvent(e);
}

TfrmWarning::TfrmWarning(const QString& formName, const QString& labelName, const QString& text, QWidget* parent)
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

void TfrmWarning::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  ok_->setFocus();
}
