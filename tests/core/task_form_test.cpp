// The task editor's rules without its window: the OK rule, the record image, entries built from
// typed masks and folders, the keyboard filters, and the saved FTP connections.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>

#include "core/store_fixture.h"
#include "engine/task_form.h"
#include "settings/ftp_servers.h"

using engine::TaskForm;

namespace {

// Checks the task editor's rules away from its window: each table-driven test starts from the
// valid form built here, applies one change per case, and compares what OkRule, RecordImage,
// FolderEntry, TypedCopyFolder, the keyboard filters or LengthProblem return. Each case carries
// its own description, which is streamed into the failure message so a failing row can be told
// apart. One test hands a fake shell an editor callback that saves through TaskService, so AddTask
// and EditTask reach the store and refill the list view. The last test drives FtpServerList
// against an ini file in a temporary folder, including a file that cannot be written and titles it
// must refuse.
TaskForm ValidForm() {
  TaskForm f;
  f.name = QStringLiteral("Mail");
  // One file entry is enough for the OK rule to see a source; the "no source" case clears this
  // list to make the form incomplete.
  f.sources = {store::SourceEntry::File(QStringLiteral("/home/u/a.txt"))};
  // The save-folder destination is on by default, so this folder is what completes the form; cases
  // that clear it or switch that destination off must give another target to pass.
  f.save_folder = QStringLiteral("/srv/b");
  // Date and time feed the record image: the one-off case expects this date written day first with
  // dots, and every case expects the time as 10:30:00.
  f.date = QDate(2026, 5, 2);
  f.time = QTime(10, 30, 0);
  return f;
}

}  // namespace

// Each case edits a fresh valid form and checks all three flags OkRule returns, judged against the
// names of the other tasks and the edited task's original name.
TEST(EditorCore, OkRuleCases) {
  // The other tasks' names; the name cases show the clash test ignores letter case.
  const QStringList names{QStringLiteral("Photos"), QStringLiteral("Docs")};
  struct Case {
    const char* what;
    std::function<void(TaskForm&)> change;
    // Empty means a new task; otherwise the name the edited task had, which must not count as
    // taken when it is kept in another case.
    QString original;
    // ok is the expected verdict, taken whether the name is expected to clash with one in names.
    bool ok, taken;
  };
  // The port cases mark the range the rule takes: 65535 passes, while 0, 65536 and an empty port
  // fail. With the disc or the LAN folders on, the save folder may be switched off as long as a
  // drive or one copy folder is given. A password repeat typed while the password is off does not
  // block OK.
  const std::vector<Case> cases = {
      {"complete new task", [](TaskForm&) {}, {}, true, false},
      {"empty name", [](TaskForm& f) { f.name.clear(); }, {}, false, false},
      {"no source", [](TaskForm& f) { f.sources.clear(); }, {}, false, false},
      {"HDD without folder", [](TaskForm& f) { f.save_folder.clear(); }, {}, false, false},
      {"another task's name in other case", [](TaskForm& f) { f.name = QStringLiteral("pHOTOS"); }, {}, false, true},
      {"the edited task's own name", [](TaskForm& f) { f.name = QStringLiteral("docs"); }, QStringLiteral("DOCS"), true,
       false},
      {"FTP without user", [](TaskForm& f) { f.destinations.ftp = true, f.ftp_address = "h"; }, {}, false, false},
      {"FTP complete, port 65535",
       [](TaskForm& f) {
         // The comma operator chains the assignments into a single expression statement.
         f.destinations.ftp = true, f.ftp_address = "backup-nas.lan", f.ftp_login = "u", f.ftp_port = "65535";
       },
       {},
       true,
       false},
      {"FTP port 0",
       [](TaskForm& f) { f.destinations.ftp = true, f.ftp_address = "h", f.ftp_login = "u", f.ftp_port = "0"; },
       {},
       false,
       false},
      {"FTP port 65536",
       [](TaskForm& f) { f.destinations.ftp = true, f.ftp_address = "h", f.ftp_login = "u", f.ftp_port = "65536"; },
       {},
       false,
       false},
      {"FTP empty port",
       [](TaskForm& f) { f.destinations.ftp = true, f.ftp_address = "h", f.ftp_login = "u", f.ftp_port = ""; },
       {},
       false,
       false},
      {"CD without drive", [](TaskForm& f) { f.destinations.disc = true; }, {}, false, false},
      {"CD with drive only",
       [](TaskForm& f) { f.destinations.saveFolder = false, f.destinations.disc = true, f.drive = "stdio:/tmp/x.iso"; },
       {},
       true,
       false},
      {"LAN without folder", [](TaskForm& f) { f.destinations.folders = true; }, {}, false, false},
      {"LAN only, one folder",
       [](TaskForm& f) {
         // With the save folder switched off, the single copy folder is the only target, and that
         // alone is enough.
         f.destinations.saveFolder = false, f.destinations.folders = true, f.copy_folders = {"/mnt/c"};
       },
       {},
       true,
       false},
      {"no target at all", [](TaskForm& f) { f.destinations.saveFolder = false; }, {}, false, false},
      {"password typed the same twice",
       [](TaskForm& f) { f.password_on = true, f.password = f.password_repeat = "s3cret"; },
       {},
       true,
       false},
      {"password repeated with a typo",
       [](TaskForm& f) { f.password_on = true, f.password = "s3cret", f.password_repeat = "s3cert"; },
       {},
       false,
       false},
      {"password not repeated yet", [](TaskForm& f) { f.password_on = true, f.password = "s3cret"; }, {}, false, false},
      {"no password, a stray repeat", [](TaskForm& f) { f.password_repeat = "x"; }, {}, true, false},
  };
  // Every case starts from a new valid form, so no change carries over into the next case.
  for (const Case& c : cases) {
    TaskForm f = ValidForm();
    c.change(f);
    // The third argument is the edited task's original name, empty for a new task.
    const engine::OkVerdict v = engine::OkRule(f, names, c.original);
    EXPECT_EQ(v.ok, c.ok) << c.what;
    EXPECT_EQ(v.name_taken, c.taken) << c.what;
    // The password flag is expected exactly when a password is on and the two entries differ,
    // whatever the overall verdict; a stray repeat with the password off leaves it false.
    EXPECT_EQ(v.passwords_differ, f.password_on && f.password != f.password_repeat) << c.what;
  }
}

// Checks what RecordImage stores for each schedule kind and each removal rule, together with the
// catch-up and stale defaults and the blanks it writes for empty fields.
TEST(EditorCore, RecordImageOfEachScheduleAndRemovalChoice) {
  struct Case {
    const char* what;
    std::function<void(TaskForm&)> change;
    // The stored schedule number; the cases run it from 1 for a one-off run to 5 for a start-up
    // task.
    int type;
    QString date;
    // removal is the stored rule number, 0 for none; wdd is its stored value, a single blank when
    // there is no rule.
    int removal;
    QString wdd;
  };
  // The date column holds the formatted date only for a one-off run, the weekday number for
  // weekly, the day of the month for monthly, and nothing for daily or start-up tasks. For the
  // free-space rule, list entry 11 stores 1400 and index 15 stores the typed 750; the manual index
  // with no typed size stores no rule at all.
  const std::vector<Case> cases = {
      {"once", [](TaskForm&) {}, 1, "02.05.2026", 0, " "},
      {"daily", [](TaskForm& f) { f.schedule = SCHEDULE_DAILY; }, 2, "", 0, " "},
      {"weekly on Sunday", [](TaskForm& f) { f.schedule = SCHEDULE_WEEKLY, f.weekday = 1; }, 3, "1", 0, " "},
      {"monthly on the 15th", [](TaskForm& f) { f.schedule = SCHEDULE_MONTHLY, f.month_day = "15"; }, 4, "15", 0, " "},
      {"at start-up", [](TaskForm& f) { f.schedule = SCHEDULE_AT_STARTUP; }, 5, "", 0, " "},
      {"before a date", [](TaskForm& f) { f.removal = REMOVAL_BEFORE_DATE, f.removal_date = QDate(2026, 1, 9); }, 1,
       "02.05.2026", 1, "09.01.2026"},
      {"weeks", [](TaskForm& f) { f.removal = REMOVAL_OLDER_WEEKS, f.removal_weeks = "3 weeks"; }, 1, "02.05.2026", 2,
       "3 weeks"},
      {"days", [](TaskForm& f) { f.removal = REMOVAL_OLDER_DAYS, f.removal_days = "12 days"; }, 1, "02.05.2026", 3,
       "12 days"},
      {"free space entry", [](TaskForm& f) { f.removal = REMOVAL_LOW_FREE_SPACE, f.size_index = 11; }, 1, "02.05.2026",
       4, "1400"},
      {"free space typed",
       [](TaskForm& f) { f.removal = REMOVAL_LOW_FREE_SPACE, f.size_index = 15, f.size_text = "750"; }, 1, "02.05.2026",
       4, "750"},
      {"Manually... with an empty size",
       [](TaskForm& f) { f.removal = REMOVAL_LOW_FREE_SPACE, f.size_index = engine::kSizeManualIndex; }, 1,
       "02.05.2026", 0, " "},
  };
  for (const Case& c : cases) {
    TaskForm f = ValidForm();
    c.change(f);
    const TaskRecord r = engine::RecordImage(f);
    EXPECT_EQ(r.schedule_type, c.type) << c.what;
    EXPECT_EQ(r.schedule_date, c.date) << c.what;
    // The time is written in hh:mm:ss form whatever the schedule kind.
    EXPECT_EQ(r.schedule_time, QStringLiteral("10:30:00")) << c.what;
    EXPECT_EQ(r.removal_rule, c.removal) << c.what;
    EXPECT_EQ(r.removal_value, c.wdd) << c.what;
    // A new task makes up for a missed time; a start-up task has no time to miss.
    EXPECT_EQ(r.catch_up, c.type == SCHEDULE_AT_STARTUP ? 0 : 1) << c.what;
    // Clearing catch-up on the form must give 0 in the record, even for the kinds that default to
    // 1.
    f.catch_up = false;
    EXPECT_EQ(engine::RecordImage(f).catch_up, 0) << c.what;
    // A new task goes stale after three times its interval, at least 2 days; a task run once
    // never; an edited one keeps its number.
    const std::map<int, int> staleDays{{SCHEDULE_ONCE, 0},
                                       {SCHEDULE_DAILY, 3},
                                       {SCHEDULE_WEEKLY, 21},
                                       {SCHEDULE_MONTHLY, 93},
                                       {SCHEDULE_AT_STARTUP, 3}};
    // Worked numbers: weekly gets three times 7, that is 21 days; monthly 93, three times 31;
    // daily gets 3, which is above the 2-day floor; start-up also 3; one-off 0, never stale.
    EXPECT_EQ(r.stale_days, staleDays.at(c.type)) << c.what;
    // A count already set on the form, as an edited task has, passes through unchanged.
    f.stale_days = 7;
    EXPECT_EQ(engine::RecordImage(f).stale_days, 7) << c.what;
  }
  // Blanks stand for what is not there; an empty port is the default one.
  TaskForm f = ValidForm();
  // The port is cleared here, so the record must fall back to port 21.
  f.ftp_port.clear();
  // An empty no-compress list is replaced by kDefaultNoCompress in the record.
  f.no_compress.clear();
  // With the disc destination off, the drive typed in the form is not stored: burn_device comes
  // out empty.
  f.destinations.disc = false;
  f.drive = QStringLiteral("ignored");
  const TaskRecord r = engine::RecordImage(f);
  // The valid form sets no password or remote folder, so each is stored as a single blank.
  EXPECT_EQ(r.password, QStringLiteral(" "));
  EXPECT_EQ(r.ftp_folder, QStringLiteral(" "));
  EXPECT_EQ(r.ftp_port, 21);
  EXPECT_EQ(r.no_compress_types, kDefaultNoCompress);
  EXPECT_EQ(r.burn_device, QString());
  EXPECT_FALSE(r.destinations.disc);
}

// Each case turns a folder and the include and exclude masks as typed into an entry, and compares
// its stored name: the path with the include mask, then '|' and the exclude mask when there is
// one.
TEST(EditorCore, FolderEntriesFromTypedMasks) {
  using engine::FolderFrom;
  struct Case {
    QString folder, include, exclude;
    FolderFrom from;
    QString entry;
  };
  // Masks are trimmed and lower-cased, and a bare '*', '*.' or '.*' becomes '*.*'; an empty
  // include becomes '*.*' and an empty exclude is dropped with its '|'. Dialog and manual entries
  // never double the slash between folder and mask, but a special folder keeps the mask's own
  // slash after its path, giving '//'. '~ *.tmp' also loses its inner blank.
  const std::vector<Case> cases = {
      {"/work", " *.DOC", "*", FolderFrom::Dialog, "/work/*.doc|*.*"},
      {"/work", "", "", FolderFrom::Dialog, "/work/*.*"},
      {"/work", "*.", ".*", FolderFrom::Manual, "/work/*.*|*.*"},
      {"/data/", "*.txt", "", FolderFrom::Manual, "/data/*.txt"},
      {"/data", "/*.txt", "", FolderFrom::Manual, "/data/*.txt"},
      {"/", "*.txt", "", FolderFrom::Dialog, "/*.txt"},
      {"/home/u/Music", "/*.MP3", "~ *.tmp", FolderFrom::SpecialFolder, "/home/u/Music//*.mp3|~*.tmp"},
  };
  // The folder is streamed on failure, so the case that failed can be told apart.
  for (const Case& c : cases)
    EXPECT_EQ(engine::FolderEntry(c.folder, c.include, c.exclude, c.from).StoredName(), c.entry)
        << c.folder.toStdString();

  // Doubled trailing slashes shrink to one, while a folder without one stays as typed.
  EXPECT_EQ(engine::TypedCopyFolder(QStringLiteral("/mnt/data//")), QStringLiteral("/mnt/data/"));
  // A name padded with blanks that is not a path gives no folder at all.
  EXPECT_EQ(engine::TypedCopyFolder(QStringLiteral(" x ")), std::nullopt);
  EXPECT_EQ(engine::TypedCopyFolder(QStringLiteral("/mnt/c")), QStringLiteral("/mnt/c"));
}

// Each filter's Accepts is given the text already in the field and the text being inserted, and
// answers whether the insertion is let in.
TEST(EditorCore, KeyboardFiltersTakeHostNamesFoldersAndLongPorts) {
  using namespace engine::filters;
  // Host names and remote folders with hyphens and slashes can be typed.
  EXPECT_TRUE(FtpAddress().Accepts(QStringLiteral("backup"), QStringLiteral("-")));
  // A slash and then a hyphen can both go into a remote folder.
  EXPECT_TRUE(FtpFolder().Accepts(QStringLiteral("srv"), QStringLiteral("/")));
  EXPECT_TRUE(FtpFolder().Accepts(QStringLiteral("srv/"), QStringLiteral("-")));
  // '@' is refused in a host name even into an empty field.
  EXPECT_FALSE(FtpAddress().Accepts(QString(), QStringLiteral("@")));
  // An object store's address and a secret key of 40 characters.
  EXPECT_TRUE(FtpAddress().Accepts(QString(), QStringLiteral("s3+http://127.0.0.1:9000/backups?region=eu-west-3")));
  // Forty characters can be inserted into the password field in one go.
  EXPECT_TRUE(FtpPassword().Accepts(QString(), QString(40, QLatin1Char('k'))));
  // A colon is refused in a remote folder, although the address filter let one through inside the
  // object-store address above.
  EXPECT_FALSE(FtpFolder().Accepts(QString(), QStringLiteral(":")));
  // A five-digit port can be typed; a sixth digit or a letter cannot.
  EXPECT_TRUE(FtpPort().Accepts(QStringLiteral("6553"), QStringLiteral("5")));
  // Five digits already typed: a sixth is refused before any value check.
  EXPECT_FALSE(FtpPort().Accepts(QStringLiteral("65535"), QStringLiteral("1")));
  EXPECT_FALSE(FtpPort().Accepts(QStringLiteral("21"), QStringLiteral("a")));
  // None of these characters may go into a task name, even after a first letter.
  for (const char* refused : {"/", "-", "'", "|", "@", "~"})
    EXPECT_FALSE(TaskName().Accepts(QStringLiteral("a"), QLatin1String(refused))) << refused;
  // A name of 30 characters takes no more, and a mask of 11 none either; a mask never takes '|',
  // the character that splits include from exclude in a stored entry.
  EXPECT_FALSE(TaskName().Accepts(QString(30, QLatin1Char('x')), QStringLiteral("y")));
  EXPECT_FALSE(Mask().Accepts(QStringLiteral("*.*"), QStringLiteral("|")));
  EXPECT_FALSE(Mask().Accepts(QString(11, QLatin1Char('x')), QStringLiteral("y")));

  // PortValid takes values from 1 to 65535.
  for (const char* port : {"1", "21", "2121", "65535"}) EXPECT_TRUE(engine::PortValid(QLatin1String(port))) << port;
  // An empty text, zero, values above 65535, a letter and a sign are refused; '021000' is refused
  // too, though its value 21000 lies in range.
  for (const char* port : {"", "0", "65536", "99999", "12a", "-1", "021000"})
    EXPECT_FALSE(engine::PortValid(QLatin1String(port))) << port;
}

// LengthProblem compares a record's text with the sizes of its columns; an empty result means all
// fit, otherwise the message names the field or quotes the text.
TEST(EditorCore, TextLongerThanItsColumnIsRefusedByName) {
  TaskForm f = ValidForm();
  const TaskRecord fine = engine::RecordImage(f);
  // The image of the valid form fits every column.
  EXPECT_EQ(engine::LengthProblem(fine), QString());

  TaskRecord longFolder = fine;
  // 301 characters are more than the save-folder column holds, and the message names that field.
  longFolder.save_folder = QStringLiteral("/") + QString(300, QLatin1Char('d'));
  EXPECT_TRUE(engine::LengthProblem(longFolder).contains(QStringLiteral("folder for saving")));

  // Bytes count: 200 Cyrillic letters fill 400 bytes of a 254-byte column.
  const QString cyrillic = QStringLiteral("/") + QString(200, QChar(0x0434));
  // A source that is too long is reported by its path, without the letter appended to the stored
  // entry.
  EXPECT_TRUE(engine::LengthProblem(hktest::WithSources(fine, {cyrillic + QLatin1Char('f')})).contains(cyrillic));
  // A copy folder that is too long is reported under the name of the additional copies.
  EXPECT_TRUE(
      engine::LengthProblem(hktest::WithSources(fine, {}, {cyrillic})).contains(QStringLiteral("additional copies")));

  // What the check lets through the store takes.
  hktest::StoreFixture fx;
  // One slash and 253 letters make 254 single-byte characters, the full width of the column.
  const QString longest = QStringLiteral("/") + QString(253, QLatin1Char('p'));
  TaskRecord edge = fine;
  edge.save_folder = longest;
  // That length in the save folder, a source and a copy folder at once must pass the check.
  ASSERT_EQ(engine::LengthProblem(hktest::WithSources(edge, {longest + "f"}, {longest})), QString());
  // A positive id from Insert shows the store does take text of that length; on failure the
  // store's last error is printed.
  EXPECT_GT(fx.Insert(edge, {longest + "f"}, {longest}), 0) << fx.db->LastError().toStdString();
}

// The editor's save as the task service drives it: the shell's editor saves through the service.
TEST(EditorCore, ServiceAddAndEditReachTheStoreAndTheList) {
  // A shell whose editor call runs the test's callback instead of a window.
  struct EditorShell : hktest::FakeShell {
    std::function<bool(bool)> editor;
    bool RunTaskEditor(bool isNew) override { return editor(isNew); }
  };
  hktest::StoreFixture fx;
  EditorShell shell;
  // The service writes through the fixture's store and shows its rows in the fixture's fake view
  // and messages.
  TaskService tasks(fx.data.run, fx.data.texts, *fx.db, *fx.records, fx.log, fx.clock,
                    TaskScreen{&fx.view, &fx.messages, &shell});
  int shown = 0, selected = 0;
  // Plays the editor: builds a valid form with a name and one copy folder that depend on whether
  // the task is new, and saves it; an edit reuses the selected row's id, and a zero result from
  // InsertTask or UpdateTask counts as saved.
  shell.editor = [&](bool isNew) {
    ++shown;
    TaskForm f = ValidForm();
    f.name = isNew ? QStringLiteral("First") : QStringLiteral("Renamed");
    f.destinations.folders = true;
    f.copy_folders = {isNew ? QStringLiteral("/mnt/one") : QStringLiteral("/mnt/two")};
    TaskRecord r = engine::RecordImage(f);
    if (!isNew) r.id = selected;
    return (isNew ? tasks.InsertTask(r) : tasks.UpdateTask(r)) == 0;
  };
  // selected is still 0 at this point.
  tasks.EditTask(selected);  // nothing selected: the editor is not shown
  EXPECT_EQ(shown, 0);
  tasks.AddTask();
  ASSERT_EQ(fx.view.rows.size(), 1u);
  EXPECT_EQ(fx.view.rows[0].caption, QStringLiteral("First"));
  // The last enabled state the service reported to the shell is on again after the add.
  EXPECT_EQ(shell.enabled.back(), true);
  // The new task's id comes from its row, so the edit below updates it rather than adding another.
  selected = fx.view.rows[0].task_id;
  tasks.EditTask(selected);
  ASSERT_EQ(fx.view.rows.size(), 1u);
  EXPECT_EQ(fx.view.rows[0].caption, QStringLiteral("Renamed"));
  // The raw copy-folder table holds only the edited folder: the update replaced the first one
  // instead of adding to it.
  const auto folders = hktest::ReadRawRows(fx.Dir(), "FLDC");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].value("FOLD_COPY"), QStringLiteral("/mnt/two"));
  // No step of the add or the edit asked the shell to exit.
  EXPECT_EQ(shell.exits, 0);
}

// FtpServerList keeps the connections in one file under the folder it is given, one section per
// title, and each change rewrites the file.
TEST(FtpServers, AddEditDeleteAndTitles) {
  hktest::TempDir dir;
  // The folder path is given with its trailing separator.
  FtpServerList list(dir.Path() + QLatin1Char('/'));
  EXPECT_TRUE(list.Titles().isEmpty());
  EXPECT_FALSE(list.Read(QStringLiteral("Home")).has_value());
  EXPECT_TRUE(list.Delete(QStringLiteral("Home")));  // no file: nothing to do
  // Deleting from a list that was never saved must not create its file.
  EXPECT_FALSE(QFile::exists(list.Path()));

  ASSERT_TRUE(list.Add({"Home", "backup-nas.lan", "2121", "me", "pw", "/srv/backups"}));
  ASSERT_TRUE(list.Add({"Office", "10.0.0.5", "21", "op", "", ""}));
  ASSERT_TRUE(list.Add({"Spare", "s", "21", "x", "y", "z"}));
  // Neither group nor others may read the file, nor group write it, since it holds the passwords
  // as they were entered.
  EXPECT_EQ(QFile::permissions(list.Path()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), 0);
  EXPECT_EQ(list.Titles(), (QStringList{"Home", "Office", "Spare"}));
  // Titles are looked up without regard to case.
  const auto home = list.Read(QStringLiteral("home"));
  ASSERT_TRUE(home);
  EXPECT_EQ(home->address, QStringLiteral("backup-nas.lan"));
  EXPECT_EQ(home->port, QStringLiteral("2121"));
  EXPECT_EQ(home->folder, QStringLiteral("/srv/backups"));
  // An empty password reads back as an empty string.
  EXPECT_EQ(list.Read(QStringLiteral("Office"))->password, QString());

  // An edited connection, renamed or not, moves to the end.
  ASSERT_TRUE(list.Replace(QStringLiteral("Home"), {"Home", "nas2", "21", "me", "pw", ""}));
  EXPECT_EQ(list.Titles(), (QStringList{"Office", "Spare", "Home"}));
  // A rename drops the old section: Office is gone, and Work is added at the end.
  ASSERT_TRUE(list.Replace(QStringLiteral("Office"), {"Work", "10.0.0.6", "21", "op", "", ""}));
  EXPECT_EQ(list.Titles(), (QStringList{"Spare", "Home", "Work"}));
  // The edit of Home has replaced its address in the file.
  EXPECT_EQ(list.Read(QStringLiteral("Home"))->address, QStringLiteral("nas2"));

  ASSERT_TRUE(list.Delete(QStringLiteral("Spare")));
  EXPECT_EQ(list.Titles(), (QStringList{"Home", "Work"}));
  // The password is written to the file under the password_ftp key.
  EXPECT_NE(hktest::ReadAll(list.Path()).indexOf("password_ftp=pw"), -1);

  // A file that cannot be written is a failure, and the list stays as it was.
  hktest::TempDir other;
  // A folder with the file's name makes the file impossible to write.
  QDir().mkpath(other.File(QStringLiteral("ftp.ini")));
  FtpServerList blocked(other.Path() + QLatin1Char('/'));
  EXPECT_FALSE(blocked.Add({"Home", "h", "21", "u", "p", ""}));
  // The failed add leaves no title behind in memory either.
  EXPECT_TRUE(blocked.Titles().isEmpty());

  // Titles the file cannot hold as a section name, or would read back as another one, are refused
  // before anything is written; a rename to one keeps the old connection.
  const QByteArray before = hktest::ReadAll(list.Path());
  // Brackets, blanks at either end, empty or blank titles and a line break are each refused; both
  // an add and a rename of Home are tried per title, and the file must stay the same byte for
  // byte.
  for (const char* t : {"Backup [NAS]", "a]b", "[x", "   ", "", "Home ", " Home", "two\nlines"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(list.Add({QString::fromUtf8(t), "h", "21", "u", "p", ""}));
    EXPECT_FALSE(list.Replace(QStringLiteral("Home"), {QString::fromUtf8(t), "h", "21", "u", "p", ""}));
    EXPECT_EQ(hktest::ReadAll(list.Path()), before);
  }
  // CleanTitle trims blanks and tabs at both ends.
  EXPECT_EQ(FtpServerList::CleanTitle(QStringLiteral(" Home\t")), QStringLiteral("Home"));

  const QStringList titles{"Home", "Work"};
  // The last two arguments are the row being edited and whether an edit is under way; -1 with
  // false is a new title, and the comparison ignores case.
  EXPECT_TRUE(FtpServerList::TitleTaken(QStringLiteral("WORK"), titles, -1, false));
  // The edited row's own title does not count as taken.
  EXPECT_FALSE(FtpServerList::TitleTaken(QStringLiteral("work"), titles, 1, true));  // its own row
  // Another row's title does, even while editing.
  EXPECT_TRUE(FtpServerList::TitleTaken(QStringLiteral("home"), titles, 1, true));
  EXPECT_FALSE(FtpServerList::TitleTaken(QStringLiteral("Lab"), titles, -1, false));
}
