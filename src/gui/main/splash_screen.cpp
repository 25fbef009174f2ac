/*
 * Shows a frameless splash dialog centred on the primary screen, with a gradient, the program
 * icon, the name and version, and a row of seven faint dots. Once shown, a 700 ms timer moves a
 * small status picture one dot to the right on each tick, and the dialog accepts itself after the
 * seventh tick, about 4.9 seconds later.
 */
#include "gui/main/splash_screen.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

#include "gui/common/icons.h"
#include "shared/codes.h"
#include "shared/version.h"
#include "ui_splash_screen.h"

namespace {
// The walking picture and the painted dots share these coordinates, so changing one moves both.
constexpr int kFirstDotX = 254;
constexpr int kDotStep = 16;
constexpr int kDotY = 222;
}  // namespace

SplashScreen::SplashScreen(QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint), ui_(std::make_unique<Ui::SplashScreen>()) {
  ui_->setupUi(this);
  ui_->lblNameProg->setText(QStringLiteral("Vorbex - software for scheduled backups\nVersion: ") +
                            QLatin1String(kProgramVersion));
  ui_->img_pr_current->setPixmap(ImageLists().value(StatusPicture(TaskStatus::Complete)).pixmap(12, 12));
  timer_ = new QTimer(this);
  timer_->setInterval(700);
  connect(timer_, &QTimer::timeout, this, &SplashScreen::TimerTick);
  // Without a primary screen, the dialog stays where Qt puts it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The count restarts on every show, so a dialog shown again walks from the first dot once more.
  ticks_ = 0;
  ui_->img_pr_current->move(kFirstDotX, kDotY);
  timer_->start();
}

void SplashScreen::TimerTick() {
  ++ticks_;
  ui_->img_pr_current->move(ui_->img_pr_current->x() + kDotStep, kDotY);
  // Seven ticks of 700 ms: the dialog closes 4.9 seconds after it is shown.
  if (ticks_ >= 7) {
    timer_->stop();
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
  // The offset of 6 is half the 12-pixel picture, so dot i sits under the picture's position after
  // i ticks: x = 254 + 16·i.
  for (int i = 0; i < 7; ++i) p.drawEllipse(QPointF(kFirstDotX + 6 + i * kDotStep, kDotY + 6), 3, 3);
}
