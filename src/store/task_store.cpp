/*
 * Keeps a program folder's four dBASE tables (tasks, sources, backup history, additional folders).
 * It reads them into cached snapshots and changes them only in journalled transactions. Snap
 * rereads a table only when its file stamp or journal state changed; outside the lock holder it
 * retries until a read saw no change. RunTx has Tx begin a journal over the named tables and run a
 * body that edits them, then commits or rolls back, and marks those snapshots stale either way.
 * Recover runs before both, in the lock holder only.
 */
#include "store/task_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/dbf_table.h"
#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/regional.h"
#include "platform/table_journal.h"
#include "shared/archive_names.h"
#include "shared/event_log.h"
#include "store/removal_rules.h"

using platform::DbfTable;
using platform::FieldKind;
using store::Table;

namespace {

// A value bound to a column.
struct Val {
  // A tagged value: only the member that matches kind carries meaning.
  enum Kind { Int, Text, Date, Null } kind;
  int i = 0;
  QString s;
  QDate d;
  static Val I(int v) { return {Int, v, {}, {}}; }
  static Val S(const QString& v) { return {Text, 0, v, {}}; }
  static Val D(const QDate& v) { return {Date, 0, {}, v}; }
  // What a table without the column reads anyway: 0, or no text.
  bool Nothing() const { return (kind == Int && i == 0) || (kind == Text && s.trimmed().isEmpty()); }
};
using Binding = std::vector<std::pair<const char*, Val>>;

// The journal folder lies inside the program folder itself.
const QString kJournalFolder = QStringLiteral(".journal");

// The journal of a program folder: it may touch the four tables there and nothing else.
platform::TableJournal JournalOf(const QString& dir) {
  QStringList names;
  for (int t = 0; t < store::kTableCount; ++t) names << QString::fromLatin1(store::TableName(Table(t)));
  return platform::TableJournal(QDir(dir).filePath(kJournalFolder), names);
}
// Deleted records a table may carry before it is compacted.
constexpr int kCompactAfter = 64;
// Reads of a table another process keeps changing before a reader gives up.
constexpr int kReadAttempts = 50;

// Integer of a text the way the Windows program converted it: the whole text, else an error.
std::optional<int> StrToInt(const QString& text) {
  // Example: " 12 " gives 12, while "12 days" and "" give nullopt.
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  if (!ok) return std::nullopt;
  return v;
}

template <typename Row>
store::Schedule ReadSchedule(const Row& r, int fType, int fDate, int fTime, int fTag) {
  store::Schedule s;
  s.type = r[fType].num.value_or(0);
  if (!r[fTime].null) s.time = platform::ReadStoredTime(r[fTime].text);
  if (s.type == SCHEDULE_ONCE && !r[fDate].null) s.date = platform::ReadStoredDate(r[fDate].text);
  // A weekly or monthly DATE_ZAD that is not a whole number leaves number empty, so Readable turns
  // it down.
  if (s.type == SCHEDULE_WEEKLY || s.type == SCHEDULE_MONTHLY) s.number = StrToInt(r[fDate].text);
  s.tag = fTag >= 0 ? r[fTag].num.value_or(0) : 0;
  return s;
}

}  // namespace

// ReadSnapshot upper-cases the column names, so lookups use upper-case names. -1 means the column
// is absent.
int TaskStore::Snapshot::Field(const char* name) const { return static_cast<int>(fields.indexOf(QLatin1String(name))); }

// One all-or-nothing change: the journal holds copies of the tables it touches until commit.
class TaskStore::Tx {
 public:
  // The journal covers this folder's tables; which files it copies is settled by Begin.
  Tx(TaskStore& db) : db_(db), journal_(JournalOf(db.Dir())) {}
  // RunTx ends every change with Commit or Rollback; the destructor only closes tables that are
  // still open.
  ~Tx() { CloseTables(); }

  // Every listed table must exist. Its path is recorded, and the journal copies it before any
  // write. Open later refuses tables left out of this list.
  bool Begin(const std::vector<Table>& tables) {
    QStringList files;
    for (Table t : tables) {
      const QString path = DbfTable::FindTableFile(db_.Dir(), QString::fromLatin1(store::TableName(t)));
      if (path.isEmpty())
        return Error(QStringLiteral("The table %1 is missing.").arg(QLatin1String(store::TableName(t))));
      paths_[t] = path;
      files << path;
    }
    QString err;
    if (!journal_.Begin(files, &err)) return Error(err);
    return true;
  }

  DbfTable* Open(Table t) {
    // Each table is opened at most once per change, and later calls get the same handle.
    if (tables_[t]) return tables_[t].get();
    if (paths_[t].isEmpty()) {
      Error(QStringLiteral("The table %1 is not part of this change.").arg(QLatin1String(store::TableName(t))));
      return nullptr;
    }
    auto table = std::make_unique<DbfTable>();
    QString err;
    // Opened for writing, with the clock's current date passed along.
    if (!table->Open(paths_[t], true, &err, db_.clock_.Now().date())) {
      Error(err);
      return nullptr;
    }
    tables_[t] = std::move(table);
    return tables_[t].get();
  }

  // Example: an older table without SPEED_KB takes speed 0 as done. Speed 50 fails here unless
  // AddOptionalColumns added the column first.
  bool Set(DbfTable& table, int rec, const char* field, const Val& v) {
    const int f = table.FieldIndex(QLatin1String(field));
    // An older table without an optional column already says 0 (or nothing) there.
    if (f < 0 && v.Nothing() && IsOptional(field)) return true;
    if (f < 0) return Error(QStringLiteral("The column %1 is missing in %2.").arg(QLatin1String(field), table.Path()));
    QString err;
    bool ok = false;
    switch (v.kind) {
      case Val::Int: ok = table.WriteInt(rec, f, v.i, &err); break;
      case Val::Text: ok = table.WriteText(rec, f, v.s, &err); break;
      case Val::Null: ok = table.WriteNull(rec, f, &err); break;
      case Val::Date:
        // Tables from Windows may keep the date as short-date text.
        ok = table.Field(f).kind == FieldKind::Date ? table.WriteDate(rec, f, v.d, &err)
                                                    : table.WriteText(rec, f, platform::FormatShortDate(v.d), &err);
        break;
    }
    if (ok) return true;
    // The table's message may quote the value; a password must not reach the log.
    if (qstrcmp(field, "PASSWD") == 0 || qstrcmp(field, "PASSWD_FTP") == 0)
      err =
          QStringLiteral("%1: the value of %2 cannot be stored in this table.").arg(table.Path(), QLatin1String(field));
    return Error(err);
  }

  // Checks only the task table's optional list, whatever table is being written.
  static bool IsOptional(const char* field) {
    for (const platform::FieldDef& c : store::OptionalColumns(store::kBDZ))
      if (c.name == QLatin1String(field)) return true;
    return false;
  }

  // Before the table is opened for this change: adds the optional columns it lacks that values
  // give something other than 0 or empty text. The journal keeps the table as it was.
  bool AddOptionalColumns(Table t, const Binding& values) {
    // AddFields rewrites the file by its path, so this runs before the change opens the table; a
    // call after Open is refused.
    if (tables_[t]) return Error(QStringLiteral("Columns are added before the table is opened."));
    std::vector<platform::FieldDef> missing;
    {
      DbfTable table;
      QString err;
      // A read-only open just to list the columns; it closes at the end of the block, before
      // AddFields.
      if (!table.Open(paths_[t], false, &err)) return Error(err);
      for (const platform::FieldDef& c : store::OptionalColumns(t)) {
        if (table.FieldIndex(c.name) >= 0) continue;
        // A column is added only when some value for it is not nothing. Example: catch_up true
        // adds CATCH_UP, while an all-zero task leaves the table as it is.
        for (const auto& [field, v] : values)
          if (c.name == QLatin1String(field) && !v.Nothing()) missing.push_back(c);
      }
    }
    if (missing.empty()) return true;
    QString err;
    if (!DbfTable::AddFields(paths_[t], missing, &err)) return Error(err);
    // Step passes a progress name to step_hook_ when one is set.
    Step("columns added");
    return true;
  }

  bool Insert(Table t, const Binding& values) {
    DbfTable* table = Open(t);
    if (!table) return false;
    QString err;
    const int rec = table->AppendRecord(&err);
    // The record is appended first, then filled value by value. A Set that fails leaves it partly
    // written, and the failed change is rolled back.
    if (rec < 0) return Error(err);
    for (const auto& [field, v] : values)
      if (!Set(*table, rec, field, v)) return false;
    return true;
  }

  // Calls fn for every live record whose integer column field equals key; fn may write it.
  bool ForEach(Table t, const char* field, int key, const std::function<bool(DbfTable&, int)>& fn) {
    DbfTable* table = Open(t);
    if (!table) return false;
    const int f = table->FieldIndex(QLatin1String(field));
    if (f < 0) return Error(QStringLiteral("The column %1 is missing in %2.").arg(QLatin1String(field), table->Path()));
    // ReadInt gives an optional, so a record whose key cell is empty never equals key. fn
    // returning false stops the scan and fails it.
    const int n = table->RecordCount();
    for (int rec = 0; rec < n; ++rec) {
      if (table->IsDeleted(rec) || table->ReadInt(rec, f) != key) continue;
      if (!fn(*table, rec)) return false;
    }
    return true;
  }

  // The task rows with this key; the counter row shares the key column and is no task.
  bool ForEachTask(int key, const std::function<bool(DbfTable&, int)>& fn) {
    return ForEach(store::kBDZ, "ID", key, [&fn](DbfTable& table, int rec) {
      // The counter row returns true, so it is skipped but the scan goes on. Example: with the
      // counter at 8, DeleteTaskRow(8) leaves the counter row alone.
      return table.ReadInt(rec, table.FieldIndex(QStringLiteral("TYPE_ZAD"))) == SCHEDULE_COUNTER_ROW || fn(table, rec);
    });
  }

  bool MarkDeleted(DbfTable& table, int rec) {
    QString err;
    // A failed mark turns into Error, which keeps the first message and returns false.
    return table.MarkDeleted(rec, &err) || Error(err);
  }

  bool DeleteWhere(Table t, const char* field, int key) {
    // Set even when no record matches, so Commit still checks this table for compaction.
    deleted_[t] = true;
    return ForEach(t, field, key, [this](DbfTable& table, int rec) { return MarkDeleted(table, rec); });
  }

  bool DeleteTaskRow(int key) {
    deleted_[store::kBDZ] = true;
    return ForEachTask(key, [this](DbfTable& table, int rec) { return MarkDeleted(table, rec); });
  }

  bool Commit() {
    // Tables are closed first so that late write errors show, then compacted while the journal
    // still holds the originals. The journal commits last. Any failure here makes RunTx roll back.
    if (!CloseTables() || !Compact()) return false;
    QString err;
    return journal_.Commit(&err) || Error(err);
  }

  // Deleted records stay in a dBASE file until it is rewritten: once they outnumber the live
  // ones, the table is compacted inside the same change (the journal still holds the original).
  bool Compact() {
    for (int t = 0; t < store::kTableCount; ++t) {
      if (!deleted_[t]) continue;
      DbfTable table;
      QString err;
      if (!table.Open(paths_[t], false, &err)) return Error(err);
      const int deleted = table.DeletedCount(), live = table.RecordCount() - deleted;
      table.Close();
      // Packing needs at least kCompactAfter deleted records and more deleted than live ones.
      if (deleted < kCompactAfter || deleted <= live) continue;
      if (!DbfTable::Pack(paths_[t], &err)) return Error(err);
      Step("compacted");
    }
    return true;
  }

  void Rollback() {
    // The tables are closed before the journal restores the copies it holds.
    CloseTables();
    QString err;
    journal_.Rollback(&err);
  }

  bool Error(const QString& why) {
    // The first reason wins; failures that follow from it do not overwrite it.
    if (error_.isEmpty()) error_ = why;
    return false;
  }
  const QString& ErrorText() const { return error_; }
  void Step(const char* name) {
    if (db_.step_hook_) db_.step_hook_(name);
  }

 private:
  // A write that only fails when the table is flushed (a full disk) must fail the change.
  bool CloseTables() {
    bool ok = true;
    for (auto& t : tables_) {
      QString err;
      // Every handle is reset even after a failed Close, and one failure makes the whole result
      // false.
      if (t && !t->Close(&err)) ok = Error(err);
      t.reset();
    }
    return ok;
  }

  TaskStore& db_;
  platform::TableJournal journal_;
  std::array<QString, store::kTableCount> paths_;
  std::array<std::unique_ptr<DbfTable>, store::kTableCount> tables_;
  // Tables in which this change marked records deleted; only these are checked by Compact.
  std::array<bool, store::kTableCount> deleted_{};
  QString error_;
};

// Only Role::LockHolder may recover an interrupted change.
TaskStore::TaskStore(const QString& dir, EventLog& log, const IClock& clock, Role role)
    : dir_(dir), log_(log), clock_(clock), may_recover_(role == Role::LockHolder) {}

TaskStore::~TaskStore() = default;

QString TaskStore::Dir() const { return dir_; }

void TaskStore::Fail(const QString& why) { last_error_ = why; }

void TaskStore::Connect() {
  // What was read stays only while its file is unchanged: every read checks the file's path,
  // size, times and inode first.
  list_.clear();
  list_open_ = false;
  Recover();
}

// A change cut short by a crash is undone before anything reads or writes the tables, whatever
// the first operation of this process is; only by the lock holder, as any other process cannot
// tell a crash from a change still running.
bool TaskStore::Recover() {
  // Runs once per store object, and never in a process that does not hold the lock.
  if (recovered_ || !may_recover_) return true;
  platform::TableJournal journal = JournalOf(Dir());
  QString err;
  QStringList done;
  const bool ok = journal.Recover(&err, &done);
  // The journal's lines are logged whether or not recovery succeeded.
  for (const QString& line : std::as_const(done)) log_.LogEvent(line);
  if (!ok) {
    Fail(err);
    return false;
  }
  // The task table (archive and FTP passwords) and the saved FTP connections may have been
  // brought from elsewhere open to everyone.
  const QStringList secrets = {DbfTable::FindTableFile(Dir(), QString::fromLatin1(store::TableName(store::kBDZ))),
                               QDir(Dir()).filePath(QStringLiteral("ftp.ini"))};
  for (const QString& path : secrets) {
    if (path.isEmpty()) continue;
    unsigned was = 0;
    int why = 0;
    const bool tightened = platform::MakeOwnerOnly(QFile::encodeName(path).toStdString(), &was, &why);
    // was is the old mode printed as four octal digits, e.g. "0644". A mask of 077 catches any
    // group or other bit, so an old 0600 is tightened without a log line.
    const QString mode = QString::number(was, 8).rightJustified(4, QLatin1Char('0'));
    if (tightened && (was & 077) != 0)
      log_.LogEvent(QStringLiteral("'%1' holds passwords and was open to other users (mode %2); it is now readable by "
                                   "its owner only")
                        .arg(path, mode));
    else if (!tightened && why != ENOENT)
      log_.LogEvent(QStringLiteral("'%1' holds passwords and cannot be made readable by its owner only: %2")
                        .arg(path, QString::fromStdString(platform::ErrorText(why))));
  }
  recovered_ = true;
  return true;
}

bool TaskStore::Snap(Table t) {
  Snapshot& s = snaps_[t];
  auto fail = [&](const QString& why) {
    Fail(why);
    s = Snapshot{};
    return false;
  };
  // The lock holder's first read undoes an interrupted change before anything is read.
  if (!Recover()) return fail(last_error_);
  const QString path = DbfTable::FindTableFile(Dir(), QString::fromLatin1(store::TableName(t)));
  const QString missing =
      QStringLiteral("The table %1 is missing in %2.").arg(QLatin1String(store::TableName(t)), Dir());
  if (path.isEmpty()) return fail(missing);
  const platform::TableJournal journal = JournalOf(Dir());
  // The lock holder has recovered and is the only writer. Any other reader takes the image the
  // journal names and keeps what it read only when neither the journal nor that file changed
  // meanwhile.
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    QString source = path, err;
    QByteArray state;
    // Outside the lock holder, the journal names the file that holds the table's committed image
    // and its state. The lock holder reads path itself with an empty state.
    if (!may_recover_ && !journal.ImageOf(path, &source, &state, &err)) return fail(err);
    if (source.isEmpty()) return fail(missing);
    platform::FileStamp stamp;
    bool read = platform::ReadFileStamp(source, &stamp);
    if (!read) err = QStringLiteral("Cannot read %1.").arg(source);
    // The cached snapshot is kept when the source file, its stamp and the journal state are all
    // unchanged.
    if (read && s.loaded && s.source == source && s.stamp == stamp && s.journal_state == state) return true;
    Snapshot fresh;
    read = read && ReadSnapshot(t, source, &fresh, &err);
    if (!may_recover_) {
      QString sourceAfter;
      QByteArray stateAfter;
      platform::FileStamp stampAfter;
      if (!journal.ImageOf(path, &sourceAfter, &stateAfter, &err)) return fail(err);
      platform::ReadFileStamp(source, &stampAfter);
      // A journal or file that changed during the read means the read is thrown away and tried
      // again, up to kReadAttempts times.
      if (sourceAfter != source || stateAfter != state || stampAfter != stamp) continue;  // in flux: again
    }
    // A read failure counts only once the check above found things steady, so a failure caused by
    // a rewrite in progress is retried.
    if (!read) return fail(err);
    fresh.path = path;
    fresh.source = source;
    fresh.journal_state = state;
    fresh.stamp = stamp;
    fresh.loaded = true;
    s = std::move(fresh);
    return true;
  }
  return fail(QStringLiteral("The table %1 kept changing while it was read.").arg(path));
}

bool TaskStore::ReadSnapshot(Table t, const QString& source, Snapshot* out, QString* error) {
  DbfTable table;
  if (!table.Open(source, false, error)) return false;
  Snapshot& fresh = *out;
  const int nf = table.FieldCount();
  // Column names are upper-cased for Field, and each column's kind is kept for the typed reads
  // below.
  for (int f = 0; f < nf; ++f) {
    const platform::FieldDef def = table.Field(f);
    fresh.fields << def.name.toUpper();
    fresh.kinds.push_back(def.kind);
  }
  const int n = table.RecordCount();
  fresh.rows.reserve(n);
  for (int rec = 0; rec < n; ++rec) {
    // Deleted records are skipped, so row indices are positions among live rows, not record
    // numbers.
    if (table.IsDeleted(rec)) continue;
    Row row(nf);
    for (int f = 0; f < nf; ++f) {
      Cell& c = row[f];
      c.null = table.IsNull(rec, f);
      if (c.null) continue;
      // Text is kept for every non-null cell; the number or date only for integer or date columns.
      c.text = table.ReadText(rec, f);
      if (fresh.kinds[f] == FieldKind::Integer)
        c.num = table.ReadInt(rec, f);
      else if (fresh.kinds[f] == FieldKind::Date)
        c.date = table.ReadDate(rec, f);
    }
    fresh.rows.push_back(std::move(row));
  }
  const int fId = fresh.Field("ID"), fType = fresh.Field("TYPE_ZAD");
  if (t == store::kBDZ && fId >= 0 && fType >= 0) {
    for (int i = 0; i < static_cast<int>(fresh.rows.size()); ++i)
      if (fresh.rows[i][fType].num != SCHEDULE_COUNTER_ROW) fresh.task_order.push_back(i);
    // Stable, so rows with equal IDs keep their table order; an empty ID sorts as 0.
    std::stable_sort(fresh.task_order.begin(), fresh.task_order.end(), [&fresh, fId](int a, int b) {
      return fresh.rows[a][fId].num.value_or(0) < fresh.rows[b][fId].num.value_or(0);
    });
  }
  return true;
}

bool TaskStore::RunTx(const std::vector<Table>& tables, const std::function<bool(Tx&)>& body) {
  // No transaction starts before a pending recovery has succeeded.
  if (!Recover()) return false;
  Tx tx(*this);
  bool ok = tx.Begin(tables);
  if (ok) ok = body(tx);
  if (ok) {
    tx.Step("commit");
    ok = tx.Commit();
    if (ok) tx.Step("committed");
  }
  if (!ok) {
    tx.Rollback();
    Fail(tx.ErrorText());
  }
  // After a commit the tables changed; after a rollback they were restored. Both cases need a
  // fresh read.
  for (Table t : tables) snaps_[t].loaded = false;  // changed or restored: read again
  return ok;
}

// ---- Reading ---------------------------------------------------------------------------------

int TaskStore::ReopenTaskList() {
  Connect();
  // Returns 0 on success and 1 on failure, with the reason in last_error_.
  if (!Snap(store::kBDZ)) return 1;
  const Snapshot& s = snaps_[store::kBDZ];
  const int fId = s.Field("ID"), fType = s.Field("TYPE_ZAD");
  if (fId < 0 || fType < 0) {
    Fail(QStringLiteral("The task table has no ID or TYPE_ZAD column."));
    return 1;
  }
  // list_ holds copies of the task rows in ID order, and TaskListRows draws from it.
  for (int i : s.task_order) list_.push_back(s.rows[i]);
  list_open_ = true;
  return 0;
}

int TaskStore::CountTasks() {
  // -1 when the table cannot be read or has no TYPE_ZAD column.
  if (!Snap(store::kBDZ)) return -1;
  const Snapshot& s = snaps_[store::kBDZ];
  if (s.Field("TYPE_ZAD") < 0) return -1;
  return static_cast<int>(s.task_order.size());
}

// A table that cannot be read counts as "no such task".
bool TaskStore::TaskExists(int id) { return FindTask(id).value_or(false); }

std::optional<bool> TaskStore::FindTask(int id) {
  if (!Snap(store::kBDZ)) return std::nullopt;
  // A destination column the table lacks is a read that fails, not a destination left off.
  const Snapshot& s = snaps_[store::kBDZ];
  if (s.Field("ID") < 0) return std::nullopt;
  for (const char* column : {"HDD_SAVE", "FTP_SAVE", "CD_SAVE", "LAN_SAVE"})
    if (s.Field(column) < 0) return std::nullopt;
  // true or false only when the table and all four destination columns could be read; nullopt
  // otherwise.
  return TaskRow(id) != nullptr;
}

// The pointer points into the task snapshot, so it is valid only until Snap rereads the task
// table.
const TaskStore::Row* TaskStore::TaskRow(int id) {
  if (!Snap(store::kBDZ)) return nullptr;
  const Snapshot& s = snaps_[store::kBDZ];
  const int fId = s.Field("ID");
  if (fId < 0) return nullptr;
  // The counter row carries the next key in ID: it is no task, and task_order leaves it out.
  for (int i : s.task_order)
    if (s.rows[i][fId].num == id) return &s.rows[i];
  return nullptr;
}

TaskRecord TaskStore::ReadTask(const Row& row) const {
  const Snapshot& s = snaps_[store::kBDZ];
  const auto cell = [&](const char* field) -> const Cell* {
    const int f = s.Field(field);
    // A missing column, a short row and a null cell all read as absent.
    if (f < 0 || f >= static_cast<int>(row.size()) || row[f].null) return nullptr;
    return &row[f];
  };
  // The fallback applies only to a null or missing cell; non-null empty text stays empty. Example:
  // a null NO_COMPRES gives kDefaultNoCompress.
  const auto text = [&](const char* field, const QString& nullValue = QString()) {
    const Cell* c = cell(field);
    return c ? c->text : nullValue;
  };
  const auto number = [&](const char* field) -> std::optional<int> {
    const Cell* c = cell(field);
    return c ? c->num : std::nullopt;
  };
  const auto flag = [&](const char* field) { return number(field).value_or(0) != 0; };
  TaskRecord r;
  r.id = number("ID").value_or(0);
  r.name = text("NAME_ZAD");
  r.schedule_type = number("TYPE_ZAD").value_or(0);
  r.schedule_date = text("DATE_ZAD");
  r.schedule_time = text("TIME_ZAD");
  r.save_folder = text("MESTO");
  r.password = text("PASSWD");
  r.aes = flag("ZIP_AES");
  r.destinations = {flag("HDD_SAVE"), flag("FTP_SAVE"), flag("CD_SAVE"), flag("LAN_SAVE")};
  r.burn_device = text("DEV_BURN");
  r.ftp_address = text("ADRES_FTP");
  r.ftp_login = text("LOGIN_FTP");
  r.ftp_password = text("PASSWD_FTP");
  r.ftp_folder = text("DIRECT_FTP");
  // An absent port reads as 21.
  r.ftp_port = number("PORT_FTP").value_or(21);
  r.backup_mode = number("TYPE_ARCH").value_or(0);
  r.removal_rule = number("TYP_DEL_AR").value_or(0);
  r.compression = number("COMPRESS").value_or(0);
  r.keep_folders = flag("MIRROR");
  r.add_read_only = flag("ONLY_READ");
  r.add_hidden = flag("HIDDEN");
  r.add_system = flag("SYSTEM");
  r.remove_if_empty = flag("AUTO_DEL");
  r.no_compress_types = text("NO_COMPRES", kDefaultNoCompress);
  r.catch_up = flag("CATCH_UP");
  // Negative counts and limits read as 0, and CHECK_COPY is clamped to the range from
  // CHECK_COPIES_NONE to CHECK_COPIES_OLDER.
  r.full_every = std::max(0, number("FULL_EVERY").value_or(0));
  r.stale_days = std::max(0, number("STALE_DAYS").value_or(0));
  r.check_copies = std::clamp(number("CHECK_COPY").value_or(CHECK_COPIES_NONE), CHECK_COPIES_NONE, CHECK_COPIES_OLDER);
  r.command_before = text("CMD_BEFORE").trimmed();
  r.command_after = text("CMD_AFTER").trimmed();
  r.command_limit = std::max(0, number("CMD_LIMIT").value_or(0));
  r.command_needed = flag("CMD_NEED");
  r.speed_kb = std::max(0, number("SPEED_KB").value_or(0));
  r.wait_for_power = flag("WAIT_POWER");
  switch (r.removal_rule) {
    case REMOVAL_BEFORE_DATE: {
      // The stored date is reread and written again in the current short-date format. An
      // unreadable or empty WDD_ARCH becomes today, so only backups dated before today are due.
      QDate d = platform::ReadStoredDate(text("WDD_ARCH"));
      if (!d.isValid()) d = clock_.Now().date();
      r.removal_value = platform::FormatShortDate(d);
      break;
    }
    case REMOVAL_OLDER_WEEKS:
    case REMOVAL_OLDER_DAYS:
    // Kept as stored, e.g. "3 weeks".
    case REMOVAL_LOW_FREE_SPACE: r.removal_value = text("WDD_ARCH"); break;
    default: break;
  }
  return r;
}

std::optional<TaskRecord> TaskStore::LoadTask(int id) {
  const Row* row = TaskRow(id);
  if (!row) return std::nullopt;
  TaskRecord r = ReadTask(*row);
  // The requested id takes the place of the one the row holds.
  r.id = id;
  const std::optional<store::SourceList> sources = LoadSources(id);
  // Sources that cannot be read leave the list empty and set sources_read to false. Copy folders
  // that cannot be read simply come back empty.
  r.sources_read = sources.has_value();
  if (sources) r.sources = *sources;
  r.copy_folders = LoadCopyFolders(id).value_or(QStringList());
  return r;
}

std::optional<store::SourceList> TaskStore::LoadSources(int id) {
  if (!Snap(store::kLST)) return std::nullopt;
  const Snapshot& s = snaps_[store::kLST];
  const int fKey = s.Field("ID_ZAD"), fName = s.Field("NAME_FILES"), fKind = s.Field("FLS_FILES");
  if (fKey < 0) return std::nullopt;
  store::SourceList out;
  for (const Row& r : s.rows) {
    if (r[fKey].num != id) continue;
    // A missing name or kind column reads as an empty text and kind 0; FromStored treats every
    // kind other than SOURCE_FOLDER as a file.
    const QString name = fName >= 0 && !r[fName].null ? r[fName].text : QString();
    const int kind = fKind >= 0 && !r[fKind].null ? r[fKind].num.value_or(0) : 0;
    out.push_back(store::SourceEntry::FromStored(kind, name));
  }
  return out;
}

void TaskStore::CloseAll() {
  list_.clear();
  list_open_ = false;
  // Every cached table is dropped, so the next read goes back to the files.
  for (auto& s : snaps_) s = Snapshot{};
}

// ---- Saves -----------------------------------------------------------------------------------

namespace {

// The task's columns, in the order they are written.
Binding TaskColumns(const TaskRecord& r) {
  // ID, STATUS, TAG_FIL and COLOR_CUB are not listed: InsertTask adds the first three, and
  // UpdateTask leaves all four as they are. SET_ARCH and MULT_SESS are always written as 0.
  return {{"NAME_ZAD", Val::S(r.name)},
          {"TYPE_ZAD", Val::I(r.schedule_type)},
          {"DATE_ZAD", Val::S(r.schedule_date)},
          {"TIME_ZAD", Val::S(r.schedule_time)},
          {"MESTO", Val::S(r.save_folder)},
          {"PASSWD", Val::S(r.password)},
          {"PORT_FTP", Val::I(r.ftp_port)},
          {"LOGIN_FTP", Val::S(r.ftp_login)},
          {"PASSWD_FTP", Val::S(r.ftp_password)},
          {"DIRECT_FTP", Val::S(r.ftp_folder)},
          {"HDD_SAVE", Val::I(r.destinations.saveFolder)},
          {"FTP_SAVE", Val::I(r.destinations.ftp)},
          {"CD_SAVE", Val::I(r.destinations.disc)},
          {"LAN_SAVE", Val::I(r.destinations.folders)},
          {"ADRES_FTP", Val::S(r.ftp_address)},
          {"SET_ARCH", Val::I(0)},
          {"TYPE_ARCH", Val::I(r.backup_mode)},
          {"DEV_BURN", Val::S(r.burn_device)},
          {"MULT_SESS", Val::I(0)},
          {"TYP_DEL_AR", Val::I(r.removal_rule)},
          {"WDD_ARCH", Val::S(r.removal_value)},
          {"COMPRESS", Val::I(r.compression)},
          {"MIRROR", Val::I(r.keep_folders)},
          {"ONLY_READ", Val::I(r.add_read_only)},
          {"HIDDEN", Val::I(r.add_hidden)},
          {"SYSTEM", Val::I(r.add_system)},
          {"NO_COMPRES", Val::S(r.no_compress_types)},
          {"AUTO_DEL", Val::I(r.remove_if_empty)},
          {"CATCH_UP", Val::I(r.catch_up)},
          {"ZIP_AES", Val::I(r.aes)},
          {"FULL_EVERY", Val::I(r.full_every)},
          {"STALE_DAYS", Val::I(r.stale_days)},
          {"CHECK_COPY", Val::I(r.check_copies)},
          {"CMD_BEFORE", Val::S(r.command_before)},
          {"CMD_AFTER", Val::S(r.command_after)},
          {"CMD_LIMIT", Val::I(r.command_limit)},
          {"CMD_NEED", Val::I(r.command_needed)},
          {"SPEED_KB", Val::I(r.speed_kb)},
          {"WAIT_POWER", Val::I(r.wait_for_power)}};
}

}  // namespace

bool TaskStore::WriteSources(Tx& tx, int id, const store::SourceList& sources) {
  for (const store::SourceEntry& entry : sources) {
    // Each source becomes one sources row with the same kind and text that FromStored reads back.
    if (!tx.Insert(store::kLST, {{"NAME_FILES", Val::S(entry.StoredName())},
                                 {"ID_ZAD", Val::I(id)},
                                 {"FLS_FILES", Val::I(entry.StoredKind())}}))
      return false;
    tx.Step("source");
  }
  return true;
}

bool TaskStore::WriteCopyFolders(Tx& tx, int id, const QStringList& folders) {
  for (const QString& folder : folders) {
    if (!tx.Insert(store::kFLDC, {{"FOLD_COPY", Val::S(folder)}, {"ID_TASK", Val::I(id)}})) return false;
    tx.Step("copy folder");
  }
  return true;
}

int TaskStore::InsertTask(const TaskRecord& image, int* newId) {
  int key = 0;
  const bool ok = RunTx({store::kBDZ, store::kLST, store::kFLDC}, [&](Tx& tx) {
    // Runs before the task table is opened, as AddOptionalColumns demands.
    if (!tx.AddOptionalColumns(store::kBDZ, TaskColumns(image))) return false;
    DbfTable* bdz = tx.Open(store::kBDZ);
    if (!bdz) return false;
    const int fId = bdz->FieldIndex(QStringLiteral("ID")), fType = bdz->FieldIndex(QStringLiteral("TYPE_ZAD"));
    if (fId < 0 || fType < 0) return tx.Error(QStringLiteral("The task table has no ID or TYPE_ZAD column."));
    // The counter gives the key; a key already in use (a damaged counter) is never handed out
    // again.
    int counterRec = -1, counter = 1, maxId = 0;
    for (int rec = 0; rec < bdz->RecordCount(); ++rec) {
      if (bdz->IsDeleted(rec)) continue;
      const int id = bdz->ReadInt(rec, fId).value_or(0);
      // The first live counter row counts; any later one is treated as neither counter nor task.
      if (bdz->ReadInt(rec, fType) == SCHEDULE_COUNTER_ROW) {
        if (counterRec < 0) counterRec = rec, counter = id;
      } else {
        maxId = std::max(maxId, id);
      }
    }
    // Example: counter 5 with a highest task ID of 9 gives key 10 and a new counter of 11. Counter
    // 12 gives key 12. A table without a counter or tasks gives key 1.
    key = std::max({counter, maxId + 1, 1});
    Binding values = TaskColumns(image);
    // ID comes first, and STATUS and TAG_FIL start at 0.
    values.insert(values.begin(), {"ID", Val::I(key)});
    values.push_back({"STATUS", Val::I(0)});
    values.push_back({"TAG_FIL", Val::I(0)});
    if (!tx.Insert(store::kBDZ, values)) return false;
    tx.Step("task");
    if (!WriteSources(tx, key, image.sources) || !WriteCopyFolders(tx, key, image.copy_folders)) return false;
    // A table without a counter row gets one now; otherwise the same cached handle updates it.
    if (counterRec < 0) {
      if (!tx.Insert(store::kBDZ, {{"ID", Val::I(key + 1)}, {"TYPE_ZAD", Val::I(SCHEDULE_COUNTER_ROW)}})) return false;
    } else if (!tx.Set(*bdz, counterRec, "ID", Val::I(key + 1))) {
      return false;
    }
    tx.Step("counter");
    return true;
  });
  // newId is set only on success; the result is 0 on success and -1 on failure.
  if (ok && newId) *newId = key;
  return ok ? 0 : -1;
}

int TaskStore::UpdateTask(const TaskRecord& image) {
  const int key = image.id;
  const bool ok = RunTx({store::kBDZ, store::kLST, store::kFLDC}, [&](Tx& tx) {
    const Binding values = TaskColumns(image);
    if (!tx.AddOptionalColumns(store::kBDZ, values)) return false;
    int updated = 0;
    // Every live task row with this key is rewritten, duplicates included, while the counter row
    // is passed over.
    if (!tx.ForEachTask(key, [&](DbfTable& table, int rec) {
          for (const auto& [field, v] : values)
            if (!tx.Set(table, rec, field, v)) return false;
          ++updated;
          return true;
        }))
      return false;
    if (!updated) return tx.Error(QStringLiteral("The task %1 no longer exists.").arg(key));
    tx.Step("task");
    // The sources are replaced as a whole: all old rows are deleted and the new list is inserted.
    if (!tx.DeleteWhere(store::kLST, "ID_ZAD", key) || !WriteSources(tx, key, image.sources)) return false;
    // With the folders destination off, the task keeps its copy folders for when it is turned on.
    if (image.destinations.folders) {
      if (!tx.DeleteWhere(store::kFLDC, "ID_TASK", key) || !WriteCopyFolders(tx, key, image.copy_folders)) return false;
    }
    return true;
  });
  return ok ? 0 : -1;
}

int TaskStore::DeleteTask(int id) {
  const int key = id;
  // Sources, task, history and copy folders go together, or nothing goes.
  const bool ok = RunTx({store::kBDZ, store::kLST, store::kHSTF, store::kFLDC}, [&](Tx& tx) {
    if (!tx.DeleteWhere(store::kLST, "ID_ZAD", key)) return false;
    tx.Step("sources");
    if (!tx.DeleteTaskRow(key)) return false;
    tx.Step("task");
    if (!tx.DeleteWhere(store::kHSTF, "ID_TASK", key)) return false;
    tx.Step("history");
    return tx.DeleteWhere(store::kFLDC, "ID_TASK", key);
  });
  return ok ? 0 : -1;
}

int TaskStore::DeleteArchiveHistory(int id) {
  // Only the history rows go; the archive files they name are not touched.
  return RunTx({store::kHSTF}, [&](Tx& tx) { return tx.DeleteWhere(store::kHSTF, "ID_TASK", id); }) ? 0 : -1;
}

int TaskStore::DeleteCopyFolders(int id) {
  return RunTx({store::kFLDC}, [&](Tx& tx) { return tx.DeleteWhere(store::kFLDC, "ID_TASK", id); }) ? 0 : -1;
}

std::optional<QStringList> TaskStore::LoadCopyFolders(int id) {
  // A task whose folder target is unset (null) has no copy folders to read.
  const Row* task = TaskRow(id);
  const int fLan = task ? snaps_[store::kBDZ].Field("LAN_SAVE") : -1;
  // task is dereferenced only when fLan is valid, and fLan is -1 when there is no task.
  if (fLan < 0 || (*task)[fLan].null) return std::nullopt;
  // Unreadable, the list would look empty and the copies would silently not happen.
  const QString unreadable = QStringLiteral("Cannot read the additional folders of the task: ");
  if (!Snap(store::kFLDC)) {
    log_.LogEvent(unreadable + last_error_);
    return std::nullopt;
  }
  const Snapshot& s = snaps_[store::kFLDC];
  const int fKey = s.Field("ID_TASK"), fFolder = s.Field("FOLD_COPY");
  if (fKey < 0 || fFolder < 0) {
    log_.LogEvent(unreadable + QStringLiteral("the table has no ID_TASK or FOLD_COPY column."));
    return std::nullopt;
  }
  QStringList folders;
  for (const Row& r : s.rows)
    if (r[fKey].num == id && !r[fFolder].null) folders << r[fFolder].text;
  // Having no folders also gives nullopt, so callers cannot tell "none" from "unreadable";
  // LoadTask turns both into an empty list.
  if (folders.isEmpty()) return std::nullopt;
  return folders;
}

void TaskStore::AddArchiveHistory(int id, const QString& archivePath) {
  const QFileInfo info(archivePath);
  // A missing file gets no row; the row's date is the file's modification date, not the clock's.
  if (!info.exists()) return;
  const QDate date = info.lastModified().date();
  const bool ok = RunTx({store::kHSTF}, [&](Tx& tx) {
    return tx.Insert(store::kHSTF, {{"ID", Val::I(0)},
                                    {"NAME_FILES", Val::S(archivePath)},
                                    {"DT_RUN", Val::D(date)},
                                    {"FLAGS", Val::I(0)},
                                    {"ID_TASK", Val::I(id)}});
  });
  // Without its row no removal rule ever sees this backup.
  if (!ok)
    log_.LogEvent(QStringLiteral("Cannot record the backup '") + archivePath +
                  QStringLiteral("' in the history of the task: ") + last_error_);
}

std::vector<ArchiveHistoryRow> TaskStore::ArchiveHistory(int id, bool* ok) {
  std::vector<ArchiveHistoryRow> out;
  // ok stays false and the list comes back empty on any failure, with the reason in last_error_.
  if (ok) *ok = false;
  if (!Snap(store::kHSTF)) return out;
  const Snapshot& s = snaps_[store::kHSTF];
  const int fKey = s.Field("ID_TASK"), fName = s.Field("NAME_FILES"), fDate = s.Field("DT_RUN");
  if (fKey < 0 || fName < 0 || fDate < 0) {
    Fail(QStringLiteral("The history table has no ID_TASK, NAME_FILES or DT_RUN column."));
    return out;
  }
  std::vector<std::pair<QDate, ArchiveHistoryRow>> rows;
  for (const Row& r : s.rows) {
    if (r[fKey].num != id) continue;
    const Cell& d = r[fDate];
    // A date column is used as it is; a text column is parsed with the current short-date format.
    const QDate date = s.kinds[fDate] == FieldKind::Date ? d.date : platform::ReadStoredDate(d.text);
    // A valid date is shown in the current format. An unreadable one keeps its raw text, which
    // IsRemovalDue then fails to read.
    rows.push_back({date, {r[fName].text, date.isValid() ? platform::FormatShortDate(date) : d.text, id}});
  }
  // Oldest first, whatever the table's date storage; undated rows first, in table order.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // Undated rows come before dated ones, and dated ones go by date.
    if (a.first.isValid() != b.first.isValid()) return !a.first.isValid();
    return a.first < b.first;
  });
  for (auto& r : rows) out.push_back(std::move(r.second));
  if (ok) *ok = true;
  return out;
}

// ---- Task list, due tasks, outcome --------------------------------------------------------------

std::vector<TaskListRow> TaskStore::TaskListRows(const QStringList& scheduleCaptions) {
  std::vector<TaskListRow> rows;
  // Empty until ReopenTaskList has succeeded.
  if (!list_open_) return rows;
  const Snapshot& s = snaps_[store::kBDZ];
  rows.reserve(list_.size());
  for (const Row& r : list_) {
    const auto number = [&](const char* field) -> std::optional<int> {
      const int f = s.Field(field);
      if (f < 0 || f >= static_cast<int>(r.size()) || r[f].null) return std::nullopt;
      return r[f].num;
    };
    const auto text = [&](const char* field) {
      const int f = s.Field(field);
      return f < 0 || f >= static_cast<int>(r.size()) || r[f].null ? QString() : r[f].text;
    };
    const QString name = text("NAME_ZAD");
    const int type = number("TYPE_ZAD").value_or(0);
    TaskListRow row;
    row.caption = name;
    row.image = IMAGE_TASK_IDLE;
    row.task_id = number("ID").value_or(0);
    row.stale_days = std::max(0, number("STALE_DAYS").value_or(0));
    const QString schedule =
        type >= SCHEDULE_ONCE && type <= SCHEDULE_AT_STARTUP ? scheduleCaptions.value(type - SCHEDULE_ONCE) : QString();
    const QString time = type == SCHEDULE_AT_STARTUP ? QStringLiteral("At program startup") : text("TIME_ZAD");
    QString targets;
    if (number("HDD_SAVE") == 1) targets = QStringLiteral("HDD;");
    for (const auto& [column, text] :
         {std::pair{"FTP_SAVE", "FTP;"}, {"CD_SAVE", "CD/DVD;"}, {"LAN_SAVE", "HDD/USB/LAN;"}}) {
      // Only the value 1 turns a destination on. Example: HDD and FTP give "HDD;  FTP;" with two
      // blanks between them.
      if (number(column) != 1) continue;
      if (!targets.isEmpty()) targets += QStringLiteral("  ");
      targets += QLatin1String(text);
    }
    const int stored = number("COLOR_CUB").value_or(StatusPicture(TaskStatus::NotExecuted));
    // A COLOR_CUB outside the range of the four status pictures, or a null one, shows as not
    // executed.
    const bool known = stored >= StatusPicture(TaskStatus::NotExecuted) && stored <= StatusPicture(TaskStatus::Failed);
    static const char* statusTexts[] = {"Not executed", "Completely executed", "Partially executed",
                                        "Completely unexecuted"};
    row.status = known ? static_cast<TaskStatus>(stored) : TaskStatus::NotExecuted;
    row.sub_texts = {schedule, time, targets,
                     QLatin1String(statusTexts[StatusPicture(row.status) - StatusPicture(TaskStatus::NotExecuted)])};
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::vector<DueTask>> TaskStore::FindDueTasks(const QDateTime& moment, bool atStartup,
                                                            int missedSeconds) {
  // At-startup tasks fire only when this store's very first scan is made with atStartup set; every
  // later scan counts as not at startup.
  const bool startup = atStartup && !scanned_before_;
  scanned_before_ = true;
  if (!Snap(store::kBDZ)) return std::nullopt;
  const Snapshot& s = snaps_[store::kBDZ];
  const int fId = s.Field("ID"), fType = s.Field("TYPE_ZAD"), fDate = s.Field("DATE_ZAD"), fTime = s.Field("TIME_ZAD"),
            fTag = s.Field("TAG_FIL"), fName = s.Field("NAME_ZAD");
  if (fId < 0 || fType < 0 || fDate < 0 || fTime < 0) return std::nullopt;

  // The moment as the regional formats write and read it back, as the stored times are read.
  const QTime nowTime = platform::ReadStoredTime(platform::FormatLongTime(moment.time()));
  const store::Day today{platform::ReadStoredDate(platform::FormatShortDate(moment.date())),
                         platform::DayOfWeek(moment.date()), moment.date().day(), moment.date().month()};
  std::vector<DueTask> dueTasks;
  const std::vector<store::Schedule>& schedules = TaskSchedules(fType, fDate, fTime, fTag);
  // The day an unreadable schedule is noted on: read once a scan, not once a task.
  const QDate noteDay = today.date.isValid() ? today.date : clock_.Now().date();
  // The missed seconds are the ones just before the snapshot's own moment.
  QDateTime missedFrom, missedTo;
  if (missedSeconds > 0 && today.date.isValid() && nowTime.isValid()) {
    // Example: moment 10:00:00 with 300 missed seconds gives the window after 09:54:59 up to
    // 09:59:59, so a task at 09:57 is due.
    missedTo = QDateTime(today.date, nowTime).addSecs(-1);
    missedFrom = missedTo.addSecs(-missedSeconds);
  }

  // Row i of the scan is row i of the task list.
  for (int i = 0; i < static_cast<int>(s.task_order.size()); ++i) {
    const Row& r = s.rows[s.task_order[i]];
    const store::Schedule& sc = schedules[static_cast<size_t>(i)];
    bool due = false;
    if (sc.type == SCHEDULE_AT_STARTUP) {
      due = startup;
    } else if (sc.Timed()) {
      if (!sc.Readable()) {
        // An unreadable timed schedule is logged once per task and day, and skipped.
        NoteUnreadable(r[fId].num.value_or(0), fName >= 0 ? r[fName].text : QString(), r[fDate].text, r[fTime].text,
                       noteDay);
        continue;
      }
      due =
          (nowTime.isValid() && sc.time == nowTime && sc.FallsOn(today)) || sc.FirstIn(missedFrom, missedTo).isValid();
    }
    if (!due) continue;
    // The row index i is the task's position in ID order, the same order TaskListRows shows.
    dueTasks.push_back({r[fId].num.value_or(0), i});
  }
  return dueTasks;
}

const std::vector<store::Schedule>& TaskStore::TaskSchedules(int fType, int fDate, int fTime, int fTag) {
  Snapshot& s = snaps_[store::kBDZ];
  // A change of the regional formats changes what a stored text reads as.
  const QString formats = platform::ShortDateFormat() + QLatin1Char('\n') + platform::LongTimeFormat();
  // Rebuilt after a change of the regional formats, or when the task count differs, as it does for
  // a freshly read snapshot.
  if (s.schedule_formats != formats || s.schedules.size() != s.task_order.size()) {
    s.schedules.clear();
    for (int i : s.task_order) s.schedules.push_back(ReadSchedule(s.rows[i], fType, fDate, fTime, fTag));
    s.schedule_formats = formats;
  }
  return s.schedules;
}

std::optional<std::vector<TaskStore::PassedTask>> TaskStore::TasksDueBetween(const QDateTime& from,
                                                                             const QDateTime& to) {
  if (!Snap(store::kBDZ)) return std::nullopt;
  const Snapshot& s = snaps_[store::kBDZ];
  const int fId = s.Field("ID"), fType = s.Field("TYPE_ZAD"), fDate = s.Field("DATE_ZAD"), fTime = s.Field("TIME_ZAD"),
            fTag = s.Field("TAG_FIL"), fName = s.Field("NAME_ZAD");
  if (fId < 0 || fType < 0 || fDate < 0 || fTime < 0) return std::nullopt;
  const std::vector<store::Schedule>& schedules = TaskSchedules(fType, fDate, fTime, fTag);
  std::vector<PassedTask> out;
  for (size_t k = 0; k < s.task_order.size(); ++k) {
    const Row& r = s.rows[s.task_order[k]];
    // At-startup and unreadable schedules never give a moment, since InSpan requires Timed and
    // Readable.
    const QDateTime at = schedules[k].FirstIn(from, to);
    if (at.isValid()) out.push_back({r[fId].num.value_or(0), fName >= 0 ? r[fName].text : QString(), at});
  }
  return out;
}

std::optional<std::vector<TaskStore::MissedTask>> TaskStore::CatchUpTasksDueBetween(const QDateTime& from,
                                                                                    const QDateTime& to) {
  if (!Snap(store::kBDZ)) return std::nullopt;
  const Snapshot& s = snaps_[store::kBDZ];
  const int fId = s.Field("ID"), fType = s.Field("TYPE_ZAD"), fDate = s.Field("DATE_ZAD"), fTime = s.Field("TIME_ZAD"),
            fTag = s.Field("TAG_FIL"), fName = s.Field("NAME_ZAD"), fCatchUp = s.Field("CATCH_UP");
  if (fId < 0 || fType < 0 || fDate < 0 || fTime < 0) return std::nullopt;
  std::vector<MissedTask> out;
  // A table without CATCH_UP has no catch-up tasks: an empty list, not a failure.
  if (fCatchUp < 0) return out;
  const std::vector<store::Schedule>& schedules = TaskSchedules(fType, fDate, fTime, fTag);
  for (size_t k = 0; k < s.task_order.size(); ++k) {
    const Row& r = s.rows[s.task_order[k]];
    if (r[fCatchUp].num.value_or(0) == 0) continue;
    // Only the last missed moment counts, so a task missed several times is made up once.
    const QDateTime at = schedules[k].LastIn(from, to);
    if (at.isValid()) out.push_back({r[fId].num.value_or(0), fName >= 0 ? r[fName].text : QString(), at});
  }
  return out;
}

std::optional<QString> TaskStore::CatchUpTaskName(int id) {
  const Row* task = TaskRow(id);
  if (!task) return std::nullopt;
  const Snapshot& s = snaps_[store::kBDZ];
  const int fCatchUp = s.Field("CATCH_UP"), fName = s.Field("NAME_ZAD");
  // nullopt for a missing task, a table without CATCH_UP, or catch-up off.
  if (fCatchUp < 0 || (*task)[fCatchUp].num.value_or(0) == 0) return std::nullopt;
  return fName >= 0 ? (*task)[fName].text : QString();
}

QDateTime TaskStore::LastBackupMoment(int id) {
  QDateTime newest;
  for (const ArchiveHistoryRow& row : ArchiveHistory(id)) {
    // Goes by the moment in the archive's name, not by DT_RUN. The result is invalid when no name
    // carries one or the history cannot be read.
    const QDateTime at = ArchiveNameTime(row.name_files);
    if (at.isValid() && (!newest.isValid() || at > newest)) newest = at;
  }
  return newest;
}

std::optional<int> TaskStore::ListRowOf(int id) {
  if (!Snap(store::kBDZ)) return std::nullopt;
  const Snapshot& s = snaps_[store::kBDZ];
  const int fId = s.Field("ID");
  if (fId < 0) return std::nullopt;
  for (size_t i = 0; i < s.task_order.size(); ++i)
    if (s.rows[s.task_order[i]][fId].num == id) return static_cast<int>(i);
  return std::nullopt;
}

void TaskStore::NoteUnreadable(int id, const QString& name, const QString& date, const QString& time,
                               const QDate& day) {
  // An absent id gives an invalid date, so the first note is always logged; a new day logs it
  // again.
  if (unreadable_noted_.value(id) == day) return;
  unreadable_noted_.insert(id, day);
  log_.LogEvent(QStringLiteral("The schedule of the task \"%1\" cannot be read (date \"%2\", time \"%3\"); the task "
                               "does not run until it is saved again")
                    .arg(name, date, time));
}

int TaskStore::StoreRunResult(int id, const RunOutcome& outcome) {
  const int r = StoreStatus(id, outcome.Grade());
  // Records whether the grade reached the table.
  last_run_stored_ = r == 0;
  return r;
}

int TaskStore::StoreStatus(int id, TaskStatus status) {
  const bool ok = RunTx({store::kBDZ}, [&](Tx& tx) {
    // A task that no longer exists matches nothing, and the change still succeeds.
    return tx.ForEachTask(id, [&](DbfTable& table, int rec) {
      return tx.Set(table, rec, "COLOR_CUB", Val::I(static_cast<int>(status)));
    });
  });
  return ok ? 0 : -1;
}

std::vector<store::KeptArchive> TaskStore::RemovePreviousBackups(
    int id, int mode, const QString& parameter, const store::RemovalSpare& spare,
    const std::function<ChainArchive(const QString&)>& kindOf, QStringList* removed) {
  // Modes outside the four removal rules remove nothing.
  if (mode < REMOVAL_BEFORE_DATE || mode > REMOVAL_LOW_FREE_SPACE) return {};
  bool readable = false;
  const std::vector<ArchiveHistoryRow> rows = ArchiveHistory(id, &readable);
  if (!readable) {
    log_.LogEvent(
        QStringLiteral("An error occurred while removing previous backups. Make sure you have access permissions"));
    return {};
  }
  // Only the age rules read the clock; the other rules get an invalid moment.
  const QDateTime moment = mode == REMOVAL_OLDER_WEEKS || mode == REMOVAL_OLDER_DAYS ? clock_.Now() : QDateTime();
  // The save folder and each additional folder hold points of their own: a copy in one folder
  // never stands in for an archive another folder lacks. Rows are oldest first.
  QMap<QString, std::vector<int>> byFolder;
  bool found = false;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    // Folders are grouped by absolute path and visited in QMap key order; inside a group the rows
    // stay oldest first.
    byFolder[QFileInfo(rows[i].name_files).absolutePath()].push_back(i);
    found = found || store::IsHistoryFile(rows[i].name_files);
  }
  // Nothing is removed when no row names an existing file.
  if (!found) {
    log_.LogEvent(QStringLiteral("The previous backups is not found"));
    return {};
  }
  std::vector<store::KeptArchive> kept;
  for (const std::vector<int>& group : byFolder) {
    std::vector<store::RemovalCandidate> candidates;
    int newest = -1;  // the last one whose file is still there
    for (const int i : group) {
      store::RemovalCandidate c;
      c.shown = rows[i].name_files;
      c.present = store::IsHistoryFile(rows[i].name_files);
      // Without kindOf, every archive counts as a full one.
      c.chain = kindOf ? kindOf(rows[i].name_files) : ChainArchive{ArchiveKind::Full, false};
      // Spared by file name in any folder, so this run's archive and its copies all stay.
      c.spared = !spare.file_name.isEmpty() && QFileInfo(rows[i].name_files).fileName() == spare.file_name;
      if (c.present) newest = static_cast<int>(candidates.size());
      candidates.push_back(std::move(c));
    }
    // The newest archive still present in each folder is spared when spare.newest asks for it.
    if (spare.newest && newest >= 0) candidates[newest].spared = true;
    const auto due = [&](int k) {
      const ArchiveHistoryRow& row = rows[group[k]];
      const std::optional<bool> d =
          store::IsRemovalDue(mode, row.name_files, row.dt_run, parameter, moment, free_space_mb_);
      // An unreadable date or parameter is logged with the failure line, and that backup is
      // skipped.
      if (!d) log_.LogEvent(store::RemoveFailedLine(row.name_files));
      return d;
    };
    const auto remove = [&](int k) {
      const QString& path = rows[group[k]].name_files;
      const bool gone = store::RemoveName(path);
      log_.LogEvent(gone ? store::RemovedLine(path) : store::RemoveFailedLine(path));
      // Only paths whose removal succeeded are added to removed.
      if (gone && removed) *removed << path;
    };
    const std::vector<store::KeptArchive> some = store::RemoveByPoints(candidates, due, remove);
    kept.insert(kept.end(), some.begin(), some.end());
  }
  return kept;
}
