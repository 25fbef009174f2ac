#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <memory>

#include "common/fake_clock.h"
#include "common/result_printers.h"
#include "common/test_util.h"
#include "core/store_fixture.h"
#include "engine/app_core.h"
#include "engine/headless_host.h"
#include "engine/run_watch.h"

namespace {

// A private session bus started by the test, with (unless asked not to) a recording stand-in
// for logind and the notification service on it. Nothing reaches the real desktop or logind.
struct PrivateBus {
  hktest::TempDir dir;
  QString record = dir.File("record");
  QProcess daemon, recorder;
  std::unique_ptr<hktest::EnvGuard> address;

  explicit PrivateBus(bool withServices = true) {
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    EXPECT_TRUE(daemon.waitForReadyRead(10000));
    const QString line = QString::fromUtf8(daemon.readLine()).trimmed();
    EXPECT_FALSE(line.isEmpty());
    address = std::make_unique<hktest::EnvGuard>("DBUS_SESSION_BUS_ADDRESS", line);
    if (!withServices) return;
    recorder.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(HK_TEST_DATA "/desktop_bus_recorder.py"), record});
    QByteArray said;
    while (!said.contains("ready") && recorder.waitForReadyRead(15000)) said += recorder.readAll();
    EXPECT_TRUE(said.contains("ready")) << recorder.readAllStandardError().toStdString();
  }
  ~PrivateBus() {
    for (QProcess* p : {&recorder, &daemon}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->kill();
      p->waitForFinished();
    }
  }
  QStringList Lines() const { return QString::fromUtf8(hktest::ReadAll(record)).split('\n', Qt::SkipEmptyParts); }
  // The recorder writes as the calls arrive; a release arrives when the descriptor closes.
  bool WaitForLines(int count) const {
    for (int i = 0; i < 400; ++i) {
      if (Lines().size() >= count) return true;
      QThread::msleep(25);
    }
    return false;
  }
};

void EnsureCoreApp() {
  static int argc = 1;
  static char name[] = "hk_core_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

}  // namespace

TEST(SleepInhibitor, HeldWhileATaskRunsAndReleasedAfter) {
  PrivateBus bus;
  RunWatch watch;
  watch.RunStarted(QStringLiteral("Docs"));
  EXPECT_TRUE(watch.SleepHeld());
  ASSERT_TRUE(bus.WaitForLines(2));
  EXPECT_EQ(bus.Lines(), (QStringList{"inhibit sleep|Vorbex|Backing up \"Docs\"|block",
                                      "inhibit shutdown|Vorbex|Backing up \"Docs\"|delay"}));
  watch.RunEnded(QStringLiteral("Docs"), false, TaskStatus::Complete, {});
  EXPECT_FALSE(watch.SleepHeld());
  ASSERT_TRUE(bus.WaitForLines(4));
  EXPECT_EQ(bus.Lines().mid(2), (QStringList{"released Backing up \"Docs\"", "released Backing up \"Docs\""}));
}

TEST(SleepInhibitor, WithoutLogindNothingIsHeldAndNothingSaid) {
  {
    PrivateBus bus(false);  // a bus without logind
    RunWatch watch;
    watch.RunStarted(QStringLiteral("Docs"));
    EXPECT_FALSE(watch.SleepHeld());
    watch.RunEnded(QStringLiteral("Docs"), true, TaskStatus::Failed, {"the CD/DVD"});
  }
  hktest::EnvGuard none("DBUS_SESSION_BUS_ADDRESS", QString());  // no bus at all
  RunWatch watch;
  watch.RunStarted(QStringLiteral("Docs"));
  EXPECT_FALSE(watch.SleepHeld());
  watch.RunEnded(QStringLiteral("Docs"), true, TaskStatus::Failed, {"the CD/DVD"});
}

TEST(RunNotification, OnlyAScheduledRunThatDidNotCompleteIsTold) {
  struct Case {
    const char* name;
    bool scheduled;
    TaskStatus status;
    QStringList failed;
    const char* notice;  // null: none
  };
  const Case cases[] = {
      {"scheduled, partial",
       true,
       TaskStatus::Partial,
       {"the CD/DVD", "the copies to additional folders"},
       "notify The backup \"Docs\" was completed partially|Not done: the CD/DVD; the copies to additional folders. "
       "See the event log of Vorbex."},
      {"scheduled, failed",
       true,
       TaskStatus::Failed,
       {"the upload to the FTP server"},
       "notify The backup \"Docs\" failed|Not done: the upload to the FTP server. See the event log of Vorbex."},
      {"scheduled, complete", true, TaskStatus::Complete, {}, nullptr},
      {"started by the user, failed", false, TaskStatus::Failed, {"the CD/DVD"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrivateBus bus;
    RunWatch watch;
    int fallbacks = 0;
    watch.ShowWhereNoNotification([&](const QString&, const QString&) { ++fallbacks; });
    watch.RunStarted(QStringLiteral("Docs"));
    watch.RunEnded(QStringLiteral("Docs"), c.scheduled, c.status, c.failed);
    EXPECT_EQ(fallbacks, 0);                          // the service answered
    ASSERT_TRUE(bus.WaitForLines(c.notice ? 5 : 4));  // the two locks taken and given back
    // The notification call is answered before RunEnded returns: it is recorded by now.
    const QStringList notices = bus.Lines().filter(QRegularExpression("^notify "));
    EXPECT_EQ(notices, c.notice ? QStringList{QString::fromUtf8(c.notice)} : QStringList{});
  }
  // Without a notification service, or without any bus: the same words go to the fallback.
  for (bool anyBus : {true, false}) {
    SCOPED_TRACE(anyBus ? "bus without the service" : "no bus");
    PrivateBus empty(false);
    std::unique_ptr<hktest::EnvGuard> none;
    if (!anyBus) none = std::make_unique<hktest::EnvGuard>("DBUS_SESSION_BUS_ADDRESS", QString());
    RunWatch watch;
    QStringList told;
    watch.ShowWhereNoNotification([&](const QString& summary, const QString& body) { told << summary << body; });
    watch.RunEnded(QStringLiteral("Docs"), true, TaskStatus::Failed, {"the CD/DVD"});
    EXPECT_EQ(told, (QStringList{"The backup \"Docs\" failed", "Not done: the CD/DVD. See the event log of Vorbex."}));
    told.clear();
    watch.RunEnded(QStringLiteral("Docs"), true, TaskStatus::Complete, {});
    EXPECT_TRUE(told.isEmpty());
  }
}

// A click on the notice of a failed scheduled run leads to the log; a click on another
// notification, or a button other than the notice itself, leads nowhere.
TEST(RunNotification, AClickOnTheNoticeOpensTheLog) {
  EnsureCoreApp();
  PrivateBus bus;
  RunWatch watch;
  int opened = 0;
  watch.OpenOnClick([&] { ++opened; });
  watch.RunEnded(QStringLiteral("Docs"), true, TaskStatus::Failed, {"the CD/DVD"});
  ASSERT_TRUE(bus.WaitForLines(2));
  EXPECT_EQ(bus.Lines().filter(QRegularExpression("^actions ")), QStringList{"actions 1 default|Open Vorbex"});
  // The user's click, told by the notification service (dbus-send comes with dbus-daemon).
  const auto click = [&](uint id, const QString& action) {
    EXPECT_EQ(hktest::RunTool(QStringLiteral("dbus-send"),
                              {"--session", "--print-reply", "--dest=org.freedesktop.Notifications",
                               "/org/freedesktop/Notifications", "org.hoardkeep.Test.Click",
                               QStringLiteral("uint32:%1").arg(id), "string:" + action}),
              0);
  };
  click(7, QStringLiteral("default"));
  click(1, QStringLiteral("other"));
  click(1, QStringLiteral("default"));
  // The signals arrive in order through the event loop: once the last is in, so are the others.
  QElapsedTimer t;
  t.start();
  while (opened == 0 && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, 1);
}

TEST(RunNotification, WhatFailedInWords) {
  RunOutcome o;
  o.destinations = {true, true, true, true};
  o.archiveResult = ArchiveResult::Ok;
  o.ftpResult = FtpResult::Ok;
  o.discResult = DiscResult::Done;
  o.foldersScore = FolderCopyScore::All;
  EXPECT_TRUE(FailedParts(o).isEmpty());
  o.ftpResult = FtpResult::NotRun;
  o.foldersScore = FolderCopyScore::Some;
  o.sourcesIncomplete = true;
  EXPECT_EQ(FailedParts(o), (QStringList{"the upload to the FTP server", "the copies to additional folders",
                                         "some source files were missing or could not be read"}));
}

// The service's scheduled run holds sleep back with the task's name for exactly its length, and
// as a source was missing, the desktop is told.
TEST(SleepInhibitor, TheServiceHoldsSleepForAScheduledRun) {
  EnsureCoreApp();
  PrivateBus bus;
  hktest::TempDir dir;
  const QString home = dir.File("home/"), out = dir.File("out"), src = dir.File("src");
  QDir().mkpath(out);
  QDir().mkpath(src);
  hktest::WriteAll(src + "/report.txt", "figures");
  QString error;
  ASSERT_TRUE(SeedProgramFolder(home, &error));
  hktest::WriteAll(home + "setting.ini", "[start]\nstart_view_zastavka=0\n");
  ASSERT_TRUE(hktest::SaveTask(home, "Docs", SCHEDULE_DAILY, "10:00:00", out, true, false,
                               {src + "/*.*p", dir.File("gone/*.*p")}));
  hktest::FakeClock clock(QDateTime(QDate(2026, 4, 30), QTime(9, 59, 59)));
  QStringList printed, errors;
  HeadlessOutput output{[&](const QString& l) { printed << l; }, [&](const QString& l) { errors << l; }};
  QTimer poll;
  RunService(home, clock, output, [&](HeadlessHost& host) {
    clock.now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0));
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!QDir(out).entryList({"*.zip"}).isEmpty()) host.ExitProgram();
    });
    poll.start(50);
    QTimer::singleShot(20000, [&host] { host.ExitProgram(); });  // never hang the test
  });
  ASSERT_EQ(QDir(out).entryList({"*.zip"}).size(), 1);
  ASSERT_TRUE(bus.WaitForLines(5)) << bus.Lines().join('\n').toStdString() << errors.join('\n').toStdString();
  const QStringList lines = bus.Lines();
  EXPECT_EQ(lines.mid(0, 2), (QStringList{"inhibit sleep|Vorbex|Backing up \"Docs\"|block",
                                          "inhibit shutdown|Vorbex|Backing up \"Docs\"|delay"}));
  EXPECT_EQ(lines.mid(2).filter("released Backing up \"Docs\"").size(), 2);
  EXPECT_EQ(lines.filter(QRegularExpression("^notify ")),
            QStringList{"notify The backup \"Docs\" was completed partially|Not done: some source files were "
                        "missing or could not be read. See the event log of Vorbex."});
}
