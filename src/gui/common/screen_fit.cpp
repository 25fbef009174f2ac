#include "gui/common/screen_fit.h"

#include <QScreen>
#include <QWidget>

namespace {
// What the window manager adds around a window: the title bar above, a border on each side.
constexpr int kTitleBarHeight = 32;
constexpr int kBorder = 4;
}  // namespace

void FitIntoScreen(QWidget* window) {
  if (const QScreen* screen = window->screen()) FitIntoArea(window, screen->availableGeometry());
}

void FitIntoArea(QWidget* window, const QRect& free) {
  const QSize most(free.width() - 2 * kBorder, free.height() - kTitleBarHeight - 2 * kBorder);
  const QSize fitted = window->size().boundedTo(most);
  if (fitted != window->size()) window->resize(fitted);
}
