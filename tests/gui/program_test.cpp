// The real program as a process: one copy per user, and an orderly exit on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include "common/test_util.h"
#include "gui/gui_fixture.h"
#include "platform/rtf.h"
#include "platform/service_unit.h"
#include "platform/single_instance.h"

namespace {

struct ProgramFolder {
  hktest::TempDir dir;
  QString home = dir.Path() + QStringLiteral("/home");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  ProgramFolder() {
    QDir().mkpath(home);
    hktest::WriteAll(home + QStringLiteral("/setting.ini"), "[start]\nstart_view_zastavka=0\n");
    env.insert(QStringLiteral("HOARDKEEP_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
  void Start(QProcess& p, const QStringList& args = {}) {
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HK_BINARY), args);
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  // The window is up once the start line is in memory and the timers run; wait for the lock file.
  bool WaitUntilRunning(QProcess& p) {
    return QTest::qWaitFor([&] { return p.state() == QProcess::Running && QFile::exists(home + "/BDZ.dbf"); }, 10000) &&
           (QTest::qWait(800), p.state() == QProcess::Running);
  }
};

// A session bus of the test's own, so that nothing reaches the desktop's.
struct PrivateSessionBus {
  QProcess daemon;
  std::unique_ptr<hktest::EnvGuard> address;
  PrivateSessionBus() {
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    EXPECT_TRUE(daemon.waitForReadyRead(10000));
    address =
        std::make_unique<hktest::EnvGuard>("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(daemon.readLine()).trimmed());
  }
  ~PrivateSessionBus() {
    daemon.kill();
    daemon.waitForFinished();
  }
};

}  // namespace

TEST(Process, SecondInstanceIsRefusedAndTheFirstRunsOn) {
  EnsureApp();
  ProgramFolder f;
  QProcess first, second;
  f.Start(first);
  ASSERT_TRUE(f.WaitUntilRunning(first));
  f.Start(second);
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_TRUE(second.readAllStandardError().contains("Vorbex is already running!"));
  EXPECT_EQ(first.state(), QProcess::Running);
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(10000));
}

// The window and the service started at the same moment: exactly one of them stays.
TEST(Process, TwoCopiesStartedAtOnceLeaveExactlyOne) {
  EnsureApp();
  for (int round = 0; round < 10; ++round) {
    ProgramFolder f;
    QProcess window, service;
    window.setProcessEnvironment(f.env);
    service.setProcessEnvironment(f.env);
    window.start(QStringLiteral(HK_BINARY), QStringList{});
    service.start(QStringLiteral(HK_BINARY), {QStringLiteral("--service")});
    ASSERT_TRUE(window.waitForStarted(5000) && service.waitForStarted(5000));
    auto oneEnded = [&] { return window.state() == QProcess::NotRunning || service.state() == QProcess::NotRunning; };
    ASSERT_TRUE(QTest::qWaitFor(oneEnded, 20000)) << round;
    QTest::qWait(1000);  // the one that stays is still there a moment later
    QProcess& gone = window.state() == QProcess::NotRunning ? window : service;
    QProcess& stays = &gone == &window ? service : window;
    EXPECT_EQ(stays.state(), QProcess::Running) << round << (&stays == &window ? " window" : " service");
    EXPECT_TRUE(gone.readAllStandardError().contains("Vorbex is already running!")) << round;
    stays.terminate();
    ASSERT_TRUE(stays.waitForFinished(10000));
  }
}

TEST(Process, AProcessOfTheSameNameWithoutTheLockAlsoBlocks) {
  EnsureApp();
  ProgramFolder f;
  // A stand-in whose executable is called "hoardkeep" but which takes no lock.
  const QString fake = f.dir.File(QStringLiteral("hoardkeep"));
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), fake));
  QProcess standIn;
  standIn.start(fake, {QStringLiteral("30")});
  ASSERT_TRUE(standIn.waitForStarted(5000));
  QProcess p;
  f.Start(p);
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 1);
  const QByteArray plain = p.readAllStandardError();
  EXPECT_TRUE(plain.contains("Vorbex is already running!"));
  EXPECT_FALSE(plain.contains("systemctl"));
  // With service mode on, the message says how to get the window back.
  const QString unit = platform::ServiceUnitPath();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(unit).path()));
  hktest::WriteAll(unit, "[Service]\n");
  QProcess again;
  f.Start(again);
  ASSERT_TRUE(again.waitForFinished(10000));
  QFile::remove(unit);
  EXPECT_EQ(again.exitCode(), 1);
  EXPECT_TRUE(again.readAllStandardError().contains("systemctl --user stop hoardkeep.service"));
  standIn.kill();
  standIn.waitForFinished();
}

TEST(Process, AProcessOfTheSameNameThatOnlyListsTheTasksDoesNotBlock) {
  EnsureApp();
  ProgramFolder f;
  // A stand-in called "hoardkeep" whose command line says --list-tasks; it holds no lock.
  const QString fake = f.dir.File(QStringLiteral("hoardkeep"));
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), fake));
  QProcess lister;
  lister.start(fake, {QStringLiteral("-c"), QStringLiteral("sleep 30; :"), QStringLiteral("hoardkeep"),
                      QStringLiteral("--list-tasks")});
  ASSERT_TRUE(lister.waitForStarted(5000));
  QProcess p;
  f.Start(p, {QStringLiteral("--run-task"), QStringLiteral("No such task")});
  ASSERT_TRUE(p.waitForFinished(10000));
  const QByteArray err = p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 2);
  EXPECT_TRUE(err.contains("there is no task named")) << err.toStdString();
  EXPECT_FALSE(err.contains("already running")) << err.toStdString();
  lister.kill();
  lister.waitForFinished();
}

TEST(Process, TerminationSignalsSaveTheLog) {
  EnsureApp();
  for (int sig : {SIGTERM, SIGHUP}) {
    ProgramFolder f;
    QProcess p;
    f.Start(p);
    ASSERT_TRUE(f.WaitUntilRunning(p));
    ::kill(static_cast<pid_t>(p.processId()), sig);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    QStringList lines;
    ASSERT_TRUE(platform::RtfRead(hktest::ReadAll(f.home + "/logs.txt"), &lines)) << sig;
    EXPECT_EQ(lines.size(), 2) << sig;  // the start line and the exit line
  }
}

TEST(Process, HeadlessServiceStartsAndStops) {
  EnsureApp();
  ProgramFolder f;
  // What a kill while the log was being replaced left beside it goes at the start.
  const QString leftover = f.home + QStringLiteral("/logs.txt.k1LLed");
  hktest::WriteAll(leftover, "");
  QProcess p;
  f.Start(p, {QStringLiteral("--service")});
  ASSERT_TRUE(f.WaitUntilRunning(p));
  EXPECT_FALSE(QFile::exists(leftover));
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(10000));
  QStringList lines;
  ASSERT_TRUE(platform::RtfRead(hktest::ReadAll(f.home + "/logs.txt"), &lines));
  EXPECT_EQ(lines.size(), 2);
}

// The refused start also brings the running window back from the tray, over the session bus.
TEST(Process, ASecondStartBringsTheRunningWindowForward) {
  EnsureApp();
  PrivateSessionBus bus;
  ProgramFolder f;
  const QString runtime = f.dir.File(QStringLiteral("run"));
  ASSERT_TRUE(QDir().mkpath(runtime));
  hktest::EnvGuard runtimeDir("XDG_RUNTIME_DIR", runtime);
  f.env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
  f.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
  // This process stands for the running copy: it holds the lock and shows the window.
  platform::SingleInstanceLock lock;
  ASSERT_TRUE(lock.Acquire(f.home));
  MainWindowFixture running;
  running.w->tray_available() = [] { return true; };
  running.Start();
  running.w->close();
  ASSERT_FALSE(running.w->isVisible());

  QProcess second;
  f.Start(second);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_TRUE(second.readAllStandardError().contains("Vorbex is already running!"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return running.w->isVisible(); }, 10000));
  EXPECT_FALSE(running.w->isMinimized());
}

// Leaving by the command line: the service unit goes through the companion, the login entry goes,
// the program folder stays and the survey starts. The program runs from a folder of its own with
// the real companion beside it and a stand-in for the survey that notes its start.
TEST(Process, UninstallRemovesTheServiceAndTheLoginEntryKeepsTheFolderAndStartsTheSurvey) {
  EnsureApp();
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "--yes" : "answered no");
    ProgramFolder f;
    const QString bin = f.dir.File("bin"), tools = f.dir.File("tools"), config = f.dir.File("config");
    QDir().mkpath(bin);
    QDir().mkpath(tools);
    ASSERT_TRUE(QFile::copy(QStringLiteral(HK_BINARY), bin + "/hoardkeep"));
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(HK_BINARY)).absolutePath() + "/_sd", bin + "/_sd"));
    const auto exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    hktest::WriteAll(bin + "/parting", "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/survey-started\"\n");
    hktest::WriteAll(tools + "/systemctl", "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls\"\n");
    for (const QString& program : {bin + "/hoardkeep", bin + "/_sd", bin + "/parting", tools + "/systemctl"})
      QFile::setPermissions(program, exec);
    const QString unit = config + "/systemd/user/hoardkeep.service", entry = config + "/autostart/Vorbex.desktop";
    QDir().mkpath(QFileInfo(unit).path());
    QDir().mkpath(QFileInfo(entry).path());
    hktest::WriteAll(unit, "[Unit]\n[Service]\nExecStart=\"/usr/bin/hoardkeep\" --service\n");
    hktest::WriteAll(entry, "[Desktop Entry]\nExec=/usr/bin/hoardkeep\n");
    f.env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    f.env.insert(QStringLiteral("PATH"), tools + ":/usr/bin:/bin");
    QProcess p;
    p.setProcessEnvironment(f.env);
    p.start(bin + "/hoardkeep", confirmed ? QStringList{"--uninstall", "--yes"} : QStringList{"--uninstall"});
    ASSERT_TRUE(p.waitForStarted(5000));
    if (!confirmed) p.write("n\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), confirmed ? 0 : 1) << out.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_EQ(QFile::exists(unit), !confirmed);
    EXPECT_EQ(QFile::exists(entry), !confirmed);
    EXPECT_TRUE(QFile::exists(f.home + "/setting.ini"));
    if (!confirmed) {
      EXPECT_TRUE(out.contains("Nothing was removed.")) << out.toStdString();
      EXPECT_FALSE(QFile::exists(tools + "/calls"));
      EXPECT_FALSE(QFile::exists(bin + "/survey-started"));
      continue;
    }
    EXPECT_TRUE(out.contains(f.home)) << out.toStdString();
    EXPECT_EQ(QString::fromUtf8(hktest::ReadAll(tools + "/calls")),
              "--user disable --now hoardkeep.service\n--user daemon-reload\n");
    // The survey is started with no arguments and runs on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(bin + "/survey-started"); }, 10000));
    EXPECT_EQ(hktest::ReadAll(bin + "/survey-started"), "0\n");
  }
}
