#include "gui/main/splash_screen.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "gui/common/icons.h"
#include "shared/codes.h"
#include "shared/version.h"

namespace {
constexpr int kFirstDotX = 254;
constexpr int kDotStep = 16;
constexpr int kDotY = 222;
}  // namespace

SplashScreen::SplashScreen(QWidget* parent) : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setupUi(this);
  lblNameProg->setText(QStringLiteral("Vorbex - software for scheduled backups\nVersion: ") +
                       QLatin1String(kProgramVersion));
  img_pr_current->setPixmap(ImageLists().value(StatusPicture(TaskStatus::Complete)).pixmap(12, 12));
  timer = new QTimer(this);
  timer->setInterval(700);
  connect(timer, &QTimer::timeout, this, &SplashScreen::TimerTick);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

void SplashScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  splashTicks = 0;
  img_pr_current->move(kFirstDotX, kDotY);
  timer->start();
}

void SplashScreen::TimerTick() {
  ++splashTicks;
  img_pr_current->move(img_pr_current->x() + kDotStep, kDotY);
  if (splashTicks >= 7) {
    timer->stop();
    accept();
  }
}

void SplashScreen::paintEvent(QPaintEvent*) {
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
