// Writes fixture files with the program's own code, for the independent readers in
// tests/python. Usage: hk_testtool COMMAND ARGS...
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "common/task_sources.h"
#include "platform/dbf_table.h"

#include <QDateTime>
#include <QFile>

#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"

namespace {

// Prints the message on standard error with the tool's prefix and returns 1. Each command can
// therefore end with return Fail(...) as its exit status.
int Fail(const QString& message) {
  std::fprintf(stderr, "hk_testtool: %s\n", qPrintable(message));
  return 1;
}

// DIR/T.dbf: an integer, a text and a date column; nulls, Cyrillic, an apostrophe, a row
// that is deleted afterwards. tests/python/test_dbfread.py knows the expected rows.
int DbfFixture(const QStringList& args) {
  // Exactly one argument, the output folder, is required.
  if (args.size() != 1) return Fail(QStringLiteral("usage: dbf-fixture DIR"));
  const QString path = QDir(args[0]).filePath(QStringLiteral("T.dbf"));
  QString error;
  using platform::FieldKind;
  // Creates T.dbf with three columns: ID (width 8), NAME (width 60) and DAY (width 8). Any error
  // text is passed straight to Fail.
  if (!platform::DbfTable::Create(path,
                                  {{QStringLiteral("ID"), FieldKind::Integer, 8},
                                   {QStringLiteral("NAME"), FieldKind::Text, 60},
                                   {QStringLiteral("DAY"), FieldKind::Date, 8}},
                                  &error))
    return Fail(error);

  // A row to write. An empty id or name, or an invalid day, means that column is never written for
  // the row. deleted marks the row for the second pass.
  struct Row {
    std::optional<int> id;
    std::optional<QString> name;
    QDate day;  // invalid: null
    bool deleted;
  };
  // Six rows are written. For example, -1234567 takes exactly the 8 characters of ID, 2000-02-29
  // is a leap day, and row 2 has neither a name nor a day.
  const Row rows[] = {
      {1, QStringLiteral("Plain"), QDate(2024, 3, 5), false},
      {2, std::nullopt, QDate(), false},
      {std::nullopt, QStringLiteral("Резервная копия документов"), QDate(1999, 12, 31), false},
      {-1234567, QStringLiteral("O'Brien's backup"), QDate(2000, 2, 29), false},
      {5, QStringLiteral("to be deleted"), QDate(2020, 1, 1), true},
      {6, QStringLiteral("Ёж 🦔 ёлка"), QDate(2038, 1, 19), false},
  };

  platform::DbfTable table;
  // The new file is opened again, with true as the second argument, before records are appended.
  if (!table.Open(path, true, &error)) return Fail(error);
  for (const Row& r : rows) {
    // AppendRecord returns the new record number. A negative number means failure.
    const int rec = table.AppendRecord(&error);
    if (rec < 0) return Fail(error);
    // Column indexes 0, 1 and 2 follow the order given to Create. A column that is skipped keeps
    // whatever AppendRecord put there.
    if (r.id && !table.WriteInt(rec, 0, *r.id, &error)) return Fail(error);
    if (r.name && !table.WriteText(rec, 1, *r.name, &error)) return Fail(error);
    if (r.day.isValid() && !table.WriteDate(rec, 2, r.day, &error)) return Fail(error);
  }
  // Deletion is a second pass, after every row is written. The array index is used as the record
  // number, which matches only if the appends on the fresh table numbered the records from 0 in
  // order.
  for (int rec = 0; rec < int(std::size(rows)); ++rec)
    if (rows[rec].deleted && !table.MarkDeleted(rec, &error)) return Fail(error);
  // Close is checked as well, so an error while closing still fails the command.
  if (!table.Close(&error)) return Fail(error);
  return 0;
}

// DIR/{BDZ,LST,HSTF,FLDC}.dbf written through the task database: Cyrillic, apostrophes, empty
// (null) columns, sources, copy folders, history, a deleted task and a run result.
// tests/python/test_store_dbfread.py knows the expected rows.
int StoreFixture(const QStringList& args) {
  if (args.size() != 1) return Fail(QStringLiteral("usage: store-fixture DIR"));
  const QString dir = args[0];
  QString error;
  // SeedTables makes the task tables in DIR and reports any failure through error.
  if (!store::SeedTables(dir, &error)) return Fail(error);

  const SystemClock clock;
  EventLog log(clock);
  // TaskStore takes the folder with a trailing slash.
  TaskStore db(dir + QLatin1Char('/'), log, clock);
  // ReopenTaskList returns 0 on success. Otherwise LastError holds the reason.
  if (db.ReopenTaskList() != 0) return Fail(db.LastError());

  // Archives with fixed dates, so the history rows are known in advance.
  const QString archives = QDir(dir).filePath(QStringLiteral("archives"));
  QDir().mkpath(archives);
  // Writes a three-byte file and sets its modification time to noon on the given date. It returns
  // the path, or an empty string if any step fails; that case is checked after all three archives
  // are made.
  auto archive = [&](const QString& name, QDate date) {
    const QString path = QDir(archives).filePath(name);
    QFile f(path);
    // Flushed first: a later write would move the date again.
    if (!f.open(QIODevice::WriteOnly) || f.write("zip") != 3 || !f.flush() ||
        !f.setFileTime(QDateTime(date, QTime(12, 0)), QFileDevice::FileModificationTime))
      return QString();
    return path;
  };

  // WithSources attaches the source entries and copy folders to the record. InsertTask returns 0
  // on success.
  auto insert = [&](const TaskRecord& r, const QStringList& sources, const QStringList& folders) {
    return db.InsertTask(hktest::WithSources(r, sources, folders)) == 0;
  };

  TaskRecord t1;
  t1.name = QStringLiteral("Резервная копия документов");
  t1.schedule_type = 2;
  t1.schedule_time = QStringLiteral("21:00:00");
  t1.save_folder = QStringLiteral("/home/иван/Архив/");
  t1.destinations.saveFolder = true;
  t1.compression = 5;
  t1.no_compress_types = QStringLiteral("zip,rar");
  if (!insert(t1, {QStringLiteral("/home/иван/Документы/p"), QStringLiteral("/home/иван/notes.txtf")}, {}))
    return Fail(db.LastError());

  TaskRecord t2;
  t2.name = QStringLiteral("O'Brien's \"weekly\" backup");
  t2.schedule_type = 3;
  t2.schedule_date = QStringLiteral("1");
  t2.schedule_time = QStringLiteral("08:00:00");
  t2.save_folder = QStringLiteral("/srv/backup/");
  t2.password = QStringLiteral("it's; secret");
  t2.ftp_port = 2121;
  t2.ftp_login = QStringLiteral("o'brien");
  t2.ftp_password = QStringLiteral("p'w;d \"x\"");
  t2.ftp_folder = QStringLiteral("/upload/недельные/");
  t2.ftp_address = QStringLiteral("ftp.example.org");
  t2.destinations.saveFolder = true;
  t2.destinations.ftp = true;
  t2.destinations.folders = true;
  t2.backup_mode = 1;
  t2.no_compress_types = QStringLiteral("avi,mp4");
  if (!insert(t2, {QStringLiteral("/srv/data/*.txt|*.tmpp")},
              {QStringLiteral("/media/usb/копии"), QStringLiteral("/mnt/nas/it's here")}))
    return Fail(db.LastError());

  // The calls below use 1 and 3 as the ids of t1 and t3, so task ids must follow insertion order
  // starting at 1.
  TaskRecord t3;
  t3.name = QStringLiteral("to be deleted");
  t3.schedule_type = 1;
  t3.schedule_date = QStringLiteral("15.03.2024");
  t3.schedule_time = QStringLiteral("10:00:00");
  t3.destinations.folders = true;
  if (!insert(t3, {QStringLiteral("/tmp/gonef")}, {QStringLiteral("/tmp/gone copy")})) return Fail(db.LastError());

  TaskRecord t4;
  t4.name = QStringLiteral("Ёж 🦔 monthly");
  t4.schedule_type = 4;
  t4.schedule_date = QStringLiteral("15");
  t4.schedule_time = QStringLiteral("23:59:59");
  t4.destinations.disc = true;
  t4.burn_device = QStringLiteral("/dev/sr0");
  t4.removal_rule = 2;
  t4.removal_value = QStringLiteral("3 weeks");
  // The chained assignment sets all five flags to 1.
  t4.keep_folders = t4.add_read_only = t4.add_hidden = t4.add_system = t4.remove_if_empty = 1;
  if (!insert(t4, {}, {})) return Fail(db.LastError());

  const QString march = archive(QStringLiteral("март.zip"), QDate(2024, 3, 10));
  const QString january = archive(QStringLiteral("январь.zip"), QDate(2024, 1, 5));
  const QString gone = archive(QStringLiteral("gone.zip"), QDate(2024, 2, 1));
  if (march.isEmpty() || january.isEmpty() || gone.isEmpty()) return Fail(QStringLiteral("cannot write the archives"));
  // Task 1's history gets the March archive before the January one, so the rows are not in date
  // order.
  db.AddArchiveHistory(1, march);
  db.AddArchiveHistory(3, gone);
  db.AddArchiveHistory(1, january);
  // Counting task 1's entries, expecting exactly two, is the one check that the history writes
  // took effect.
  if (db.ArchiveHistory(1).size() != 2) return Fail(QStringLiteral("history not written: ") + db.LastError());

  // Task 3 is deleted only after a history row was added for it.
  if (db.DeleteTask(3) != 0) return Fail(db.LastError());
  // A successful run result with the save-folder destination is stored for task 1.
  RunOutcome saved;
  saved.destinations.saveFolder = true;
  saved.archiveResult = ArchiveResult::Ok;
  if (db.StoreRunResult(1, saved) != 0) return Fail(db.LastError());
  return 0;
}
// DIR: a task table written before the optional columns (three tasks, one deleted), on which a
// save sets CATCH_UP, ZIP_AES, FULL_EVERY, STALE_DAYS, CHECK_COPY, CMD_AFTER and SPEED_KB for the
// first task.
// tests/python/test_store_dbfread.py reads it.
int CatchUpFixture(const QStringList& args) {
  if (args.size() != 1) return Fail(QStringLiteral("usage: catch-up-fixture DIR"));
  const QString dir = args[0];
  QString error;
  // The older table layout is every BDZ column whose name does not appear among BDZ's optional
  // columns.
  std::vector<platform::FieldDef> older;
  for (const platform::FieldDef& c : store::Columns(store::kBDZ))
    if (std::none_of(store::OptionalColumns(store::kBDZ).begin(), store::OptionalColumns(store::kBDZ).end(),
                     [&](const platform::FieldDef& o) { return o.name == c.name; }))
      older.push_back(c);
  // BDZ.dbf is created with that older column set before SeedTables runs on the folder.
  if (!platform::DbfTable::Create(QDir(dir).filePath(QStringLiteral("BDZ.dbf")), older, &error) ||
      !store::SeedTables(dir, &error))
    return Fail(error);
  const SystemClock clock;
  EventLog log(clock);
  TaskStore db(dir + QLatin1Char('/'), log, clock);
  // One record is reused for all three inserts; only the name changes.
  TaskRecord r;
  r.schedule_type = 2;
  r.schedule_time = QStringLiteral("02:00:00");
  r.destinations.saveFolder = true;
  for (const char* name : {"Ночная копия", "Weekly", "Gone"}) {
    // The names are UTF-8 literals, so they are decoded with fromUtf8 to keep the Cyrillic name
    // intact.
    r.name = QString::fromUtf8(name);
    if (db.InsertTask(hktest::WithSources(r, {}, {})) != 0) return Fail(db.LastError());
  }
  // The third task, Gone, is deleted, leaving two live tasks.
  if (db.DeleteTask(3) != 0) return Fail(db.LastError());
  // The first task's name is restored, then the values for the optional columns are set.
  r.name = QStringLiteral("Ночная копия");
  r.catch_up = 1;
  r.aes = 1;
  r.full_every = 7;
  r.stale_days = 5;
  r.check_copies = 2;
  r.command_after = QStringLiteral("/usr/bin/logger done");
  r.speed_kb = 256;
  // With 1 as the extra argument, the update is applied to the first task.
  if (db.UpdateTask(hktest::WithSources(r, {}, {}, 1)) != 0) return Fail(db.LastError());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // std::map keeps the command names sorted, so the usage line lists them as
  // catch-up-fixture|dbf-fixture|store-fixture.
  const std::map<QString, std::function<int(const QStringList&)>> commands = {
      {QStringLiteral("dbf-fixture"), DbfFixture},
      {QStringLiteral("store-fixture"), StoreFixture},
      {QStringLiteral("catch-up-fixture"), CatchUpFixture},
  };
  // The program's own name is dropped from the arguments.
  QStringList args = app.arguments().mid(1);
  // No arguments, or an unknown first word, leaves the iterator at end, which prints the usage
  // line.
  const auto it = args.isEmpty() ? commands.end() : commands.find(args.front());
  if (it == commands.end()) {
    QStringList names;
    for (const auto& c : commands) names << c.first;
    return Fail(QStringLiteral("usage: hk_testtool {%1} ARGS...").arg(names.join(QLatin1Char('|'))));
  }
  // The command word is removed, so a handler sees only its own arguments. For example,
  // store-fixture /tmp/x gives the handler {"/tmp/x"}.
  args.removeFirst();
  // The handler's return value becomes the exit status.
  return it->second(args);
}
