// The program without a window, driven in-process: the command line, one task run with its exit
// code, the task list, and the service running a task when its clock says it is due.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include "common/fake_clock.h"
#include "common/test_util.h"
#include "core/store_fixture.h"
#include "engine/app_core.h"
#include "engine/command_line.h"
#include "engine/headless_host.h"
#include "engine/progress_line.h"
#include "platform/rtf.h"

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
  void AddTask(const QString& name, bool hdd, bool ftp, const QStringList& moreSources = {}) {
    ASSERT_TRUE(hktest::SaveTask(home, name, SCHEDULE_DAILY, QStringLiteral("10:00:00"), out, hdd, ftp,
                                 QStringList{src + QStringLiteral("/*.*p")} + moreSources));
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
    QString unknown;
  } cases[] = {
      {{}, CommandLine::Mode::Window, {}, false, {}},
      {{"--service"}, CommandLine::Mode::Service, {}, false, {}},
      {{"--program-folder", "/x", "--service"}, CommandLine::Mode::Service, {}, false, {}},
      {{"--program-folder"}, CommandLine::Mode::Window, {}, true, {}},
      {{"--run-task", "Docs and photos"}, CommandLine::Mode::RunTask, "Docs and photos", false, {}},
      {{"--run-task", "--bogus"}, CommandLine::Mode::RunTask, "--bogus", false, {}},  // a name may look like anything
      {{"--run-task"}, CommandLine::Mode::RunTask, {}, true, {}},
      {{"--list-tasks"}, CommandLine::Mode::List, {}, false, {}},
      {{"-h"}, CommandLine::Mode::Help, {}, false, {}},
      {{"--version"}, CommandLine::Mode::Version, {}, false, {}},
      {{"--service", "--help"}, CommandLine::Mode::Help, {}, false, {}},  // the last mode named wins
      {{"--uninstall"}, CommandLine::Mode::Uninstall, {}, false, {}},
      {{"--uninstall", "--yes"}, CommandLine::Mode::Uninstall, {}, false, {}},
      {{"--yes"}, CommandLine::Mode::Window, {}, true, {}},  // --yes says yes only to the removal
      {{"--autostart"}, CommandLine::Mode::Window, {}, false, {}},
      // Mistyped or unknown: named, so that the program refuses to start.
      {{"--bogus"}, CommandLine::Mode::Window, {}, false, "--bogus"},
      {{"--run-tsak", "X"}, CommandLine::Mode::Window, {}, false, "--run-tsak"},
      {{"--service", "-service"}, CommandLine::Mode::Service, {}, false, "-service"},
      {{"stray"}, CommandLine::Mode::Window, {}, false, "stray"},
      // The toolkit's own options, with and without their values, pass.
      {{"-platform", "offscreen", "--service"}, CommandLine::Mode::Service, {}, false, {}},
      {{"-style=Fusion", "-session", "1234_5", "-reverse"}, CommandLine::Mode::Window, {}, false, {}},
      // Tasks as text: the file, and for an export the tasks named after it.
      {{"--export-tasks", "t.json", "Docs", "Photos"}, CommandLine::Mode::ExportTasks, {}, false, {}},
      {{"--export-tasks", "t.json", "--with-passwords"}, CommandLine::Mode::ExportTasks, {}, false, {}},
      {{"--export-tasks"}, CommandLine::Mode::ExportTasks, {}, true, {}},
      {{"--import-tasks", "t.json"}, CommandLine::Mode::ImportTasks, {}, false, {}},
      {{"--import-tasks", "t.json", "--with-passwords"}, CommandLine::Mode::ImportTasks, {}, true, {}},
      {{"--import-tasks", "t.json", "Docs"}, CommandLine::Mode::ImportTasks, {}, false, "Docs"},
      // Every computer at a source, and its page.
      {{"--fleet", "s3://k@h/b/office", "--html", "c.html"}, CommandLine::Mode::Fleet, {}, false, {}},
      {{"--fleet"}, CommandLine::Mode::Fleet, {}, true, {}},
      {{"--fleet", "/srv/backups", "--html"}, CommandLine::Mode::Fleet, {}, true, {}},
      {{"--status", "--html", "c.html"}, CommandLine::Mode::Status, {}, true, {}},
  };
  for (const Case& c : cases) {
    const CommandLine cmd = ParseCommandLine(c.args);
    EXPECT_EQ(cmd.mode, c.mode) << c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.task_name, c.task) << c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.incomplete, c.incomplete) << c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.unknown, c.unknown) << c.args.join(' ').toStdString();
    EXPECT_EQ(cmd.Headless(), c.mode != CommandLine::Mode::Window);
    EXPECT_EQ(cmd.yes, c.args.contains("--yes"));
    EXPECT_EQ(cmd.autostart, c.args.contains("--autostart"));
    if (c.mode == CommandLine::Mode::ExportTasks && !c.incomplete) {
      EXPECT_EQ(cmd.task_file, QStringLiteral("t.json"));
      EXPECT_EQ(cmd.export_names, c.args.mid(2).filter(QRegularExpression(QStringLiteral("^[^-]"))));
      EXPECT_TRUE(cmd.OnlyReads());
    }
  }
}

TEST(HeadlessInProcess, RunTaskGivesTheStatusAsExitCodeAndListTasksShowsIt) {
  HeadlessFixture h;
  h.AddTask(QStringLiteral("Docs"), true, false);
  h.AddTask(QStringLiteral("Upload only"), false, true);
  h.AddTask(QStringLiteral("Nowhere"), false, false);
  h.AddTask(QStringLiteral("Disk unplugged"), true, false, {h.dir.Path() + QStringLiteral("/usb/*.*p")});
  struct Case {
    const char* task;
    int code;
  } cases[] = {
      {"Docs", EXIT_RUN_COMPLETE},
      {"Upload only", EXIT_RUN_FAILED},  // no FTP server answers there: nothing delivered
      {"Nowhere", EXIT_CANNOT_RUN},
      {"No such task", EXIT_CANNOT_RUN},
      {"Disk unplugged", EXIT_RUN_PARTIAL},  // one source is missing: never complete
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunOneTask(h.home, QString::fromUtf8(c.task), h.clock, h.output), c.code) << c.task;
  // The archive is named by the run's clock.
  EXPECT_EQ(h.Archives(), (QStringList{QStringLiteral("Disk unplugged_2026-04-30_10-00-00.zip"),
                                       QStringLiteral("Docs_2026-04-30_10-00-00.zip")}));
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
    ProgressLine line([&written](const QString& t) { written += t; });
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
  ProgressLine silent(nullptr);
  silent.Show(QStringLiteral("Task: Docs\rarchiving: 5%"));
  silent.End();
}

TEST(ProgressLine, PackingDetailAndTheTerminalsWidth) {
  struct Case {
    const char* file;
    long long bytes;
    double seconds;
    const char* text;
  } cases[] = {
      {"/home/u/docs/report.txt", 0, 0.0, " - report.txt"},
      {"/home/u/docs/report.txt", 50 << 20, 0.5, " - report.txt"},  // too soon for a rate
      {"/home/u/docs/report.txt", 50 << 20, 4.0, " - 12.5 MB/s - report.txt"},
      {"", 3 << 20, 2.0, " - 1.5 MB/s"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PackingDetailText(QString::fromUtf8(c.file), c.bytes, c.seconds), QString::fromUtf8(c.text)) << c.text;
  EXPECT_EQ(FitToWidth(QStringLiteral("short"), 80), QStringLiteral("short"));
  // Never the full width: the cursor would wrap onto the next line.
  EXPECT_EQ(FitToWidth(QString(30, QLatin1Char('x')), 20), QString(16, QLatin1Char('x')) + QStringLiteral("..."));
}

TEST(HeadlessInProcess, RunTaskDrawsItsProgressLineOnlyWhereAsked) {
  HeadlessFixture h;
  h.AddTask(QStringLiteral("Docs"), true, false);
  QString drawn;
  HeadlessOutput terminal = h.output;
  terminal.progress = [&drawn](const QString& t) { drawn += t; };
  EXPECT_EQ(RunOneTask(h.home, QStringLiteral("Docs"), h.clock, terminal), EXIT_RUN_COMPLETE);
  EXPECT_TRUE(drawn.contains(QStringLiteral("Docs - archiving: 100% - report.txt"))) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(QStringLiteral("\r\x1b[K"))) << drawn.toStdString();  // wiped at the end
  for (const QString& l : h.printed + h.errors) EXPECT_FALSE(l.contains(QLatin1Char('\x1b'))) << l.toStdString();
  // The service never draws it, even while it runs a task.
  drawn.clear();
  h.clock.now = QDateTime(QDate(2026, 5, 1), QTime(10, 0, 0));
  QTimer poll;
  const int code = RunService(h.home, h.clock, terminal, [&](HeadlessHost& host) {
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
  const int code = RunService(h.home, h.clock, h.output, [&](HeadlessHost& host) {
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

// The disk fills up before the exit: the log cannot be written, the old file stays whole and
// standard error says so.
TEST(HeadlessInProcess, ALogThatCannotBeSavedKeepsTheOldFileAndSaysSo) {
  HeadlessFixture h;
  QByteArray old;
  for (int i = 0; i < 400; ++i) old += "[01.04.2026 09:00:00] -> an earlier line of the log\n";
  ASSERT_TRUE(hktest::WriteAll(h.home + QStringLiteral("logs.txt"), old));
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = 4096;  // room for what standard error carries here
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(RunOneTask(h.home, QStringLiteral("No such task"), h.clock, h.output));
      },
      testing::ExitedWithCode(EXIT_CANNOT_RUN),
      "the event log was not saved and .*logs.txt keeps its previous content: .*File too large");
  EXPECT_EQ(hktest::ReadAll(h.home + QStringLiteral("logs.txt")), old);
}

// The disk is full: this run fails (its archive does not fit) and its outcome cannot be stored,
// so the task table still says the previous run was complete. The exit code is this run's, and
// standard error says the outcome was not recorded.
TEST(HeadlessInProcess, RunTaskExitsWithThisRunsOutcomeWhenItCannotBeStored) {
  HeadlessFixture h;
  h.AddTask(QStringLiteral("Docs"), true, false);
  ASSERT_EQ(RunOneTask(h.home, QStringLiteral("Docs"), h.clock, h.output), EXIT_RUN_COMPLETE);
  const qint64 room = 2048;
  ASSERT_GT(QFileInfo(h.home + QStringLiteral("BDZ.dbf")).size(), room);  // its journal copy does not fit
  const QByteArray noise = hktest::Noise(64 << 10, 7);                    // does not compress: the archive cannot fit
  ASSERT_TRUE(hktest::WriteAll(h.src + QStringLiteral("/noise.dat"), noise));
  h.clock.now = h.clock.now.addSecs(60);
  EXPECT_EXIT(
      {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        limit.rlim_cur = limit.rlim_max = room;
        setrlimit(RLIMIT_FSIZE, &limit);
        const int code = RunOneTask(h.home, QStringLiteral("Docs"), h.clock, h.output);
        for (const QString& line : h.errors) fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        _exit(code);
      },
      testing::ExitedWithCode(EXIT_RUN_FAILED), "Vorbex: The outcome of this run could not be recorded");
  // The table still holds the previous outcome: it was never the source of the exit code.
  h.printed.clear();
  ASSERT_EQ(ListTasks(h.home, h.clock, h.output), EXIT_RUN_COMPLETE);
  EXPECT_TRUE(h.printed.contains(QStringLiteral("Docs\tDaily\t10:00:00\tHDD;\tCompletely executed")))
      << h.printed.join('\n').toStdString();
}

// A folder without tables (not set up yet, or a mistyped path) has no tasks: the header alone,
// and nothing is created.
TEST(HeadlessInProcess, ListTasksOnAFolderWithoutTablesPrintsTheHeaderOnly) {
  HeadlessFixture h;
  const QString empty = h.dir.File(QStringLiteral("empty")), missing = h.dir.File(QStringLiteral("no/such/folder"));
  QDir().mkpath(empty);
  for (const QString& folder : {empty, missing}) {
    SCOPED_TRACE(folder.toStdString());
    h.printed.clear();
    h.errors.clear();
    EXPECT_EQ(ListTasks(folder + QLatin1Char('/'), h.clock, h.output), EXIT_RUN_COMPLETE);
    EXPECT_EQ(h.printed, QStringList{QStringLiteral("Name\tSchedule\tTime\tDestinations\tLast result")});
    EXPECT_TRUE(h.errors.isEmpty()) << h.errors.join('\n').toStdString();
  }
  EXPECT_TRUE(QDir(empty).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  EXPECT_FALSE(QFileInfo::exists(h.dir.File(QStringLiteral("no"))));
}

// A damaged task table keeps the start-up message and names the table and what is wrong with it,
// on standard error and in the log.
TEST(HeadlessInProcess, ADamagedTaskTableIsNamedWithItsFault) {
  HeadlessFixture h;
  ASSERT_TRUE(hktest::WriteAll(h.home + QStringLiteral("BDZ.dbf"), "not a table at all"));
  EXPECT_EQ(ListTasks(h.home, h.clock, h.output), EXIT_CANNOT_RUN);
  EXPECT_TRUE(h.errors.contains(QStringLiteral("Vorbex: ") + kCannotStartText)) << h.errors.join('\n').toStdString();
  EXPECT_TRUE(h.errors.join('\n').contains(QStringLiteral("BDZ.dbf: "))) << h.errors.join('\n').toStdString();
  EXPECT_EXIT(_exit(RunOneTask(h.home, QStringLiteral("Docs"), h.clock, h.output)),
              testing::ExitedWithCode(EXIT_CANNOT_RUN), "Vorbex: BDZ.dbf: ");
  EXPECT_TRUE(h.SavedLog().join('\n').contains(QStringLiteral("] -> BDZ.dbf: ")))
      << h.SavedLog().join('\n').toStdString();
}

}  // namespace
