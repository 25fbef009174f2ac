#pragma once
// The archive attribute of Windows, kept in a store of our own and per task: a file "has the
// archive attribute" for a task (is new or changed since that task last backed it up) unless the
// store holds the task and the file's path with the size, modification time, change time and
// inode it has now. One store per program folder; one task's runs never change what another
// task takes.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_info.h"

struct sqlite3;

namespace platform {

// An archive a task made, as the task's own record keeps it: which mode packed it tells which
// older archives its point needs, wherever the archive was delivered.
struct MadeArchive {
  std::string name;  // the file name
  int64_t made_s = 0;
  int mode = 0;  // the backup mode it was packed in
};

// One check of one copy of an archive: as the run wrote it, or read again later.
struct CopyCheck {
  std::string archive;  // the file name
  std::string place;    // where the copy is, as shown to the user
  int64_t made_s = 0;   // when the archive was made
  int64_t checked_s = 0;
  bool sound = false;
};

class ArchiveState {
 public:
  ArchiveState() = default;
  ~ArchiveState();
  ArchiveState(const ArchiveState&) = delete;
  ArchiveState& operator=(const ArchiveState&) = delete;

  // Opens (creating when missing) the store file. False with LastError() set.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  const std::string& LastError() const { return error_; }
  // An operation found the file damaged (not a database, or a malformed one).
  bool Damaged() const { return damaged_; }
  // Moves the damaged file (and its write-ahead log) aside under the first free name of
  // path + ".damaged", ".damaged.2"..., and opens a new, empty store in its place. *aside
  // names where it went. False with LastError() set when it cannot be moved or reopened.
  bool SetAside(std::string* aside);

  // True when the task, under this name, has a record of its own: a run that took every file
  // has been recorded for it. Without one (a new or renamed task, a store kept before each task
  // had its own record) nothing the store holds for the task counts. False on an error too.
  bool HasRecord(int task, const std::string& name);

  // Reads the task's records of every file under a folder into memory, so that the decisions of
  // one run cost no query per file. Paths outside the loaded folders are looked up one by one.
  bool Preload(int task, const std::string& folder);
  void ForgetPreloaded();

  // True when the file counts as new or changed for the task.
  bool HasArchiveAttribute(int task, const std::string& path, const FileStamp& now);

  // Records the files as backed up by the task, all or nothing. next gives the next file, false
  // after the last; true from failed says the list itself could not be read, and then nothing
  // is recorded. everything: the files are all the task's sources held (a run that took every
  // file): they replace the task's earlier records and make its record its own under name.
  bool MarkArchived(int task, const std::string& name, bool everything,
                    const std::function<bool(std::string* path, FileStamp* stamp)>& next,
                    const std::function<bool()>& failed);

  // Notes an archive the task made (again under the same name: replaced).
  bool NoteArchive(int task, const MadeArchive& archive);
  // The archives noted for the task, oldest first; empty on an error too.
  std::vector<MadeArchive> TaskArchives(int task);

  // Notes the newest check of a copy (again for the same copy: replaced).
  bool NoteCheck(int task, const CopyCheck& check);
  // The newest check of every copy of the task's archives, oldest check first; empty on an error too.
  std::vector<CopyCheck> TaskChecks(int task);
  // Drops the checks of an archive that is gone from a place.
  bool ForgetCheck(int task, const std::string& archive, const std::string& place);
  // Since when the task has been watched for going stale: the first time this was asked (now
  // then), so that a task that never ran is not stale at once. 0 on an error.
  int64_t WatchedSince(int task, int64_t now);
  // The same without noting anything: 0 when the task has not been watched yet.
  int64_t Since(int task) { return Watch(task, 0); }
  // When the user was last warned that the task is stale; 0: never.
  int64_t Warned(int task);
  bool NoteWarned(int task, int64_t when);

  // Removes everything recorded for the task (a deleted task).
  bool ForgetTask(int task);

 private:
  bool Exec(const char* sql);
  // One statement whose only parameter is a task.
  bool Run(const char* sql, int task);
  // A column of the task's row of task_watch (0 since, 1 warned); 0 when there is none.
  int64_t Watch(int task, int column);
  // Brings a store of an older version to this one's tables.
  bool Migrate();
  // Keeps the message of a failed call and notes a damaged file.
  void Failed(int rc, const char* message);
  sqlite3* db_ = nullptr;
  std::string path_;
  std::string error_;
  bool damaged_ = false;
  // The preloaded records as (hash of the path, hash of the stamp), sorted: 16 bytes a file, so
  // that a million files fit in a few megabytes. A file passes for unchanged only when both
  // 64-bit hashes match; anything else is looked at as changed.
  std::vector<std::pair<uint64_t, uint64_t>> cache_;
  std::vector<std::string> loaded_;  // folders whose records are all in cache_, ending in "/"
  int cache_task_ = 0;               // the task whose records cache_ holds
};

}  // namespace platform
