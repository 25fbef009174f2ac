// The commands a task runs before packing and after its run, in the built program: what they
// are told, what a failed one keeps from running, the time limit, and Stop.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>

#include "common/test_util.h"
#include "gui/gui_fixture.h"
#include "gui/headless_fixture.h"

namespace {

// A command line that runs a small shell script as its program's arguments (the program runs no
// shell of its own).
QString Shell(const QString& script) { return QStringLiteral("/bin/sh -c \"%1\"").arg(script); }

// Each case in the tests below builds a new fixture, so each gets its own folder holding one daily
// task, Docs. Set patches record 1 of that folder, which is this task. The after-command writes to
// the file named by seen.
struct Commands : Headless {
  QString seen = dir.Path() + QStringLiteral("/seen.txt");
  Commands() { AddTask(QStringLiteral("Docs"), QStringLiteral("23:59:59")); }
  // ASSERT_TRUE inside a void helper returns only from Set, so a failed patch is reported but the
  // test still goes on to run the program.
  void Set(const char* column, const QString& value) { ASSERT_TRUE(hktest::PatchTask(home, 1, column, value)); }
  // The after-command writes what it was told, and whether the archive was there.
  void TellAfter() {
    // The first line written is the task, the grade and the archive path, separated by commas. The
    // ${HOARDKEEP_ARCHIVE:-/none} fallback gives test -s a path even when no archive is named. So
    // "there" is added only for an archive file that is not empty. The last echo goes to standard
    // output, which the test expects in the log as "> after done".
    Set("CMD_AFTER", Shell(QStringLiteral("echo $HOARDKEEP_TASK,$HOARDKEEP_GRADE,$HOARDKEEP_ARCHIVE > '%1'; "
                                          "test -s ${HOARDKEEP_ARCHIVE:-/none} && echo there >> '%1'; echo after done")
                               .arg(seen)));
  }
};

}  // namespace

// When CMD_NEED is on, a before-command that exits with 3 stops the run: the exit code is 4, there
// is no archive, and the after-command still runs and sees the grade failed. With CMD_NEED off,
// the same exit code is only logged and the run completes.
TEST(ProgramRunCommands, TheBeforeCommandDecidesTheRunWhenNeededAndTheAfterCommandSeesTheGrade) {
  EnsureApp();
  const struct {
    int before_exit;
    bool needed;
    int run_exit;
    const char* grade;
    bool archive;
  } cases[] = {
      {0, true, 0, "complete", true},
      {3, true, 4, "failed", false},
      {3, false, 0, "complete", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "before exits " << c.before_exit << ", needed " << c.needed);
    // A new fixture per case keeps an earlier case's archive and seen file from being counted in
    // this one.
    Commands h;
    h.Set("CMD_BEFORE", Shell(QStringLiteral("echo getting ready; exit %1").arg(c.before_exit)));
    h.Set("CMD_NEED", c.needed ? QStringLiteral("1") : QStringLiteral("0"));
    h.TellAfter();
    QByteArray text;
    EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), c.run_exit) << text.toStdString();
    EXPECT_EQ(h.Archives().size(), c.archive ? 1 : 0);
    // With no archive the path is empty, so the failed case expects exactly "Docs,failed,\n" with
    // no "there" line.
    const QString archive = c.archive ? h.out + QLatin1Char('/') + h.Archives().value(0) : QString();
    EXPECT_EQ(QString::fromUtf8(hktest::ReadAll(h.seen)),
              QStringLiteral("Docs,%1,%2\n%3").arg(QLatin1String(c.grade), archive, c.archive ? "there\n" : ""));
    const QString log = h.LogText();
    EXPECT_TRUE(log.contains(QStringLiteral("The command before the run: /bin/sh -c"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("> getting ready"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("> after done"))) << log.toStdString();
    // Only the exit code 3 is logged, so a before-command that exits with 0 must leave this line
    // out.
    EXPECT_EQ(log.contains(QStringLiteral("The command ended with the code 3")), c.before_exit == 3);
    // Only the second case refuses the run, and it is the only case with a nonzero exit code.
    EXPECT_EQ(log.contains(QStringLiteral("The task \"Docs\" is not run: it needs the command before it to succeed")),
              c.run_exit != 0);
  }
}

// A program that cannot be found, an unclosed quote and a sleep past the 1-second CMD_LIMIT all
// count as a failed command. With CMD_NEED set, each ends the run with 4 and no archive.
TEST(ProgramRunCommands, ACommandThatCannotStartOrOverstaysItsLimitIsEnded) {
  EnsureApp();
  const struct {
    const char* command;
    const char* said;
  } cases[] = {
      {"no-such-program-anywhere --now", "The command cannot be started: no-such-program-anywhere: no such program"},
      {"/bin/sh -c \"echo unclosed", "The command cannot be started: the command line cannot be read"},
      {"/bin/sleep 300", "The command did not end within 1 seconds and has been ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Commands h;
    h.Set("CMD_BEFORE", QString::fromUtf8(c.command));
    h.Set("CMD_LIMIT", QStringLiteral("1"));
    h.Set("CMD_NEED", QStringLiteral("1"));
    QByteArray text;
    EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), 4) << text.toStdString();
    EXPECT_TRUE(h.LogText().contains(QString::fromUtf8(c.said))) << h.LogText().toStdString();
    EXPECT_TRUE(h.Archives().isEmpty());
  }
}

TEST(ProgramRunCommands, StopEndsTheRunningCommandAndWhatItStarted) {
  EnsureApp();
  Commands h;
  const QString pidFile = h.dir.Path() + QStringLiteral("/sleeper.pid");
  // The script starts a sleep in the background, writes its pid ($!) to pidFile and waits. This
  // keeps the shell running with the sleeper as the program's grandchild.
  h.Set("CMD_BEFORE", Shell(QStringLiteral("/bin/sleep 300 & echo $! > '%1'; wait").arg(pidFile)));
  QProcess p;
  h.Start(p, {QStringLiteral("--run-task"), QStringLiteral("Docs")});
  QByteArray pid;
  // The loop polls every 50 ms. It stops once the pid has been read or the program is no longer
  // running.
  while (pid.isEmpty() && p.state() == QProcess::Running) {
    p.waitForFinished(50);
    pid = hktest::ReadAll(pidFile).trimmed();
  }
  ASSERT_FALSE(pid.isEmpty());
  // The sleeper is shown to be alive before SIGTERM is sent, so its absence afterwards is caused
  // by the stop.
  ASSERT_TRUE(QFile::exists(QStringLiteral("/proc/") + QString::fromLatin1(pid)));
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_NE(p.exitCode(), 0);
  EXPECT_TRUE(h.LogText().contains(QStringLiteral("The command has been ended by the user")))
      << h.LogText().toStdString();
  // The sleeper started by the command went with it: its process group was ended.
  const QString status = QString::fromLatin1(
      hktest::ReadAll(QStringLiteral("/proc/") + QString::fromLatin1(pid) + QStringLiteral("/status")));
  // An empty status means the sleeper is gone. The zombie state Z means it has ended but has not
  // yet been reaped.
  EXPECT_TRUE(status.isEmpty() || status.contains(QStringLiteral("State:\tZ"))) << status.toStdString();
  EXPECT_TRUE(h.Archives().isEmpty());
}
