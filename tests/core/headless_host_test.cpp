// The program without a window, driven in-process: the command line, one task run with its exit
// code, the task list, and the service running a task when its clock says it is due.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include "app/core/command_line.h"
#include "app/core/headless_host.h"
#include "app/core/progress_line.h"
#include "app/core/shell_core.h"
#include "common/fake_clock.h"
#include "common/test_util.h"
#include "config/core/tdata_program.h"
#include "platform/rtf.h"
#include "store/core/tdb.h"

namespace {

void EnsureCoreApp() {
  static int argc = 1;
  static char name[] = "hk_core_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

struct HeadlessFixture {
  hktest::TempDir dir;
  QString home = dir.Path() + QStringLiteral("/home/");
  QString src = dir.Path() + QStringLiteral("/src");
  QString out = dir.Path() + QStringLiteral("/out");
  hktest::FakeClock clock{QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0))};
  QStringList printed, errors;
  HeadlessOutput output{[this](const QString& l) { printed << l; }, [this](const QString& l) { errors << l; }};

  HeadlessFixture() {
    EnsureCoreApp();
    QDir().mkpath(src);
    QDir().mkpath(out);
    hktest::WriteAll(src + QStringLiteral("/report.txt"), "quarterly figures");
    QString error;
    EXPECT_TRUE(SeedProgramFolder(home, &error)) << error.toStdString();
    hktest::WriteAll(home + QStringLiteral("setting.ini"), "[start]\nstart_view_zastavka=0\n");
  }

  // A daily task at 10:00:00, saved through the store as the editor saves it.
  void AddTask(const QString& name, bool hdd, bool ftp) {
    TDATA_PROGRAM data;
    TEventLog log(clock);
    data.path_program = home;
    data.log = &log;
    TDB db(data, log, clock);
    data.db = &db;
    TaskRecord r;
    r.NAME_ZAD = name;
    r.TYPE_ZAD = SCHEDULE_DAILY;
    r.TIME_ZAD = QStringLiteral("10:00:00");
    r.MESTO = out;
    r.HDD_SAVE = hdd;
    r.FTP_SAVE = ftp;
    r.ADRES_FTP = QStringLiteral("127.0.0.1");
    r.NO_COMPRES = kDefaultNoCompress;
    ASSERT_EQ(db.InsertTaskFromEditor(r, {src + QStringLiteral("/*.*p")}, {}), 0);
  }

  QStringList Archives() const { return QDir(out).entryList({QStringLiteral("*.zip")}, QDir::Files); }
  QStringList SavedLog() const {
    QStringList lines;
    platform::RtfRead(hktest::ReadAll(home + QStringLiteral("logs.txt")), &lines);
    return lines;
  }
};

TEST(CommandLine, ModesAndTheirArguments) {
  struct Case {
    QStringList args;
    CommandLine::Mode mode;
    QString task;
    bool incomplete;
  } cases[] = {
      {{}, CommandLine::Mode::Window, {}, false},
      {{"--service"}, CommandLine::Mode::Service, {}, false},
      {{"--program-folder", "/x", "--service"}, CommandLine::Mode::Service, {}, false},
      {{"--run-task", "Docs and photos"}, CommandLine::Mode::RunTask, "Docs and photos", false},
      {{"--run-task"}, CommandLine::Mode::RunTask, {}, true},
      {{"--list-tasks"}, CommandLine::Mode::List, {}, false},
      {{"-h"}, CommandLine::Mode::Help, {}, false},
      {{"--version"}, CommandLine::Mode::Version, {}, false},
      {{"--service", "--help"}, CommandLine::Mode::Help, {}, false},  // the last mode named wins
  };
  for (const Case& c : cases) {
    const CommandLine cmd = ParseCommandLine(c.args);
    EXPECT_EQ(cmd.mode, c.mode) << c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.task_name, c.task) << c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.incomplete, c.incomplete) << c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.Headless(), c.mode != CommandLine::Mode::Window);
  }
}

TEST(HeadlessInProcess, RunTaskGivesTheStatusAsExitCodeAndListTasksShowsIt) {
  HeadlessFixture h;
  h.AddTask(QStringLiteral("Docs"), true, false);
  h.AddTask(QStringLiteral("Upload only"), false, true);
  h.AddTask(QStringLiteral("Nowhere"), false, false);
  struct Case {
    const char* task;
    int code;
  } cases[] = {
      {"Docs", EXIT_RUN_COMPLETE},
      {"Upload only", EXIT_RUN_FAILED},  // this build cannot upload: nothing delivered
      {"Nowhere", EXIT_CANNOT_RUN},
      {"No such task", EXIT_CANNOT_RUN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunOneTask(h.home, QString::fromUtf8(c.task), h.clock, h.output), c.code) << c.task;
  // The archive is named by the run's clock.
  EXPECT_EQ(h.Archives(), QStringList{QStringLiteral("Docs_2026-04-30_10-00-00.zip")});
  EXPECT_TRUE(h.errors.join('\n').contains(QStringLiteral("there is no task named \"No such task\"")));

  h.printed.clear();
  EXPECT_EQ(ListTasks(h.home, h.clock, h.output), EXIT_RUN_COMPLETE);
  EXPECT_TRUE(h.printed.contains(QStringLiteral("Docs\tDaily\t10:00:00\tHDD;\tCompletely executed")))
      << h.printed.join('\n').toStdString();
  EXPECT_TRUE(h.printed.contains(QStringLiteral("Upload only\tDaily\t10:00:00\tFTP;\tCompletely unexecuted")));
}

TEST(ProgressLine, RewritesOneLineInPlaceAndWipesItForOrdinaryLines) {
  QString written;
  {
    TProgressLine line([&written](const QString& t) { written += t; });
    line.Show(QStringLiteral("Task: Docs\rarchiving: 5%"));
    line.Show(QStringLiteral("Task: Docs\rarchiving: 5%"));  // unchanged: not drawn again
    line.Show(QStringLiteral("Task: Docs\rarchiving: 40%"));
    line.Clear();
    line.Clear();
    line.Show(QStringLiteral("Task: Docs\rarchiving: 100%"));
    line.Show(QStringLiteral("Vorbex 2.6"));  // the run has ended
    line.End();
    line.Show(QStringLiteral("Task: Docs\rrecord on CD/DVD: 7%"));
  }  // left standing: the line is ended
  EXPECT_EQ(written, QStringLiteral("\r\x1b[KTask: Docs - archiving: 5%"
                                    "\r\x1b[KTask: Docs - archiving: 40%"
                                    "\r\x1b[K"
                                    "\r\x1b[KTask: Docs - archiving: 100%"
                                    "\r\x1b[K"
                                    "\r\x1b[KTask: Docs - record on CD/DVD: 7%\n"));
  TProgressLine silent(nullptr);
  silent.Show(QStringLiteral("Task: Docs\rarchiving: 5%"));
  silent.End();
}

TEST(HeadlessInProcess, RunTaskDrawsItsProgressLineOnlyWhereAsked) {
  HeadlessFixture h;
  h.AddTask(QStringLiteral("Docs"), true, false);
  QString drawn;
  HeadlessOutput terminal = h.output;
  terminal.progress = [&drawn](const QString& t) { drawn += t; };
  EXPECT_EQ(RunOneTask(h.home, QStringLiteral("Docs"), h.clock, terminal), EXIT_RUN_COMPLETE);
  EXPECT_TRUE(drawn.contains(QStringLiteral("Docs - archiving: 100%"))) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(QStringLiteral("\r\x1b[K"))) << drawn.toStdString();  // wiped at the end
  for (const QString& l : h.printed + h.errors) EXPECT_FALSE(l.contains(QLatin1Char('\x1b'))) << l.toStdString();
  // The service never draws it, even while it runs a task.
  drawn.clear();
  h.clock.now = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0));
  QTimer poll;
  const int code = RunService(h.home, h.clock, terminal, [&](THeadlessHost& host) {
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (h.Archives().size() == 2) host.ExitProgram();
    });
    poll.start(50);
    QTimer::singleShot(20000, [&host] { host.ExitProgram(); });  // never hang the test
  });
  EXPECT_EQ(code, EXIT_PROGRAM);
  EXPECT_EQ(h.Archives().size(), 2);
  EXPECT_EQ(drawn, QString());
}

TEST(HeadlessInProcess, ServiceRunsTheTaskItsClockMakesDueAndStampsTheLogWithThatClock) {
  HeadlessFixture h;
  h.AddTask(QStringLiteral("Docs"), true, false);
  h.clock.now = QDateTime(QDate(2026, 4, 30), QTime(9, 59, 59));
  QTimer poll;
  const int code = RunService(h.home, h.clock, h.output, [&](THeadlessHost& host) {
    // The scheduler ticks every real second; the test's clock moves to the task's time.
    h.clock.now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0));
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!h.Archives().isEmpty()) host.ExitProgram();
    });
    poll.start(50);
    QTimer::singleShot(20000, [&host] { host.ExitProgram(); });  // never hang the test
  });
  EXPECT_EQ(code, EXIT_PROGRAM);
  EXPECT_EQ(h.Archives(), QStringList{QStringLiteral("Docs_2026-04-30_10-00-00.zip")});
  // Every line, on standard output and in the saved log, carries the injected time.
  const QStringList saved = h.SavedLog();
  ASSERT_GE(saved.size(), 3);
  for (const QString& line : saved)
    EXPECT_TRUE(line.startsWith(QStringLiteral("[30.04.2026 10:00:00] -> ")) ||
                line.startsWith(QStringLiteral("[30.04.2026 09:59:59] -> ")))
        << line.toStdString();
  EXPECT_TRUE(h.printed.join('\n').contains(h.out + QStringLiteral("/Docs_2026-04-30_10-00-00.zip")));
  EXPECT_TRUE(h.errors.join('\n').contains(QStringLiteral("runs headless on ") + h.home));
}

}  // namespace
