/*
 * Sets up one QApplication for the whole process, a seeded program folder in a temporary dir, and
 * a main window whose message, modal, URL and quit hooks record into the fixture instead of
 * showing anything or exiting. Start calls FormCreate before show and onFirstShow, so
 * WriteSettings has to come before it.
 */
#include "gui/gui_fixture.h"

#include <QDialog>
#include <QDir>
#include <QTest>

#include "engine/app_core.h"
#include "gui/editor/task_editor.h"

QApplication* EnsureApp() {
  // Qt requires argc and argv to stay valid for the application's whole life, so they are static,
  // and the application is never deleted.
  static int argc = 1;
  static char name[] = "hk_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

MainWindowFixture::MainWindowFixture() {
  EnsureApp();
  folder = dir.Path() + QStringLiteral("/prog/");
  QDir().mkpath(folder);
  QString err;
  SeedProgramFolder(folder, &err);
  // Autostart off: an entry it registers sends the window to the tray at start.
  WriteSettings(QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=0\n"));
  w = std::make_unique<MainWindow>(clock);
  w->message_hook() = [this](const QString& text, MessageIcon icon) {
    messages << text;
    icons << icon;
  };
  w->modal_hook() = [this](QDialog* d) { modals << d->objectName(); };
  w->open_url_hook() = [](const QUrl&) { return true; };
  w->quit_hook() = [this](int code) { quitCode = code; };
}

QTreeWidget* MainWindowFixture::TaskList() const { return Child<QTreeWidget>(w.get(), "ListZadanie"); }

TaskEditor* MainWindowFixture::Editor() const { return Child<TaskEditor>(w.get(), "TfrmNewEdit"); }

bool MainWindowFixture::WaitForRun(int ms) {
  // A window whose core is gone counts as finished, as well as one whose run is no longer busy.
  return QTest::qWaitFor([this] { return !w->Core() || !w->Core()->RunBusy(); }, ms);
}

void MainWindowFixture::WriteSettings(const QString& text) {
  QFile::remove(folder + QStringLiteral("setting.ini"));
  if (!text.isEmpty()) hktest::WriteAll(folder + QStringLiteral("setting.ini"), text.toUtf8());
}

void MainWindowFixture::Start() {
  w->FormCreate(folder);
  w->show();
  w->onFirstShow();
}

int MainWindowFixture::AddTask(const QString& name, int type, const QString& time, int hdd, int ftp, int cd, int lan) {
  TaskRecord r;
  r.name = name;
  r.schedule_type = type;
  r.schedule_time = time;
  r.save_folder = dir.Path();
  r.destinations.saveFolder = hdd;
  r.destinations.ftp = ftp;
  r.destinations.disc = cd;
  r.destinations.folders = lan;
  r.no_compress_types = kDefaultNoCompress;
  TaskService& tasks = *w->Core()->Tasks();
  r.sources = {store::SourceEntry::Folder(dir.Path(), QStringLiteral("*.*"))};
  if (lan) r.copy_folders = {dir.Path() + QStringLiteral("/copy")};
  int id = 0;
  // A non-zero result from InsertTask is a failure and gives id 0; otherwise the list is shown
  // again so the new task appears in the window.
  if (tasks.InsertTask(r, &id) != 0) return 0;
  tasks.ShowTaskList();
  return id;
}
