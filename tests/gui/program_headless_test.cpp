// The program without a window: one task run from the command line, the task list printed, and
// the service running a task on schedule and ending on SIGTERM with the log saved.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>
#include <functional>

#include "common/ftp_test_server.h"
#include "common/test_util.h"
#include "core/store_fixture.h"
#include "engine/command_line.h"
#include "engine/scheduler_stamp.h"
#include "gui/gui_fixture.h"
#include "gui/headless_fixture.h"
#include "platform/rtf.h"
#include "store/schema.h"

TEST(Headless, RunTaskReportsTheStatusAsExitCode) {
  EnsureApp();
  Headless h;
  h.AddTask(QStringLiteral("Docs"), QStringLiteral("23:59:59"));
  h.AddTask(QStringLiteral("Upload only"), QStringLiteral("23:59:59"), false, true);
  h.AddTask(QStringLiteral("Nowhere"), QStringLiteral("23:59:59"), false, false);
  QByteArray text;
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), 0) << text.toStdString();
  ASSERT_EQ(h.Archives().size(), 1);
  EXPECT_FALSE(text.contains("\x1b[")) << "no progress line into a pipe";
  // The process uploads for real; no FTP server answers there: nothing delivered, status 44.
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Upload only")}, &text), 4);
  EXPECT_TRUE(text.contains("Cannot connect to the FTP server: 127.0.0.1")) << text.toStdString();
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Nowhere")}), 2);
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("No such task")}), 2);
  EXPECT_EQ(h.Archives().size(), 1);
  EXPECT_GE(h.LogLines().size(), 4);

  EXPECT_EQ(h.Run({QStringLiteral("--list-tasks")}, &text), 0);
  EXPECT_TRUE(text.contains("Docs\tDaily\t23:59:59\tHDD;\tCompletely executed")) << text.toStdString();
  EXPECT_TRUE(text.contains("Upload only\tDaily\t23:59:59\tFTP;\tCompletely unexecuted")) << text.toStdString();
  EXPECT_EQ(h.Run({QStringLiteral("--help")}, &text), 0);
  EXPECT_TRUE(text.contains("--run-task NAME"));
}

// A misspelt option starts neither the window nor the service: it is named, with the usage.
TEST(Headless, AnUnknownOptionIsRefusedWithTheUsage) {
  EnsureApp();
  Headless h;
  h.AddTask(QStringLiteral("X"), QStringLiteral("23:59:59"));
  struct Case {
    QStringList args;
    const char* named;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--run-tsak", "X"}, "--run-tsak"},
      {{"--service", "--servcie"}, "--servcie"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    h.Start(p, c.args);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.startsWith(QStringLiteral("hoardkeep: unknown option '%1'\n").arg(QLatin1String(c.named))))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String(kUsageText))) << err.toStdString();
  }
  EXPECT_TRUE(h.Archives().isEmpty());
}

// A mistyped folder is not created by a process that only reads; it has no tasks.
TEST(Headless, ListTasksOnAMissingFolderPrintsTheHeaderAndCreatesNothing) {
  EnsureApp();
  Headless h;
  const QString missing = h.dir.Path() + QStringLiteral("/typo/home");
  QProcess p;
  p.setProcessEnvironment(h.env);
  p.start(QStringLiteral(HK_BINARY), {QStringLiteral("--list-tasks"), QStringLiteral("--program-folder"), missing});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_EQ(p.readAllStandardOutput(), QByteArray("Name\tSchedule\tTime\tDestinations\tLast result\n"));
  EXPECT_FALSE(QFileInfo::exists(h.dir.Path() + QStringLiteral("/typo")));
}

TEST(Headless, ServiceRunsATaskOnScheduleAndEndsOnSigterm) {
  EnsureApp();
  Headless h;
  // Due at the service's first tick. A task due at a time of day raced the wall clock here (a slow
  // start missed its second); the in-process service test covers that schedule with a set clock.
  h.AddTask(QStringLiteral("Soon"), QStringLiteral("23:59:59"), true, false, SCHEDULE_AT_STARTUP);
  QProcess service;
  h.Start(service, {QStringLiteral("--service")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.Archives().size() == 1; }, 15000))
      << service.readAllStandardError().toStdString();
  // Beside the running service: a second writer is refused, a reader is not.
  QByteArray text;
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Soon")}, &text), 2);
  EXPECT_TRUE(text.contains("Vorbex is already running!"));
  EXPECT_EQ(h.Run({QStringLiteral("--list-tasks")}, &text), 0);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return text.contains("Completely executed") || (h.Run({QStringLiteral("--list-tasks")}, &text), false); },
      10000));
  ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
  ASSERT_TRUE(service.waitForFinished(10000));
  EXPECT_EQ(service.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(service.exitCode(), 1);
  const QByteArray printed = service.readAllStandardOutput();
  EXPECT_TRUE(printed.contains("Soon_")) << printed.toStdString();  // the archive line went to standard output
  const QStringList lines = h.LogLines();
  EXPECT_GE(lines.size(), 4);
  EXPECT_TRUE(lines.join('\n').contains(h.out + QStringLiteral("/Soon_")));
}

TEST(Headless, AKillWhilePackingLeavesNoArchiveOrAWholeOne) {
  EnsureApp();
  Headless h;
  h.AddNoise(24, 5);
  h.AddTask(QStringLiteral("Docs"), QStringLiteral("23:59:59"));
  for (int delayMs : {30, 120, 300, 700}) {
    QProcess p;
    h.Start(p, {QStringLiteral("--run-task"), QStringLiteral("Docs")});
    QTest::qWait(delayMs);
    p.kill();
    p.waitForFinished(10000);
    for (const QString& zip : h.Archives()) {
      QProcess t;
      t.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), h.out + QLatin1Char('/') + zip});
      ASSERT_TRUE(t.waitForFinished(60000));
      EXPECT_EQ(t.exitCode(), 0) << "a damaged archive after a kill at " << delayMs << " ms";
    }
  }
  // Whatever was killed, the next run packs everything it has not finished before.
  const int before = h.Archives().size();
  ASSERT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}), 0);
  EXPECT_EQ(h.Archives().size(), before + 1);
  EXPECT_TRUE(QDir(h.out).entryList({QStringLiteral("*.hkpart")}, QDir::Files).isEmpty());
}

TEST(Headless, SigtermDuringARunStopsItAndSavesTheLog) {
  EnsureApp();
  Headless h;
  h.AddNoise(64, 9);
  h.AddTask(QStringLiteral("Docs"), QStringLiteral("23:59:59"));
  QProcess p;
  h.Start(p, {QStringLiteral("--run-task"), QStringLiteral("Docs")});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !QDir(h.out).entryList({QStringLiteral("*.hkpart")}, QDir::Files).isEmpty(); }, 10000));
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 4);  // stopped: completely unexecuted
  EXPECT_TRUE(h.Archives().isEmpty());
  EXPECT_TRUE(QDir(h.out).entryList({QStringLiteral("*.hkpart")}, QDir::Files).isEmpty());
  EXPECT_GE(h.LogLines().size(), 3);
  QByteArray text;
  EXPECT_EQ(h.Run({QStringLiteral("--list-tasks")}, &text), 0);
  EXPECT_TRUE(text.contains("Completely unexecuted")) << text.toStdString();
}

// A source on a disk that is not plugged in makes the run partial, and the backup made while the
// disk was there is the only one that holds its files: the age rule waits for a complete run.
TEST(Headless, AnAgeRuleRemovesNothingAfterAPartialRun) {
  EnsureApp();
  Headless h;
  const QString usb = h.dir.Path() + QStringLiteral("/usb");
  auto plugIn = [&] {
    QDir().mkpath(usb);
    hktest::WriteAll(usb + QStringLiteral("/photo.txt"), "holiday");
  };
  plugIn();
  h.AddTask(QStringLiteral("Docs"), QStringLiteral("23:59:59"), true, false, SCHEDULE_DAILY,
            {h.src + QStringLiteral("/*.*p"), usb + QStringLiteral("/*.*p")});
  // Older than no day at all: every earlier backup is due for removal.
  ASSERT_TRUE(hktest::PatchTask(h.home, 1, "TYP_DEL_AR", QString::number(REMOVAL_OLDER_DAYS)));
  ASSERT_TRUE(hktest::PatchTask(h.home, 1, "WDD_ARCH", QStringLiteral("0 days")));
  const QStringList run{QStringLiteral("--run-task"), QStringLiteral("Docs")};
  ASSERT_EQ(h.Run(run), 0);
  const QStringList first = h.Archives();
  ASSERT_EQ(first.size(), 1);

  QDir(usb).removeRecursively();
  QByteArray text;
  EXPECT_EQ(h.Run(run, &text), 3) << text.toStdString();
  EXPECT_TRUE(text.contains("Sources not found")) << text.toStdString();
  EXPECT_TRUE(
      text.contains("The procedure of removing previous backups has not been launched: the task has not been "
                    "completely executed"))
      << text.toStdString();
  EXPECT_EQ(h.Archives().size(), 2);
  EXPECT_TRUE(h.Archives().contains(first[0])) << "the only backup of the unplugged disk was removed";

  // Plugged in again: a complete run, after which the earlier backups go.
  plugIn();
  EXPECT_EQ(h.Run(run, &text), 0) << text.toStdString();
  ASSERT_EQ(h.Archives().size(), 1);
  EXPECT_EQ(h.Zipped(h.Archives()[0]), QStringList({QStringLiteral("photo.txt"), QStringLiteral("report.txt")}));
}

// A record of backed-up files that is truncated or garbage is moved aside, and the run takes
// every file; the new record then serves the runs after it.
TEST(Headless, ADamagedRecordOfBackedUpFilesIsMovedAsideAndEveryFileTaken) {
  EnsureApp();
  Headless h;
  hktest::WriteAll(h.src + QStringLiteral("/notes.txt"), "minutes");
  h.AddTask(QStringLiteral("Docs"), QStringLiteral("23:59:59"));
  ASSERT_TRUE(hktest::PatchTask(h.home, 1, "TYPE_ARCH", QString::number(BACKUP_INCREMENTAL)));
  const QStringList run{QStringLiteral("--run-task"), QStringLiteral("Docs")};
  const QString state = h.home + QStringLiteral("/archive_state.db");
  const QStringList all{QStringLiteral("notes.txt"), QStringLiteral("report.txt")};
  struct Case {
    const char* name;
    std::function<bool()> damage;
    const char* aside;
  } cases[] = {
      {"truncated", [&] { return QFile::resize(state, QFileInfo(state).size() / 2); }, ".damaged"},
      {"garbage", [&] { return hktest::WriteAll(state, QByteArray(20000, 'x')); }, ".damaged.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray text;
    ASSERT_EQ(h.Run(run, &text), 0) << text.toStdString();
    ASSERT_TRUE(c.damage());
    QStringList before = h.Archives();
    EXPECT_EQ(h.Run(run, &text), 0) << text.toStdString();
    EXPECT_TRUE(text.contains("The record of backed-up files '" + state.toUtf8() + "' is damaged"))
        << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(state + QLatin1String(c.aside)));
    QStringList made = h.Archives();
    for (const QString& a : before) made.removeOne(a);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(h.Zipped(made[0]), all);
    // Nothing changed since: the new record knows every file.
    EXPECT_EQ(h.Run(run, &text), 0) << text.toStdString();
    EXPECT_TRUE(text.contains("Files added to the archive: 0")) << text.toStdString();
  }
}

// A program folder that lost its table of sources: the table is made anew and the start says
// so. A new folder's tables are no news.
TEST(Headless, AMissingTableOfSourcesIsToldAtStart) {
  EnsureApp();
  Headless h;
  h.AddTask(QStringLiteral("Docs"), QStringLiteral("23:59:59"));
  ASSERT_TRUE(QFile::remove(platform::DbfTable::FindTableFile(h.home, QStringLiteral("LST"))));
  const QByteArray told = "The table LST (the sources of the tasks) was missing in ";
  QByteArray text;
  h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text);
  EXPECT_TRUE(text.contains(told)) << text.toStdString();
  EXPECT_TRUE(h.LogText().contains(QString::fromLatin1(told)));
  EXPECT_FALSE(platform::DbfTable::FindTableFile(h.home, QStringLiteral("LST")).isEmpty());

  h.home = h.dir.Path() + QStringLiteral("/fresh");
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), 2);
  EXPECT_FALSE(text.contains("was missing")) << text.toStdString();
  EXPECT_FALSE(platform::DbfTable::FindTableFile(h.home, QStringLiteral("LST")).isEmpty());
}

// A service killed in the middle of a run: the lines of the runs it finished are in the log file
// already, and the next start marks the run that never ended.
TEST(Headless, AKilledServiceKeepsTheLogOfItsFinishedRunsAndTheNextStartMarksTheCutRun) {
  EnsureApp();
  Headless h;
  const QString small = h.dir.Path() + QStringLiteral("/small");
  QDir().mkpath(small);
  hktest::WriteAll(small + QStringLiteral("/todo.txt"), "milk");
  // More than the sockets between the two hold, taken in slowly: the upload lasts minutes.
  h.AddNoise(12, 11);
  hktest::FtpTestServer server(
      h.dir.Path() + QStringLiteral("/commands.log"),
      {{QStringLiteral("backup"), QStringLiteral("pw"), h.dir.Path() + QStringLiteral("/ftp")}},
      {QStringLiteral("--throttle"), QStringLiteral("65536")});
  ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
  h.AddTask(QStringLiteral("Quick"), QStringLiteral("23:59:59"), true, false, SCHEDULE_AT_STARTUP,
            {small + QStringLiteral("/*.*p")});
  h.AddTask(QStringLiteral("Upload"), QStringLiteral("23:59:59"), true, true, SCHEDULE_AT_STARTUP);
  ASSERT_TRUE(hktest::PatchTask(h.home, 2, "PORT_FTP", QString::number(server.Port())));
  ASSERT_TRUE(hktest::PatchTask(h.home, 2, "LOGIN_FTP", QStringLiteral("backup")));
  ASSERT_TRUE(hktest::PatchTask(h.home, 2, "PASSWD_FTP", QStringLiteral("pw")));
  ASSERT_TRUE(hktest::PatchTask(h.home, 2, "COLOR_CUB",
                                QString::number(StatusPicture(TaskStatus::Complete))));  // the last run's

  QProcess service;
  h.Start(service, {QStringLiteral("--service")});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !server.Commands().filter(QRegularExpression(QStringLiteral("^STOR "))).isEmpty(); }, 60000))
      << service.readAllStandardError().toStdString();
  // The first run has ended: its lines are in the file while the program still runs.
  const QString quickArchive = h.out + QStringLiteral("/Quick_");
  EXPECT_TRUE(h.LogText().contains(quickArchive)) << h.LogText().toStdString();
  ::kill(static_cast<pid_t>(service.processId()), SIGKILL);
  ASSERT_TRUE(service.waitForFinished(10000));
  const QString kept = h.LogText();
  EXPECT_TRUE(kept.contains(quickArchive)) << kept.toStdString();
  EXPECT_FALSE(kept.contains(QStringLiteral("Vorbex has been closed")));
  EXPECT_EQ(h.Status(QStringLiteral("Upload")), QStringLiteral("Completely executed"));

  QByteArray text;
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Quick")}, &text), 0) << text.toStdString();
  const QString told = QStringLiteral("The run of the task \"Upload\" that began at ");
  EXPECT_TRUE(QString::fromUtf8(text).contains(told)) << text.toStdString();
  EXPECT_TRUE(h.LogText().contains(told));
  EXPECT_TRUE(h.LogText().startsWith(kept)) << "the earlier lines stay";
  EXPECT_EQ(h.Status(QStringLiteral("Upload")), QStringLiteral("Completely unexecuted"));
  // Told once: the next start has nothing to tell.
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Quick")}, &text), 0);
  EXPECT_FALSE(text.contains("has not ended")) << text.toStdString();
}

// The built program on a folder whose last scheduler stopped two hours ago, with a nightly task
// due an hour ago that asks to be made up for: the service runs it once, after a delay that
// HOARDKEEP_CATCH_UP_DELAY shortens from two minutes to one second.
TEST(Headless, TheServiceMakesUpOnceForARunMissedWhileTheComputerWasOff) {
  EnsureApp();
  Headless h;
  const QDateTime now = QDateTime::currentDateTime();
  h.AddTask(QStringLiteral("Nightly"), now.addSecs(-3600).toString(QStringLiteral("HH:mm:ss")));
  h.AddTask(QStringLiteral("Left"), now.addSecs(-3600).toString(QStringLiteral("HH:mm:ss")));
  ASSERT_TRUE(hktest::PatchTask(h.home, 1, "CATCH_UP", QStringLiteral("1")));
  ASSERT_TRUE(SchedulerStamp(h.home + QStringLiteral("/.scheduler")).SetAlive(now.addSecs(-7200)));
  h.env.insert(QStringLiteral("HOARDKEEP_CATCH_UP_DELAY"), QStringLiteral("1"));
  QProcess service;
  h.Start(service, {QStringLiteral("--service")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.Archives().size() == 1; }, 30000))
      << service.readAllStandardError().toStdString();
  // The scheduler ticks on for a few seconds past the run before it is stopped.
  QTest::qWait(3000);
  ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
  ASSERT_TRUE(service.waitForFinished(10000));
  EXPECT_EQ(h.Archives().size(), 1);
  EXPECT_TRUE(h.Archives().value(0).startsWith(QStringLiteral("Nightly_")));
  const QString log = h.LogText();
  EXPECT_EQ(log.count(QStringLiteral("The task \"Nightly\" was due at ")), 1) << log.toStdString();
  EXPECT_EQ(log.count(QStringLiteral("The task \"Nightly\" runs now in place of its run due at ")), 1);
  EXPECT_EQ(log.count(QStringLiteral("\"Left\"")), 0);
  EXPECT_EQ(h.Status(QStringLiteral("Nightly")), QStringLiteral("Completely executed"));
}
