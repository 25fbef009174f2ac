#pragma once
// Brings back one point in time: to the original places or under a folder, with a rule for
// files that are there already. Safe by construction: a name that would lead outside the target
// (.., an absolute name, a link on the way) is refused; every file is written under a temporary
// name and renamed into place, with its time and mode; nothing is ever deleted; a damaged entry
// is named and the rest goes on; Stop leaves no half file under a real name.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "restore/restore_catalog.h"

struct RestoreOptions {
  enum class Existing { SkipNewer, Overwrite, KeepBoth };
  QString to;  // empty: the original places
  Existing existing = Existing::SkipNewer;
  QStringList only;  // wildcards: on the whole path when they hold a "/", else on the file name
  // When set: only these paths (sorted, as PointFiles gives them), picked one by one in a window.
  std::optional<std::vector<std::string>> exact;
  QByteArray password;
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
};

class RestoreJob {
 public:
  // Log lines (what was refused, damaged, missing) and progress by bytes; both from any thread,
  // one call at a time.
  std::function<void(const QString&)> on_log;
  std::function<void(long long done, long long total, const QString& file)> on_progress;
  // Each file left as it is because the one there is the same or newer; from any thread.
  std::function<void(const QString& target)> on_skipped;

  RestoreSummary Run(const RestoreCatalog& catalog, const RestorePoint& point, const RestoreOptions& options);
  void Stop() { stop_ = true; }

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
  std::atomic<bool> stop_{false};
  std::atomic<long long> restored_{0}, skipped_{0}, failed_{0}, bytes_{0};
  std::atomic<bool> wrong_password_{false}, target_full_{false};
  long long total_ = 0;
  std::mutex log_mutex_;
  std::vector<std::pair<QString, std::unique_ptr<class ZipReader>>> readers_;
  std::vector<std::string> checked_;  // per worker: the last folder made and found free of links
};
