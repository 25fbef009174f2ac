/*
 * Keeps each task's backup records in an SQLite file: which file stamps it last took, the archives
 * it made, the checks of their copies and its staleness watch. Open creates or migrates the file;
 * every other method returns a neutral answer while no store is open, and failures go through
 * Failed, which keeps the message and notes damage for SetAside. Preload reads a folder's file
 * records into a sorted vector of hash pairs, which HasArchiveAttribute consults before falling
 * back to one query per path; that vector belongs to a single task and is dropped as soon as
 * another task is asked about. MarkArchived writes a run's files all in one transaction.
 */
#include "platform/archive_state.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

namespace platform {
namespace {

// Finalizes on scope exit; sqlite3_finalize on a null statement does nothing, so a failed prepare
// needs no special case.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  ~Stmt() { sqlite3_finalize(s); }
};

// The cached hashes live only in memory, so they need only agree within one process.
uint64_t Mix(uint64_t h, uint64_t v) {
  // splitmix64's finaliser over the running value.
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
  h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

uint64_t PathHash(std::string_view path) { return Mix(0, std::hash<std::string_view>()(path)); }

// Fields are chained in a fixed order, so two stamps with swapped size and inode still hash
// differently.
uint64_t StampHash(const FileStamp& f) {
  uint64_t h = Mix(0, static_cast<uint64_t>(f.size));
  h = Mix(h, static_cast<uint64_t>(f.mtime_ns));
  h = Mix(h, static_cast<uint64_t>(f.ctime_ns));
  return Mix(h, f.inode);
}

// 2: records per task.
constexpr int kSchemaVersion = 2;

}  // namespace

ArchiveState::~ArchiveState() { Close(); }

// Dropping the preloaded records here means a reopened or set-aside store never answers from the
// previous file's data.
void ArchiveState::Close() {
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  ForgetPreloaded();
}

// rc & 0xff reduces an extended result code to its primary one, e.g. SQLITE_CORRUPT_VTAB (267)
// becomes SQLITE_CORRUPT (11); damaged_ stays set until the next Open.
void ArchiveState::Failed(int rc, const char* message) {
  error_ = message ? message : "database error";
  const int primary = rc & 0xff;
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) damaged_ = true;
}

bool ArchiveState::Exec(const char* sql) {
  char* msg = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return true;
  Failed(rc, msg);
  sqlite3_free(msg);
  return false;
}

// Prepares, binds the task to ?1 and steps once; any result but SQLITE_DONE, including a returned
// row, counts as failure, with rc holding the prepare code when preparing failed.
bool ArchiveState::Run(const char* sql, int task) {
  Stmt st;
  int rc = sqlite3_prepare_v2(db_, sql, -1, &st.s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st.s, 1, task);
    rc = sqlite3_step(st.s);
  }
  if (rc == SQLITE_DONE) return true;
  Failed(rc, sqlite3_errmsg(db_));
  return false;
}

bool ArchiveState::Open(const std::string& path) {
  Close();
  path_ = path;
  damaged_ = false;
  // Checked before opening because sqlite3_open_v2 creates the file, after which it would always
  // exist.
  const bool existed = [&] {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }();
  const int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle in db_, so its message is read before Close releases
    // it.
    Failed(rc, db_ ? sqlite3_errmsg(db_) : "cannot open the archive-state store");
    Close();
    return false;
  }
  // Only a newly created file is restricted, so a mode the user gave an existing store is kept.
  if (!existed) ::chmod(path.c_str(), 0600);  // it lists the user's files
  // Another connection's lock is waited on for up to 5000 ms before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  if (!Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;") || !Migrate()) {
    Close();
    return false;
  }
  return true;
}

// A fresh file reads user_version 0, so it goes the migration way: the DROP finds nothing, the
// tables are made and the version set to 2; a file at version 2 or newer only gets any missing
// tables.
bool ArchiveState::Migrate() {
  int version = 0;
  {
    Stmt st;  // finished before the tables change
    int rc = sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st.s, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st.s);
    if (rc != SQLITE_ROW) {
      Failed(rc, sqlite3_errmsg(db_));
      return false;
    }
    version = sqlite3_column_int(st.s, 0);
  }
  // Paths are stored as bytes: names that are not valid UTF-8 keep their identity.
  static const char kTables[] =
      "CREATE TABLE IF NOT EXISTS task_files(task INTEGER NOT NULL, path BLOB NOT NULL, size INTEGER,"
      " mtime INTEGER, ctime INTEGER, inode INTEGER, PRIMARY KEY(task, path)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS task_records(task INTEGER PRIMARY KEY, name BLOB NOT NULL);"
      "CREATE TABLE IF NOT EXISTS task_archives(task INTEGER NOT NULL, name BLOB NOT NULL, made INTEGER,"
      " mode INTEGER, PRIMARY KEY(task, name)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS task_checks(task INTEGER NOT NULL, archive BLOB NOT NULL, place BLOB NOT NULL,"
      " made INTEGER, checked INTEGER, sound INTEGER, PRIMARY KEY(task, archive, place)) WITHOUT ROWID;"
      "CREATE TABLE IF NOT EXISTS task_watch(task INTEGER PRIMARY KEY, since INTEGER, warned INTEGER);";
  if (version >= kSchemaVersion) return Exec(kTables);
  // The program-wide table of earlier versions cannot say which task backed a file up, so it
  // goes: every task starts without a record and takes every file once, which loses nothing.
  // One transaction, so that a kill leaves either store whole.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  if (!Exec("DROP TABLE IF EXISTS archived;") || !Exec(kTables) ||
      !Exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) || !Exec("COMMIT")) {
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

// Closes first so the store's files are not held open while renamed; e.g. with "x.damaged" taken,
// "x.damaged.2" is tried, then ".3", and lstat counts even a dangling link as taken. A missing
// file (ENOENT) is not an error, and the final Open creates the empty store.
bool ArchiveState::SetAside(std::string* aside) {
  Close();
  std::string target = path_ + ".damaged";
  struct stat st {};
  for (int n = 2; ::lstat(target.c_str(), &st) == 0; ++n) target = path_ + ".damaged." + std::to_string(n);
  // The log of a damaged store must not be played into the new one: it goes along.
  if (::rename(path_.c_str(), target.c_str()) != 0 && errno != ENOENT) {
    error_ = std::string("cannot move the damaged store aside: ") + std::strerror(errno);
    return false;
  }
  for (const char* side : {"-wal", "-shm"}) {
    const std::string from = path_ + side;
    if (::rename(from.c_str(), (target + side).c_str()) != 0 && errno != ENOENT) {
      // side + 1 skips the leading dash, naming the file "wal" or "shm".
      error_ = std::string("cannot move the damaged store's ") + (side + 1) + " file aside: " + std::strerror(errno);
      return false;
    }
  }
  if (aside) *aside = target;
  return Open(path_);
}

void ArchiveState::ForgetPreloaded() {
  cache_ = {};
  loaded_.clear();
  cache_task_ = 0;
}

// task_records holds at most one row per task; a stored name that differs from name (a renamed
// task) answers false, and an empty blob comes back as a null pointer, read here as "".
bool ArchiveState::HasRecord(int task, const std::string& name) {
  if (!db_) return false;
  Stmt st;
  const int prc = sqlite3_prepare_v2(db_, "SELECT name FROM task_records WHERE task = ?1", -1, &st.s, nullptr);
  if (prc != SQLITE_OK) {
    Failed(prc, sqlite3_errmsg(db_));
    return false;
  }
  sqlite3_bind_int64(st.s, 1, task);
  const int rc = sqlite3_step(st.s);
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) Failed(rc, sqlite3_errmsg(db_));
    return false;
  }
  const auto* p = static_cast<const char*>(sqlite3_column_blob(st.s, 0));
  return std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st.s, 0))) == name;
}

// Asking for another task first drops the cache, so cache_ never mixes tasks; the folder is given
// a trailing "/" so "/a/b" does not also match "/a/bc".
bool ArchiveState::Preload(int task, const std::string& folder) {
  if (!db_) return false;
  if (task != cache_task_) {
    ForgetPreloaded();
    cache_task_ = task;
  }
  std::string prefix = folder;
  if (prefix.empty() || prefix.back() != '/') prefix += '/';
  // A folder inside one already loaded, e.g. "/home/a/b/" after "/home/a/", is already in cache_
  // and needs no query.
  for (const std::string& l : loaded_)
    if (prefix.compare(0, l.size(), l) == 0) return true;
  // Every key that starts with the prefix sorts between it and the prefix with "/" raised to "0".
  std::string upper = prefix;
  // "/" is byte 0x2F and "0" is 0x30, and SQLite compares blobs bytewise, so [ "/home/a/",
  // "/home/a0" ) holds exactly the paths starting with "/home/a/".
  upper.back() = '0';
  Stmt st;
  const int prc = sqlite3_prepare_v2(
      db_, "SELECT path, size, mtime, ctime, inode FROM task_files WHERE task = ?3 AND path >= ?1 AND path < ?2", -1,
      &st.s, nullptr);
  if (prc != SQLITE_OK) {
    Failed(prc, sqlite3_errmsg(db_));
    return false;
  }
  // On a failed read the vector is cut back to what earlier, already sorted loads put in, and the
  // folder is not marked loaded.
  const size_t loadedBefore = cache_.size();
  // SQLITE_STATIC is sound here because prefix and upper are declared before st and so outlive the
  // statement.
  sqlite3_bind_blob(st.s, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
  sqlite3_bind_blob(st.s, 2, upper.data(), static_cast<int>(upper.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st.s, 3, task);
  int rc;
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(st.s, 0));
    const std::string_view key(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st.s, 0)));
    FileStamp f;
    f.size = sqlite3_column_int64(st.s, 1);
    f.mtime_ns = sqlite3_column_int64(st.s, 2);
    f.ctime_ns = sqlite3_column_int64(st.s, 3);
    f.inode = static_cast<unsigned long long>(sqlite3_column_int64(st.s, 4));
    cache_.emplace_back(PathHash(key), StampHash(f));
  }
  if (rc != SQLITE_DONE) {
    Failed(rc, sqlite3_errmsg(db_));
    cache_.resize(loadedBefore);
    return false;
  }
  // The whole vector is re-sorted after each load so lower_bound stays valid; a folder loaded
  // before its parent leaves duplicate pairs, which the lookup tolerates.
  std::sort(cache_.begin(), cache_.end());
  loaded_.push_back(prefix);
  return true;
}

bool ArchiveState::HasArchiveAttribute(int task, const std::string& path, const FileStamp& now) {
  // Without a store every file counts as changed, so it is backed up rather than skipped.
  if (!db_) return true;
  if (task != cache_task_) ForgetPreloaded();
  const uint64_t key = PathHash(path);
  // (key, 0) sorts before every pair with that path hash, so the iterator lands on the first of
  // them.
  const auto it = std::lower_bound(cache_.begin(), cache_.end(), std::make_pair(key, uint64_t{0}));
  if (it != cache_.end() && it->first == key) {
    const uint64_t stamp = StampHash(now);
    // Several pairs can share a path hash (duplicates or collisions); any one with the current
    // stamp hash makes the file unchanged.
    for (auto i = it; i != cache_.end() && i->first == key; ++i)
      if (i->second == stamp) return false;
    return true;
  }
  // A path under a loaded folder with no pair has no row at all, so it is new without another
  // query.
  for (const std::string& l : loaded_)
    if (path.compare(0, l.size(), l) == 0) return true;  // loaded folder, no record
  Stmt st;
  const int prc = sqlite3_prepare_v2(
      db_, "SELECT size, mtime, ctime, inode FROM task_files WHERE task = ?2 AND path = ?1", -1, &st.s, nullptr);
  if (prc != SQLITE_OK) {
    Failed(prc, sqlite3_errmsg(db_));
    // Errors answer true, so an unreadable record leads to the file being taken again, not
    // skipped.
    return true;
  }
  sqlite3_bind_blob(st.s, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st.s, 2, task);
  const int rc = sqlite3_step(st.s);
  if (rc != SQLITE_ROW) {
    if (rc != SQLITE_DONE) Failed(rc, sqlite3_errmsg(db_));
    return true;
  }
  FileStamp f;
  f.size = sqlite3_column_int64(st.s, 0);
  f.mtime_ns = sqlite3_column_int64(st.s, 1);
  f.ctime_ns = sqlite3_column_int64(st.s, 2);
  f.inode = static_cast<unsigned long long>(sqlite3_column_int64(st.s, 3));
  return !(f == now);
}

bool ArchiveState::MarkArchived(int task, const std::string& name, bool everything,
                                const std::function<bool(std::string* path, FileStamp* stamp)>& next,
                                const std::function<bool()>& failed) {
  if (!db_) return false;
  error_.clear();
  // Everything from the delete to the task record is one transaction, so a failure or kill leaves
  // the earlier records whole.
  if (!Exec("BEGIN IMMEDIATE")) return false;
  // A source that was missing this time must not pass for backed up when it comes back.
  bool ok = !everything || Run("DELETE FROM task_files WHERE task = ?1", task);
  Stmt st;
  int rc = sqlite3_prepare_v2(db_,
                              "INSERT OR REPLACE INTO task_files(task, path, size, mtime, ctime, inode)"
                              " VALUES(?6, ?1, ?2, ?3, ?4, ?5)",
                              -1, &st.s, nullptr);
  // A failed prepare keeps its code in rc, which the message at the end reports.
  ok = ok && rc == SQLITE_OK;
  std::string path;
  FileStamp f;
  // The loop stops at the first failed insert, leaving its code in rc; INSERT OR REPLACE lets a
  // path given twice keep its last stamp.
  while (ok && next(&path, &f)) {
    sqlite3_reset(st.s);
    sqlite3_bind_blob(st.s, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_int64(st.s, 2, f.size);
    sqlite3_bind_int64(st.s, 3, f.mtime_ns);
    sqlite3_bind_int64(st.s, 4, f.ctime_ns);
    sqlite3_bind_int64(st.s, 5, static_cast<sqlite3_int64>(f.inode));
    sqlite3_bind_int64(st.s, 6, task);
    rc = sqlite3_step(st.s);
    ok = rc == SQLITE_DONE;
  }
  // The task's own record is written only after every file went in, so HasRecord turns true only
  // for a complete run.
  if (ok && everything) {
    Stmt own;
    rc = sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO task_records(task, name) VALUES(?1, ?2)", -1, &own.s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(own.s, 1, task);
      sqlite3_bind_blob(own.s, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      rc = sqlite3_step(own.s);
    }
    ok = rc == SQLITE_DONE;
  }
  // failed is asked only after the last file, and a true answer rolls back every row written.
  if (ok && failed && failed()) {
    ok = false;
    error_ = "the list of archived files could not be read";
  } else if (!ok && error_.empty()) {
    Failed(rc, sqlite3_errmsg(db_));
  }
  if (!ok) {
    Exec("ROLLBACK");
    return false;
  }
  if (!Exec("COMMIT")) {
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

// (task, name) is the key, so noting an archive under a name it already has replaces its time and
// mode.
bool ArchiveState::NoteArchive(int task, const MadeArchive& archive) {
  if (!db_) return false;
  Stmt st;
  int rc = sqlite3_prepare_v2(
      db_, "INSERT OR REPLACE INTO task_archives(task, name, made, mode) VALUES(?1, ?2, ?3, ?4)", -1, &st.s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st.s, 1, task);
    sqlite3_bind_blob(st.s, 2, archive.name.data(), static_cast<int>(archive.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.s, 3, archive.made_s);
    sqlite3_bind_int64(st.s, 4, archive.mode);
    rc = sqlite3_step(st.s);
  }
  if (rc == SQLITE_DONE) return true;
  Failed(rc, sqlite3_errmsg(db_));
  return false;
}

// Sorted by time made, then name; a failure part-way empties the list so no partial history is
// returned.
std::vector<MadeArchive> ArchiveState::TaskArchives(int task) {
  std::vector<MadeArchive> out;
  if (!db_) return out;
  Stmt st;
  int rc = sqlite3_prepare_v2(db_, "SELECT name, made, mode FROM task_archives WHERE task = ?1 ORDER BY made, name", -1,
                              &st.s, nullptr);
  if (rc != SQLITE_OK) {
    Failed(rc, sqlite3_errmsg(db_));
    return out;
  }
  sqlite3_bind_int64(st.s, 1, task);
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st.s, 0));
    out.push_back({std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(st.s, 0))),
                   sqlite3_column_int64(st.s, 1), sqlite3_column_int(st.s, 2)});
  }
  if (rc != SQLITE_DONE) {
    Failed(rc, sqlite3_errmsg(db_));
    out.clear();
  }
  return out;
}

// (task, archive, place) is the key, so one row per copy holds only its newest check.
bool ArchiveState::NoteCheck(int task, const CopyCheck& check) {
  if (!db_) return false;
  Stmt st;
  int rc = sqlite3_prepare_v2(db_,
                              "INSERT OR REPLACE INTO task_checks(task, archive, place, made, checked, sound)"
                              " VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                              -1, &st.s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st.s, 1, task);
    sqlite3_bind_blob(st.s, 2, check.archive.data(), static_cast<int>(check.archive.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st.s, 3, check.place.data(), static_cast<int>(check.place.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(st.s, 4, check.made_s);
    sqlite3_bind_int64(st.s, 5, check.checked_s);
    sqlite3_bind_int(st.s, 6, check.sound ? 1 : 0);
    rc = sqlite3_step(st.s);
  }
  if (rc == SQLITE_DONE) return true;
  Failed(rc, sqlite3_errmsg(db_));
  return false;
}

std::vector<CopyCheck> ArchiveState::TaskChecks(int task) {
  std::vector<CopyCheck> out;
  if (!db_) return out;
  Stmt st;
  int rc = sqlite3_prepare_v2(db_,
                              "SELECT archive, place, made, checked, sound FROM task_checks WHERE task = ?1"
                              " ORDER BY checked, made, archive, place",
                              -1, &st.s, nullptr);
  if (rc != SQLITE_OK) {
    Failed(rc, sqlite3_errmsg(db_));
    return out;
  }
  sqlite3_bind_int64(st.s, 1, task);
  // A NULL or empty blob comes back as a null pointer, read here as an empty string.
  auto text = [&](int column) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st.s, column));
    return std::string(bytes ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(st.s, column)));
  };
  while ((rc = sqlite3_step(st.s)) == SQLITE_ROW)
    out.push_back({text(0), text(1), sqlite3_column_int64(st.s, 2), sqlite3_column_int64(st.s, 3),
                   sqlite3_column_int(st.s, 4) != 0});
  if (rc != SQLITE_DONE) {
    Failed(rc, sqlite3_errmsg(db_));
    out.clear();
  }
  return out;
}

// Deleting a copy that has no row still steps to SQLITE_DONE, so it returns true.
bool ArchiveState::ForgetCheck(int task, const std::string& archive, const std::string& place) {
  if (!db_) return false;
  Stmt st;
  int rc = sqlite3_prepare_v2(db_, "DELETE FROM task_checks WHERE task = ?1 AND archive = ?2 AND place = ?3", -1, &st.s,
                              nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st.s, 1, task);
    sqlite3_bind_blob(st.s, 2, archive.data(), static_cast<int>(archive.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st.s, 3, place.data(), static_cast<int>(place.size()), SQLITE_TRANSIENT);
    rc = sqlite3_step(st.s);
  }
  if (rc == SQLITE_DONE) return true;
  Failed(rc, sqlite3_errmsg(db_));
  return false;
}

// INSERT OR IGNORE keeps the first time: a first call with now 1000 stores 1000, and a later call
// with 2000 still returns 1000; warned starts at 0.
int64_t ArchiveState::WatchedSince(int task, int64_t now) {
  if (!db_) return 0;
  {
    Stmt st;
    int rc = sqlite3_prepare_v2(db_, "INSERT OR IGNORE INTO task_watch(task, since, warned) VALUES(?1, ?2, 0)", -1,
                                &st.s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(st.s, 1, task);
      sqlite3_bind_int64(st.s, 2, now);
      rc = sqlite3_step(st.s);
    }
    if (rc != SQLITE_DONE) {
      Failed(rc, sqlite3_errmsg(db_));
      return 0;
    }
  }
  return Watch(task, 0);
}

int64_t ArchiveState::Warned(int task) { return Watch(task, 1); }

// column indexes the SELECT's two columns; a task with no row steps to SQLITE_DONE and gives 0
// without setting an error.
int64_t ArchiveState::Watch(int task, int column) {
  if (!db_) return 0;
  Stmt st;
  int rc = sqlite3_prepare_v2(db_, "SELECT since, warned FROM task_watch WHERE task = ?1", -1, &st.s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st.s, 1, task);
    rc = sqlite3_step(st.s);
  }
  if (rc == SQLITE_ROW) return sqlite3_column_int64(st.s, column);
  if (rc != SQLITE_DONE) Failed(rc, sqlite3_errmsg(db_));
  return 0;
}

// With no task_watch row the UPDATE changes nothing yet still returns true, so a warning only
// sticks once WatchedSince has made the row.
bool ArchiveState::NoteWarned(int task, int64_t when) {
  if (!db_) return false;
  Stmt st;
  int rc = sqlite3_prepare_v2(db_, "UPDATE task_watch SET warned = ?2 WHERE task = ?1", -1, &st.s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(st.s, 1, task);
    sqlite3_bind_int64(st.s, 2, when);
    rc = sqlite3_step(st.s);
  }
  if (rc == SQLITE_DONE) return true;
  Failed(rc, sqlite3_errmsg(db_));
  return false;
}

bool ArchiveState::ForgetTask(int task) {
  if (!db_) return false;
  // The cache is dropped first so it cannot keep answering for a task whose rows are gone; the
  // five deletes then share one transaction.
  if (task == cache_task_) ForgetPreloaded();
  if (!Exec("BEGIN IMMEDIATE")) return false;
  if (!Run("DELETE FROM task_records WHERE task = ?1", task) || !Run("DELETE FROM task_files WHERE task = ?1", task) ||
      !Run("DELETE FROM task_archives WHERE task = ?1", task) ||
      !Run("DELETE FROM task_checks WHERE task = ?1", task) || !Run("DELETE FROM task_watch WHERE task = ?1", task) ||
      !Exec("COMMIT")) {
    Exec("ROLLBACK");
    return false;
  }
  return true;
}

}  // namespace platform
