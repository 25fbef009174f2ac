#include <gtest/gtest.h>

#include <QTimer>

#include <thread>

#include <chrono>

#include <atomic>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolTip>

#include "gui/child_control.h"
#include "gui/common/icons.h"
#include "gui/editor/task_editor.h"
#include "gui/gui_fixture.h"
#include "gui/main/splash_screen.h"
#include "gui/settings/settings_dialog.h"
#include "platform/autostart_entry.h"
#include "platform/dbf_table.h"
#include "platform/ini_file.h"
#include "platform/rtf.h"
#include "shared/codes.h"
#include "shared/run_progress.h"

namespace {

QStringList LogFileLines(const QString& path) {
  QStringList lines;
  platform::RtfRead(hktest::ReadAll(path), &lines);
  return lines;
}

bool Enabled(MainWindow& w, const char* name) {
  if (auto* a = w.findChild<QAction*>(QLatin1String(name))) return a->isEnabled();
  if (auto* b = w.findChild<QWidget*>(QLatin1String(name))) return b->isEnabled();
  ADD_FAILURE() << "no control " << name;
  return false;
}

}  // namespace

TEST(MainWindow, FirstStartCreatesSettingsAndShowsEverything) {
  MainWindowFixture f;
  f.WriteSettings({});
  f.w->modal_hook() = [&](QDialog* d) { f.modals << d->objectName(); };
  f.Start();
  EXPECT_EQ(f.modals, QStringList{QStringLiteral("TfrmZastavka30")});  // the splash
  platform::IniFile ini(f.folder + QStringLiteral("setting.ini"));
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadSections(),
            (QStringList{"start", "gurnal", "view", "language", "email", "name_archive", "update_server", "transfer"}));
  EXPECT_EQ(ini.ReadInteger("gurnal", "gurnal_size_clear", 0), 256);
  EXPECT_EQ(QFile(f.folder + "setting.ini").permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
  EXPECT_TRUE(Child<QToolBar>(f.w.get(), "ToolBar1")->isVisible());
  EXPECT_TRUE(Child<QGroupBox>(f.w->centralWidget(), "GroupBoxGurnal")->isVisible());
  EXPECT_TRUE(Child<QLabel>(f.w.get(), "LabelZadanie")->isVisible());
  EXPECT_EQ(f.w->windowTitle(), QStringLiteral("Vorbex 2.6"));
  EXPECT_TRUE(Child<QTimer>(f.w.get(), "tickTimer")->isActive());
  EXPECT_TRUE(Child<QTimer>(f.w.get(), "clockTimer")->isActive());
  EXPECT_TRUE(f.messages.isEmpty());
}

TEST(MainWindow, StartWithSettingsFollowsThem) {
  MainWindowFixture f;
  f.WriteSettings(QStringLiteral("[start]\nstart_view_zastavka=0\n[view]\nview_toolbar=0\nview_gurnal=0\n"));
  f.Start();
  EXPECT_TRUE(f.modals.isEmpty());  // no splash
  EXPECT_FALSE(Child<QToolBar>(f.w.get(), "ToolBar1")->isVisible());
  EXPECT_FALSE(Child<QGroupBox>(f.w->centralWidget(), "GroupBoxGurnal")->isVisible());
}

TEST(MainWindow, SplashClosesItselfAfterSevenTicks) {
  EnsureApp();
  SplashScreen splash;
  splash.show();
  EXPECT_EQ(hktest::Child<QLabel>(&splash, "img_pr_current")->x(), 254);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 8000));
  EXPECT_EQ(splash.Ticks(), 7);
  EXPECT_EQ(hktest::Child<QLabel>(&splash, "img_pr_current")->x(), 254 + 7 * 16);
}

TEST(MainWindow, ActivationAndExitLinesReachTheLogFile) {
  MainWindowFixture f;
  hktest::WriteAll(f.folder + "logs.txt", platform::RtfWrite({QStringLiteral("earlier line")}));
  f.Start();
  f.data().Texts().lng_end = QStringLiteral("Работа завершена");
  EXPECT_EQ(Child<QPlainTextEdit>(f.w.get(), "txtProtokol")->toPlainText().split('\n').size(), 2);
  f.w->onExit();
  EXPECT_EQ(f.quitCode, 1);
  EXPECT_EQ(f.w->Core(), nullptr);
  const QStringList lines = LogFileLines(f.folder + "logs.txt");
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("earlier line"));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] -> Vorbex has been started")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("] -> Работа завершена")));
  EXPECT_TRUE(lines[2].startsWith(QLatin1Char('[')));
}

// The log of earlier runs is loaded scrolled to its end, and new lines stay in view.
TEST(MainWindow, TheLoadedLogShowsItsNewestLines) {
  MainWindowFixture f;
  QStringList earlier;
  for (int i = 0; i < 300; ++i) earlier << QStringLiteral("earlier line %1").arg(i);
  hktest::WriteAll(f.folder + "logs.txt", platform::RtfWrite(earlier));
  f.Start();
  QScrollBar* bar = Child<QPlainTextEdit>(f.w.get(), "txtProtokol")->verticalScrollBar();
  QCoreApplication::processEvents();
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  f.w->Core()->Log()->LogEvent(QStringLiteral("a new line"));
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());
}

// Where nothing can show the help document, the user is told where it is.
TEST(MainWindow, HelpWithoutAViewerNamesTheHelpFile) {
  MainWindowFixture f;
  f.Start();
  hktest::TempDir emptyPath;
  hktest::EnvGuard path("PATH", emptyPath.Path());
  f.w->open_url_hook() = nullptr;  // the desktop's own opener, which finds no program
  f.w->onHelp();
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_TRUE(f.messages[0].contains(f.folder + QStringLiteral("Vorbex.html"))) << f.messages[0].toStdString();
}

TEST(MainWindow, ClearedLogKeepsOnlyLaterLinesAndLimitAppliesAtExit) {
  {
    MainWindowFixture f;
    f.Start();
    f.w->Core()->Log()->LogEvent(QStringLiteral("before"));
    f.w->onClearLog();
    EXPECT_TRUE(Child<QPlainTextEdit>(f.w.get(), "txtProtokol")->toPlainText().isEmpty());
    f.w->ExitProgram();
    EXPECT_EQ(LogFileLines(f.folder + "logs.txt").size(), 1);  // just the exit line
  }
  {
    // Saving off, limit 256 KB: a 300 KB file goes at exit.
    MainWindowFixture f;
    f.WriteSettings(
        QStringLiteral("[start]\nstart_view_zastavka=0\n[gurnal]\ngurnal_save_action=0\n"
                       "gurnal_clear_limited_size=1\ngurnal_size_clear=256\n"));
    hktest::WriteAll(f.folder + "logs.txt", QByteArray(300 * 1024, 'x'));
    f.Start();
    f.w->ExitProgram();
    EXPECT_FALSE(QFile::exists(f.folder + "logs.txt"));
  }
}

TEST(MainWindow, EnablingRulesIdleAndBusy) {
  MainWindowFixture f;
  f.Start();
  const char* needTask[] = {"mFileEdit",   "mFileDelete", "mZadanieRun", "mFileEditPop", "mFileDeletePop",
                            "mFileRunPop", "butEdit",     "butDelete",   "butRun"};
  const char* always[] = {"ListZadanie", "butNew",   "butTools",   "butUpdateProgram", "mToolsAll",  "mFileNew",
                          "mUpdate",     "mSprProg", "mTrayTools", "mTrayUpdateAP",    "mTrayAbout", "mFileNewPop"};
  f.w->onTick();  // the idle tick with no task
  for (const char* n : needTask) EXPECT_FALSE(Enabled(*f.w, n)) << n;
  for (const char* n : always) EXPECT_TRUE(Enabled(*f.w, n)) << n;

  f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("10:00:00"));
  f.w->onTick();
  for (const char* n : needTask) EXPECT_TRUE(Enabled(*f.w, n)) << n;

  f.w->SetBusyUi(true);
  for (const char* n : {"butStop", "butStopAll", "mZadanieStop", "mZadanieStopAll", "mTrayStopAll"})
    EXPECT_TRUE(Enabled(*f.w, n)) << n;
  for (const char* n : {"butNew", "butEdit", "butDelete", "butRun", "butUpdateProgram", "butTools", "mFileNew",
                        "mFileEdit", "mFileDelete", "mZadanieRun", "mUpdate", "mFileEditPop", "mFileDeletePop",
                        "mFileRunPop", "mFileNewPop", "mTrayUpdateAP", "mTrayTools", "mToolsAll"})
    EXPECT_FALSE(Enabled(*f.w, n)) << n;
  EXPECT_TRUE(Enabled(*f.w, "ListZadanie"));       // readable; what would change a task is off
  EXPECT_FALSE(Enabled(*f.w, "mTrayAddZadanie"));  // the tray's "add" would open the editor mid-run
  for (const char* n : {"mSprUser", "mSprProg", "mFileExit", "mTrayExit"}) EXPECT_TRUE(Enabled(*f.w, n)) << n;
  EXPECT_TRUE(Child<QProgressBar>(f.w.get(), "runProgress")->isVisible());
  EXPECT_EQ(Child<QProgressBar>(f.w.get(), "runProgress")->x(), 502);

  f.w->SetBusyUi(false);
  for (const char* n : {"butStop", "butStopAll", "mZadanieStop", "mZadanieStopAll", "mTrayStopAll"})
    EXPECT_FALSE(Enabled(*f.w, n)) << n;
  EXPECT_TRUE(Enabled(*f.w, "butRun"));
  EXPECT_TRUE(Enabled(*f.w, "mTrayAddZadanie"));
  EXPECT_FALSE(Enabled(*f.w, "mToolsAll"));  // back with the next idle tick
  EXPECT_FALSE(Child<QProgressBar>(f.w.get(), "runProgress")->isVisible());
  f.w->onTick();
  EXPECT_TRUE(Enabled(*f.w, "mToolsAll"));
}

// Without a tray (offscreen has none, nor do many desktops) the window must stay reachable.
TEST(MainWindow, CloseGoesToTheTrayOrMinimisesWithoutOneAndKeepsRunning) {
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "tray" : "no tray");
    MainWindowFixture f;
    if (tray) f.w->tray_available() = [] { return true; };
    if (!tray) {
      ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    }
    f.Start();
    f.w->close();
    EXPECT_EQ(f.w->isVisible(), !tray);
    EXPECT_EQ(f.w->isMinimized(), !tray);
    EXPECT_NE(f.w->Core(), nullptr);
    EXPECT_EQ(f.quitCode, -1);
    f.w->RestoreFromTray();
    EXPECT_TRUE(f.w->isVisible());
    EXPECT_FALSE(f.w->isMinimized());
  }
}

// The tray's way back to the window, the hint that the program still runs, and the balloon for a
// scheduled run that failed where no notification service answers (the tests have no bus).
TEST(MainWindow, TrayShowsTheWindowAndTellsWhatTheUserWouldMiss) {
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray ? "tray" : "no tray");
    MainWindowFixture f;
    if (tray) f.w->tray_available() = [] { return true; };
    QStringList balloons;
    f.w->balloon_hook() = [&](const QString& title, const QString& text) { balloons << title + "|" + text; };
    f.Start();
    QAction* show = Child<QAction>(f.w.get(), "mTrayShow");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->text(), QStringLiteral("Show Vorbex"));
    EXPECT_EQ(Child<QMenu>(f.w.get(), "PopupMenuTray")->actions().first(), show);
    for (int time = 0; time < 2; ++time) {
      f.w->close();
      show->trigger();
      EXPECT_TRUE(f.w->isVisible());
      EXPECT_FALSE(f.w->isMinimized());
    }
    // Told once, and only when the window went to a tray.
    ASSERT_EQ(balloons.size(), tray ? 1 : 0);
    if (tray) {
      EXPECT_TRUE(balloons[0].startsWith(QStringLiteral("Vorbex|Vorbex keeps running"))) << balloons[0].toStdString();
    }
    balloons.clear();
    f.w->Core()->Watch().RunEnded(QStringLiteral("Docs"), true, TaskStatus::Failed, {QStringLiteral("the CD/DVD")});
    EXPECT_EQ(balloons, tray ? QStringList{QStringLiteral(
                                   "The backup \"Docs\" failed|Not done: the CD/DVD. See the event log of Vorbex.")}
                             : QStringList{});
    // A click on the balloon opens the window at the newest line of the log.
    f.w->close();
    Q_EMIT Child<QSystemTrayIcon>(f.w.get(), "TrayIcon")->messageClicked();
    EXPECT_TRUE(f.w->isVisible());
    EXPECT_FALSE(f.w->isMinimized());
    QScrollBar* bar = Child<QPlainTextEdit>(f.w.get(), "txtProtokol")->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
  }
}

// A tray drawn by the program shows its hint as a tooltip; an open one follows the run.
TEST(MainWindow, AnOpenTrayTooltipFollowsTheRun) {
  MainWindowFixture f;
  f.Start();
  QToolTip::showText(QPoint(20, 20), Child<QSystemTrayIcon>(f.w.get(), "TrayIcon")->toolTip());
  ASSERT_TRUE(QToolTip::isVisible());
  f.w->SetTrayHint(QStringLiteral("Task: Docs\rpacking: 40%"));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("Task: Docs\npacking: 40%"));
  QToolTip::hideText();
  // A tooltip of something else is left alone.
  QToolTip::showText(QPoint(20, 20), QStringLiteral("New"));
  f.w->SetTrayHint(QStringLiteral("Task: Docs\rpacking: 50%"));
  EXPECT_EQ(QToolTip::text(), QStringLiteral("New"));
  QToolTip::hideText();
}

TEST(MainWindow, TaskListShowsColumnsAndStatus) {
  MainWindowFixture f;
  f.Start();
  const int a = f.AddTask(QStringLiteral("Фото"), 2, QStringLiteral("10:00:00"), 1, 0, 1, 0);
  const int b = f.AddTask(QStringLiteral("Boot"), 5, QString(), 0, 1, 0, 0);
  const int c = f.AddTask(QStringLiteral("Odd"), 3, QStringLiteral("11:30:00"), 1, 1, 0, 1);
  TaskStore& db = *f.w->Core()->Store();
  RunOutcome burned;
  burned.destinations.saveFolder = burned.destinations.disc = true;
  burned.archiveResult = ArchiveResult::Ok;
  burned.discResult = DiscResult::Done;
  db.StoreRunResult(a, burned);  // complete
  // Write codes that mean nothing straight into the table.
  {
    platform::DbfTable t;
    QString err;
    ASSERT_TRUE(t.Open(platform::DbfTable::FindTableFile(f.folder, "BDZ"), true, &err)) << err.toStdString();
    const int fId = t.FieldIndex("ID"), fCub = t.FieldIndex("COLOR_CUB");
    for (int rec = 0; rec < t.RecordCount(); ++rec) {
      if (t.ReadInt(rec, fId) == c) {
        ASSERT_TRUE(t.WriteInt(rec, fCub, 45, &err));
      }
    }
    t.Close();
  }
  f.w->Core()->Tasks()->ShowTaskList();
  QTreeWidget* list = f.TaskList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  const QStringList header = {"Task name", "Task type", "Time", "Location for saving the results",
                              "Last execution result"};
  for (int col = 0; col < 5; ++col) EXPECT_EQ(list->headerItem()->text(col), header[col]);
  struct Expect {
    const char* name;
    const char* type;
    const char* time;
    const char* targets;
    const char* status;
    int image;
  } rows[] = {{"Фото", "Daily", "10:00:00", "HDD;  CD/DVD;", "Completely executed", 42},
              {"Boot", "At program startup", "At program startup", "FTP;", "Not executed", 41},
              {"Odd", "Weekly", "11:30:00", "HDD;  FTP;  HDD/USB/LAN;", "Not executed", 41}};
  for (int i = 0; i < 3; ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    EXPECT_EQ(item->text(0), QString::fromUtf8(rows[i].name));
    EXPECT_EQ(item->text(1), QLatin1String(rows[i].type));
    EXPECT_EQ(item->text(2), QLatin1String(rows[i].time));
    EXPECT_EQ(item->text(3), QLatin1String(rows[i].targets));
    EXPECT_EQ(item->text(4), QLatin1String(rows[i].status));
    EXPECT_EQ(item->icon(4).cacheKey(), ImageLists().value(rows[i].image).cacheKey());
  }
  (void)b;
}

TEST(MainWindow, SelectingARowMakesItTheCurrentTask) {
  MainWindowFixture f;
  f.Start();
  f.AddTask(QStringLiteral("One"), 2, QStringLiteral("10:00:00"));
  const int two = f.AddTask(QStringLiteral("Two"), 2, QStringLiteral("11:00:00"));
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(1));
  EXPECT_EQ(f.w->SelectedTaskId(), two);
  EXPECT_EQ(f.w->SelectedRow(), 1);
  EXPECT_EQ(f.w->SelectedCaption(), QStringLiteral("Two"));
  f.TaskList()->clearSelection();  // a deselection keeps the task it deselected
  EXPECT_EQ(f.w->SelectedTaskId(), two);
}

TEST(MainWindow, CommandsWithoutSelectionShowTheirWarnings) {
  MainWindowFixture f;
  f.Start();
  f.w->onEditTask();
  f.w->onDeleteTask();
  f.w->onRunTask();
  f.w->onAbout();
  EXPECT_EQ(f.modals, (QStringList{"TfrmWarningEdit", "TfrmWarningDelete", "TfrmWarningRunTask", "TfrmTitle"}));
}

TEST(MainWindow, DeleteRemovesTheTaskEverywhereAndKeepsItsArchives) {
  MainWindowFixture f;
  f.Start();
  const int keep = f.AddTask(QStringLiteral("Keep"), 2, QStringLiteral("10:00:00"), 1, 0, 0, 1);
  const int gone = f.AddTask(QStringLiteral("Gone"), 2, QStringLiteral("11:00:00"), 1, 0, 0, 1);
  TaskStore& db = *f.w->Core()->Store();
  const QString archive = f.dir.File("Gone_2026-12-01_10-00-00.zip");
  hktest::WriteAll(archive, "PK");
  db.AddArchiveHistory(gone, archive);
  db.AddArchiveHistory(keep, archive);
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(1));
  ASSERT_EQ(f.w->SelectedTaskId(), gone);
  f.w->onDeleteTask();

  EXPECT_EQ(f.TaskList()->topLevelItemCount(), 1);
  EXPECT_EQ(f.w->SelectedTaskId(), 0);
  EXPECT_EQ(f.w->SelectedRow(), -1);
  EXPECT_TRUE(QFile::exists(archive));
  EXPECT_TRUE(f.w->Core()->Log()->Lines().last().endsWith(QStringLiteral(" (Gone)")));
  // No row of the deleted task is left in any table; the other task keeps all of its rows.
  const struct {
    const char* table;
    const char* key;
  } tables[] = {{"BDZ", "ID"}, {"LST", "ID_ZAD"}, {"HSTF", "ID_TASK"}, {"FLDC", "ID_TASK"}};
  for (const auto& t : tables) {
    platform::DbfTable table;
    QString err;
    ASSERT_TRUE(table.Open(platform::DbfTable::FindTableFile(f.folder, t.table), false, &err));
    int goneRows = 0, keepRows = 0;
    for (int rec = 0; rec < table.RecordCount(); ++rec) {
      if (table.IsDeleted(rec)) continue;
      const auto key = table.ReadInt(rec, table.FieldIndex(t.key));
      goneRows += key == gone;
      keepRows += key == keep;
    }
    EXPECT_EQ(goneRows, 0) << t.table;
    EXPECT_EQ(keepRows, 1) << t.table;
  }
}

TEST(MainWindow, DeleteWhenTheListCannotBeReopenedEndsTheProgram) {
  MainWindowFixture f;
  f.Start();
  f.AddTask(QStringLiteral("Gone"), 2, QStringLiteral("11:00:00"));
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
  // The task table disappears just as the delete completes.
  f.w->Core()->Store()->SetStepHook([&](const char* step) {
    if (QByteArray(step) == "committed") QFile::rename(f.folder + "BDZ.dbf", f.folder + "BDZ.away");
  });
  f.w->onDeleteTask();
  EXPECT_EQ(f.messages, QStringList{QStringLiteral(
                            "Cannot delete the task. Either your account lacks access permissions or the Vorbex "
                            "folder is damaged!")});
  EXPECT_EQ(f.quitCode, 1);
  EXPECT_EQ(f.w->Core(), nullptr);
}

TEST(MainWindow, DamagedDatabaseEndsStartUp) {
  MainWindowFixture f;
  hktest::WriteAll(f.folder + "BDZ.dbf", "not a table");
  f.Start();
  EXPECT_EQ(f.messages, QStringList{QStringLiteral(
                            "Cannot start Vorbex. Either your account lacks access permissions or the Vorbex folder "
                            "is damaged.")});
  EXPECT_EQ(f.quitCode, 1);
  EXPECT_FALSE(Child<QTimer>(f.w.get(), "tickTimer")->isActive());
}

TEST(MainWindow, ProgressDisplaysFollowTheRun) {
  MainWindowFixture f;
  f.Start();
  f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("10:00:00"));
  AppCore& d = f.data();
  d.Texts().lng_warning_task = QStringLiteral("Task");
  d.CurrentRun().task.name = QStringLiteral("Docs");
  d.CurrentRun().task_row = 0;
  f.w->SetBusyUi(true);
  ShowArchiveProgress(*f.w, RunningTask(d.CurrentRun(), d.Texts()), 100);
  EXPECT_EQ(f.TaskList()->topLevelItem(0)->text(0), QStringLiteral("   [100%] Docs"));
  EXPECT_EQ(Child<QSystemTrayIcon>(f.w.get(), "TrayIcon")->toolTip(), QStringLiteral("Task: Docs\narchiving: 100%"));
  EXPECT_EQ(Child<QProgressBar>(f.w.get(), "runProgress")->value(), 100);
  ShowRunEnded(*f.w, RunningTask(d.CurrentRun(), d.Texts()));
  f.w->SetBusyUi(false);
  EXPECT_EQ(f.TaskList()->topLevelItem(0)->text(0), QStringLiteral("Docs"));
  EXPECT_EQ(Child<QSystemTrayIcon>(f.w.get(), "TrayIcon")->toolTip(), QStringLiteral("Vorbex 2.6"));
}

TEST(MainWindow, EnterAndDoubleClickEditOnlyWhenIdle) {
  MainWindowFixture f;
  f.Start();
  f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("10:00:00"));
  f.w->onTick();  // counts the task
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
  // Editing loads the task into the editor (it then edits a stored task) and shows it.
  f.data().CurrentRun().active = true;
  f.Editor()->PrepareNew();
  QTest::keyClick(f.TaskList(), Qt::Key_Return);
  Q_EMIT f.TaskList()->itemDoubleClicked(f.TaskList()->topLevelItem(0), 0);
  EXPECT_TRUE(f.Editor()->IsNew());
  EXPECT_TRUE(f.modals.isEmpty());
  f.data().CurrentRun().active = false;
  QTest::keyClick(f.TaskList(), Qt::Key_Return);
  EXPECT_FALSE(f.Editor()->IsNew());
  EXPECT_EQ(f.modals, QStringList{"TfrmNewEdit"});
  f.Editor()->PrepareNew();
  Q_EMIT f.TaskList()->itemDoubleClicked(f.TaskList()->topLevelItem(0), 0);
  EXPECT_FALSE(f.Editor()->IsNew());
  EXPECT_EQ(f.modals, (QStringList{"TfrmNewEdit", "TfrmNewEdit"}));
}

TEST(MainWindow, ExecuteRunsTheSelectedTaskAndStopEndsIt) {
  MainWindowFixture f;
  f.Start();
  hktest::WriteAll(f.dir.File(QStringLiteral("data.bin")), QByteArray(6 << 20, 'd'));
  f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("23:59:59"));
  // The packer waits at its first idle moment until the test lets it go, so a fast machine
  // cannot finish the run before the window has been looked at.
  std::atomic<bool> packing{false}, release{false};
  auto& events = f.w->Core()->Runner()->Builder().PackingEvents();
  events.on_idle = [&, original = events.on_idle] {
    packing = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    original();
  };
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
  f.w->onRunTask();
  // The window shows the run while it works on the worker.
  ASSERT_TRUE(QTest::qWaitFor([&] { return packing.load(); }, 600000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QToolButton>(f.w.get(), "butStop")->isEnabled(); }));
  EXPECT_FALSE(Child<QToolButton>(f.w.get(), "butRun")->isEnabled());
  EXPECT_FALSE(Child<QTimer>(f.w.get(), "tickTimer")->isActive());
  release = true;
  ASSERT_TRUE(f.WaitForRun());
  EXPECT_EQ(f.TaskList()->topLevelItem(0)->text(4), QStringLiteral("Completely executed"));
  EXPECT_EQ(QDir(f.dir.Path()).entryList({QStringLiteral("Docs_*.zip")}, QDir::Files).size(), 1);
  EXPECT_TRUE(Child<QTimer>(f.w.get(), "tickTimer")->isActive());

  // Stop pressed in the window while the archive is being packed.
  packing = false;
  release = false;
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
  f.w->onRunTask();
  ASSERT_TRUE(QTest::qWaitFor([&] { return packing.load(); }, 600000));
  Child<QToolButton>(f.w.get(), "butStop")->click();
  release = true;
  ASSERT_TRUE(f.WaitForRun());
  EXPECT_EQ(f.TaskList()->topLevelItem(0)->text(4), QStringLiteral("Completely unexecuted"));
  EXPECT_FALSE(f.data().CurrentRun().stop_requested);
}

TEST(MainWindow, ExitDuringARunWaitsForTheRunToUnwind) {
  MainWindowFixture f;
  f.Start();
  hktest::WriteAll(f.dir.File(QStringLiteral("data.bin")), QByteArray(6 << 20, 'e'));
  f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("23:59:59"));
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
  std::atomic<bool> packing{false}, pressed{false};
  f.w->Core()->Runner()->Builder().PackingEvents().on_idle =
      [&, original = f.w->Core()->Runner()->Builder().PackingEvents().on_idle] {
        packing = true;
        while (!pressed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        original();
      };
  f.w->onRunTask();
  ASSERT_TRUE(QTest::qWaitFor([&] { return packing.load(); }, 600000));
  f.w->onExit();  // the user picks Exit from the tray while packing
  pressed = true;
  EXPECT_NE(f.w->Core(), nullptr);  // not before the run has unwound
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.quitCode == 1; }, 600000));
  EXPECT_EQ(f.w->Core(), nullptr);
  // The run was stopped, its outcome stored, and the log saved with the exit.
  QStringList lines;
  ASSERT_TRUE(platform::RtfRead(hktest::ReadAll(f.folder + QStringLiteral("logs.txt")), &lines));
  EXPECT_GE(lines.size(), 3);
  EXPECT_TRUE(QDir(f.dir.Path()).entryList({QStringLiteral("*.hkpart")}, QDir::Files).isEmpty());
}

// A long run works on its own thread: meanwhile the window's timers fire, its dialogs open and
// close, the log pane fills, and Stop ends the run between files.
TEST(MainWindow, TheWindowAnswersWhileALongRunGoesOn) {
  MainWindowFixture f;
  f.Start();
  // Many files of some size, stored uncompressed work for a while.
  for (int i = 0; i < 400; ++i)
    hktest::WriteAll(f.dir.File(QStringLiteral("file%1.bin").arg(i, 3, 10, QLatin1Char('0'))),
                     QByteArray(256 << 10, char('a' + i % 26)));
  f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("23:59:59"));
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
  // Each file the archive starts waits until the window has been seen to answer once more, so the
  // run is certain to last as long as the test drives the window.
  std::atomic<int> filesStarted{0}, answered{0};
  f.w->Core()->Runner()->Builder().PackingEvents().on_start_file =
      [&, original = f.w->Core()->Runner()->Builder().PackingEvents().on_start_file](
          const std::string& p, const platform::NodeInfo& i, bool& skip) {
        const int n = ++filesStarted;
        while (answered < n && answered < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        original(p, i, skip);
      };
  f.w->onRunTask();
  ASSERT_TRUE(QTest::qWaitFor([&] { return filesStarted > 0; }, 600000));
  EXPECT_TRUE(f.w->Core()->RunBusy());

  // A timer of the window fires.
  bool fired = false;
  QTimer::singleShot(0, f.w.get(), [&] { fired = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }));
  ++answered;
  // The clock in the status bar ticks.
  Child<QLabel>(f.w.get(), "statusClock")->clear();
  f.w->onClockTick();
  EXPECT_FALSE(Child<QLabel>(f.w.get(), "statusClock")->text().isEmpty());
  ++answered;
  // A menu item opens its dialog, which closes again.
  Child<QAction>(f.w.get(), "mSprProg")->trigger();
  EXPECT_EQ(f.modals.last(), QStringLiteral("TfrmTitle"));
  ++answered;
  // The log pane gets the run's lines.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Child<QPlainTextEdit>(f.w.get(), "txtProtokol")->toPlainText().contains(QStringLiteral("Docs")); }));
  ++answered;
  EXPECT_TRUE(f.w->Core()->RunBusy());

  // Stop ends the run before the next file.
  const int startedAtStop = filesStarted;
  Child<QToolButton>(f.w.get(), "butStop")->click();
  answered = 1 << 20;
  ASSERT_TRUE(f.WaitForRun());
  EXPECT_LE(filesStarted, startedAtStop + 1);
  EXPECT_LT(filesStarted, 400);
  EXPECT_EQ(f.TaskList()->topLevelItem(0)->text(4), QStringLiteral("Completely unexecuted"));
  EXPECT_TRUE(Child<QToolButton>(f.w.get(), "butRun")->isEnabled());
  EXPECT_TRUE(Child<QTimer>(f.w.get(), "tickTimer")->isActive());
}

// The start at login shown at the first start is the one in force, then and at every later start;
// a later start changes nothing the shown setting does not say.
TEST(MainWindow, TheStartAtLoginOfTheFirstStartIsShownAndInForceFromTheStart) {
  const QString entry = platform::AutostartEntryPath();
  QFile::remove(entry);
  MainWindowFixture f;
  f.WriteSettings({});
  f.w->modal_hook() = [](QDialog*) {};
  f.Start();
  EXPECT_EQ(f.data().AppSettings().start_at_login, 1);
  EXPECT_TRUE(QFile::exists(entry));
  Child<SettingsDialog>(f.w.get(), "TfrmTools")->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Child<QCheckBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "checkStartAuto")->isChecked());
  Child<SettingsDialog>(f.w.get(), "TfrmTools")->reject();
  f.w->onExit();

  // The next start on the same folder finds it so and leaves it so.
  struct Start {
    const char* what;
    int stored;  // -1: as the first start left the file
    bool registered;
  } starts[] = {{"second start", -1, true}, {"after the box was cleared", 0, false}, {"a later start", -1, false}};
  for (const Start& s : starts) {
    SCOPED_TRACE(s.what);
    if (s.stored >= 0) {
      platform::IniFile ini(f.folder + QStringLiteral("setting.ini"));
      ASSERT_TRUE(ini.Load());
      ASSERT_TRUE(ini.WriteInteger(QStringLiteral("start"), QStringLiteral("start_auto_load"), s.stored));
    }
    MainWindow w(f.clock);
    w.modal_hook() = [](QDialog*) {};
    w.quit_hook() = [](int) {};
    w.FormCreate(f.folder);
    w.onFirstShow();
    EXPECT_EQ(w.Core()->AppSettings().start_at_login, s.registered ? 1 : 0);
    EXPECT_EQ(QFile::exists(entry), s.registered);
    w.onExit();
  }
}

// During a run the list stays as it was, every row readable; the tray's menu shows no keys, which
// would do nothing there; Verify says that a window follows.
TEST(MainWindow, TheListStaysReadableDuringARunAndTheTrayMenuShowsNoKeys) {
  MainWindowFixture f;
  f.Start();
  f.AddTask(QStringLiteral("Docs"), 2, QStringLiteral("23:59:59"));
  const QPalette before = f.TaskList()->palette();
  f.w->SetBusyUi(true);
  EXPECT_TRUE(f.TaskList()->isEnabled());
  EXPECT_EQ(f.TaskList()->palette(), before);
  EXPECT_FALSE(Child<QToolButton>(f.w.get(), "butRun")->isEnabled());
  f.w->SetBusyUi(false);
  for (QAction* a : Child<QMenu>(f.w.get(), "PopupMenuTray")->actions()) {
    SCOPED_TRACE(a->objectName().toStdString());
    EXPECT_FALSE(a->isShortcutVisibleInContextMenu());
  }
  EXPECT_TRUE(Child<QAction>(f.w.get(), "mZadanieVerify")->text().endsWith(QStringLiteral("...")));
  EXPECT_GE(f.TaskList()->columnWidth(0), 240);
}

// The File menu's export and import: the file asked for, the passwords left out when the answer
// is no, the tasks added under a free name and selected, and no import while a task runs.
TEST(MainWindow, TheFileMenuExportsAndImportsTheTasks) {
  MainWindowFixture f;
  f.WriteSettings(QStringLiteral("[start]\nstart_view_zastavka=0\n"));
  f.Start();
  ASSERT_NE(f.AddTask(QStringLiteral("Docs"), SCHEDULE_DAILY, QStringLiteral("02:00:00")), 0);
  const QString file = f.dir.File("tasks.json");
  QList<bool> asked;
  f.w->choose_task_file_hook() = [&](bool save) {
    asked << save;
    return file;
  };
  QStringList questions;
  f.w->ask_hook() = [&](const QString& q) {
    questions << q;
    return false;
  };
  Child<QAction>(f.w.get(), "mFileExportTasks")->trigger();
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Write the passwords of the tasks too?")));
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_EQ(f.messages[0], QStringLiteral("The tasks were written to %1.").arg(file));
  EXPECT_TRUE(hktest::ReadAll(file).contains("\"NAME_ZAD\": \"Docs\""));

  f.w->SetBusyUi(true);
  EXPECT_FALSE(Child<QAction>(f.w.get(), "mFileImportTasks")->isEnabled());
  f.w->SetBusyUi(false);
  ASSERT_TRUE(Child<QAction>(f.w.get(), "mFileImportTasks")->isEnabled());
  Child<QAction>(f.w.get(), "mFileImportTasks")->trigger();
  EXPECT_EQ(asked, (QList<bool>{true, false}));
  ASSERT_EQ(f.messages.size(), 2);
  EXPECT_EQ(f.messages[1], QStringLiteral("Added: Docs (2)"));
  ASSERT_EQ(f.TaskList()->topLevelItemCount(), 2);
  EXPECT_EQ(f.w->SelectedCaption(), QStringLiteral("Docs (2)"));

  // Cancelled: nothing is written or added.
  f.w->choose_task_file_hook() = [](bool) { return QString(); };
  Child<QAction>(f.w.get(), "mFileImportTasks")->trigger();
  Child<QAction>(f.w.get(), "mFileExportTasks")->trigger();
  EXPECT_EQ(f.messages.size(), 2);
  EXPECT_EQ(f.TaskList()->topLevelItemCount(), 2);
}
