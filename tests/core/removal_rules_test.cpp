// Removal of previous backups and the empty-archive rule, over real archives in a program
// folder: the four rules at their limits with every log line, the rows that must never be taken,
// unreadable dates and limits, and what an empty archive leaves behind.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>
#include <functional>
#include <vector>

#include "core/store_fixture.h"
#include "platform/dbf_table.h"
#include "platform/regional.h"
#include "platform/system_info.h"
#include "shared/codes.h"

namespace {

using hktest::LogTexts;
using hktest::SampleTask;
using hktest::StoreFixture;

// The fixed day every test computes ages from; the expected log lines show it as '15.03.2024'.
const QDate kToday(2024, 3, 15);

// "{name}" in an expected line stands for that file in the test's folder.
QStringList Expand(const QStringList& lines, const hktest::TempDir& dir) {
  // Matches "{name}" and captures the name between the braces.
  static const QRegularExpression name(QStringLiteral("\\{([^}]*)\\}"));
  QStringList out;
  // After each replacement the line is matched again from the start, since the offsets of later
  // braces have moved.
  for (QString line : lines) {
    for (auto m = name.match(line); m.hasMatch(); m = name.match(line))
      line.replace(m.capturedStart(), m.capturedLength(), dir.File(m.captured(1)));
    out << line;
  }
  return out;
}

void SetModified(const QString& path, const QDate& date) {
  // setFileTime needs the file open; ReadWrite fails on a missing path, which ends the helper at
  // this assertion.
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
  ASSERT_TRUE(f.setFileTime(QDateTime(date, QTime(12, 0)), QFileDevice::FileModificationTime));
}

// An archive last modified on the given day, recorded for the task the way a run records it.
QString RecordedArchive(StoreFixture& fx, int task, const QString& name, const QDate& date) {
  const QString path = fx.dir.File(name);
  // A few bytes, so a real file is on disk for the rules to find.
  EXPECT_TRUE(hktest::WriteAll(path, "PK\x05\x06"));
  // The date is set before the row is written, as the Backup cases expect the recorded DT_RUN to
  // be kToday minus days_old rather than the fixed clock's day.
  SetModified(path, date);
  fx.db->AddArchiveHistory(task, path);
  return path;
}

// A history row written straight into the table, with any path and date (a null date when the
// date is invalid), as a table from elsewhere may hold it.
void WriteHistoryRow(const QString& dir, int task, const QString& path, const QDate& date) {
  platform::DbfTable t;
  // Opened for writing straight on the HSTF table file, past the store.
  ASSERT_TRUE(t.Open(platform::DbfTable::FindTableFile(dir, QStringLiteral("HSTF")), true, nullptr));
  const int rec = t.AppendRecord(nullptr);
  ASSERT_GE(rec, 0);
  // Every row written here has ID 0, whatever other rows hold.
  ASSERT_TRUE(t.WriteInt(rec, t.FieldIndex(QStringLiteral("ID")), 0, nullptr));
  ASSERT_TRUE(t.WriteText(rec, t.FieldIndex(QStringLiteral("NAME_FILES")), path, nullptr));
  // An invalid date leaves DT_RUN unwritten, so the row reads back with no date.
  if (date.isValid()) {
    ASSERT_TRUE(t.WriteDate(rec, t.FieldIndex(QStringLiteral("DT_RUN")), date, nullptr));
  }
  ASSERT_TRUE(t.WriteInt(rec, t.FieldIndex(QStringLiteral("FLAGS")), 0, nullptr));
  ASSERT_TRUE(t.WriteInt(rec, t.FieldIndex(QStringLiteral("ID_TASK")), task, nullptr));
}

// A program folder with two tasks; task 1 is the one that runs, at a fixed moment of kToday.
struct RemovalFixture : StoreFixture {
  RemovalFixture() {
    // Tasks get ids in insertion order; the removal cases rely on 1 and 2.
    EXPECT_EQ(Insert(SampleTask(QStringLiteral("one"))), 1);
    EXPECT_EQ(Insert(SampleTask(QStringLiteral("two"))), 2);
    data.run.task_id = 1;
    At(QTime(12, 0));
    // The setup logs lines of its own; clearing here leaves the log to the removal alone.
    log.Clear();  // only the lines of the removal itself
  }
  // Moves the fake clock to the given time on kToday.
  void At(const QTime& time) { clock.now = QDateTime(kToday, time); }
  QStringList Lines() const { return LogTexts(log.Lines()); }
};

// ---- The four rules ---------------------------------------------------------------------------

struct Backup {
  const char* name;
  // A negative value dates the backup in the future.
  int days_old;  // its DT_RUN is kToday minus this
  // When false the file is recorded and then deleted, so its row points at nothing.
  bool on_disk = true;
};

// A count of weeks or days the task's text does not give ("some weeks").
constexpr int kUnreadable = -1;

// Task 1 with a removal rule and its value as the task table keeps it.
TaskRecord RuleTask(int mode, const QString& value) {
  TaskRecord task = SampleTask(QStringLiteral("t"));
  task.id = 1;
  task.removal_rule = mode;
  task.removal_value = value;
  return task;
}

struct RuleCase {
  const char* what;
  // Modes 1 to 4 are before a date, older than weeks, older than days and low free space; 0 and 5
  // are no rule and an unknown one.
  int mode;
  int count = 0;                // weeks (mode 2) or days (mode 3)
  int date_days_ago = 0;        // mode 1: the limit date
  int space_mb = 0;             // mode 4
  QTime time{12, 0};            // of "now"
  std::vector<Backup> backups;  // recorded in this order
  // Mode 4: free megabytes of the drive after 0, 1, 2 ... removals.
  std::vector<float> free_mb;
  // Names of the backups expected gone after the run; every other backup on disk must stay.
  QStringList removed;
  QStringList lines;  // the whole log of the run
};

// In "two days" at noon, one.zip dated 14.03 is 36 hours old and stays, while two.zip (13.03, 60
// hours) and three.zip go, three first as the older. In "one week" seven.zip dated 08.03 is
// exactly seven days old at 00:00:00 and stays, and one second later it goes. A count that cannot
// be read gives one line and no completion line; no rule or an unknown one gives no lines at all.
const std::vector<RuleCase> kRuleCases = {
    {"no history rows",
     3,
     2,
     0,
     0,
     {12, 0},
     {},
     {},
     {},
     {"The procedure of removing previous backups created more than 2 days ago has been launched",
      "The previous backups is not found", "The removal procedure has been completed"}},
    {"every recorded file is gone",
     1,
     0,
     0,
     0,
     {12, 0},
     {{"a.zip", 30, false}, {"b.zip", 20, false}},
     {},
     {},
     {"The procedure of removing previous backups created before '15.03.2024' has been launched",
      "The previous backups is not found", "The removal procedure has been completed"}},
    {"before a date: the limit day stays, the day before goes, a vanished file is passed over",
     1,
     0,
     10,
     0,
     {12, 0},
     {{"newer.zip", 9}, {"limit.zip", 10}, {"gone.zip", 40, false}, {"older.zip", 11}},
     {},
     {"older.zip"},
     {"The procedure of removing previous backups created before '05.03.2024' has been launched",
      "The previous backup: {older.zip} has been successfully removed", "The removal procedure has been completed"}},
    {"one week: seven days go once past midnight, six stay",
     2,
     1,
     0,
     0,
     {0, 0, 1},
     {{"six.zip", 6}, {"seven.zip", 7}},
     {},
     {"seven.zip"},
     {"The procedure of removing previous backups created more than 1 week ago has been launched",
      "The previous backup: {seven.zip} has been successfully removed", "The removal procedure has been completed"}},
    {"one week: seven days at midnight exactly are not more than a week",
     2,
     1,
     0,
     0,
     {0, 0, 0},
     {{"seven.zip", 7}},
     {},
     {},
     {"The procedure of removing previous backups created more than 1 week ago has been launched",
      "The removal procedure has been completed"}},
    {"two days: the time of day counts, oldest first",
     3,
     2,
     0,
     0,
     {12, 0},
     {{"one.zip", 1}, {"three.zip", 3}, {"two.zip", 2}},
     {},
     {"three.zip", "two.zip"},
     {"The procedure of removing previous backups created more than 2 days ago has been launched",
      "The previous backup: {three.zip} has been successfully removed",
      "The previous backup: {two.zip} has been successfully removed", "The removal procedure has been completed"}},
    {"two days: a backup dated in the future (clock set back) stays",
     3,
     2,
     0,
     0,
     {12, 0},
     {{"future.zip", -30}, {"three.zip", 3}},
     {},
     {"three.zip"},
     {"The procedure of removing previous backups created more than 2 days ago has been launched",
      "The previous backup: {three.zip} has been successfully removed", "The removal procedure has been completed"}},
    {"free space already enough: nothing goes, yet the files were found",
     4,
     0,
     0,
     500,
     {12, 0},
     {{"a.zip", 20}, {"b.zip", 10}},
     {800},
     {},
     {"The procedure of removing previous backups if the amount of free space on the drive is less than 500 MB has "
      "been launched",
      "The removal procedure has been completed"}},
    {"free space reached after the oldest is removed",
     4,
     0,
     0,
     500,
     {12, 0},
     {{"middle.zip", 20}, {"newest.zip", 10}, {"oldest.zip", 30}},
     {100, 600},
     {"oldest.zip"},
     {"The procedure of removing previous backups if the amount of free space on the drive is less than 500 MB has "
      "been launched",
      "The previous backup: {oldest.zip} has been successfully removed", "The removal procedure has been completed"}},
    {"free space cannot be measured: nothing goes",
     4,
     0,
     0,
     512,
     {12, 0},
     {{"a.zip", 20}},
     {-1},
     {},
     {"The procedure of removing previous backups if the amount of free space on the drive is less than 512 MB "
      "has been launched",
      "The removal procedure has been completed"}},
    {"the week count could not be read from the task",
     2,
     kUnreadable,
     0,
     0,
     {12, 0},
     {{"old.zip", 400}},
     {},
     {},
     {"The procedure of removing previous backups has not been launched: the number of weeks in the task's removal "
      "rule cannot be read"}},
    {"the day count could not be read from the task",
     3,
     kUnreadable,
     0,
     0,
     {12, 0},
     {{"old.zip", 400}},
     {},
     {},
     {"The procedure of removing previous backups has not been launched: the number of days in the task's removal "
      "rule cannot be read"}},
    {"no rule", 0, 0, 0, 0, {12, 0}, {{"old.zip", 400}}, {}, {}, {}},
    {"unknown rule", 5, 1, 0, 1, {12, 0}, {{"old.zip", 400}}, {}, {}, {}},
};

// In the free-space case the probe gives 100 MB before any removal and 600 MB after one, so only
// oldest.zip (30 days), though recorded last, goes before 500 MB is reached; with 800 MB nothing
// goes, yet no "not found" line appears because candidates exist.
TEST(Removal, RulesRemoveTheirBackupsAndSaySo) {
  for (const RuleCase& c : kRuleCases) {
    SCOPED_TRACE(c.what);
    RemovalFixture fx;
    fx.At(c.time);
    QStringList all;
    for (const Backup& b : c.backups) {
      // days_old is subtracted, so negative values give future dates.
      const QString path = RecordedArchive(fx, 1, QLatin1String(b.name), kToday.addDays(-b.days_old));
      // A file meant to be missing is removed at once and left out of all, which lists only the
      // files expected on disk.
      if (!b.on_disk)
        ASSERT_TRUE(QFile::remove(path));
      else
        all << QLatin1String(b.name);
    }
    // Another task's old archive is never a candidate.
    const QString foreign = RecordedArchive(fx, 2, QStringLiteral("foreign.zip"), kToday.addYears(-5));
    // Free space is taken from free_mb by how many listed files are gone, the last value standing
    // for any higher count; an empty list gives -1, the value for space that cannot be measured.
    fx.db->SetFreeSpaceProbe([&](const QString&) {
      int gone = 0;
      for (const QString& n : all) gone += QFileInfo::exists(fx.dir.File(n)) ? 0 : 1;
      return c.free_mb.empty() ? -1.0f : c.free_mb[std::min<size_t>(gone, c.free_mb.size() - 1)];
    });
    // The week or day count as text, or "some" when it is to be unreadable.
    const QString count = c.count == kUnreadable ? QStringLiteral("some") : QString::number(c.count);
    // The rule's value as the task table keeps it: a short date, "N weeks", "N days", a megabyte
    // count, or empty for other modes.
    const QString value = c.mode == REMOVAL_BEFORE_DATE   ? platform::FormatShortDate(kToday.addDays(-c.date_days_ago))
                          : c.mode == REMOVAL_OLDER_WEEKS ? count + QStringLiteral(" weeks")
                          : c.mode == REMOVAL_OLDER_DAYS  ? count + QStringLiteral(" days")
                          : c.mode == REMOVAL_LOW_FREE_SPACE ? QString::number(c.space_mb)
                                                             : QString();

    fx.tasks->RunRemoval(RuleTask(c.mode, value));

    // The whole log is compared, order included, with each {name} turned into the file's full
    // path.
    EXPECT_EQ(fx.Lines(), Expand(c.lines, fx.dir));
    // Each file on disk at the start must exist afterwards exactly when its name is not among the
    // removed.
    for (const QString& n : all)
      EXPECT_EQ(QFileInfo::exists(fx.dir.File(n)), !c.removed.contains(n)) << n.toStdString();
    // The task 2 archive, five years old, stays under every task 1 rule.
    EXPECT_TRUE(QFileInfo::exists(foreign));
    // The history keeps its rows; a later run skips the files that are gone.
    EXPECT_EQ(fx.db->ArchiveHistory(1).size(), c.backups.size());
  }
}

// ---- Rows that must never be taken --------------------------------------------------------------

TEST(Removal, TakesOnlyFilesNeverFoldersOrWhatLinksPointTo) {
  RemovalFixture fx;
  // A year before kToday, so every row below is due under a before-today rule.
  const QDate old = kToday.addYears(-1);
  const QString folder = fx.dir.File("folder.zip");
  ASSERT_TRUE(QDir().mkpath(folder + "/inner"));
  ASSERT_TRUE(hktest::WriteAll(folder + "/inner/keep.txt", "keep"));
  const QString target = fx.dir.File("target.zip");
  ASSERT_TRUE(hktest::WriteAll(target, "keep"));
  const QString linkToFile = fx.dir.File("link-to-file.zip");
  // The link is a file entry of its own; the expected result removes the link and leaves its
  // target.
  ASSERT_TRUE(QFile::link(target, linkToFile));
  const QString linkToFolder = fx.dir.File("link-to-folder.zip");
  ASSERT_TRUE(QFile::link(folder, linkToFolder));
  const QString dangling = fx.dir.File("dangling.zip");
  // A link to a path that does not exist.
  ASSERT_TRUE(QFile::link(fx.dir.File("nothing-here"), dangling));
  const QString plain = fx.dir.File("plain.zip");
  ASSERT_TRUE(hktest::WriteAll(plain, "PK"));
  // A relative name would resolve against whatever folder the program runs in.
  const QString previous = QDir::currentPath();
  // The current folder moves to the fixture's folder so the relative name names a real file there.
  ASSERT_TRUE(QDir::setCurrent(fx.Dir()));
  ASSERT_TRUE(hktest::WriteAll(QStringLiteral("relative.zip"), "keep"));

  // The newest backup stays whatever the rule says: it is the point every restore falls back on.
  const QString newest = fx.dir.File("newest.zip");
  // Written last below, this row is the newest and must stay although due.
  ASSERT_TRUE(hktest::WriteAll(newest, "PK"));
  // Rows are recorded in this order, all with the same date, so the last one is the newest.
  for (const QString& path :
       {folder, linkToFolder, dangling, QStringLiteral("relative.zip"), linkToFile, plain, newest})
    WriteHistoryRow(fx.Dir(), 1, path, old);
  // Everything dated before 15.03.2024 is due.
  fx.tasks->RunRemoval(RuleTask(REMOVAL_BEFORE_DATE, platform::FormatShortDate(kToday)));
  // Read before the current folder is restored, since the relative name resolves against it.
  const bool relativeKept = QFileInfo::exists(fx.dir.File("relative.zip"));
  ASSERT_TRUE(QDir::setCurrent(previous));

  // Only the link to a file and the plain file are removed, each with its line; the folder, the
  // link to a folder, the dangling link, the relative name and the newest row give no line.
  EXPECT_EQ(fx.Lines(),
            (QStringList{"The procedure of removing previous backups created before '15.03.2024' has been launched",
                         "The previous backup: " + linkToFile + " has been successfully removed",
                         "The previous backup: " + plain + " has been successfully removed",
                         "The removal procedure has been completed"}));
  EXPECT_TRUE(relativeKept);
  EXPECT_EQ(hktest::ReadAll(folder + "/inner/keep.txt"), "keep");
  EXPECT_TRUE(QFileInfo(linkToFolder).isSymLink());
  EXPECT_TRUE(QFileInfo(dangling).isSymLink());
  // The link itself is gone; the next check shows its target untouched.
  EXPECT_FALSE(QFileInfo(linkToFile).isSymLink());
  EXPECT_EQ(hktest::ReadAll(target), "keep");
  EXPECT_FALSE(QFileInfo::exists(plain));
  EXPECT_TRUE(QFileInfo::exists(newest));
}

// ---- Points, not files --------------------------------------------------------------------------

// Kinds, presence and what the rule wants, one letter per archive oldest first: F full, I
// incremental, D differential, U unknown, lower case when the file is gone; 1 where the rule
// wants the point.
TEST(Removal, ARuleTakesAnArchiveOnlyWhenEveryPointNeedingItIsDue) {
  // In "FDDD" with the last point kept, the differentials need only full archive 0, so 1 and 2 go
  // and 0 stays as "0<3". In "FIIFI" the newest point 4 needs full archive 3, the older chain goes
  // whole, and only 3 is listed, since the newest point's own archive stays without an entry, as
  // "FFF" also shows.
  struct Case {
    const char* what;
    const char* kinds;
    const char* due;
    const char* removed;
    QStringList kept;  // "archive<point" for each archive wanted but kept
  } cases[] = {
      {"an old chain goes whole", "FIIFI", "11111", "11100", {"3<4"}},
      {"a chain a kept point needs stays", "FIII", "1110", "0000", {"0<3", "1<3", "2<3"}},
      {"differentials need only their full archive", "FDDD", "1110", "0110", {"0<3"}},
      {"an archive of unknown mode needs every older one", "FUU", "110", "000", {"0<2", "1<2"}},
      {"the newest whole point stays whatever the rule", "FFF", "111", "110", {}},
      {"a broken chain keeps its newest point", "fII", "111", "000", {"1<2"}},
      {"the newest whole point keeps its chain", "FIIi", "1111", "0000", {"0<2", "1<2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<store::RemovalCandidate> candidates;
    for (const char* k = c.kinds; *k; ++k) {
      store::RemovalCandidate r;
      // shown is the archive's index, so the kept list reads in indexes such as "0<3".
      r.shown = QString::number(candidates.size());
      const char kind = static_cast<char>(QChar::fromLatin1(*k).toUpper().toLatin1());
      r.chain.kind = kind == 'F'   ? ArchiveKind::Full
                     : kind == 'I' ? ArchiveKind::Incremental
                     : kind == 'D' ? ArchiveKind::Differential
                                   : ArchiveKind::Unknown;
      // Lower case marks a gone file; in "fII" and "FIIi" such an archive is neither removed nor
      // listed as kept.
      r.present = QChar::fromLatin1(*k).isUpper();
      candidates.push_back(r);
    }
    // One character per archive, set to '1' by the remove callback.
    std::string removed(candidates.size(), '0');
    // Takes the candidates oldest first, a due test per index and a remove callback, and returns
    // the archives the rule wanted but kept because a kept point needs them.
    const std::vector<store::KeptArchive> kept = store::RemoveByPoints(
        candidates, [&](int k) { return std::optional<bool>(c.due[k] == '1'); }, [&](int k) { removed[k] = '1'; });
    EXPECT_EQ(removed, c.removed);
    QStringList keptText;
    for (const store::KeptArchive& k : kept) keptText << k.archive + QLatin1Char('<') + k.point;
    EXPECT_EQ(keptText, c.kept);
  }
}

// ---- Unreadable dates, limits and history -------------------------------------------------------

TEST(Removal, UnreadableDateOrLimitKeepsTheFileAndSaysSo) {
  struct Case {
    const char* what;
    int mode;
    const char* parameter;
  };
  // A date that does not exist, weeks and megabytes that are not numbers, and a negative day
  // count.
  const Case cases[] = {
      {"a date that does not exist", 1, "31.02.2024"},
      {"weeks that are not a number", 2, "three"},
      {"negative days", 3, "-1"},
      {"megabytes that are not a number", 4, "lots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemovalFixture fx;
    // With 1 MB free, any readable low-space limit would remove files, so a kept file shows the
    // limit was not read.
    fx.db->SetFreeSpaceProbe([](const QString&) { return 1.0f; });  // any rule 4 limit would apply
    const QString a = RecordedArchive(fx, 1, QStringLiteral("a.zip"), kToday.addYears(-2));
    const QString gone = RecordedArchive(fx, 1, QStringLiteral("gone.zip"), kToday.addYears(-2));
    // Recorded and then deleted: a missing file gets no error line.
    ASSERT_TRUE(QFile::remove(gone));
    const QString b = RecordedArchive(fx, 1, QStringLiteral("b.zip"), kToday.addYears(-1));
    // Recorded last, the newest stays and gets no line.
    RecordedArchive(fx, 1, QStringLiteral("newest.zip"), kToday.addYears(-1));

    // Called on the store directly, so no launch or completion line is written, only the per-file
    // lines.
    fx.db->RemovePreviousBackups(1, c.mode, QLatin1String(c.parameter));

    const QString tail = ". Either you have no access permissions or the file is being used by another process";
    // One error line for each file present and not newest, oldest first.
    EXPECT_EQ(fx.Lines(), (QStringList{"An error occurred while deleting the file: " + a + tail,
                                       "An error occurred while deleting the file: " + b + tail}));
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
  }
}

TEST(Removal, RowWithoutADateIsReportedAndTheOthersStillDecided) {
  RemovalFixture fx;
  const QString undated = fx.dir.File("undated.zip");
  ASSERT_TRUE(hktest::WriteAll(undated, "PK"));
  // Written straight into the table with no DT_RUN, ahead of the recorded rows.
  WriteHistoryRow(fx.Dir(), 1, undated, QDate());
  const QString old = RecordedArchive(fx, 1, QStringLiteral("old.zip"), kToday.addDays(-30));
  const QString recent = RecordedArchive(fx, 1, QStringLiteral("recent.zip"), kToday);
  // With 12 days, old.zip at 30 days is due; recent.zip, dated today, is not, and is also the
  // newest.
  fx.tasks->RunRemoval(RuleTask(REMOVAL_OLDER_DAYS, QStringLiteral("12 days")));

  // The undated row gets an error line in its turn, and the rule still removes old.zip after it.
  EXPECT_EQ(fx.Lines(),
            (QStringList{"The procedure of removing previous backups created more than 12 days ago has been launched",
                         "An error occurred while deleting the file: " + undated +
                             ". Either you have no access permissions or the file is being used by another process",
                         "The previous backup: " + old + " has been successfully removed",
                         "The removal procedure has been completed"}));
  EXPECT_TRUE(QFileInfo::exists(undated));
  EXPECT_TRUE(QFileInfo::exists(recent));
}

TEST(Removal, UnreadableHistoryEndsTheRemovalWithOneLine) {
  RemovalFixture fx;
  const QString old = RecordedArchive(fx, 1, QStringLiteral("old.zip"), kToday.addYears(-1));
  // Deleting the history table file makes the history unreadable.
  ASSERT_TRUE(QFile::remove(platform::DbfTable::FindTableFile(fx.Dir(), QStringLiteral("HSTF"))));
  fx.tasks->RunRemoval(RuleTask(REMOVAL_OLDER_DAYS, QStringLiteral("1 day")));

  // One error line between the launch and completion lines; no file is touched.
  EXPECT_EQ(fx.Lines(),
            (QStringList{"The procedure of removing previous backups created more than 1 day ago has been launched",
                         "An error occurred while removing previous backups. Make sure you have access permissions",
                         "The removal procedure has been completed"}));
  EXPECT_TRUE(QFileInfo::exists(old));
}

TEST(Removal, AHistoryOrFolderListThatCannotBeReadOrWrittenIsLogged) {
  RemovalFixture fx;
  const QString archive = fx.dir.File("new.zip");
  ASSERT_TRUE(hktest::WriteAll(archive, "PK"));
  ASSERT_TRUE(QFile::remove(platform::DbfTable::FindTableFile(fx.Dir(), QStringLiteral("HSTF"))));
  // The folder list table goes too, so both the history write and the folder read fail.
  ASSERT_TRUE(QFile::remove(platform::DbfTable::FindTableFile(fx.Dir(), QStringLiteral("FLDC"))));
  // The recording fails and logs a line; it does not stop the test.
  fx.db->AddArchiveHistory(1, archive);
  ASSERT_TRUE(fx.db->TaskExists(1));
  // Task 1 must stay findable before and after its LAN_SAVE field is set to 1.
  ASSERT_TRUE(hktest::PatchTask(fx.Dir(), 1, "LAN_SAVE", QStringLiteral("1")));
  ASSERT_TRUE(fx.db->TaskExists(1));
  // With FLDC gone the folder list has no value and a line is logged.
  EXPECT_FALSE(fx.db->LoadCopyFolders(1).has_value());
  const QStringList lines = fx.Lines();
  // Exactly two lines; only their beginnings are compared.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].startsWith("Cannot record the backup '" + archive + "' in the history of the task"));
  EXPECT_TRUE(lines[1].startsWith("Cannot read the additional folders of the task"));
}

// ---- The empty-archive rule ---------------------------------------------------------------------

enum class AtPath { File, Nothing, FullFolder, LinkToFile };

struct FinishCase {
  const char* what;
  // Non-zero turns on removal of an empty archive.
  int auto_delete;
  bool has_files;
  // Whether the archive is to be recorded in the task's history.
  bool register_archive;
  AtPath at_path;
  // The result FinishArchive must return.
  ArchiveResult result;
  // Whether anything, a link included, remains at the path afterwards.
  bool stays;
  // Whether the history of task 1 holds one row for the path.
  bool recorded;
  QStringList lines;
};

// {run.zip} is turned into the case's path by Expand.
const QString kEmpty = QStringLiteral("The '{run.zip}' backup is empty");
const QString kRemoving = QStringLiteral("Removing it...");
const QString kNotRemoved =
    QStringLiteral("Cannot remove the '{run.zip}' backup. Make sure your account has access permissions");

// In "empty and gone" nothing is at the path, so the only line is the not-found one and nothing is
// recorded. A full folder at the path cannot be removed and gives EmptyNotRemoved, yet it is
// recorded when register_archive is true. An archive holding files is recorded only when
// register_archive is true.
const std::vector<FinishCase> kFinishCases = {
    {"empty, removal on",
     1,
     false,
     true,
     AtPath::File,
     ArchiveResult::EmptyRemoved,
     false,
     false,
     {kEmpty, kRemoving, "The '{run.zip}' backup has been successfully removed"}},
    {"empty, removal off", 0, false, true, AtPath::File, ArchiveResult::Ok, true, true, {}},
    {"holds files, removal on", 1, true, true, AtPath::File, ArchiveResult::Ok, true, true, {}},
    {"holds files, not for the save folder", 1, true, false, AtPath::File, ArchiveResult::Ok, true, false, {}},
    {"empty and gone",
     1,
     false,
     true,
     AtPath::Nothing,
     ArchiveResult::EmptyNotFound,
     false,
     false,
     {"Cannot remove the '{run.zip}' backup. The file is not found"}},
    {"empty, cannot go, not for the save folder",
     1,
     false,
     false,
     AtPath::FullFolder,
     ArchiveResult::EmptyNotRemoved,
     true,
     false,
     {kEmpty, kRemoving, kNotRemoved}},
    {"empty, cannot go, for the save folder",
     1,
     false,
     true,
     AtPath::FullFolder,
     ArchiveResult::EmptyNotRemoved,
     true,
     true,
     {kEmpty, kRemoving, kNotRemoved}},
    {"empty link: the link goes, not its target",
     1,
     false,
     false,
     AtPath::LinkToFile,
     ArchiveResult::EmptyRemoved,
     false,
     false,
     {kEmpty, kRemoving, "The '{run.zip}' backup has been successfully removed"}},
};

TEST(Removal, EmptyArchiveRuleGivesTheArchiveResult) {
  for (const FinishCase& c : kFinishCases) {
    SCOPED_TRACE(c.what);
    RemovalFixture fx;
    const QString path = fx.dir.File("run.zip");
    const QString target = fx.dir.File("elsewhere.zip");
    // The target exists in every case, so each can check it is untouched.
    ASSERT_TRUE(hktest::WriteAll(target, "keep"));
    switch (c.at_path) {
      case AtPath::File: ASSERT_TRUE(hktest::WriteAll(path, "PK")); break;
      case AtPath::Nothing: break;
      case AtPath::FullFolder:
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_TRUE(hktest::WriteAll(path + "/inside.txt", "keep"));
        break;
      case AtPath::LinkToFile: ASSERT_TRUE(QFile::link(target, path)); break;
    }
    fx.data.run.archive_path = path;
    TaskRecord task = RuleTask(REMOVAL_NONE, QString());
    // auto_delete becomes the task's flag; the removal rule itself is off.
    task.remove_if_empty = c.auto_delete != 0;
    fx.data.run.archive_has_files = c.has_files;

    // register_archive is passed as the second argument.
    EXPECT_EQ(fx.tasks->FinishArchive(task, c.register_archive), c.result);

    EXPECT_EQ(fx.Lines(), Expand(c.lines, fx.dir));
    // QFileInfo::exists follows links and is false for a dangling one, so isSymLink also counts a
    // link left at the path.
    EXPECT_EQ(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), c.stays);
    const auto history = fx.db->ArchiveHistory(1);
    EXPECT_EQ(history.size(), c.recorded ? 1u : 0u);
    if (c.recorded && !history.empty()) {
      EXPECT_EQ(history[0].name_files, path);
    }
    // In every case, the link case above all, the file a link points to keeps its bytes.
    EXPECT_EQ(hktest::ReadAll(target), "keep");
    if (c.at_path == AtPath::FullFolder) {
      // The folder's content is never removed along with it.
      EXPECT_EQ(hktest::ReadAll(path + "/inside.txt"), "keep");
    }
  }
}

TEST(Removal, EmptyArchiveInAWriteProtectedFolderStaysAndIsRecorded) {
  RemovalFixture fx;
  const QString folder = fx.dir.File("locked");
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString path = folder + "/run.zip";
  ASSERT_TRUE(hktest::WriteAll(path, "PK"));
  // With write permission taken from the folder, the file inside cannot be removed.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  // Destroyed before the fixture, which is declared earlier, so write permission comes back before
  // the folder is deleted.
  struct Unlock {
    QString folder;
    ~Unlock() {
      QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
  } unlock{folder};
  // If the probe write still succeeds, the permission bits do not apply to this account and the
  // test has nothing to show.
  if (hktest::WriteAll(folder + "/probe", "x")) GTEST_SKIP() << "permission bits do not bind this account";
  fx.data.run.archive_path = path;
  TaskRecord task = RuleTask(REMOVAL_NONE, QString());
  task.remove_if_empty = true;
  fx.data.run.archive_has_files = false;

  // Removal is attempted and fails; the archive is still recorded since the second argument is
  // true.
  EXPECT_EQ(fx.tasks->FinishArchive(task, true), ArchiveResult::EmptyNotRemoved);

  EXPECT_EQ(fx.Lines(),
            (QStringList{"The '" + path + "' backup is empty", "Removing it...",
                         "Cannot remove the '" + path + "' backup. Make sure your account has access permissions"}));
  EXPECT_TRUE(QFileInfo::exists(path));
  const auto history = fx.db->ArchiveHistory(1);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].name_files, path);
}

// ---- Free space ---------------------------------------------------------------------------------

TEST(Removal, FreeSpaceCountsEveryFreeBlockOfThePathsFileSystem) {
  hktest::TempDir dir;
  const QString file = dir.File("a.zip");
  ASSERT_TRUE(hktest::WriteAll(file, "PK"));
  // Free bytes of the folder's file system in MiB, the unit FreeSpaceMb is compared in.
  const double expected = QStorageInfo(dir.Path()).bytesFree() / 1024.0 / 1024.0;
  // A folder and a file in it both lead to the same file system.
  for (const QString& path : {dir.Path(), file}) {
    SCOPED_TRACE(path.toStdString());
    const float mb = platform::FreeSpaceMb(path);
    EXPECT_GT(mb, 0.0f);
    EXPECT_NEAR(mb, expected, 16.0);  // other processes may write meanwhile
  }
  // A path under a missing folder and an empty path both give -1.
  EXPECT_EQ(platform::FreeSpaceMb(dir.File("missing/a.zip")), -1.0f);
  EXPECT_EQ(platform::FreeSpaceMb(QString()), -1.0f);
}

}  // namespace
