// Tasks whose time passed while the computer was off or asleep: made up for once, a little while
// after the program notices, with a clock the test sets. The notice comes from the first tick of
// a scheduler, from a jump of the clock between ticks, or from logind on a private bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "common/fake_stage_ports.h"
#include "core/store_fixture.h"
#include "delivery/folder_copier.h"
#include "engine/catch_up.h"
#include "engine/scheduler_stamp.h"
#include "engine/task_runner.h"
#include "engine/unavailable_disc.h"
#include "engine/unavailable_ftp.h"
#include "platform/wake_watch.h"
#include "shared/codes.h"

using namespace hktest;

namespace {

const QDate kDay(2026, 4, 30);

QDateTime At(int dayOffset, int h, int m, int s = 0) { return QDateTime(kDay.addDays(dayOffset), QTime(h, m, s)); }

// A program folder with one scheduler on it, as the window or the service runs it.
struct CatchUpFixture : StoreFixture {
  FakeRunHost host;
  FakeRunView runView;
  FolderCopier lan{data.run, &log, &runView, db.get()};
  UnavailableFtp noFtp{log};
  UnavailableDisc noDisc{log};
  std::unique_ptr<SchedulerStamp> stamp;
  std::unique_ptr<TaskRunner> runner;
  QDateTime& now = clock.now;
  QString src = Dir() + QStringLiteral("/src"), out = Dir() + QStringLiteral("/out");

  CatchUpFixture() {
    host.list = &view;
    QDir().mkpath(src);
    QDir().mkpath(out);
    WriteAll(src + QStringLiteral("/a.txt"), "alpha");
    data.settings.temp_folder = Dir() + QStringLiteral("/tmp/");
  }

  // The scheduler starts, as a new process would, on the stamp the last one left.
  void StartScheduler(const QDateTime& at) {
    runner.reset();
    NewDb();
    stamp = std::make_unique<SchedulerStamp>(Dir() + QStringLiteral("/.scheduler"));
    runner =
        std::make_unique<TaskRunner>(data.run, data.texts, data.paths, data.settings, *tasks, log, lan, host, &runView,
                                     clock, TaskRunner::Wiring{.ftp = noFtp, .disc = noDisc, .stamp = stamp.get()});
    now = at;
    runner->onTick();
  }
  // A scheduler that ran until `at` and stopped (the computer went off).
  void LeaveStamp(const QDateTime& at) {
    ASSERT_TRUE(SchedulerStamp(Dir() + QStringLiteral("/.scheduler")).SetAlive(at));
  }

  int AddTask(const QString& name, const QString& time, bool catchUp, int type = SCHEDULE_DAILY,
              const QString& date = QString()) {
    TaskRecord r = SampleTask(name, time);
    r.schedule_type = type;
    r.schedule_date = date;
    r.save_folder = out;
    r.password.clear();
    r.catch_up = catchUp;
    const int id = Insert(r, {src + QStringLiteral("/*.*p")});
    Fill();
    return id;
  }
  // One tick a second up to and including `until`.
  void TickUntil(const QDateTime& until) {
    while (now < until) {
      now = now.addSecs(1);
      runner->onTick();
    }
  }
  int Archives() const { return static_cast<int>(QDir(out).entryList({QStringLiteral("*.zip")}, QDir::Files).size()); }
  int CountLogged(const QString& part) const {
    int n = 0;
    for (const QString& l : log.Lines()) n += l.contains(part) ? 1 : 0;
    return n;
  }
};

const QString kMissedNight =
    QStringLiteral("The task \"Nightly\" was due at 30.04.2026 02:00:00 while the computer was off");

}  // namespace

TEST(CatchUp, ANightlyTaskMissedWhileOffRunsOnceAfterTheDelay) {
  struct Case {
    const char* what;
    QDateTime off;  // the last second a scheduler looked at
  } cases[] = {
      {"one missed night", At(-1, 23, 0)},
      {"two missed nights give one run", At(-2, 23, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CatchUpFixture f;
    f.AddTask(QStringLiteral("Nightly"), QStringLiteral("02:00:00"), true);
    f.LeaveStamp(c.off);
    f.StartScheduler(At(0, 8, 0));
    // The log names the last missed time, and when the run comes.
    EXPECT_EQ(f.CountLogged(kMissedNight + QStringLiteral(" or asleep; it runs at 30.04.2026 08:02:00")), 1);
    f.TickUntil(At(0, 8, 1, 59));
    EXPECT_EQ(f.Archives(), 0) << "the desktop and the network get their two minutes";
    f.TickUntil(At(0, 8, 2));
    EXPECT_EQ(f.Archives(), 1);
    EXPECT_EQ(
        f.CountLogged(QStringLiteral("The task \"Nightly\" runs now in place of its run due at 30.04.2026 02:00:00")),
        1);
    f.TickUntil(At(0, 8, 10));
    EXPECT_EQ(f.Archives(), 1);
    // The next scheduler on the folder (the service after the window) owes it nothing.
    f.StartScheduler(At(0, 9, 0));
    f.TickUntil(At(0, 9, 5));
    EXPECT_EQ(f.Archives(), 1);
    EXPECT_EQ(f.CountLogged(kMissedNight), 1);
  }
}

TEST(CatchUp, ASchedulerStoppedBeforeTheDelayLeavesTheRunToTheNextOne) {
  CatchUpFixture f;
  f.AddTask(QStringLiteral("Nightly"), QStringLiteral("02:00:00"), true);
  f.LeaveStamp(At(-1, 23, 0));
  f.StartScheduler(At(0, 8, 0));
  f.TickUntil(At(0, 8, 1));
  // The window is closed; the service starts half an hour later.
  f.StartScheduler(At(0, 8, 30));
  EXPECT_EQ(f.CountLogged(kMissedNight + QStringLiteral(" or asleep; it runs at 30.04.2026 08:32:00")), 1);
  f.TickUntil(At(0, 8, 35));
  EXPECT_EQ(f.Archives(), 1);
  f.StartScheduler(At(0, 9, 0));
  f.TickUntil(At(0, 9, 5));
  EXPECT_EQ(f.Archives(), 1);
}

// A made-up run is owed until it has ended: one the program was killed in (its start written
// down, its end never) runs again after the next start, and a finished one leaves nothing owed.
TEST(CatchUp, AMadeUpRunCutShortIsMadeUpAgain) {
  CatchUpFixture f;
  const int id = f.AddTask(QStringLiteral("Nightly"), QStringLiteral("02:00:00"), true);
  f.LeaveStamp(At(-1, 23, 0));
  f.StartScheduler(At(0, 8, 0));
  bool owedDuringRun = false;
  f.runView.on_show = [&](int) {
    owedDuringRun = owedDuringRun || SchedulerStamp(f.Dir() + QStringLiteral("/.scheduler")).Owed().contains(id);
  };
  f.TickUntil(At(0, 8, 3));
  ASSERT_EQ(f.Archives(), 1);
  EXPECT_TRUE(owedDuringRun);
  EXPECT_TRUE(SchedulerStamp(f.Dir() + QStringLiteral("/.scheduler")).Owed().isEmpty());
  f.runView.on_show = nullptr;

  // The same run as a kill leaves it: begun after the missed time, still owed.
  {
    SchedulerStamp cut(f.Dir() + QStringLiteral("/.scheduler"));
    ASSERT_TRUE(cut.SetOwed(id, At(0, 2, 0)));
    ASSERT_TRUE(cut.SetRun(id, At(0, 8, 2)));
  }
  f.StartScheduler(At(0, 8, 10));
  EXPECT_EQ(f.CountLogged(QStringLiteral("The run of the task \"Nightly\" in place of its run due at 30.04.2026 "
                                         "02:00:00 was cut short; it runs again at 30.04.2026 08:12:00")),
            1);
  f.TickUntil(At(0, 8, 13));
  EXPECT_EQ(f.Archives(), 2);
  f.StartScheduler(At(0, 9, 0));
  f.TickUntil(At(0, 9, 5));
  EXPECT_EQ(f.Archives(), 2);
}

TEST(CatchUp, TheChoiceOffKeepsTodaysBehaviour) {
  CatchUpFixture f;
  f.AddTask(QStringLiteral("Nightly"), QStringLiteral("02:00:00"), false);
  f.LeaveStamp(At(-1, 23, 0));
  f.StartScheduler(At(0, 8, 0));
  f.TickUntil(At(0, 8, 5));
  // Asleep through 02:00 the next night: said in the log, not run.
  f.now = At(1, 1, 59);
  f.runner->onTick();
  f.now = At(1, 7, 0);
  f.runner->onTick();
  f.TickUntil(At(1, 7, 5));
  EXPECT_EQ(f.Archives(), 0);
  EXPECT_EQ(f.CountLogged(QStringLiteral("runs at")), 0);
  EXPECT_EQ(f.CountLogged(QStringLiteral("The task \"Nightly\" was due at 01.05.2026 02:00:00 while the scheduler was "
                                         "not running")),
            1);
}

TEST(CatchUp, AWakeByAClockJumpQueuesTheTaskOnceAndAManualRunCancelsIt) {
  for (const bool byHand : {false, true}) {
    SCOPED_TRACE(byHand ? "run by hand meanwhile" : "left to the scheduler");
    CatchUpFixture f;
    const int id = f.AddTask(QStringLiteral("Nightly"), QStringLiteral("02:00:00"), true);
    f.StartScheduler(At(0, 1, 59));
    f.now = At(0, 7, 0);  // the lid was closed
    f.runner->onTick();
    EXPECT_EQ(f.CountLogged(kMissedNight + QStringLiteral(" or asleep; it runs at 30.04.2026 07:02:00")), 1);
    EXPECT_EQ(f.CountLogged(QStringLiteral("has not been run")), 0);
    if (byHand) {
      f.now = At(0, 7, 1);
      f.runner->ManualRun(id, 0);
      EXPECT_EQ(f.Archives(), 1);
    }
    f.TickUntil(At(0, 7, 5));
    EXPECT_EQ(f.Archives(), 1);
    EXPECT_EQ(f.CountLogged(QStringLiteral("runs now in place of")), byHand ? 0 : 1);
  }
}

TEST(CatchUp, ATaskDueAgainWithinTheDelayRunsOnce) {
  CatchUpFixture f;
  f.AddTask(QStringLiteral("Morning"), QStringLiteral("07:01:00"), true);
  f.LeaveStamp(At(-1, 7, 0));
  f.StartScheduler(At(0, 7, 0, 30));
  EXPECT_EQ(f.CountLogged(QStringLiteral("The task \"Morning\" was due at 29.04.2026 07:01:00")), 1);
  f.TickUntil(At(0, 7, 5));
  EXPECT_EQ(f.Archives(), 1);
  EXPECT_EQ(f.CountLogged(QStringLiteral("runs now in place of")), 0);
}

TEST(CatchUp, AOnceTaskWhoseTimePassedWhileOffRunsOnce) {
  CatchUpFixture f;
  f.AddTask(QStringLiteral("Once"), QStringLiteral("02:00:00"), true, SCHEDULE_ONCE, QStringLiteral("30.04.2026"));
  f.AddTask(QStringLiteral("Later"), QStringLiteral("02:00:00"), true, SCHEDULE_ONCE, QStringLiteral("05.05.2026"));
  f.LeaveStamp(At(-1, 23, 0));
  f.StartScheduler(At(0, 8, 0));
  f.TickUntil(At(0, 8, 3));
  EXPECT_EQ(f.Archives(), 1);
  f.StartScheduler(At(1, 8, 0));
  f.TickUntil(At(1, 8, 3));
  EXPECT_EQ(f.Archives(), 1);
}

TEST(CatchUp, ARunRecordedAfterTheMissedTimeLeavesNothingOwed) {
  // A run the scheduler never saw (the command line's, or an older process's) is in the history.
  CatchUpFixture f;
  const int id = f.AddTask(QStringLiteral("Nightly"), QStringLiteral("02:00:00"), true);
  const QString archive = f.out + QStringLiteral("/Nightly_2026-04-30_06-30-00.zip");
  WriteAll(archive, "zip");
  f.db->AddArchiveHistory(id, archive);
  f.LeaveStamp(At(-1, 23, 0));
  f.StartScheduler(At(0, 8, 0));
  f.TickUntil(At(0, 8, 3));
  EXPECT_EQ(f.Archives(), 1);
  EXPECT_EQ(f.CountLogged(QStringLiteral("runs at")), 0);
}

TEST(CatchUp, AFolderNoSchedulerEverRanOnOwesNothing) {
  CatchUpFixture f;
  f.AddTask(QStringLiteral("Nightly"), QStringLiteral("02:00:00"), true);
  f.StartScheduler(At(0, 8, 0));
  f.TickUntil(At(0, 8, 3));
  EXPECT_EQ(f.Archives(), 0);
  // From now on the folder is looked after: the stamp follows the scheduler, a minute at a time.
  EXPECT_EQ(SchedulerStamp(f.Dir() + QStringLiteral("/.scheduler")).Alive(), At(0, 8, 3));
}

// logind tells of the wake-up before the first tick after it.
TEST(CatchUp, AWakeToldByLogindQueuesTheTask) {
  static int argc = 1;
  static char name[] = "hk_core_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  TempDir busDir;
  QProcess daemon, logind;
  daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(daemon.waitForReadyRead(10000));
  EnvGuard address("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(daemon.readLine()).trimmed());
  EnvGuard onSession("HOARDKEEP_LOGIND_BUS", QStringLiteral("session"));
  logind.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(HK_TEST_DATA "/desktop_bus_recorder.py"), busDir.File("record")});
  QByteArray said;
  while (!said.contains("ready") && logind.waitForReadyRead(15000)) said += logind.readAll();
  ASSERT_TRUE(said.contains("ready")) << logind.readAllStandardError().toStdString();

  CatchUpFixture f;
  f.AddTask(QStringLiteral("Nightly"), QStringLiteral("02:00:00"), true);
  f.StartScheduler(At(0, 1, 59));
  platform::WakeWatch watch([&f] { f.runner->Woke(); });
  ASSERT_TRUE(watch.Listening());
  const auto sleep = [](bool sleeping) {
    return RunTool(
        QStringLiteral("dbus-send"),
        {"--session", "--print-reply", "--dest=org.freedesktop.login1", "/org/freedesktop/login1",
         "org.hoardkeep.Test.Sleep", sleeping ? QStringLiteral("boolean:true") : QStringLiteral("boolean:false")});
  };
  ASSERT_EQ(sleep(true), 0);
  f.now = At(0, 7, 0);
  ASSERT_EQ(sleep(false), 0);
  QElapsedTimer t;
  t.start();
  while (f.CountLogged(QStringLiteral("runs at")) == 0 && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // Going to sleep queued nothing; waking did, once.
  EXPECT_EQ(f.CountLogged(kMissedNight + QStringLiteral(" or asleep; it runs at 30.04.2026 07:02:00")), 1);
  f.TickUntil(At(0, 7, 5));
  EXPECT_EQ(f.Archives(), 1);
  EXPECT_EQ(f.CountLogged(QStringLiteral("runs at")), 1);
  for (QProcess* p : {&logind, &daemon}) {
    p->kill();
    p->waitForFinished();
  }
}

TEST(CatchUp, TheQueueKeepsOneEntryATaskAndLetsARunSinceWin) {
  CatchUp queue(120);
  const QDateTime missed = At(0, 2, 0), now = At(0, 8, 0);
  const auto never = [](int) { return QDateTime(); };
  EXPECT_EQ(queue
                .Queue({{1, "A", missed}, {2, "B", missed}}, now,
                       [&](int id) { return id == 2 ? missed.addSecs(1) : QDateTime(); })
                .size(),
            1u);
  EXPECT_TRUE(queue.Queue({{1, "A", missed}}, now.addSecs(5), never).empty());
  EXPECT_EQ(queue.RunsAt(1), now.addSecs(120));
  EXPECT_TRUE(queue.TakeDue(now.addSecs(119)).empty());
  EXPECT_EQ(queue.TakeDue(now.addSecs(120)).size(), 1u);
  EXPECT_FALSE(queue.Queued(1));
}
