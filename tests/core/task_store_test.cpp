// The task database over fresh tables: keys and the counter, saving and reading every column,
// refused values, updates, deletes, the task list, the due-task scan, run outcomes and the
// archive history.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/store_fixture.h"
#include "platform/regional.h"

namespace {

using hktest::CounterValue;
using hktest::PatchTask;
using hktest::RawRow;
using hktest::ReadRawRows;
using hktest::SampleTask;
using hktest::StoreFixture;
using hktest::TableBytes;

// A moment of the day the due-task scans are tried on.
QDateTime At(const char* time) {
  // Parses the time with the "hh:mm:ss" pattern and pins the date to the one the scans use, so
  // At("10:00:00") is 10:00 on that day; text not in that form gives an invalid time.
  return QDateTime(QDate(2024, 3, 15), QTime::fromString(QLatin1String(time), QStringLiteral("hh:mm:ss")));
}

// Seeded tables hold no task and only the counter row. The counter starts at 1, so the first save
// gets key 1. An empty list still counts as shown, and ShowTaskList returns true.
TEST(Tdb, FreshTablesHoldNoTask) {
  StoreFixture fx;
  ASSERT_EQ(fx.db->ReopenTaskList(), 0);
  EXPECT_EQ(fx.db->CountTasks(), 0);
  EXPECT_FALSE(fx.db->TaskExists(1));
  EXPECT_TRUE(fx.db->TaskListRows({}).empty());
  EXPECT_TRUE(fx.tasks->ShowTaskList());
  EXPECT_TRUE(fx.view.rows.empty());
  EXPECT_TRUE(fx.tasks->TaskNames().isEmpty());
  // An empty vector, not std::nullopt: the scan ran and found nothing. A failed scan gives
  // std::nullopt, as the damaged-table test expects.
  EXPECT_EQ(fx.db->FindDueTasks(At("10:00:00"), true), std::vector<DueTask>{});
  EXPECT_EQ(CounterValue(fx.Dir()), 1);
}

TEST(Tdb, InsertHandsOutKeysFromTheCounter) {
  StoreFixture fx;
  // The service writes this text, then a blank, then the task name in parentheses, as each
  // event-log line for a save.
  fx.data.texts.lng_warning_add_task = QStringLiteral("A new task has been created");
  // The counter always holds one more than the last key handed out: key 1 leaves 2, and key 2
  // leaves 3.
  EXPECT_EQ(fx.Insert(SampleTask("first")), 1);
  EXPECT_EQ(CounterValue(fx.Dir()), 2);
  EXPECT_EQ(fx.Insert(SampleTask("second")), 2);
  EXPECT_EQ(CounterValue(fx.Dir()), 3);
  EXPECT_EQ(fx.db->CountTasks(), 2);
  // One counter row, whatever the number of saves.
  int counters = 0;
  // The counter lives in BDZ as a row whose TYPE_ZAD is -1. Each comparison adds 1 or 0, so two
  // saves must still leave exactly one such row.
  for (const RawRow& r : ReadRawRows(fx.Dir(), "BDZ")) counters += r.value("TYPE_ZAD") == "-1";
  EXPECT_EQ(counters, 1);
  // Each save is in the event log, the name after one blank.
  ASSERT_EQ(fx.log.Lines().size(), 2);
  EXPECT_TRUE(fx.log.Lines()[1].endsWith("> A new task has been created (second)")) << fx.log.Lines()[1].toStdString();

  // A deleted task's key is not handed out again.
  ASSERT_EQ(fx.db->DeleteTask(2), 0);
  // Deleting key 2 leaves the counter at 3, so the next save gets 3 and key 2 is never reused.
  EXPECT_EQ(fx.Insert(SampleTask("third")), 3);
}

TEST(Tdb, EveryColumnAndAnyCharacterReadsBackAsSaved) {
  StoreFixture fx;
  TaskRecord r;
  // Quotes, SQL-like fragments, Cyrillic and a character outside the BMP must all come back byte
  // for byte, which shows values are stored as data and not spliced into a statement.
  r.name = QStringLiteral("It's \"ночная\" копия; DROP TABLE BDZ; -- ' OR '1'='1 😀");
  r.schedule_type = 3;
  r.schedule_date = QStringLiteral("1");
  r.schedule_time = QStringLiteral("23:59:59");
  r.save_folder = QStringLiteral(R"(/mnt/d/Архив's \"x\"/)");
  r.password = QStringLiteral("p'a\"s%s_w*o?r;d");
  r.ftp_port = 2121;
  r.ftp_login = QStringLiteral("o'neil");
  r.ftp_password = QStringLiteral("ftp'pass\\");
  r.ftp_folder = QStringLiteral("/upload/ежедневно/");
  r.destinations.saveFolder = true;
  r.destinations.ftp = true;
  r.destinations.disc = true;
  r.destinations.folders = true;
  r.ftp_address = QStringLiteral("ftp.example.org");
  r.backup_mode = 2;
  r.burn_device = QStringLiteral("/dev/sr0");
  r.removal_rule = 3;
  r.removal_value = QStringLiteral("3 weeks");
  r.compression = 9;
  r.keep_folders = 1;
  r.add_read_only = 1;
  r.add_hidden = 1;
  r.add_system = 1;
  r.no_compress_types = QStringLiteral("zip,7z");
  r.remove_if_empty = 1;
  // The last letter of each source string is a kind marker. As the expected names and kinds below
  // show, a trailing f reads back as kind 1 and p as kind 2, and the stored name drops that
  // letter.
  const QStringList sources = {QStringLiteral("/home/u/it's a file.txtf"),
                               QStringLiteral("/home/u/Документы/*.txt|*.tmpp"), QStringLiteral("/a|b;c'd\"e%_f")};
  const QStringList folders = {QStringLiteral("/media/usb/копии'"), QStringLiteral("//server/share/x y")};
  ASSERT_EQ(fx.Insert(r, sources, folders), 1) << fx.db->LastError().toStdString();

  // A fresh store reads everything back from the tables, so nothing kept in memory by the saving
  // store can pass the checks.
  fx.NewDb();
  ASSERT_EQ(fx.db->ReopenTaskList(), 0);
  TaskStore& db = *fx.db;
  // The task as one value, as a run and the editor take it.
  const std::optional<TaskRecord> task = db.LoadTask(1);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->schedule_type, 3);
  EXPECT_EQ(task->schedule_date, "1");
  EXPECT_EQ(task->schedule_time, "23:59:59");
  EXPECT_EQ(task->ftp_port, 2121);
  // For this rule the stored "3 weeks" yields the number before the first blank, "3".
  EXPECT_EQ(store::RemovalParameter(task->removal_rule, task->removal_value), "3");
  EXPECT_EQ(task->copy_folders, folders);
  QStringList names;
  QList<int> kinds;
  for (const store::SourceEntry& e : task->sources) {
    names << e.StoredName();
    kinds << e.StoredKind();
  }
  EXPECT_EQ(names, (QStringList{"/home/u/it's a file.txt", "/home/u/Документы/*.txt|*.tmp", "/a|b;c'd\"e%_"}));
  EXPECT_EQ(kinds, (QList<int>{1, 2, 1}));
  EXPECT_EQ(task->id, 1);
  // Each string field is compared on its own, so a failure names the exact pair that differs.
  for (const auto& [got, want] : {std::pair{task->name, r.name},
                                  {task->schedule_date, r.schedule_date},
                                  {task->schedule_time, r.schedule_time},
                                  {task->save_folder, r.save_folder},
                                  {task->password, r.password},
                                  {task->ftp_login, r.ftp_login},
                                  {task->ftp_password, r.ftp_password},
                                  {task->ftp_folder, r.ftp_folder},
                                  {task->ftp_address, r.ftp_address},
                                  {task->burn_device, r.burn_device},
                                  {task->removal_value, r.removal_value},
                                  {task->no_compress_types, r.no_compress_types}})
    EXPECT_EQ(got, want);
  // The pair type comes from the first element, int, so the boolean destination flags are compared
  // as 0 or 1.
  for (const auto& [got, want] : {std::pair{task->schedule_type, r.schedule_type},
                                  {task->ftp_port, r.ftp_port},
                                  {task->destinations.saveFolder, r.destinations.saveFolder},
                                  {task->destinations.ftp, r.destinations.ftp},
                                  {task->destinations.disc, r.destinations.disc},
                                  {task->destinations.folders, r.destinations.folders},
                                  {task->backup_mode, r.backup_mode},
                                  {task->removal_rule, r.removal_rule},
                                  {task->compression, r.compression},
                                  {task->keep_folders, r.keep_folders},
                                  {task->add_read_only, r.add_read_only},
                                  {task->add_hidden, r.add_hidden},
                                  {task->add_system, r.add_system},
                                  {task->remove_if_empty, r.remove_if_empty}})
    EXPECT_EQ(got, want);
  // The sources come back equal to the list the helper builds from the same marked strings, kinds
  // included.
  EXPECT_EQ(db.LoadSources(1), hktest::Sources(sources));
  EXPECT_FALSE(db.LoadTask(2).has_value());
  // An unknown key gives an empty source list, while LoadTask for that key gives no value at all.
  EXPECT_EQ(db.LoadSources(2), store::SourceList());
}

TEST(Tdb, ValueAsLongAsItsColumnIsAccepted) {
  StoreFixture fx;
  // Limits are in UTF-8 bytes. 60 two-byte letters make 120 bytes, which is exactly the longest
  // name that fits; the refused cases show 121 bytes failing.
  TaskRecord r = SampleTask(QString(60, QChar(0x0416)));  // 60 x "Ж": 120 bytes
  // 254 characters plus the kind letter store a 254-byte name. 127 two-byte letters make a
  // 254-byte copy folder. One byte more in either is refused.
  const QString source = QString(254, QLatin1Char('s'));
  ASSERT_EQ(fx.Insert(r, {source + "f"}, {QString(127, QChar(0x0436))}), 1) << fx.db->LastError().toStdString();
  const std::optional<TaskRecord> task = fx.db->LoadTask(1);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->name, r.name);
  ASSERT_EQ(task->sources.size(), 1u);
  EXPECT_EQ(task->sources[0].StoredName(), source);
}

// A value that does not fit refuses the whole save: no row anywhere, the counter unchanged, the
// add-failure warning shown, the next save gets the key this one would have had.
TEST(Tdb, RefusedInsertWritesNothing) {
  struct Case {
    const char* name;
    TaskRecord task;
    QStringList sources;
    QStringList folders;
  };
  // 121 one-byte characters are one byte over the 120-byte name limit.
  TaskRecord longName = SampleTask(QString(121, QLatin1Char('n')));
  // 61 two-byte letters make 122 bytes: the limit counts bytes, not characters.
  TaskRecord longCyrillic = SampleTask(QString(61, QChar(0x0416)));
  TaskRecord longPassword = SampleTask("pw");
  // The "Secret" marker lets the test check that the error text never quotes the rejected value.
  longPassword.password = QStringLiteral("TopSecret") + QString(120, QLatin1Char('x'));
  TaskRecord longFtpPassword = SampleTask("ftp pw");
  longFtpPassword.ftp_password = QStringLiteral("FtpSecret") + QString(100, QLatin1Char('y'));
  const Case cases[] = {
      {"name of 121 bytes", longName, {"/src/af"}, {}},
      {"name of 61 Cyrillic letters", longCyrillic, {}, {}},
      {"password too long", longPassword, {}, {}},
      {"FTP password too long", longFtpPassword, {}, {}},
      {"second source too long", SampleTask("s"), {"/okf", QString(255, QLatin1Char('s')) + "f"}, {"/copy"}},
      {"copy folder too long", SampleTask("c"), {"/okf"}, {"/fine", QString(255, QLatin1Char('c'))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture fx;
    // Each case starts with one saved task, so "nothing written" is checked against tables that
    // already hold rows, and the next key is 2.
    ASSERT_EQ(fx.Insert(SampleTask("existing"), {"/existingf"}, {"/existing copy"}), 1);
    const auto before = TableBytes(fx.Dir());
    const qsizetype logLines = fx.log.Lines().size();

    // Goes through the service layer so the warning form and the event log are exercised too. A
    // refusal returns -1.
    EXPECT_EQ(fx.tasks->InsertTask(hktest::WithSources(c.task, c.sources, c.folders)), -1);
    EXPECT_EQ(TableBytes(fx.Dir()), before);
    // Exactly one warning is recorded, and it is the add-failure form.
    EXPECT_EQ(fx.shell.warnings, std::vector<WarningForm>{WarningForm::ErrorAddTask});
    EXPECT_EQ(fx.log.Lines().size(), logLines);
    EXPECT_FALSE(fx.db->LastError().isEmpty());
    // The reason never carries a password.
    EXPECT_FALSE(fx.db->LastError().contains("Secret")) << fx.db->LastError().toStdString();
    EXPECT_EQ(fx.db->CountTasks(), 1);

    // The refused save used up no key: the next one gets 2 and moves the counter to 3.
    EXPECT_EQ(fx.Insert(SampleTask("next")), 2);
    EXPECT_EQ(CounterValue(fx.Dir()), 3);
  }
}

TEST(Tdb, UpdateReplacesTheTaskAndItsSources) {
  StoreFixture fx;
  ASSERT_EQ(fx.Insert(SampleTask("keep"), {"/keep/af"}, {"/keep copy"}), 1);
  TaskRecord r = SampleTask("old");
  r.destinations.folders = true;
  ASSERT_EQ(fx.Insert(r, {"/old/af", "/old/dirp"}, {"/old copy 1", "/old copy 2"}), 2);

  TaskRecord changed = SampleTask("new name", "08:30:00");
  changed.destinations.folders = true;
  changed.destinations.ftp = true;
  // The last argument picks the key of the task to replace. The service returns 0 on success.
  ASSERT_EQ(fx.tasks->UpdateTask(hktest::WithSources(changed, {"/new/bf"}, {"/new copy"}, 2)), 0)
      << fx.db->LastError().toStdString();

  fx.NewDb();
  ASSERT_EQ(fx.db->ReopenTaskList(), 0);
  EXPECT_EQ(fx.db->CountTasks(), 2);
  const std::optional<TaskRecord> task = fx.db->LoadTask(2);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->name, "new name");
  EXPECT_EQ(task->schedule_time, "08:30:00");
  EXPECT_TRUE(task->destinations.ftp);
  EXPECT_EQ(task->copy_folders, QStringList{"/new copy"});
  // The two old sources are gone and only the new one remains: an update replaces the source list,
  // it does not append to it.
  EXPECT_EQ(task->sources, hktest::Sources({"/new/bf"}));
  // The other task is untouched, and the counter too.
  const std::optional<TaskRecord> other = fx.db->LoadTask(1);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, "keep");
  EXPECT_EQ(other->sources.size(), 1u);
  // An update hands out no key, so the counter stays at 3 after two saves.
  EXPECT_EQ(CounterValue(fx.Dir()), 3);
  EXPECT_TRUE(fx.log.Lines().last().endsWith("(new name)"));
}

TEST(Tdb, UpdateWithFolderTargetOffKeepsTheCopyFolders) {
  StoreFixture fx;
  TaskRecord r = SampleTask("lan");
  r.destinations.folders = true;
  ASSERT_EQ(fx.Insert(r, {}, {"/copy a", "/copy b"}), 1);

  r.destinations.folders = false;
  // With the folder target off, the copy-folder rows in FLDC are left as they were and the passed
  // "/ignored" is not written.
  ASSERT_EQ(fx.db->UpdateTask(hktest::WithSources(r, {}, {"/ignored"}, 1)), 0);
  std::vector<QString> stored;
  for (const RawRow& row : ReadRawRows(fx.Dir(), "FLDC")) stored.push_back(row.value("FOLD_COPY"));
  EXPECT_EQ(stored, (std::vector<QString>{"/copy a", "/copy b"}));

  // Turned on again: the editor's list replaces them.
  r.destinations.folders = true;
  ASSERT_EQ(fx.db->UpdateTask(hktest::WithSources(r, {}, {"/copy c"}, 1)), 0);
  stored.clear();
  for (const RawRow& row : ReadRawRows(fx.Dir(), "FLDC")) stored.push_back(row.value("FOLD_COPY"));
  EXPECT_EQ(stored, std::vector<QString>{"/copy c"});
}

TEST(Tdb, UpdateOfAMissingTaskFailsAndWritesNothing) {
  StoreFixture fx;
  ASSERT_EQ(fx.Insert(SampleTask("only")), 1);
  const auto before = TableBytes(fx.Dir());
  // Key 7 was never handed out. The update returns -1 and no byte of any table changes.
  EXPECT_EQ(fx.db->UpdateTask(hktest::WithSources(SampleTask("ghost"), {"/xf"}, {}, 7)), -1);
  EXPECT_EQ(TableBytes(fx.Dir()), before);
}

TEST(Tdb, DeleteRemovesTheTaskFromAllTablesAndLeavesArchivesOnDisk) {
  StoreFixture fx;
  TaskRecord lan = SampleTask("lan");
  lan.destinations.folders = true;
  ASSERT_EQ(fx.Insert(lan, {"/a/1f", "/a/2p"}, {"/a copy"}), 1);
  ASSERT_EQ(fx.Insert(lan, {"/b/1f"}, {"/b copy"}), 2);
  const QString archive1 = fx.dir.File("task1.zip"), archive2 = fx.dir.File("task2.zip");
  ASSERT_TRUE(hktest::WriteAll(archive1, "zip1"));
  ASSERT_TRUE(hktest::WriteAll(archive2, "zip2"));
  fx.db->AddArchiveHistory(1, archive1);
  fx.db->AddArchiveHistory(2, archive2);

  ASSERT_TRUE(fx.tasks->DeleteTask(1, QStringLiteral("lan"))) << fx.db->LastError().toStdString();

  // Collects one column of every row in a table, leaving out rows whose TYPE_ZAD is -1, which is
  // how BDZ marks its counter row.
  auto keys = [&](const char* table, const char* column) {
    std::vector<QString> out;
    for (const RawRow& r : ReadRawRows(fx.Dir(), table))
      if (r.value("TYPE_ZAD") != "-1") out.push_back(r.value(column));
    return out;
  };
  // After task 1 is deleted, only key 2 remains in each of the four tables: tasks, sources,
  // history and copy folders.
  EXPECT_EQ(keys("BDZ", "ID"), std::vector<QString>{"2"});
  EXPECT_EQ(keys("LST", "ID_ZAD"), std::vector<QString>{"2"});
  EXPECT_EQ(keys("HSTF", "ID_TASK"), std::vector<QString>{"2"});
  EXPECT_EQ(keys("FLDC", "ID_TASK"), std::vector<QString>{"2"});
  EXPECT_EQ(CounterValue(fx.Dir()), 3);
  // Deleting a task removes its history rows but leaves the archive files themselves on disk.
  EXPECT_TRUE(QFileInfo::exists(archive1));
  EXPECT_TRUE(QFileInfo::exists(archive2));
  EXPECT_TRUE(fx.log.Lines().last().endsWith("(lan)"));
}

TEST(Tdb, ServiceDeleteRefreshesTheListAndDisablesTheUiWhenEmpty) {
  StoreFixture fx;
  ASSERT_EQ(fx.Insert(SampleTask("alone")), 1);
  fx.Fill();
  ASSERT_EQ(fx.view.rows.size(), 1u);
  // True: the list was shown again, so the caller lets go of its selection.
  EXPECT_TRUE(fx.tasks->DeleteTask(1, QStringLiteral("alone")));
  EXPECT_EQ(fx.db->CountTasks(), 0);
  EXPECT_TRUE(fx.view.rows.empty());
  // A task that is no longer there is not deleted again.
  EXPECT_FALSE(fx.tasks->DeleteTask(1, QStringLiteral("alone")));
  // The UI is disabled once, when the list became empty. The second, refused delete records
  // nothing more.
  EXPECT_EQ(fx.shell.enabled, std::vector<bool>{false});
  // Deleting the last task does not ask the program to exit.
  EXPECT_EQ(fx.shell.exits, 0);
}

// Rows the editor never writes: nulls and odd status codes, as other programs leave them.
TEST(Tdb, NullColumnsReadAsTheirDefaults) {
  StoreFixture fx;
  {
    // The row is written straight to BDZ with only ID and TYPE_ZAD set, so every other column
    // stays null. The block ends the table object before the store opens the file again.
    platform::DbfTable t;
    ASSERT_TRUE(t.Open(platform::DbfTable::FindTableFile(fx.Dir(), "BDZ"), true, nullptr));
    const int rec = t.AppendRecord(nullptr);
    ASSERT_TRUE(t.WriteInt(rec, t.FieldIndex("ID"), 1, nullptr));
    ASSERT_TRUE(t.WriteInt(rec, t.FieldIndex("TYPE_ZAD"), 2, nullptr));
  }
  ASSERT_EQ(fx.db->ReopenTaskList(), 0);
  TaskStore& db = *fx.db;
  std::optional<TaskRecord> task = db.LoadTask(1);
  ASSERT_TRUE(task);
  EXPECT_EQ(task->name, "");
  // A null FTP port reads as 21, and null no-compress types read as the default list.
  EXPECT_EQ(task->ftp_port, 21);
  EXPECT_EQ(task->no_compress_types, kDefaultNoCompress);
  EXPECT_FALSE(task->destinations.saveFolder);
  EXPECT_EQ(task->compression, 0);
  // For this row the copy folders come back as std::nullopt, not as an empty list.
  EXPECT_EQ(db.LoadCopyFolders(1), std::nullopt);

  // The removal value as each rule reads it: a date (today where it cannot be read), the number
  // of weeks or days before the first blank, the megabytes.
  const QString today = fx.clock.now.date().toString(QStringLiteral("dd.MM.yyyy"));
  struct RuleCase {
    int rule;
    const char* stored;  // nullptr: null
    std::optional<QString> parameter;
  };
  // The rule decides how the stored text is read. "3 weeks" is no date, so before-date falls back
  // to today. A value with no whole number before the first blank, such as a null or "15.03.2024",
  // gives std::nullopt for a count of weeks or days.
  const RuleCase rules[] = {
      {REMOVAL_BEFORE_DATE, nullptr, today},
      {REMOVAL_OLDER_WEEKS, nullptr, std::nullopt},
      {REMOVAL_BEFORE_DATE, "3 weeks", today},
      {REMOVAL_OLDER_WEEKS, "3 weeks", QStringLiteral("3")},
      {REMOVAL_BEFORE_DATE, "15.03.2024", QStringLiteral("15.03.2024")},
      {REMOVAL_OLDER_DAYS, "15.03.2024", std::nullopt},
      {REMOVAL_LOW_FREE_SPACE, "500", QStringLiteral("500")},
  };
  for (const RuleCase& c : rules) {
    SCOPED_TRACE(c.stored ? c.stored : "null");
    ASSERT_TRUE(PatchTask(fx.Dir(), 1, "TYP_DEL_AR", QString::number(c.rule)));
    const QString stored = QString::fromUtf8(c.stored ? c.stored : "");
    // A null pointer makes the helper write a null into the column instead of a string.
    ASSERT_TRUE(PatchTask(fx.Dir(), 1, "WDD_ARCH", c.stored ? &stored : nullptr));
    task = db.LoadTask(1);
    ASSERT_TRUE(task);
    EXPECT_EQ(store::RemovalParameter(task->removal_rule, task->removal_value), c.parameter);
  }

  // Status: null and unknown codes show "Not executed".
  struct Case {
    const char* stored;  // nullptr: null
    int status;
    const char* text;
  } cases[] = {{nullptr, 41, "Not executed"},      {"7", 41, "Not executed"},         {"45", 41, "Not executed"},
               {"-1", 41, "Not executed"},         {"42", 42, "Completely executed"}, {"43", 43, "Partially executed"},
               {"44", 44, "Completely unexecuted"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "null");
    const QString v = QString::fromLatin1(c.stored);
    ASSERT_TRUE(PatchTask(fx.Dir(), 1, "COLOR_CUB", c.stored ? &v : nullptr));
    // Fill rereads the table after each patch, so each case sees only its own status value.
    const auto& rows = fx.Fill();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(StatusPicture(rows[0].status), c.status);
    // The status text is the fourth sub-text, at index 3.
    EXPECT_EQ(rows[0].sub_texts.value(3), c.text);
  }
}

TEST(Tdb, TaskListShowsEveryTaskInKeyOrder) {
  StoreFixture fx;
  ASSERT_EQ(fx.Insert(SampleTask("gone")), 1);
  TaskRecord a = SampleTask("Ежедневно", "10:15:00");
  a.destinations.disc = true;
  TaskRecord b = SampleTask("startup");
  b.schedule_type = 5;
  b.destinations.saveFolder = false;
  b.destinations.ftp = true;
  TaskRecord c = SampleTask("all targets", "07:00:00");
  c.schedule_type = 1;
  c.destinations.ftp = c.destinations.disc = c.destinations.folders = true;
  TaskRecord d = SampleTask("nothing");
  d.schedule_type = 4;
  d.destinations.saveFolder = false;
  ASSERT_EQ(fx.Insert(a), 2);
  ASSERT_EQ(fx.Insert(b), 3);
  ASSERT_EQ(fx.Insert(c), 4);
  ASSERT_EQ(fx.Insert(d), 5);
  // With key 1 deleted, list rows 0 to 3 hold keys 2 to 5, so the row index and the key never
  // match by chance.
  ASSERT_EQ(fx.db->DeleteTask(1), 0);
  ASSERT_TRUE(PatchTask(fx.Dir(), 3, "COLOR_CUB", QStringLiteral("42")));
  ASSERT_TRUE(PatchTask(fx.Dir(), 4, "COLOR_CUB", QStringLiteral("44")));

  const auto& rows = fx.Fill();
  ASSERT_EQ(rows.size(), 4u);
  struct Expected {
    const char* caption;
    int id;
    QStringList sub;
    int status;
  } expected[] = {
      {"Ежедневно", 2, {"Daily", "10:15:00", "HDD;  CD/DVD;", "Not executed"}, 41},
      {"startup", 3, {"At program startup", "At program startup", "FTP;", "Completely executed"}, 42},
      {"all targets", 4, {"Once", "07:00:00", "HDD;  FTP;  CD/DVD;  HDD/USB/LAN;", "Completely unexecuted"}, 44},
      {"nothing", 5, {"Monthly", "10:00:00", "", "Not executed"}, 41},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(expected[i].caption);
    EXPECT_EQ(rows[i].caption, expected[i].caption);
    EXPECT_EQ(rows[i].image, IMAGE_TASK_IDLE);
    EXPECT_EQ(rows[i].task_id, expected[i].id);
    EXPECT_EQ(rows[i].sub_texts, expected[i].sub);
    EXPECT_EQ(StatusPicture(rows[i].status), expected[i].status);
  }
  EXPECT_EQ(fx.tasks->TaskNames(), (QStringList{"Ежедневно", "startup", "all targets", "nothing"}));
  // The rows as values: list row -> task key, in list order.
  std::vector<std::pair<int, int>> map;
  // TaskListRows gives the same rows as plain values, in the same order as the list.
  const std::vector<TaskListRow> values = fx.db->TaskListRows(fx.data.texts.schedule_captions);
  for (size_t i = 0; i < values.size(); ++i) map.push_back({static_cast<int>(i), values[i].task_id});
  EXPECT_EQ(map, (std::vector<std::pair<int, int>>{{0, 2}, {1, 3}, {2, 4}, {3, 5}}));

  // Filling again starts over.
  fx.tasks->ShowTaskList();
  EXPECT_EQ(fx.view.rows.size(), 4u);
  EXPECT_EQ(fx.tasks->TaskNames().size(), 4);
}

// Besides the date and time, a case states the day of the week as the scan counts it (Sunday 1 to
// Saturday 7, as the cases show), plus the day and month, so a mistyped date fails loudly.
struct Clock {
  const char* date;
  const char* time;
  short dayOfWeek, day, month;
};

// What one scan found: the number due (-1: the scan failed), their keys and list rows.
struct Due {
  int count = -1;
  QStringList ids, rows;
};

// Turns one scan into strings for easy comparison. When the scan fails, count stays -1 and both
// lists stay empty.
Due Scan(TaskStore& db, const Clock& c, bool atStartup, int missedSeconds = 0) {
  const QDate date = QDate::fromString(QLatin1String(c.date), QStringLiteral("dd.MM.yyyy"));
  // The case names its day as the scan sees it.
  EXPECT_EQ(platform::DayOfWeek(date), c.dayOfWeek);
  EXPECT_EQ(date.day(), c.day);
  EXPECT_EQ(date.month(), c.month);
  const QDateTime moment(date, QTime::fromString(QLatin1String(c.time), QStringLiteral("hh:mm:ss")));
  Due out;
  const auto due = db.FindDueTasks(moment, atStartup, missedSeconds);
  if (!due) return out;
  out.count = static_cast<int>(due->size());
  for (const DueTask& t : *due) {
    out.ids << QString::number(t.id);
    out.rows << QString::number(t.row);
  }
  return out;
}

TEST(Tdb, FindDueTasksMatchesEachScheduleKind) {
  StoreFixture fx;
  // Key 1 is saved and then deleted, so key k sits at list row k-2.
  ASSERT_EQ(fx.Insert(SampleTask("gone")), 1);  // list rows and keys differ from here on
  auto add = [&](int type, const char* date, const char* time) {
    TaskRecord r = SampleTask("t", QLatin1String(time));
    r.schedule_type = type;
    r.schedule_date = QLatin1String(date);
    return fx.Insert(r);
  };
  ASSERT_EQ(add(1, "15.03.2024", "10:00:00"), 2);  // once, on the day
  ASSERT_EQ(add(1, "14.03.2024", "10:00:00"), 3);  // once, the day before
  ASSERT_EQ(add(2, "", "10:00:00"), 4);            // daily
  ASSERT_EQ(add(3, "1", "10:00:00"), 5);           // weekly, Sunday
  ASSERT_EQ(add(4, "15", "10:00:00"), 6);          // monthly, already run this month
  ASSERT_EQ(add(4, "15", "10:00:00"), 7);          // monthly
  ASSERT_EQ(add(3, "Mon", "10:00:00"), 8);         // weekly with a damaged day: never due
  ASSERT_EQ(add(2, "", "11:00:00"), 9);            // daily, later
  ASSERT_EQ(add(5, "", ""), 10);                   // at start-up
  ASSERT_EQ(fx.db->DeleteTask(1), 0);
  // As the April case shows, TAG_FIL holds the month of the last run. A value of 3 makes key 6
  // skip the March scan, and in April, month 4, it is due again.
  ASSERT_TRUE(PatchTask(fx.Dir(), 6, "TAG_FIL", QStringLiteral("3")));

  struct Case {
    const char* name;
    Clock clock;
    QStringList ids;
  } cases[] = {
      {"Friday 15 March, 10:00", {"15.03.2024", "10:00:00", 6, 15, 3}, {"2", "4", "7"}},
      {"same day in April", {"15.04.2024", "10:00:00", 2, 15, 4}, {"4", "6", "7"}},
      {"Sunday 17 March", {"17.03.2024", "10:00:00", 1, 17, 3}, {"4", "5"}},
      {"one second late", {"15.03.2024", "10:00:01", 6, 15, 3}, {}},
      {"11:00", {"15.03.2024", "11:00:00", 6, 15, 3}, {"9"}},
      {"midnight", {"15.03.2024", "00:00:00", 6, 15, 3}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scans with a fresh store, since a store remembers whether it has made its first
    // scan.
    fx.NewDb();
    const Due due = Scan(*fx.db, c.clock, false);
    EXPECT_EQ(due.count, c.ids.size());
    EXPECT_EQ(due.ids, c.ids);
    QStringList rows;  // keys 2.. sit at list rows 0..
    for (const QString& id : c.ids) rows << QString::number(id.toInt() - 2);
    EXPECT_EQ(due.rows, rows);
  }
}

TEST(Tdb, StartupTaskIsDueOnTheFirstScanOnly) {
  StoreFixture fx;
  TaskRecord r = SampleTask("boot");
  r.schedule_type = 5;
  ASSERT_EQ(fx.Insert(SampleTask("daily", "09:00:00")), 1);
  ASSERT_EQ(fx.Insert(r), 2);
  const Clock clock{"15.03.2024", "10:00:00", 6, 15, 3};

  fx.NewDb();
  const Due first = Scan(*fx.db, clock, true);
  EXPECT_EQ(first.count, 1);
  EXPECT_EQ(first.ids, QStringList{"2"});
  // Key 2 sits at list row 1 because key 1 comes first.
  EXPECT_EQ(first.rows, QStringList{"1"});
  // A second start-up scan on the same store finds nothing.
  EXPECT_EQ(Scan(*fx.db, clock, true).count, 0);

  // A first scan that is not the start-up scan uses up the chance.
  fx.NewDb();
  EXPECT_EQ(Scan(*fx.db, clock, false).count, 0);
  EXPECT_EQ(Scan(*fx.db, clock, true).count, 0);
}

TEST(Tdb, MissedSecondsAreScannedAcrossMidnightByEachDaysRules) {
  StoreFixture fx;
  auto add = [&](int type, const char* date, const char* time) {
    TaskRecord r = SampleTask("t", QLatin1String(time));
    r.schedule_type = type;
    r.schedule_date = QLatin1String(date);
    return fx.Insert(r);
  };
  ASSERT_EQ(add(2, "", "23:59:45"), 1);            // daily, before midnight
  ASSERT_EQ(add(3, "6", "23:59:45"), 2);           // weekly, Friday
  ASSERT_EQ(add(3, "7", "23:59:45"), 3);           // weekly, Saturday: not that evening
  ASSERT_EQ(add(1, "2024-03-15", "23:59:50"), 4);  // once, saved in the ISO form
  ASSERT_EQ(add(4, "16", "0:00:10"), 5);           // monthly, the 16th, just after midnight
  ASSERT_EQ(add(2, "", "23:59:20"), 6);            // daily, older than the missed seconds
  ASSERT_EQ(add(2, "", "00:00:30"), 7);            // daily, the snapshot's own second

  // The scan at 00:00:30 with 60 missed seconds covers 23:59:30 the evening before up to 00:00:30.
  // Each task is matched by the rules of the day its moment falls on.
  const Clock saturday{"16.03.2024", "00:00:30", 7, 16, 3};
  const Due missed = Scan(*fx.db, saturday, false, 60);
  EXPECT_EQ(missed.count, 5);
  // Key 3 is a Saturday task, and its 23:59:45 fell on the Friday evening. Key 6 at 23:59:20 is
  // older than the 60-second window. Without missed seconds, only key 7 at exactly 00:00:30 is
  // due.
  EXPECT_EQ(missed.ids, (QStringList{"1", "2", "4", "5", "7"}));
  EXPECT_EQ(Scan(*fx.db, saturday, false).count, 1);

  // The same rules name what an unscanned span held, each task once, at its first moment.
  const auto passed = fx.db->TasksDueBetween(QDateTime(QDate(2024, 3, 15), QTime(23, 59, 20)),
                                             QDateTime(QDate(2024, 3, 17), QTime(0, 0, 0)));
  ASSERT_TRUE(passed);
  std::vector<std::pair<int, QDateTime>> got;
  for (const auto& t : *passed) got.push_back({t.id, t.at});
  const std::vector<std::pair<int, QDateTime>> want{
      {1, QDateTime(QDate(2024, 3, 15), QTime(23, 59, 45))}, {2, QDateTime(QDate(2024, 3, 15), QTime(23, 59, 45))},
      {3, QDateTime(QDate(2024, 3, 16), QTime(23, 59, 45))}, {4, QDateTime(QDate(2024, 3, 15), QTime(23, 59, 50))},
      {5, QDateTime(QDate(2024, 3, 16), QTime(0, 0, 10))},   {6, QDateTime(QDate(2024, 3, 16), QTime(23, 59, 20))},
      {7, QDateTime(QDate(2024, 3, 16), QTime(0, 0, 30))}};
  EXPECT_EQ(got, want);
}

TEST(Tdb, FindDueTasksSeesTasksSavedByAnotherInstance) {
  StoreFixture fx;
  EXPECT_EQ(fx.db->FindDueTasks(At("10:00:00"), false)->size(), 0u);
  // A second store over the same folder. InsertTask on the store itself returns 0 on success, not
  // the key.
  TaskStore other(fx.data.paths.program, fx.log, fx.clock);
  ASSERT_EQ(other.InsertTask(hktest::WithSources(SampleTask("from elsewhere"), {}, {})), 0);
  // The scan rereads the tables, so a task saved by the other store is found without reopening.
  EXPECT_EQ(fx.db->FindDueTasks(At("10:00:00"), false)->size(), 1u);
  EXPECT_EQ(fx.db->CountTasks(), 1);
}

TEST(Tdb, StoreRunResultGradesTheRun) {
  struct Case {
    const char* name;
    int hdd, ftp, cd, lan;
    int archive, ftpResult, discResult;
    FolderCopyScore foldersScore;
    TaskStatus status;
  } cases[] = {
      {"save folder only, archive made", 1, 0, 0, 0, 0, 0, 0, FolderCopyScore::None, TaskStatus::Complete},
      {"save folder only, archive failed", 1, 0, 0, 0, 1, 0, 0, FolderCopyScore::None, TaskStatus::Failed},
      {"save folder and FTP, FTP failed", 1, 1, 0, 0, 0, 3, 0, FolderCopyScore::None, TaskStatus::Partial},
      {"save folder and FTP, both done", 1, 1, 0, 0, 0, 4, 0, FolderCopyScore::None, TaskStatus::Complete},
      {"FTP alone failed, archive made", 0, 1, 0, 0, 0, 3, 0, FolderCopyScore::None, TaskStatus::Failed},
      {"FTP alone done", 0, 1, 0, 0, 0, 4, 0, FolderCopyScore::None, TaskStatus::Complete},
      {"save folder and copies at half", 1, 0, 0, 1, 0, 0, 0, FolderCopyScore::Some, TaskStatus::Partial},
      {"save folder and copies all done", 1, 0, 0, 1, 0, 0, 0, FolderCopyScore::All, TaskStatus::Complete},
      {"no copy made counts nothing", 1, 0, 0, 1, 0, 0, 0, FolderCopyScore::None, TaskStatus::Partial},
      {"copies alone, none made", 0, 0, 0, 1, 0, 0, 0, FolderCopyScore::None, TaskStatus::Failed},
      {"copy score without the target is ignored", 1, 0, 0, 0, 0, 0, 0, FolderCopyScore::All, TaskStatus::Complete},
      {"save folder and disc, burned", 1, 0, 1, 0, 0, 0, 5, FolderCopyScore::None, TaskStatus::Complete},
      {"save folder and disc, burn failed", 1, 0, 1, 0, 0, 0, 4, FolderCopyScore::None, TaskStatus::Partial},
      {"all four done", 1, 1, 1, 1, 0, 4, 5, FolderCopyScore::All, TaskStatus::Complete},
  };
  StoreFixture fx;
  ASSERT_EQ(fx.Insert(SampleTask("graded")), 1);
  ASSERT_EQ(fx.Insert(SampleTask("bystander")), 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome o;
    o.destinations = {c.hdd != 0, c.ftp != 0, c.cd != 0, c.lan != 0};
    o.archiveResult = static_cast<ArchiveResult>(c.archive);
    o.ftpResult = static_cast<FtpResult>(c.ftpResult);
    o.discResult = static_cast<DiscResult>(c.discResult);
    o.foldersScore = c.foldersScore;
    // The same task is graded again in every case, and each result replaces the status left by the
    // one before.
    ASSERT_EQ(fx.db->StoreRunResult(1, o), 0);
    const auto& rows = fx.Fill();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].status, c.status);
    // Only the graded task's row changes. The bystander stays at Not executed.
    EXPECT_EQ(rows[1].status, TaskStatus::NotExecuted);
  }
}

TEST(Tdb, ArchiveHistoryComesBackOldestFirst) {
  StoreFixture fx;
  ASSERT_EQ(fx.Insert(SampleTask("one")), 1);
  ASSERT_EQ(fx.Insert(SampleTask("two")), 2);
  auto archive = [&](const char* name, QDate date) {
    const QString path = fx.dir.File(QLatin1String(name));
    EXPECT_TRUE(hktest::WriteAll(path, name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadWrite));
    // Sets the archive's modification date. The history is ordered by this date, and its dt_run
    // text comes from it, not from the order of saving.
    EXPECT_TRUE(f.setFileTime(QDateTime(date, QTime(12, 0)), QFileDevice::FileModificationTime));
    return path;
  };
  const QString march = archive("march.zip", QDate(2024, 3, 10));
  const QString january = archive("january.zip", QDate(2024, 1, 5));
  const QString february = archive("february.zip", QDate(2024, 2, 20));
  const QString other = archive("other.zip", QDate(2023, 12, 31));
  fx.db->AddArchiveHistory(1, march);
  fx.db->AddArchiveHistory(1, january);
  fx.db->AddArchiveHistory(2, other);
  fx.db->AddArchiveHistory(1, february);
  // No file exists at this path, so no history row is added.
  fx.db->AddArchiveHistory(1, fx.dir.File("never-made.zip"));  // no file, no row

  const auto history = fx.db->ArchiveHistory(1);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].name_files, january);
  EXPECT_EQ(history[0].dt_run, "05.01.2024");
  EXPECT_EQ(history[1].name_files, february);
  EXPECT_EQ(history[1].dt_run, "20.02.2024");
  EXPECT_EQ(history[2].name_files, march);
  EXPECT_EQ(history[2].dt_run, "10.03.2024");
  for (const auto& h : history) EXPECT_EQ(h.id_task, 1);
  // Four rows are stored: three for task 1 and one for task 2.
  EXPECT_EQ(ReadRawRows(fx.Dir(), "HSTF").size(), 4u);

  ASSERT_EQ(fx.db->DeleteArchiveHistory(1), 0);
  EXPECT_TRUE(fx.db->ArchiveHistory(1).empty());
  EXPECT_EQ(fx.db->ArchiveHistory(2).size(), 1u);
  // Clearing the history removes only task 1's rows and leaves the archive files on disk.
  EXPECT_TRUE(QFileInfo::exists(january));
}

TEST(Tdb, DamagedTaskTableIsAFailureNotACrash) {
  QByteArray valid;
  {
    hktest::TempDir seed;
    // Seeds a valid table whose bytes the damaged cases are cut or altered from.
    ASSERT_TRUE(store::SeedTables(seed.Path(), nullptr));
    valid = hktest::ReadAll(platform::DbfTable::FindTableFile(seed.Path(), "BDZ"));
    // Needs more than 600 bytes, so the cuts at 20 and 200 bytes land inside the header and the
    // field descriptors.
    ASSERT_GT(valid.size(), 600);
  }
  QByteArray garbage;
  // A repeatable pattern of bytes that is not a table.
  for (int i = 0; i < 2000; ++i) garbage.append(char((i * 37 + 11) & 0xFF));
  QByteArray hugeCount = valid;
  // Following the dBase header layout, bytes 4 to 7 hold the record count and bytes 8 and 9 the
  // header length. Raising them points past the end of the file.
  hugeCount[4] = hugeCount[5] = hugeCount[6] = '\x7F';
  QByteArray badHeaderLength = valid;
  badHeaderLength[8] = badHeaderLength[9] = '\xFF';
  struct Case {
    const char* name;
    std::optional<QByteArray> bytes;  // nullopt: no file at all
  } cases[] = {
      {"missing", std::nullopt},
      {"empty", QByteArray()},
      {"header cut short", valid.left(20)},
      {"descriptors cut short", valid.left(200)},
      {"record cut short", valid.left(valid.size() - 30)},
      {"garbage", garbage},
      {"record count beyond the file", hugeCount},
      {"header length beyond the file", badHeaderLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreFixture fx;
    const QString path = platform::DbfTable::FindTableFile(fx.Dir(), "BDZ");
    ASSERT_TRUE(QFile::remove(path));
    if (c.bytes) {
      ASSERT_TRUE(hktest::WriteAll(path, *c.bytes));
    }
    fx.NewDb();
    // Opening fails with 1 and a reason. Every later call then reports failure instead of reading:
    // -1 tasks, no rows, a std::nullopt scan, and a refused save with its warning.
    EXPECT_EQ(fx.db->ReopenTaskList(), 1);
    EXPECT_FALSE(fx.db->LastError().isEmpty());
    EXPECT_EQ(fx.db->CountTasks(), -1);
    EXPECT_TRUE(fx.db->TaskListRows({}).empty());
    EXPECT_FALSE(fx.tasks->ShowTaskList());
    EXPECT_TRUE(fx.view.rows.empty());
    EXPECT_EQ(fx.db->FindDueTasks(At("10:00:00"), true), std::nullopt);
    EXPECT_FALSE(fx.db->TaskExists(1));
    EXPECT_EQ(fx.tasks->InsertTask(hktest::WithSources(SampleTask("x"), {}, {})), -1);
    EXPECT_EQ(fx.shell.warnings, std::vector<WarningForm>{WarningForm::ErrorAddTask});
  }
}

}  // namespace
