// Tasks as text: the built program writes the tasks of one program folder to a file and adds them
// to another, where dbfread reads the same records back.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

#include "common/task_sources.h"
#include "common/test_util.h"
#include "gui/gui_fixture.h"
#include "gui/headless_fixture.h"

namespace {

// The three tables of a program folder as dbfread reads them.
QByteArray TaskRows(const QString& folder) {
  // A nonzero exit from the tool returns its output with a "dbfread failed: " prefix. This puts
  // the failure text into the message of the comparison that uses it.
  QByteArray out;
  if (hktest::RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral(HK_TEST_DATA "/task_rows.py"), folder},
                      &out) != 0)
    return QByteArrayLiteral("dbfread failed: ") + out;
  return out;
}

// A folder with two tasks that use most columns: a password, FTP, copy folders, the commands
// around a run, the speed cap and the wait for mains power.
void AddTasks(Headless& h) {
  // The tasks are written through TaskStore straight into h.home, the folder the program reads
  // when it runs.
  const SystemClock clock;
  EventLog log(clock);
  TaskStore db(h.home + QLatin1Char('/'), log, clock);
  TaskRecord r;
  // The Cyrillic name checks that non-ASCII names survive export and import. The first test looks
  // for this name in the "Added:" lines.
  r.name = QStringLiteral("Документы");
  r.schedule_type = SCHEDULE_WEEKLY;
  r.schedule_date = QStringLiteral("3");
  r.schedule_time = QStringLiteral("21:30:00");
  r.save_folder = h.out;
  r.destinations.saveFolder = r.destinations.ftp = true;
  // No server listens here. These tests only export and import the tasks and never run them.
  r.ftp_address = QStringLiteral("sftp://127.0.0.1");
  r.ftp_port = 2222;
  r.ftp_login = QStringLiteral("backup");
  r.ftp_password = QStringLiteral("ftp-secret");
  r.ftp_folder = QStringLiteral("/incoming");
  r.password = QStringLiteral("zip-secret");
  r.aes = 1;
  r.backup_mode = BACKUP_INCREMENTAL;
  r.full_every = 5;
  r.removal_rule = REMOVAL_OLDER_DAYS;
  r.removal_value = QStringLiteral("7 days");
  r.no_compress_types = QStringLiteral("zip,jpg");
  r.catch_up = 1;
  r.command_before = QStringLiteral("/usr/bin/true --quiet \"a b\"");
  r.command_after = QStringLiteral("/usr/bin/logger done");
  r.command_limit = 30;
  r.command_needed = 1;
  r.speed_kb = 512;
  r.wait_for_power = 1;
  r.stale_days = 10;
  r.check_copies = CHECK_COPIES_OLDER;
  // The last argument gives no copy folders for this task. A nonzero result prints the store's
  // last error.
  ASSERT_EQ(db.InsertTask(hktest::WithSources(
                r, {h.src + QStringLiteral("/*.*|*.tmpp"), h.src + QStringLiteral("/report.txtf")}, {})),
            0)
      << db.LastError().toStdString();
  // The second task uses copy folders only, with no save folder, so the file carries both kinds of
  // destination.
  TaskRecord lan;
  lan.name = QStringLiteral("Photos");
  lan.schedule_type = SCHEDULE_AT_STARTUP;
  lan.destinations.folders = true;
  lan.no_compress_types = kDefaultNoCompress;
  ASSERT_EQ(db.InsertTask(hktest::WithSources(
                lan, {h.src + QStringLiteral("/*.*p")},
                {h.dir.Path() + QStringLiteral("/copy1"), h.dir.Path() + QStringLiteral("/copy2")})),
            0);
}

}  // namespace

TEST(ProgramTaskFile, ExportThenImportIntoAnEmptyFolderGivesTheSameRecords) {
  EnsureApp();
  Headless from, into;
  AddTasks(from);
  const QString file = from.dir.Path() + QStringLiteral("/tasks.json");
  QByteArray text;
  // With --with-passwords both secrets go into the file. The next line requires that file to be
  // readable and writable by its owner only.
  ASSERT_EQ(from.Run({QStringLiteral("--export-tasks"), file, QStringLiteral("--with-passwords")}, &text), 0)
      << text.toStdString();
  namespace fs = std::filesystem;
  EXPECT_EQ(fs::status(file.toStdString()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(into.Run({QStringLiteral("--import-tasks"), file}, &text), 0) << text.toStdString();
  // The import reports each added task on a line of its own, in the file's order.
  EXPECT_TRUE(text.contains("Added: Документы\nAdded: Photos")) << text.toStdString();
  // The source folder must hold both secrets and the after-command. Otherwise the equality below
  // could pass without checking that they were carried over.
  const QByteArray rows = TaskRows(from.home);
  EXPECT_TRUE(rows.contains("zip-secret") && rows.contains("ftp-secret") && rows.contains("/usr/bin/logger done"));
  // The target folder started empty, so equal dbfread output means the import recreated exactly
  // these records.
  EXPECT_EQ(TaskRows(into.home), rows);

  // Once more: the names are taken now.
  EXPECT_EQ(into.Run({QStringLiteral("--import-tasks"), file}, &text), 0);
  // The second import of the same file finds both names taken and adds each task under its name
  // with " (2)" after it.
  EXPECT_TRUE(text.contains("Added: Документы (2)\nAdded: Photos (2)")) << text.toStdString();
  EXPECT_EQ(into.Run({QStringLiteral("--list-tasks")}, &text), 0);
  EXPECT_EQ(text.count("\n"), 5) << text.toStdString();
}

TEST(ProgramTaskFile, PasswordsStayOutUnlessAskedForAndTheImportSaysWhatIsMissing) {
  EnsureApp();
  Headless from, into;
  AddTasks(from);
  const QString file = from.dir.Path() + QStringLiteral("/tasks.json");
  QByteArray text;
  // The tasks are named in the reverse of their stored order, and --with-passwords is not given.
  ASSERT_EQ(
      from.Run({QStringLiteral("--export-tasks"), file, QStringLiteral("Photos"), QStringLiteral("Документы")}, &text),
      0)
      << text.toStdString();
  const QByteArray json = hktest::ReadAll(file);
  // Both passwords contain "secret", so one check covers them both, while other columns such as
  // the speed cap are still written.
  EXPECT_FALSE(json.contains("secret")) << json.toStdString();
  EXPECT_TRUE(json.contains("\"SPEED_KB\": 512")) << json.toStdString();
  EXPECT_EQ(into.Run({QStringLiteral("--import-tasks"), file}, &text), 0) << text.toStdString();
  // Each task that lacks a password is added, and the output says which password is missing.
  EXPECT_TRUE(text.contains("no archive password")) << text.toStdString();
  EXPECT_TRUE(text.contains("no FTP password")) << text.toStdString();
  EXPECT_FALSE(TaskRows(into.home).contains("secret"));

  // Exporting a name that matches no task ends with the code 2.
  EXPECT_EQ(from.Run({QStringLiteral("--export-tasks"), file, QStringLiteral("No such task")}, &text), 2);
  EXPECT_TRUE(text.contains("There is no task \"No such task\"")) << text.toStdString();
}

TEST(ProgramTaskFile, TheEditorsRulesRefuseATaskAndTheOthersAreAdded) {
  EnsureApp();
  Headless into;
  const QString file = into.dir.Path() + QStringLiteral("/tasks.json");
  const struct {
    const char* json;
    const char* said;
  } cases[] = {
      {R"({"NAME_ZAD": "No sources", "TYPE_ZAD": 2, "HDD_SAVE": 1, "MESTO": "/tmp", "sources": []})",
       "No sources: The task has no data to back up."},
      {R"({"NAME_ZAD": "Nowhere", "TYPE_ZAD": 2, "sources": [{"folder": "/tmp/*.*"}]})",
       "Nowhere: The task saves its backup nowhere."},
      {R"({"NAME_ZAD": "No server", "TYPE_ZAD": 2, "FTP_SAVE": 1, "sources": [{"folder": "/tmp/*.*"}]})",
       "No server: The task's FTP server lacks"},
      {R"({"NAME_ZAD": 7, "TYPE_ZAD": 2})", "NAME_ZAD is not text."},
  };
  // Four bad tasks come before one good one in a single array, to show that refusing some tasks
  // does not stop the rest. The fourth task has a number as its name.
  QByteArray tasks = "[";
  for (const auto& c : cases) tasks += QByteArray(c.json) + ",";
  tasks +=
      R"({"NAME_ZAD": "Good", "TYPE_ZAD": 2, "HDD_SAVE": 1, "MESTO": "/tmp", "sources": [{"file": "/etc/hosts"}]}])";
  hktest::WriteAll(file, "{\"hoardkeep_tasks\": 1, \"tasks\": " + tasks + "}");
  QByteArray text;
  // The code 3 follows the refused tasks here, while a file that is not a task file gives 2 below.
  EXPECT_EQ(into.Run({QStringLiteral("--import-tasks"), file}, &text), 3);
  for (const auto& c : cases) EXPECT_TRUE(text.contains(c.said)) << c.said << "\n" << text.toStdString();
  EXPECT_TRUE(text.contains("Added: Good")) << text.toStdString();

  // An object without the tasks marker is refused as a whole.
  hktest::WriteAll(file, "{\"something\": 1}");
  EXPECT_EQ(into.Run({QStringLiteral("--import-tasks"), file}, &text), 2);
  EXPECT_TRUE(text.contains("does not hold tasks written by this program")) << text.toStdString();
}
