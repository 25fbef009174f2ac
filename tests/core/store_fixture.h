#pragma once
// A program folder with seeded task tables, and the core objects wired to it as the program
// wires them; fakes record what the core shows.
#include <QDir>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "common/fake_clock.h"
#include "common/fake_ui_ports.h"
#include "common/program_values.h"
#include "common/result_printers.h"
#include "common/task_sources.h"
#include "common/test_util.h"
#include "engine/bucket_rule_removal.h"
#include "platform/dbf_table.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"
#include "tasks/archive_records.h"
#include "tasks/task_service.h"

namespace hktest {

// One live record of a table as text: column name (upper case) -> value; null columns absent.
using RawRow = QMap<QString, QString>;

// Every live (not deleted) record of a table, read straight from the file.
inline std::vector<RawRow> ReadRawRows(const QString& dir, const char* base) {
  std::vector<RawRow> out;
  platform::DbfTable t;
  const QString path = platform::DbfTable::FindTableFile(dir, QString::fromLatin1(base));
  if (path.isEmpty() || !t.Open(path, false, nullptr)) return out;
  for (int rec = 0; rec < t.RecordCount(); ++rec) {
    if (t.IsDeleted(rec)) continue;
    RawRow row;
    for (int f = 0; f < t.FieldCount(); ++f)
      if (!t.IsNull(rec, f)) row.insert(t.Field(f).name.toUpper(), t.ReadText(rec, f));
    out.push_back(row);
  }
  return out;
}

// The bytes of the four table files, to tell that nothing at all changed.
inline QMap<QString, QByteArray> TableBytes(const QString& dir) {
  QMap<QString, QByteArray> out;
  for (int t = 0; t < store::kTableCount; ++t) {
    const QString path = platform::DbfTable::FindTableFile(dir, QString::fromLatin1(store::TableName(store::Table(t))));
    out.insert(QString::fromLatin1(store::TableName(store::Table(t))), path.isEmpty() ? QByteArray() : ReadAll(path));
  }
  return out;
}

// Writes one column of a record straight into a table (rows the editor never writes: nulls,
// odd status codes, a month tag).
inline bool PatchTask(const QString& dir, int id, const char* column, const QString* value) {
  platform::DbfTable t;
  if (!t.Open(platform::DbfTable::FindTableFile(dir, QStringLiteral("BDZ")), true, nullptr)) return false;
  const int fId = t.FieldIndex(QStringLiteral("ID")), fType = t.FieldIndex(QStringLiteral("TYPE_ZAD"));
  const int f = t.FieldIndex(QLatin1String(column));
  bool done = false;
  for (int rec = 0; rec < t.RecordCount(); ++rec) {
    if (t.IsDeleted(rec) || t.ReadInt(rec, fId) != id || t.ReadInt(rec, fType) == -1) continue;
    const bool ok = !value                                            ? t.WriteNull(rec, f, nullptr)
                    : t.Field(f).kind == platform::FieldKind::Integer ? t.WriteInt(rec, f, value->toInt(), nullptr)
                                                                      : t.WriteText(rec, f, *value, nullptr);
    if (!ok) return false;
    done = true;
  }
  return done;
}

inline bool PatchTask(const QString& dir, int id, const char* column, const QString& value) {
  return PatchTask(dir, id, column, &value);
}

// The key the counter row will hand out next; -1 when there is no counter row.
inline int CounterValue(const QString& dir) {
  for (const RawRow& r : ReadRawRows(dir, "BDZ"))
    if (r.value(QStringLiteral("TYPE_ZAD")) == QLatin1String("-1")) return r.value(QStringLiteral("ID")).toInt();
  return -1;
}

// A daily task to the save folder, every column filled.
inline TaskRecord SampleTask(const QString& name, const QString& time = QStringLiteral("10:00:00")) {
  TaskRecord r;
  r.name = name;
  r.schedule_type = 2;
  r.schedule_date = QStringLiteral("01.01.2024");
  r.schedule_time = time;
  r.save_folder = QStringLiteral("/srv/backup/");
  r.password = QStringLiteral("secret");
  r.ftp_port = 21;
  r.destinations.saveFolder = true;
  r.backup_mode = 0;
  r.removal_rule = 0;
  r.removal_value = QString();
  r.compression = 5;
  r.no_compress_types = kDefaultNoCompress;
  return r;
}

// A task of the given kind and time saved into a program folder (ending in "/") as the editor
// saves it: to the save folder `out`, an FTP server on this machine and/or the first disc drive,
// from `sources`.
// True when the store took it.
inline bool SaveTask(const QString& programFolder, const QString& name, int type, const QString& time,
                     const QString& out, bool hdd, bool ftp, const QStringList& sources, bool cd = false) {
  const SystemClock clock;
  EventLog log(clock);
  TaskStore db(programFolder, log, clock);
  TaskRecord r;
  r.name = name;
  r.schedule_type = type;
  r.schedule_time = time;
  r.save_folder = out;
  r.destinations.saveFolder = hdd;
  r.destinations.ftp = ftp;
  r.destinations.disc = cd;
  r.ftp_address = QStringLiteral("127.0.0.1");
  r.no_compress_types = kDefaultNoCompress;
  return db.InsertTask(hktest::WithSources(r, sources, {})) == 0;
}

struct StoreFixture {
  TempDir dir;
  FakeShell shell;
  FakeMessages messages;
  FakeTaskListView view;
  hktest::ProgramValues data;
  // Tests that do not set the time see the real one.
  FakeClock clock{QDateTime::currentDateTime()};
  EventLog log{clock};
  std::unique_ptr<TaskStore> db;
  // What each task backed up, and the removal rules for a bucket, as the program wires them.
  std::unique_ptr<ArchiveRecords> records;
  std::unique_ptr<BucketRuleRemoval> buckets;
  std::unique_ptr<TaskService> tasks;  // on db, showing the list in view

  StoreFixture() : StoreFixture(true) {}
  explicit StoreFixture(bool seed) {
    data.paths.program = dir.Path() + QLatin1Char('/');
    data.paths.temp_root = dir.Path() + QStringLiteral("/win");
    if (seed) store::SeedTables(dir.Path(), nullptr);
    records = std::make_unique<ArchiveRecords>(data.paths.program, log);
    buckets = std::make_unique<BucketRuleRemoval>(data.run, *records, log, clock);
    NewDb();
  }
  // A new TaskStore on the same folder, as a new process would open it.
  TaskStore& NewDb() {
    tasks.reset();
    // The only process on this folder, as the lock holder is.
    db = std::make_unique<TaskStore>(data.paths.program, log, clock, TaskStore::Role::LockHolder);
    tasks = std::make_unique<TaskService>(data.run, data.texts, *db, *records, log, clock,
                                          TaskScreen{&view, &messages, &shell}, buckets.get());
    return *db;
  }

  QString Dir() const { return dir.Path(); }

  // Inserts and returns the key the task got (-1 on failure).
  int Insert(const TaskRecord& r, const QStringList& sources = {}, const QStringList& copyFolders = {}) {
    int id = -1;
    if (tasks->InsertTask(hktest::WithSources(r, sources, copyFolders), &id) != 0) return -1;
    return id;
  }

  // Reopens the list and fills the fake view; the rows it shows.
  const std::vector<TaskListRow>& Fill() {
    tasks->ShowTaskList();
    return view.rows;
  }
};

}  // namespace hktest
