#pragma once
// Brings back one point in time: to the original places or under a folder, with a rule for
// files that are there already. Safe by construction: a name that would lead outside the target
// (.., an absolute name, a link on the way) is refused; every folder is reached through the
// descriptor of its parent, never by its path, so a folder swapped for a link meanwhile leads
// nowhere; every file is written under a temporary name in its folder and renamed into place
// there, with its time and mode (never set-uid, set-gid or sticky); nothing is ever deleted; a
// damaged entry is named and the rest goes on; Stop leaves no half file under a real name.
// Files bound for places the task does not back up now go only when the user says so.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/safe_folder.h"
#include "restore/restore_catalog.h"

struct RestoreOptions {
  enum class Existing { SkipNewer, Overwrite, KeepBoth };
  QString to;  // empty: the original places
  Existing existing = Existing::SkipNewer;
  QStringList only;  // wildcards: on the whole path when they hold a "/", else on the file name
  // When set: only these paths (sorted, as PointFiles gives them), picked one by one in a window.
  std::optional<std::vector<std::string>> exact;
  // Not empty: the task's archives are encrypted, and a plain file entry in them is refused.
  QByteArray password;
  // Without to: the places a file may go to without a question, the task's sources as they are
  // stored now (absolute folders or files).
  std::vector<std::string> trusted;
  // Asked once, before anything is written, when files would go to original places outside
  // trusted: those folders with their number of files, most first, and how many files in all.
  // False, or unset, restores nothing.
  std::function<bool(const std::vector<std::pair<std::string, long long>>& folders, long long files)> confirm_places;
};

struct RestoreSummary {
  long long restored = 0;
  long long skipped = 0;  // a newer or the same file is there
  long long failed = 0;   // damaged, refused or not writable
  long long missing = 0;  // listed at the point, but in no archive that is there
  long long bytes = 0;
  bool wrong_password = false;
  bool target_full = false;  // the restore stopped there
  bool stopped = false;
  bool refused = false;        // nothing was written: the places were not confirmed, or it did not fit
  long long special_bits = 0;  // files and folders whose set-uid, set-gid or sticky bit was dropped
};

class RestoreJob {
 public:
  struct Events {
    // Log lines (what was refused, damaged, missing) and progress by bytes; both from any
    // thread, one call at a time.
    std::function<void(const QString&)> on_log = {};
    std::function<void(long long done, long long total, const QString& file)> on_progress = {};
    // Each file left as it is because the one there is the same or newer; from any thread.
    std::function<void(const QString& target)> on_skipped = {};
  };
  // What the next runs tell.
  void Listen(Events events) { events_ = std::move(events); }

  RestoreSummary Run(const RestoreCatalog& catalog, const RestorePoint& point, const RestoreOptions& options);
  void Stop() { stop_ = true; }

  // Whether path is one of the trusted paths or lies below one.
  static bool Inside(const std::vector<std::string>& trusted, const std::string& path);
  // Whether a wildcard of --only takes a path.
  static bool Matches(const QStringList& only, const std::string& path);
  // The path to write for an archive's absolute path under to (empty: the path itself); empty
  // when the path could lead elsewhere (.., empty or "." parts, not absolute).
  static std::string TargetPath(const std::string& path, const std::string& to);

 private:
  struct Job;
  void Log(const QString& line);
  void Write(int worker, Job& job);
  // Counts a file that cannot be written and says why; a full target stops the restore.
  void CannotWrite(const std::string& target, int error);

  RestoreOptions options_;
  std::string to_;
  platform::SafeFolder root_;  // the folder chosen, or "/" for the original places
  platform::SafeFolder::Links links_ = platform::SafeFolder::Links::Never;
  std::atomic<bool> stop_{false};
  std::atomic<long long> restored_{0}, skipped_{0}, failed_{0}, bytes_{0}, special_{0};
  std::atomic<bool> wrong_password_{false}, target_full_{false};
  long long total_ = 0;
  std::mutex log_mutex_;
  std::vector<std::pair<QString, std::unique_ptr<class ZipReader>>> readers_;
  // Per worker: the folder of its last file, held open.
  struct Folder {
    std::string relative;
    platform::SafeFolder folder;
  };
  std::vector<Folder> folders_;
  std::mutex made_mutex_;
  std::unordered_set<std::string> made_;     // folders this restore made: they take the archive's mode
  std::unordered_set<std::string> cleared_;  // folders already cleared of a killed restore's half files
  std::atomic<long long> leftovers_{0};
  Events events_;
};
