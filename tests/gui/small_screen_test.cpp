// Every window on a netbook's 1024x600 screen: opened as the program opens it, it fits the screen
// with its title bar, and its buttons are on it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QDialog>
#include <QTest>
#include <functional>

#include "gui/child_control.h"
#include "gui/common/screen_fit.h"
#include "gui/editor/task_editor.h"
#include "gui/gui_fixture.h"

namespace {

// The screen less a panel; the window manager's title bar and borders come on top of a window.
const QSize kFree(1024, 600 - 32);
constexpr int kFrame = 32 + 2 * 4;

struct Window {
  const char* name;
  std::function<void(MainWindowFixture&)> open;
};

// What a scroll area holds is reached by scrolling.
bool InScrollArea(QWidget* w, QWidget* window) {
  for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    if (qobject_cast<QAbstractScrollArea*>(p)) return true;
  return false;
}

}  // namespace

TEST(SmallScreen, EveryWindowFitsAndItsButtonsAreOnTheScreen) {
  const std::vector<Window> windows = {
      {"task editor", [](MainWindowFixture& f) { f.w->onNewTask(); }},
      {"task editor of a task", [](MainWindowFixture& f) { f.w->onEditTask(); }},
      {"settings", [](MainWindowFixture& f) { f.w->onSettings(); }},
      {"restore", [](MainWindowFixture& f) { f.w->onRestoreTask(); }},
      {"verify", [](MainWindowFixture& f) { f.w->onVerifyTask(); }},
      {"about", [](MainWindowFixture& f) { f.w->onAbout(); }},
  };
  for (const Window& window : windows) {
    SCOPED_TRACE(window.name);
    MainWindowFixture f;
    f.Start();
    f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("23:59:59"));
    f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
    QSize shown;
    QStringList offScreen;
    f.w->modal_hook() = [&](QDialog* d) {
      // As the program fits it to the screen it opens on, here to the netbook's.
      FitIntoArea(d, QRect(QPoint(0, 0), kFree));
      d->show();
      QCoreApplication::processEvents();
      shown = d->size();
      for (QAbstractButton* b : d->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || b->window() != d || InScrollArea(b, d)) continue;
        const QRect at(b->mapTo(d, QPoint(0, 0)), b->size());
        if (!QRect(QPoint(0, 0), d->size()).contains(at)) offScreen << b->objectName();
      }
      d->reject();
    };
    window.open(f);
    ASSERT_TRUE(shown.isValid());
    EXPECT_LE(shown.width(), kFree.width());
    EXPECT_LE(shown.height() + kFrame, kFree.height()) << shown.height();
    EXPECT_TRUE(offScreen.isEmpty()) << offScreen.join(' ').toStdString();
  }
  // And the main window itself.
  MainWindowFixture f;
  FitIntoArea(f.w.get(), QRect(QPoint(0, 0), kFree));
  f.Start();
  EXPECT_LE(f.w->width(), kFree.width());
  EXPECT_LE(f.w->height() + kFrame, kFree.height()) << f.w->height();
}
