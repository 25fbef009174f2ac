// The end of the session (a termination signal, the desktop's log-out) with a window open: every
// window closes and the program ends as Exit does, whichever window was open.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "gui/child_control.h"
#include "gui/editor/task_editor.h"
#include "gui/gui_fixture.h"
#include "platform/process_events.h"
#include "platform/rtf.h"

namespace {

struct OpenWindow {
  const char* name;
  // Opens the window; returns once it has been closed.
  std::function<void(MainWindow&)> open;
  // The window that is to be on top when the signal comes; empty: the one open opened.
  std::function<void(MainWindow&)> then;
};

// Sends the signal once a modal window is on top, after the nested opener (if any) has run.
void SignalWhenOpen(MainWindow& w, const OpenWindow& c, bool* sent) {
  auto* poll = new QTimer(&w);
  auto stage = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, stage, &w, c, sent] {
    QWidget* top = QApplication::activeModalWidget();
    if (!top || !top->isVisible()) return;
    if (*stage == 0 && c.then) {
      *stage = 1;
      // The inner window opens from inside the outer one's loop; this poll goes on meanwhile.
      QTimer::singleShot(0, &w, [&w, c] { c.then(w); });
      return;
    }
    if (c.then && QApplication::activeModalWidget() == Child<TaskEditor>(&w, "TfrmNewEdit")) return;
    poll->stop();
    *sent = true;
    ::raise(SIGTERM);
  });
  poll->start(10);
}

}  // namespace

TEST(MainWindowSessionEnd, ATerminationSignalClosesWhateverWindowIsOpenAndExits) {
  const std::vector<OpenWindow> cases = {
      {"task editor", [](MainWindow& w) { w.onNewTask(); }, {}},
      {"task editor and its folder box", [](MainWindow& w) { w.onNewTask(); },
       [](MainWindow& w) { Child<TaskEditor>(&w, "TfrmNewEdit")->AddFolderManually(); }},
      {"settings", [](MainWindow& w) { w.onSettings(); }, {}},
      {"restore", [](MainWindow& w) { w.onRestoreTask(); }, {}},
      {"verify", [](MainWindow& w) { w.onVerifyTask(); }, {}},
      {"about", [](MainWindow& w) { w.onAbout(); }, {}},
      {"message box", [](MainWindow& w) { w.onHelp(); }, {}},
      {"question", [](MainWindow& w) { w.onRemoveFromAccount(); }, {}},
  };
  for (const OpenWindow& c : cases) {
    SCOPED_TRACE(c.name);
    MainWindowFixture f;
    f.Start();
    f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("23:59:59"));
    f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
    // Real windows in loops of their own, as the program shows them.
    f.w->modal_hook() = nullptr;
    f.w->message_hook() = nullptr;
    f.w->open_url_hook() = [](const QUrl&) { return false; };
    MainWindow* w = f.w.get();
    platform::InstallTerminationHandler(w, [w] { w->EndSession(); });
    bool sent = false;
    SignalWhenOpen(*w, c, &sent);
    c.open(*w);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.quitCode == 1; }, 10000));
    EXPECT_EQ(f.w->Core(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Ended as Exit does: the log was saved with its exit line.
    QStringList lines;
    ASSERT_TRUE(platform::RtfRead(hktest::ReadAll(f.folder + QStringLiteral("logs.txt")), &lines));
    EXPECT_GE(lines.size(), 2);
  }
}
