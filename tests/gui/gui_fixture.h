#pragma once
// A main window on its own program folder, offscreen, with message boxes and modal windows
// recorded instead of shown.
#include <QApplication>
#include <QStringList>
#include <memory>

#include "common/result_printers.h"
#include "common/test_util.h"
#include "gui/child_control.h"
#include "gui/main/main_window.h"

class QTreeWidget;
class TaskEditor;

QApplication* EnsureApp();

struct MainWindowFixture {
  // The window runs on real time: its timers tick in real seconds.
  const SystemClock clock;
  hktest::TempDir dir;
  QString folder;  // ends in "/"
  std::unique_ptr<MainWindow> w;
  QStringList messages;
  QList<MessageIcon> icons;  // of the messages, in order
  QStringList modals;
  int quitCode = -1;

  MainWindowFixture();
  // Writes setting.ini before start; empty text = no file.
  void WriteSettings(const QString& text);
  // FormCreate + onFirstShow, as the program does at start.
  void Start();
  AppCore& data() { return *w->Core(); }
  // The window's task list, and the task editor it opens.
  QTreeWidget* TaskList() const;
  TaskEditor* Editor() const;
  // Handles the window's events until the run on the worker has ended (and its end has been
  // shown); false when it has not ended within ms.
  bool WaitForRun(int ms = 600000);
  // Adds a task through the store, with the window's tables.
  int AddTask(const QString& name, int type, const QString& time, int hdd = 1, int ftp = 0, int cd = 0, int lan = 0);
};
