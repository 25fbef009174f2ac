// Task tables written by the Windows program: upper-case file names, windows-1251 text named by
// the language-driver byte, deleted records, extra columns, and the run date kept as text.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/store_fixture.h"
#include "platform/codepage.h"

namespace {

using hktest::CounterValue;
using hktest::RawRow;
using hktest::ReadRawRows;
using hktest::SampleTask;
using hktest::StoreFixture;
using hktest::TableBytes;

constexpr unsigned char kLdidCyrillic = 0xC9;

// Describes one field of the table. 'N' values are right-aligned and 'C' or 'D' values are
// left-aligned; both are space-padded to width bytes.
struct Column {
  const char* name;
  char type;  // 'C', 'N' or 'D'
  int width;
};

// One record: deleted or not, and a value per column (nullopt: blank).
struct Record {
  // Written as the record's first byte: '*' when deleted, a space otherwise.
  bool deleted;
  // Values are matched to columns by position. Missing trailing entries and nullopt both become an
  // all-space field.
  std::vector<std::optional<QString>> values;
};

// Fails the current test when the text has no windows-1251 form, but still returns whatever the
// encoder left in out, so the build goes on.
QByteArray Cp1251(const QString& text) {
  QByteArray out;
  EXPECT_TRUE(platform::EncodeCodePage(text, "windows-1251", &out)) << text.toStdString();
  return out;
}

// A dBASE III table as the Borland engine writes it, byte by byte.
QByteArray BuildDbf(const std::vector<Column>& columns, const std::vector<Record>& records, bool eofMarker) {
  // Starts at 1 for the deletion-flag byte. For LST the length is 1 + 254 + 11 + 4 = 270.
  int recordLength = 1;
  for (const Column& c : columns) recordLength += c.width;
  // The 32-byte file header, one 32-byte descriptor per column, and the single 0x0D terminator.
  // For LST's three columns that is 32 + 96 + 1 = 129.
  const int headerLength = 32 + 32 * int(columns.size()) + 1;
  QByteArray out(32, '\0');
  // Version byte 0x03 marks a dBASE III table without a memo file. Bytes 1 to 3 hold the
  // last-update year (offset from 1900), the month and the day.
  out[0] = 0x03;
  out[1] = char(124);  // 2024
  out[2] = 3;
  out[3] = 15;
  const quint32 n = quint32(records.size());
  // Record count as a 32-bit little-endian value at bytes 4 to 7.
  for (int i = 0; i < 4; ++i) out[4 + i] = char((n >> (8 * i)) & 0xFF);
  // Header length and record length follow as 16-bit little-endian values at bytes 8 to 11.
  out[8] = char(headerLength & 0xFF);
  out[9] = char(headerLength >> 8);
  out[10] = char(recordLength & 0xFF);
  out[11] = char(recordLength >> 8);
  out[29] = char(kLdidCyrillic);
  for (const Column& c : columns) {
    QByteArray d(32, '\0');
    // Copies the name into the descriptor's first bytes. Every name here is at most 10 characters,
    // so byte 10 stays zero as its terminator.
    for (int i = 0; c.name[i]; ++i) d[i] = c.name[i];
    d[11] = c.type;
    // The width is held in one byte, so it must stay within 255; the widest column here is 254.
    d[16] = char(c.width);
    out += d;
  }
  // Terminates the field descriptors; record data begins right after, at headerLength.
  out += '\x0D';
  for (const Record& r : records) {
    out += r.deleted ? '*' : ' ';
    for (size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      // Text is stored as windows-1251 bytes, matching the language-driver byte set above.
      QByteArray v = i < r.values.size() && r.values[i] ? Cp1251(*r.values[i]) : QByteArray();
      EXPECT_LE(v.size(), c.width) << c.name;
      // Example: "5" in an 11-wide numeric column becomes ten spaces followed by "5".
      if (c.type == 'N')
        v = QByteArray(c.width - v.size(), ' ') + v;
      else
        v += QByteArray(c.width - v.size(), ' ');
      out += v;
    }
  }
  // The 0x1A end-of-file marker is optional, so the tests run with and without it.
  if (eofMarker) out += '\x1A';
  return out;
}

// Column layout of the task table. It includes columns the store has no TaskRecord field for, such
// as NAME_ARC and DATE_RUN. It has no CATCH_UP or ZIP_AES column, and two tests depend on that
// absence.
const std::vector<Column> kBdz = {
    {"ID", 'N', 11},        {"NAME_ZAD", 'C', 60},   {"TYPE_ZAD", 'N', 4},     {"STATUS", 'N', 4},
    {"NAME_ARC", 'C', 254}, {"DATE_RUN", 'C', 20},   {"DATE_ZAD", 'C', 20},    {"TIME_ZAD", 'C', 20},
    {"MESTO", 'C', 254},    {"TAG_FIL", 'N', 4},     {"PASSWD", 'C', 62},      {"PORT_FTP", 'N', 11},
    {"LOGIN_FTP", 'C', 42}, {"PASSWD_FTP", 'C', 52}, {"DIRECT_FTP", 'C', 112}, {"HDD_SAVE", 'N', 4},
    {"FTP_SAVE", 'N', 4},   {"CD_SAVE", 'N', 4},     {"LAN_SAVE", 'N', 4},     {"ADRES_FTP", 'C', 102},
    {"SET_ARCH", 'N', 4},   {"TYPE_ARCH", 'N', 4},   {"DEV_BURN", 'C', 254},   {"MULT_SESS", 'N', 4},
    {"TYP_DEL_AR", 'N', 4}, {"WDD_ARCH", 'C', 30},   {"COMPRESS", 'N', 4},     {"MIRROR", 'N', 4},
    {"ONLY_READ", 'N', 4},  {"HIDDEN", 'N', 4},      {"SYSTEM", 'N', 4},       {"NO_COMPRES", 'C', 254},
    {"AUTO_DEL", 'N', 4},   {"COLOR_CUB", 'N', 4}};

// A BDZ record from name -> value pairs.
Record Task(bool deleted, std::initializer_list<std::pair<const char*, QString>> values) {
  // Every column starts blank, and each pair fills the column whose name matches exactly. A pair
  // whose name matches no column is dropped without notice.
  Record r{deleted, std::vector<std::optional<QString>>(kBdz.size())};
  for (const auto& [name, value] : values)
    for (size_t i = 0; i < kBdz.size(); ++i)
      if (qstrcmp(kBdz[i].name, name) == 0) r.values[i] = value;
  return r;
}

// A program folder as the Windows program left it.
void WriteWindowsTables(const QString& dir, bool eofMarker) {
  // Records are stored out of key order (5, 3, 8, 2, 7) so the listing must sort them. Record 3 is
  // deleted. Record 8 has TYPE_ZAD -1 and no name; it is never listed, and the tests read it as
  // the counter: the next insert gets 8 and CounterValue then reads 9.
  const std::vector<Record> bdz = {
      Task(false, {{"ID", "5"},
                   {"NAME_ZAD", "Резервная копия документов"},
                   {"TYPE_ZAD", "2"},
                   {"STATUS", "0"},
                   {"NAME_ARC", "D:\\Архив\\копия_01.zip"},
                   {"DATE_RUN", "01.03.2024"},
                   {"TIME_ZAD", "21:00:00"},
                   {"MESTO", "D:\\Архив\\"},
                   {"PASSWD", "пароль"},
                   {"PORT_FTP", "21"},
                   {"HDD_SAVE", "1"},
                   {"FTP_SAVE", "0"},
                   {"CD_SAVE", "0"},
                   {"LAN_SAVE", "1"},
                   {"COLOR_CUB", "42"},
                   {"NO_COMPRES", "zip,rar"}}),
      Task(true, {{"ID", "3"}, {"NAME_ZAD", "Удалённая задача"}, {"TYPE_ZAD", "2"}, {"TIME_ZAD", "08:00:00"}}),
      Task(false, {{"ID", "8"}, {"TYPE_ZAD", "-1"}}),
      Task(false, {{"ID", "2"},
                   {"NAME_ZAD", "Фото"},
                   {"TYPE_ZAD", "3"},
                   {"DATE_ZAD", "1"},
                   {"TIME_ZAD", "08:00:00"},
                   {"FTP_SAVE", "1"},
                   {"ADRES_FTP", "ftp.пример.рф"},
                   {"LOGIN_FTP", "фотограф"}}),
      Task(false, {{"ID", "7"},
                   {"NAME_ZAD", "Почта"},
                   {"TYPE_ZAD", "1"},
                   {"DATE_ZAD", "15.03.2024"},
                   {"TIME_ZAD", "08:00:00"},
                   {"HDD_SAVE", "1"},
                   {"CD_SAVE", "1"},
                   {"COLOR_CUB", "7"}}),
  };
  // Source entries per task. FLS_FILES is the kind that Sources() appends to each name. The
  // deleted row for task 5 must not be read back.
  const std::vector<Column> lst = {{"NAME_FILES", 'C', 254}, {"ID_ZAD", 'N', 11}, {"FLS_FILES", 'N', 4}};
  const std::vector<Record> lstRows = {
      {false, {"C:\\Мои документы\\*.doc|*.xls", "5", "2"}},
      {true, {"C:\\старое.txt", "5", "1"}},
      {false, {"C:\\Отчёт.txt", "5", "1"}},
      {false, {"C:\\Фото\\", "2", "2"}},
  };
  // Run history with DT_RUN kept as dd.MM.yyyy text. Rows are out of date order and one is
  // deleted, so reading must sort by the parsed date and skip deleted rows.
  const std::vector<Column> hstf = {
      {"ID", 'N', 11}, {"NAME_FILES", 'C', 254}, {"DT_RUN", 'C', 10}, {"FLAGS", 'N', 4}, {"ID_TASK", 'N', 11}};
  const std::vector<Record> hstfRows = {
      {false, {"0", "D:\\Архив\\февраль.zip", "20.02.2024", "0", "5"}},
      {false, {"0", "D:\\Архив\\январь.zip", "05.01.2024", "0", "5"}},
      {true, {"0", "D:\\Архив\\давно.zip", "01.01.2020", "0", "5"}},
      {false, {"0", "D:\\Архив\\фото.zip", "01.01.2023", "0", "2"}},
      {false, {"0", "D:\\Архив\\март.zip", "10.03.2024", "0", "5"}},
  };
  // Copy folders per task. The deleted F: row must not reappear in copy_folders.
  const std::vector<Column> fldc = {{"FOLD_COPY", 'C', 254}, {"ID_TASK", 'N', 11}};
  const std::vector<Record> fldcRows = {
      {false, {"E:\\Копии\\", "5"}},
      {true, {"F:\\старые\\", "5"}},
      {false, {"\\\\сервер\\копии\\", "5"}},
  };
  // Upper-case file names, as the Windows program leaves them.
  ASSERT_TRUE(hktest::WriteAll(dir + "/BDZ.DBF", BuildDbf(kBdz, bdz, eofMarker)));
  ASSERT_TRUE(hktest::WriteAll(dir + "/LST.DBF", BuildDbf(lst, lstRows, eofMarker)));
  ASSERT_TRUE(hktest::WriteAll(dir + "/HSTF.DBF", BuildDbf(hstf, hstfRows, eofMarker)));
  ASSERT_TRUE(hktest::WriteAll(dir + "/FLDC.DBF", BuildDbf(fldc, fldcRows, eofMarker)));
}

struct WindowsFolder : StoreFixture {
  // Writes the four tables into the fixture's folder as soon as the fixture is built, so every
  // test starts from the same files.
  explicit WindowsFolder(bool eofMarker = true) : StoreFixture(false) { WriteWindowsTables(Dir(), eofMarker); }
};

// Flattens each source entry to its name followed by its kind digit. For example, "C:\\Отчёт.txt"
// with kind 1 becomes "C:\\Отчёт.txt1". A failed load fails the expectation and yields an empty
// list.
QStringList Sources(TaskStore& db, int id) {
  QStringList out;
  const std::optional<store::SourceList> sources = db.LoadSources(id);
  EXPECT_TRUE(sources);
  for (const store::SourceEntry& e : sources.value_or(store::SourceList()))
    out << e.StoredName() + QString::number(e.StoredKind());
  return out;
}

// The same checks must pass whether or not the tables end with 0x1A.
TEST(WindowsTables, LiveTasksListedInKeyOrderWithCyrillicText) {
  for (const bool eofMarker : {true, false}) {
    SCOPED_TRACE(eofMarker ? "with end marker" : "without end marker");
    WindowsFolder fx(eofMarker);
    const auto& rows = fx.Fill();
    // Only tasks 2, 5 and 7 are listed: record 3 is deleted and record 8 is the counter row.
    ASSERT_EQ(rows.size(), 3u) << fx.db->LastError().toStdString();
    EXPECT_EQ(fx.tasks->TaskNames(), (QStringList{"Фото", "Резервная копия документов", "Почта"}));
    EXPECT_EQ(rows[0].task_id, 2);
    EXPECT_EQ(rows[0].sub_texts, (QStringList{"Weekly", "08:00:00", "FTP;", "Not executed"}));
    EXPECT_EQ(rows[1].task_id, 5);
    EXPECT_EQ(rows[1].sub_texts, (QStringList{"Daily", "21:00:00", "HDD;  HDD/USB/LAN;", "Completely executed"}));
    EXPECT_EQ(rows[2].task_id, 7);
    EXPECT_EQ(rows[2].sub_texts, (QStringList{"Once", "08:00:00", "HDD;  CD/DVD;", "Not executed"}));
    EXPECT_EQ(fx.db->CountTasks(), 3);
    // A deleted record does not count as an existing task, even though its key is in the file.
    EXPECT_FALSE(fx.db->TaskExists(3));
  }
}

// Blank columns read as defaults. Task 2 has no PORT_FTP and gets 21. Its blank NO_COMPRES gives
// kDefaultNoCompress, and its blank HDD_SAVE leaves saveFolder off.
TEST(WindowsTables, ColumnsDecodeAndBlanksReadAsDefaults) {
  WindowsFolder fx;
  ASSERT_EQ(fx.db->ReopenTaskList(), 0);
  TaskStore& db = *fx.db;
  const std::optional<TaskRecord> documents = db.LoadTask(5);
  ASSERT_TRUE(documents);
  EXPECT_EQ(documents->name, "Резервная копия документов");
  EXPECT_EQ(documents->save_folder, "D:\\Архив\\");
  EXPECT_EQ(documents->password, "пароль");
  EXPECT_EQ(documents->no_compress_types, "zip,rar");
  // The deleted F: folder is skipped, and the two live folders keep their file order.
  EXPECT_EQ(documents->copy_folders, (QStringList{"E:\\Копии\\", "\\\\сервер\\копии\\"}));

  const std::optional<TaskRecord> photos = db.LoadTask(2);
  ASSERT_TRUE(photos);
  EXPECT_EQ(photos->ftp_address, "ftp.пример.рф");
  EXPECT_EQ(photos->ftp_login, "фотограф");
  EXPECT_EQ(photos->ftp_port, 21);
  EXPECT_EQ(photos->no_compress_types, kDefaultNoCompress);
  EXPECT_FALSE(photos->destinations.saveFolder);

  // The deleted "старое.txt" row is skipped, and the two live rows keep their file order.
  EXPECT_EQ(Sources(db, 5), (QStringList{"C:\\Мои документы\\*.doc|*.xls2", "C:\\Отчёт.txt1"}));
  EXPECT_EQ(Sources(db, 2), QStringList{"C:\\Фото\\2"});
}

TEST(WindowsTables, HistoryKeptAsDateTextComesBackOldestFirst) {
  WindowsFolder fx;
  auto names = [&](int id) {
    QStringList out;
    for (const ArchiveHistoryRow& r : fx.db->ArchiveHistory(id)) out << r.name_files + " " + r.dt_run;
    return out;
  };
  // Expected in date order (January, February, March), not the file order of February, January,
  // March. The deleted 2020 row is gone.
  EXPECT_EQ(names(5), (QStringList{"D:\\Архив\\январь.zip 05.01.2024", "D:\\Архив\\февраль.zip 20.02.2024",
                                   "D:\\Архив\\март.zip 10.03.2024"}));
  EXPECT_EQ(names(2), QStringList{"D:\\Архив\\фото.zip 01.01.2023"});

  // A new run adds its date as text too, and takes its place in date order.
  const QString archive = fx.dir.File("апрель.zip");
  ASSERT_TRUE(hktest::WriteAll(archive, "zip"));
  {
    QFile f(archive);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The expected entry carries this date, not the current date. The test therefore shows the run
    // date taken from the archive's modification time.
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 2, 1), QTime(9, 0)), QFileDevice::FileModificationTime));
  }
  fx.db->AddArchiveHistory(5, archive);
  EXPECT_EQ(names(5), (QStringList{"D:\\Архив\\январь.zip 05.01.2024", archive + " 01.02.2024",
                                   "D:\\Архив\\февраль.zip 20.02.2024", "D:\\Архив\\март.zip 10.03.2024"}));
  bool found = false;
  // Checks the stored form: the new row's DT_RUN holds dd.MM.yyyy text, like the Windows rows.
  for (const RawRow& r : ReadRawRows(fx.Dir(), "HSTF"))
    if (r.value("NAME_FILES") == archive) found = r.value("DT_RUN") == "01.02.2024";
  EXPECT_TRUE(found);
}

TEST(WindowsTables, InsertUsesTheCounterAndTheTablesCodePage) {
  WindowsFolder fx;
  // The new key comes from the counter row's value 8, and the counter then moves on to 9.
  ASSERT_EQ(fx.Insert(SampleTask("Новая задача"), {"C:\\Новое\\f"}, {"E:\\Ещё\\"}), 8)
      << fx.db->LastError().toStdString();
  EXPECT_EQ(CounterValue(fx.Dir()), 9);

  const QByteArray bdz = hktest::ReadAll(fx.Dir() + "/BDZ.DBF");
  EXPECT_EQ(static_cast<unsigned char>(bdz.at(29)), kLdidCyrillic);
  EXPECT_TRUE(bdz.contains(Cp1251("Новая задача")));
  // The name must not be stored as UTF-8; it goes in through the table's code page.
  EXPECT_FALSE(bdz.contains(QStringLiteral("Новая задача").toUtf8()));
  EXPECT_TRUE(hktest::ReadAll(fx.Dir() + "/LST.DBF").contains(Cp1251("C:\\Новое\\")));
  // The Windows files are used in place: no second set of tables, no code-page file.
  QStringList files = QDir(fx.Dir()).entryList(QDir::Files);
  files.sort();
  // Only the four original tables remain in the folder, so no side files are created next to them.
  EXPECT_EQ(files, (QStringList{"BDZ.DBF", "FLDC.DBF", "HSTF.DBF", "LST.DBF"}));

  // Reopens from disk. The new task, key 8, sorts after key 7 and so becomes the fourth row.
  fx.NewDb();
  const auto& rows = fx.Fill();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[3].caption, "Новая задача");
  EXPECT_EQ(rows[3].task_id, 8);
  EXPECT_EQ(Sources(*fx.db, 8), QStringList{"C:\\Новое\\1"});
  for (const RawRow& r : ReadRawRows(fx.Dir(), "BDZ")) {
    if (r.value("ID") != "8") continue;
    // The inserted record must carry no NAME_ARC value in the raw row read back.
    EXPECT_FALSE(r.contains("NAME_ARC"));
  }
}

// Each refused case must return -1 and leave every table byte unchanged. It must raise exactly one
// ErrorAddTask warning and keep the password out of the error text.
TEST(WindowsTables, ValuesThatTheTablesCannotHoldAreRefused) {
  struct Case {
    const char* name;
    TaskRecord task;
    QStringList sources;
  };
  TaskRecord cjkPassword = SampleTask("ok");
  cjkPassword.password = QStringLiteral("Secret中");
  const Case cases[] = {
      {"letters outside windows-1251", SampleTask("中文 задача"), {}},
      {"password outside windows-1251", cjkPassword, {}},
      {"longer than the Windows column", SampleTask(QString(61, QChar(0x0416))), {}},  // 61 bytes in 1251
      {"source outside windows-1251", SampleTask("ok"), {"C:\\日本\\f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowsFolder fx;
    const auto before = TableBytes(fx.Dir());
    EXPECT_EQ(fx.tasks->InsertTask(hktest::WithSources(c.task, c.sources, {})), -1);
    EXPECT_EQ(TableBytes(fx.Dir()), before);
    EXPECT_EQ(fx.shell.warnings, std::vector<WarningForm>{WarningForm::ErrorAddTask});
    // The password contains "Secret", so finding that word in LastError would mean the value
    // leaked into the message.
    EXPECT_FALSE(fx.db->LastError().contains("Secret")) << fx.db->LastError().toStdString();
  }
  // 60 Cyrillic letters are 60 bytes there: they fit.
  WindowsFolder fx;
  // NAME_ZAD is 60 bytes wide, so 60 one-byte letters fill it exactly; this is the boundary next
  // to the refused case of 61.
  EXPECT_EQ(fx.Insert(SampleTask(QString(60, QChar(0x0416)))), 8);
}

TEST(WindowsTables, UpdateKeepsTheColumnsThisProgramDoesNotKnow) {
  WindowsFolder fx;
  TaskRecord r = SampleTask("Переименована");
  r.destinations.folders = true;
  // The last argument selects task 5 as the record to update.
  ASSERT_EQ(fx.db->UpdateTask(hktest::WithSources(r, {"C:\\Другое\\f"}, {"E:\\Новые копии\\"}, 5)), 0)
      << fx.db->LastError().toStdString();
  bool seen = false;
  for (const RawRow& row : ReadRawRows(fx.Dir(), "BDZ")) {
    if (row.value("ID") != "5") continue;
    seen = true;
    EXPECT_EQ(row.value("NAME_ZAD"), "Переименована");
    // NAME_ARC and DATE_RUN have no TaskRecord field, yet they must survive the rewrite of the
    // record.
    EXPECT_EQ(row.value("NAME_ARC"), "D:\\Архив\\копия_01.zip");
    EXPECT_EQ(row.value("DATE_RUN"), "01.03.2024");
  }
  EXPECT_TRUE(seen);
  // The copy folders are replaced, not merged: both old live folders are gone.
  EXPECT_EQ(fx.db->LoadCopyFolders(5), QStringList{"E:\\Новые копии\\"});
  EXPECT_EQ(Sources(*fx.db, 5), QStringList{"C:\\Другое\\1"});
}

TEST(WindowsTables, DeleteRemovesTheTaskEverywhere) {
  WindowsFolder fx;
  ASSERT_EQ(fx.db->DeleteTask(5), 0) << fx.db->LastError().toStdString();
  fx.NewDb();
  fx.Fill();
  EXPECT_EQ(fx.tasks->TaskNames(), (QStringList{"Фото", "Почта"}));
  EXPECT_TRUE(fx.db->ArchiveHistory(5).empty());
  EXPECT_EQ(fx.db->ArchiveHistory(2).size(), 1u);
  EXPECT_TRUE(Sources(*fx.db, 5).isEmpty());
  // The task's copy-folder rows must go along with the task, and its history and source entries
  // likewise.
  for (const RawRow& r : ReadRawRows(fx.Dir(), "FLDC")) EXPECT_NE(r.value("ID_TASK"), "5");
  // Deleting does not give a key back: the counter stays at 8.
  EXPECT_EQ(CounterValue(fx.Dir()), 8);
}

TEST(WindowsTables, ScheduleOfOldTasksIsHonoured) {
  WindowsFolder fx;
  // The once task on its date (a Friday), the weekly one on its day (Sunday); keys and list rows.
  const auto friday = fx.db->FindDueTasks(QDateTime(QDate(2024, 3, 15), QTime(8, 0)), false);
  // Each pair is the task key and its row in the sorted list (2, 5, 7). Task 7 is in row 2 and
  // task 2 in row 0.
  EXPECT_EQ(friday, (std::vector<DueTask>{{7, 2}}));
  const auto sunday = fx.db->FindDueTasks(QDateTime(QDate(2024, 3, 17), QTime(8, 0)), false);
  // Task 2 is weekly with DATE_ZAD "1", and it is expected due on this Sunday.
  EXPECT_EQ(sunday, (std::vector<DueTask>{{2, 0}}));
}

// The tables know nothing of making up for missed times: off for every task, and the column
// comes only with the first save that turns it on, in the table's own code page and layout.
TEST(WindowsTables, WithoutTheCatchUpColumnTasksReadOffAndTheFirstSaveThatNeedsItAddsIt) {
  WindowsFolder fx;
  const auto hasColumn = [&] {
    platform::DbfTable t;
    // Opens the table straight from disk to see whether the column exists yet.
    return t.Open(fx.Dir() + "/BDZ.DBF", false, nullptr) && t.FieldIndex("CATCH_UP") >= 0;
  };
  EXPECT_EQ(fx.db->LoadTask(5)->catch_up, 0);
  const QDateTime from(QDate(2024, 3, 14), QTime(0, 0)), to(QDate(2024, 3, 18), QTime(0, 0));
  EXPECT_EQ(fx.db->TasksDueBetween(from, to)->size(), 3u);
  EXPECT_TRUE(fx.db->CatchUpTasksDueBetween(from, to)->empty());
  // Saved with the choice off: the table stays as it was, column for column.
  ASSERT_EQ(fx.Insert(SampleTask("Без навёрстывания")), 8) << fx.db->LastError().toStdString();
  EXPECT_FALSE(hasColumn());
  // Taken after the insert, so the snapshot already holds record 8 as well as the deleted and
  // counter rows.
  const std::vector<RawRow> before = ReadRawRows(fx.Dir(), "BDZ");
  TaskRecord r = *fx.db->LoadTask(2);
  r.catch_up = 1;
  ASSERT_EQ(fx.db->UpdateTask(hktest::WithSources(r, {"C:\\Фото\\p"}, {}, 2)), 0) << fx.db->LastError().toStdString();
  EXPECT_TRUE(hasColumn());
  fx.NewDb();
  for (const auto& [id, on] : {std::pair{2, 1}, {5, 0}, {7, 0}, {8, 0}})
    EXPECT_EQ(fx.db->LoadTask(id)->catch_up, on) << id;
  const auto missed = fx.db->CatchUpTasksDueBetween(from, to);
  ASSERT_EQ(missed->size(), 1u);
  EXPECT_EQ((*missed)[0].name, "Фото");
  // The missed time is task 2's weekly Sunday run at 08:00 inside the window.
  EXPECT_EQ((*missed)[0].at, QDateTime(QDate(2024, 3, 17), QTime(8, 0)));
  // Every other row and value as it was; the deleted row and the counter row kept.
  std::vector<RawRow> after = ReadRawRows(fx.Dir(), "BDZ");
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // The comparison goes row by row, so adding the column must keep every row in its place. Task
    // 2 is skipped because its record changed.
    if (after[i].value("ID") == "2") continue;
    EXPECT_EQ(after[i], before[i]) << i;
  }
  // The three original tasks plus task 8 are still listed from the widened table.
  EXPECT_EQ(fx.Fill().size(), 4u);
}

// Their tables know classic encryption only: tasks load as classic, and the column comes with the
// first save that chooses AES.
TEST(WindowsTables, WithoutTheAesColumnTasksLoadAsClassicUntilASaveChoosesIt) {
  WindowsFolder fx;
  const auto hasColumn = [&] {
    platform::DbfTable t;
    return t.Open(fx.Dir() + "/BDZ.DBF", false, nullptr) && t.FieldIndex("ZIP_AES") >= 0;
  };
  EXPECT_EQ(fx.db->LoadTask(5)->aes, 0);
  TaskRecord r = *fx.db->LoadTask(2);
  ASSERT_EQ(fx.db->UpdateTask(hktest::WithSources(r, {"C:\\Фото\\p"}, {}, 2)), 0) << fx.db->LastError().toStdString();
  // Saving with AES off does not widen the table; only the save that sets aes does.
  EXPECT_FALSE(hasColumn());
  r.aes = 1;
  ASSERT_EQ(fx.db->UpdateTask(hktest::WithSources(r, {"C:\\Фото\\p"}, {}, 2)), 0) << fx.db->LastError().toStdString();
  EXPECT_TRUE(hasColumn());
  fx.NewDb();
  for (const auto& [id, on] : {std::pair{2, 1}, {5, 0}, {7, 0}}) EXPECT_EQ(fx.db->LoadTask(id)->aes, on) << id;
}

TEST(WindowsTables, LowerCaseFileNamesAreFoundToo) {
  WindowsFolder fx;
  for (const char* name : {"BDZ", "LST", "HSTF", "FLDC"})
    ASSERT_TRUE(QFile::rename(fx.Dir() + "/" + name + ".DBF", fx.Dir() + "/" + QString(name).toLower() + ".dbf"));
  fx.NewDb();
  EXPECT_EQ(fx.Fill().size(), 3u);
  // Insert must write into the existing lower-case files.
  EXPECT_EQ(fx.Insert(SampleTask("ещё одна")), 8);
  // No second set of tables beside the lower-case ones.
  EXPECT_EQ(QDir(fx.Dir()).entryList({QStringLiteral("*.dbf"), QStringLiteral("*.DBF")}, QDir::Files).size(), 4);
}

}  // namespace
