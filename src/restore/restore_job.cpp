#include "restore/restore_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/paths.h"
#include "platform/restored_file.h"
#include "restore/archive_items.h"
#include "restore/entry_workers.h"
#include "restore/remote_archive.h"
#include "restore/shown_name.h"
#include "restore/zip_reader.h"

namespace {

QString Shown(const std::string& bytes) { return ShownName(bytes); }

// How often a large file's progress is told.
constexpr long long kProgressStep = 4 << 20;

// The bytes of every path a restore holds, whatever an index claims; more is said as missing.
constexpr size_t kMaxPathBytes = size_t{512} << 20;
constexpr uint64_t kNoRecord = ~uint64_t{0};

// One file or folder of the point: its path, and what the archive that gives it says of it.
struct Slot {
  uint64_t at = 0;  // the path, in PointPaths' bytes
  uint32_t length = 0;
  int archive = -1;  // the archive that gives it; -1: none found (yet)
  long long size = 0, mtime_ns = 0;
  uint64_t record = kNoRecord;  // its central record in that archive; kNoRecord: not in it
  unsigned mode = 0;
  bool dir = false;
  bool refused = false;  // a link, or a name that could lead elsewhere
};

// The files of a point by their whole path, held once each in one block of bytes: a million
// paths cost the bytes of the paths and a few words each, and two paths never pass for one.
class PointPaths {
 public:
  std::string_view Path(const Slot& s) const { return {bytes_.data() + s.at, s.length}; }
  // Whether one more path stays within what a restore holds.
  bool Fits(const std::string& path) const { return bytes_.size() + path.size() <= kMaxPathBytes; }
  void Add(const std::string& path, Slot s) {
    s.at = bytes_.size();
    s.length = static_cast<uint32_t>(path.size());
    bytes_ += path;
    added_.push_back(s);
  }
  // Takes in what was added since the last call, the first of equal paths kept, in the order of
  // the paths; a path there already keeps its slot.
  void Settle() {
    auto less = [this](const Slot& x, const Slot& y) { return Path(x) < Path(y); };
    std::stable_sort(added_.begin(), added_.end(), less);
    added_.erase(
        std::unique(added_.begin(), added_.end(), [this](const Slot& x, const Slot& y) { return Path(x) == Path(y); }),
        added_.end());
    std::vector<Slot> merged;
    merged.reserve(slots_.size() + added_.size());
    auto old = slots_.begin();
    for (const Slot& n : added_) {
      while (old != slots_.end() && Path(*old) < Path(n)) merged.push_back(*old++);
      if (old == slots_.end() || Path(*old) != Path(n)) merged.push_back(n);
    }
    merged.insert(merged.end(), old, slots_.end());
    slots_ = std::move(merged);
    added_ = std::vector<Slot>();
  }
  Slot* Find(std::string_view path) {
    auto it = std::lower_bound(slots_.begin(), slots_.end(), path,
                               [this](const Slot& s, std::string_view p) { return Path(s) < p; });
    return it != slots_.end() && Path(*it) == path ? &*it : nullptr;
  }
  std::vector<Slot>& Slots() { return slots_; }
  size_t Count() const { return slots_.size() + added_.size(); }

 private:
  std::string bytes_;
  std::vector<Slot> slots_;  // by path
  std::vector<Slot> added_;
};

// An archive of the chain as the restore read it, once.
struct ChainArchive {
  QString damage;              // why nothing is restored from it; empty when it can be read
  std::vector<QString> lines;  // its items that are refused, said and counted as failed
  // A remote archive's entries: where each one's data starts, and by central record.
  std::vector<uint64_t> starts;
  std::vector<std::pair<uint64_t, uint64_t>> offsets;
};

QRegularExpression Glob(const QString& pattern) {
  QString re;
  for (const QChar c : pattern) {
    if (c == QLatin1Char('*'))
      re += QStringLiteral(".*");
    else if (c == QLatin1Char('?'))
      re += QLatin1Char('.');
    else
      re += QRegularExpression::escape(QString(c));
  }
  return QRegularExpression(QRegularExpression::anchoredPattern(re), QRegularExpression::DotMatchesEverythingOption);
}

// Whether the options take a path: by the wildcards and, when picked one by one, by the list.
bool Wanted(const RestoreOptions& options, const std::string& path) {
  return RestoreJob::Matches(options.only, path) &&
         (!options.exact || std::binary_search(options.exact->begin(), options.exact->end(), path));
}

// The folder of a relative path, and its last part.
std::pair<std::string, std::string> SplitLast(const std::string& relative) {
  const size_t slash = relative.rfind('/');
  if (slash == std::string::npos) return {std::string(), relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

}  // namespace

struct RestoreJob::Job {
  QString archive;
  const FoundArchive* found = nullptr;
  QStringList copies;  // the same archive in other folders, for an entry damaged in this one
  uint64_t record = 0;
  std::string path, target;
  long long mtime_ns = 0;
  unsigned mode = 0;
  bool dir = false;
  bool inside = true;  // in the target chosen, or in the task's sources
};

bool RestoreJob::Matches(const QStringList& only, const std::string& path) {
  if (only.isEmpty()) return true;
  const QString p = Shown(path);
  const QString name = p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
  for (const QString& g : only) {
    const QRegularExpression re = Glob(g);
    if (!g.contains(QLatin1Char('/'))) {
      if (re.match(name).hasMatch()) return true;
      continue;
    }
    // A folder takes everything below it.
    for (QString at = p; !at.isEmpty(); at = at.left(at.lastIndexOf(QLatin1Char('/'))))
      if (re.match(at).hasMatch()) return true;
  }
  return false;
}

bool RestoreJob::Inside(const std::vector<std::string>& trusted, const std::string& path) {
  for (const std::string& t : trusted) {
    if (t.empty()) continue;
    if (t == "/" || path == t) return true;
    if (path.size() > t.size() && path.compare(0, t.size(), t) == 0 && (t.back() == '/' || path[t.size()] == '/'))
      return true;
  }
  return false;
}

std::string RestoreJob::TargetPath(const std::string& path, const std::string& to) {
  if (path.size() < 2 || path[0] != '/' || path.find('\0') != std::string::npos) return {};
  for (size_t start = 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return {};
    start = end + 1;
  }
  return to.empty() ? path : (to == "/" ? path : to + path);
}

void RestoreJob::Log(const QString& line) {
  const std::lock_guard<std::mutex> lock(log_mutex_);
  if (events_.on_log) events_.on_log(line);
}

RestoreSummary RestoreJob::Run(const RestoreCatalog& catalog, const RestorePoint& point,
                               const RestoreOptions& options) {
  options_ = options;
  stop_ = false;
  restored_ = skipped_ = failed_ = bytes_ = special_ = 0;
  wrong_password_ = false;
  target_full_ = false;
  made_.clear();
  cleared_.clear();
  leftovers_ = 0;
  RestoreSummary sum;
  const std::vector<FoundArchive>& archives = catalog.Archives();
  to_.clear();
  int rootError = 0;
  if (!options.to.isEmpty()) {
    const QString to = QDir::cleanPath(QFileInfo(options.to).absoluteFilePath());
    to_ = QFile::encodeName(to).toStdString();
    links_ = platform::SafeFolder::Links::Never;
  } else {
    // The original places: a link on the way is followed only when root or this user made it.
    links_ = platform::SafeFolder::Links::Owned;
  }
  if (!root_.OpenRoot(to_.empty() ? std::string("/") : to_, &rootError)) {
    Log(QStringLiteral("Cannot create the folder '%1': %2")
            .arg(Shown(to_), QString::fromLocal8Bit(std::strerror(rootError))));
    sum.failed = 1;
    return sum;
  }
  const FoundArchive& top = archives[point.archive];
  if (!top.error.isEmpty()) {
    Log(QStringLiteral("Cannot read %1: %2").arg(top.file_name, top.error));
    sum.failed = 1;
    return sum;
  }
  if (!point.deletions_known)
    Log(QStringLiteral("%1 was made before archives listed their files: files deleted before it may come back")
            .arg(top.file_name));
  const QByteArray& password = options.password;
  // An index that is not encrypted in a task that is proves nothing about the places it names.
  auto warnPlainIndex = [&](const FoundArchive& a) {
    if (!password.isEmpty() && a.indexed && !a.index_entry.Encrypted())
      Log(QStringLiteral("The restore index of %1 is not encrypted (an archive of an earlier version, or a changed "
                         "one): the places it names are not authenticated")
              .arg(a.file_name));
  };

  // What the point holds, and which archive of the chain gives each file: each archive is opened
  // and its directory read once, newest first, so that the newest version of each file wins.
  // With an index, the point's own index says which files the point holds.
  PointPaths paths;
  std::vector<ChainArchive> chain(archives.size());
  QString why;
  for (auto j = point.chain.rbegin(); j != point.chain.rend(); ++j) {
    if (stop_) break;
    const FoundArchive& a = archives[*j];
    ChainArchive& c = chain[*j];
    const bool own = *j == point.archive;
    ZipReader zip;
    if (!a.OpenIn(zip)) {
      c.damage = zip.ErrorText();
      if (own && top.indexed) {
        Log(QStringLiteral("Cannot read %1: %2").arg(top.file_name, c.damage));
        sum.failed = 1;
        return sum;
      }
      Log(QStringLiteral("Cannot read %1: %2").arg(a.file_name, c.damage));
      continue;
    }
    // An item the archive gives: the file's slot takes it unless a newer archive gave it.
    auto give = [&](Slot& s, const ArchiveItem& it) {
      s.archive = *j;
      s.mtime_ns = it.mtime_ns;
      s.mode = it.mode;
      s.dir = it.dir;
      s.record = it.record;
      auto refuse = [&](const QString& line) {
        s.refused = true;
        c.lines.push_back(line);
      };
      if (it.link)
        refuse(
            QStringLiteral("'%1' in %2 is a symbolic link; links are not restored").arg(Shown(it.path), a.file_name));
      else if (!it.place_known && to_.empty())
        refuse(QStringLiteral("'%1' in %2 has no folder in its name; its original place is not known. "
                              "Restore it into a folder (--to)")
                   .arg(Shown(it.stored), a.file_name));
      else if (TargetPath(it.path, to_).empty())
        refuse(QStringLiteral("'%1' in %2 would be written outside the target; it is refused")
                   .arg(Shown(it.stored), a.file_name));
    };
    auto take = [&](const ArchiveItem& it) {
      if (top.indexed) {
        if (Slot* s = paths.Find(it.path); s && s->archive < 0) give(*s, it);
        return;
      }
      if (!Wanted(options, it.path) || paths.Find(it.path)) return;
      if (paths.Count() >= static_cast<size_t>(RestoreIndexReader::kMaxLines) || !paths.Fits(it.path)) {
        ++sum.missing;  // more than a restore holds in memory: said as missing
        return;
      }
      Slot s;
      s.size = it.size;
      give(s, it);
      paths.Add(it.path, s);
    };
    // The directory: the items of an archive without an index, else where each stored name is.
    std::vector<std::pair<std::string, uint64_t>> byName;
    const bool listed = zip.ReadDirectory(
        [&](const ZipEntryInfo& e, uint64_t record) {
          if (a.remote) {
            c.starts.push_back(e.local_offset);
            c.offsets.emplace_back(record, e.local_offset);
          }
          if (a.indexed) {
            byName.emplace_back(e.name, record);
            return;
          }
          ArchiveItem it;
          if (DirectoryItem(e, record, &it)) take(it);
        },
        &c.damage);
    std::sort(c.starts.begin(), c.starts.end());
    std::sort(c.offsets.begin(), c.offsets.end());
    if (!a.indexed) {
      if (!listed) Log(QStringLiteral("Cannot read %1: %2").arg(a.file_name, c.damage));
      paths.Settle();
      continue;
    }
    std::sort(byName.begin(), byName.end());
    auto recordOf = [&](const std::string& stored) {
      auto e = std::lower_bound(byName.begin(), byName.end(), std::make_pair(stored, uint64_t{0}));
      return e != byName.end() && e->first == stored ? e->second : kNoRecord;
    };
    warnPlainIndex(a);
    RestoreIndexInfo header;
    ZipReader::Result indexRead = ZipReader::Result::Ok;
    bool full = false;
    const bool read = RestoreIndexReader::Read(
        zip, a.index_entry, &header,
        [&](const RestoreIndexLine& l) {
          if (l.stored.empty() && !own) return true;
          ArchiveItem it = IndexedItem(l);
          it.record = l.stored.empty() ? kNoRecord : recordOf(l.stored);
          if (!own) {
            take(it);
          } else if (Wanted(options, l.path)) {
            full = !paths.Fits(l.path);
            if (full) return false;
            Slot s;
            s.size = l.size;
            if (!l.stored.empty()) give(s, it);
            paths.Add(l.path, s);
          }
          return true;
        },
        &why, password, own ? &indexRead : nullptr);
    if (!own) {
      if (!read) Log(QStringLiteral("Cannot read %1: %2").arg(a.file_name, why));
      continue;
    }
    if (indexRead == ZipReader::Result::WrongPassword || indexRead == ZipReader::Result::NeedsPassword) {
      Log(indexRead == ZipReader::Result::WrongPassword
              ? QStringLiteral("The password is wrong")
              : QStringLiteral("The archives are encrypted; a password is needed"));
      sum.failed = 1;
      sum.wrong_password = true;
      return sum;
    }
    if (full) why = QStringLiteral("its restore index names more files than a restore holds");
    if (!read || full) {
      Log(QStringLiteral("Cannot read %1: %2").arg(top.file_name, why.isEmpty() ? zip.ErrorText() : why));
      sum.failed = 1;
      return sum;
    }
    // The comment is read without the password; an authenticated index must agree with it.
    if (top.index_entry.Encrypted() && (header.task != top.header.task || header.mode != top.header.mode ||
                                        header.time != top.header.time || header.previous != top.header.previous)) {
      Log(QStringLiteral("%1 is damaged: its comment does not agree with its index; nothing is restored")
              .arg(top.file_name));
      sum.failed = 1;
      return sum;
    }
    paths.Settle();
  }
  std::vector<Slot>& slots = paths.Slots();
  total_ = 0;
  for (const Slot& s : slots) {
    if (s.archive >= 0)
      total_ += s.size;
    else
      ++sum.missing;
  }

  // Files bound for places the task does not back up now: the user says where they go first.
  if (to_.empty()) {
    std::unordered_map<std::string, long long> outside;
    long long files = 0;
    for (const Slot& s : slots) {
      if (s.archive < 0 || s.refused) continue;
      const std::string path(paths.Path(s));
      if (Inside(options.trusted, path)) continue;
      // A folder entry is listed among the places, but only files are counted.
      long long& n = outside[s.dir ? path : path.substr(0, std::max<size_t>(path.rfind('/'), 1))];
      if (!s.dir) {
        ++files;
        ++n;
      }
    }
    if (!outside.empty()) {
      std::vector<std::pair<std::string, long long>> folders(outside.begin(), outside.end());
      std::sort(folders.begin(), folders.end(),
                [](const auto& x, const auto& y) { return x.second != y.second ? x.second > y.second : x < y; });
      if (!options.confirm_places || !options.confirm_places(folders, files)) {
        Log(QStringLiteral("%1 file(s) of this point would go to places outside what the task backs up; nothing is "
                           "restored")
                .arg(files));
        sum.refused = true;
        sum.failed = files;
        return sum;
      }
    }
  } else {
    // Known before a byte is written: a point that cannot fit is not begun.
    const long long free = root_.FreeBytes();
    if (free >= 0 && total_ > free) {
      Log(QStringLiteral("The target is full: the point needs %1 bytes and %2 are free; nothing is restored")
              .arg(total_)
              .arg(free));
      sum.refused = true;
      sum.target_full = true;
      sum.failed = 1;
      return sum;
    }
  }

  // Each archive's files in the order of its directory, oldest archive first.
  std::vector<uint32_t> order;
  for (uint32_t k = 0; k < slots.size(); ++k)
    if (slots[k].archive >= 0 && !slots[k].refused) order.push_back(k);
  std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
    return std::make_pair(slots[x].archive, slots[x].record) < std::make_pair(slots[y].archive, slots[y].record);
  });
  EntryWorkers<Job> workers([this](int worker, Job& job) { Write(worker, job); });
  readers_.clear();
  readers_.resize(static_cast<size_t>(workers.Count()));
  folders_.clear();
  folders_.resize(static_cast<size_t>(workers.Count()));
  auto next = order.begin();
  for (const int j : point.chain) {
    const auto from = next;
    while (next != order.end() && slots[*next].archive == j) ++next;
    if (stop_) break;
    const FoundArchive& a = archives[j];
    const ChainArchive& c = chain[j];
    if (!c.damage.isEmpty()) {
      Log(QStringLiteral("%1 is damaged: %2; nothing is restored from it").arg(a.file_name, c.damage));
      failed_ += next - from;
      continue;
    }
    for (const QString& line : c.lines) Log(line);
    failed_ += static_cast<long long>(c.lines.size());
    QStringList copies;
    for (const QString& folder : a.also) copies << QDir(folder).filePath(a.file_name);
    std::vector<Job> taken;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (auto k = from; k != next && !stop_; ++k) {
      const Slot& s = slots[*k];
      Job job;
      job.path = paths.Path(s);
      if (s.record == kNoRecord) {
        Log(QStringLiteral("'%1' is listed in %2 but not in it").arg(Shown(job.path), a.file_name));
        ++failed_;
        continue;
      }
      job.target = TargetPath(job.path, to_);
      job.archive = a.path;
      job.copies = copies;
      job.record = s.record;
      job.mtime_ns = s.mtime_ns;
      job.mode = s.mode;
      job.dir = s.dir;
      job.inside = !to_.empty() || Inside(options.trusted, job.path);
      job.found = &a;
      if (!a.remote) {
        workers.Submit(std::move(job));
        continue;
      }
      // A remote archive fetches the entries taken, those side by side as one: each runs to
      // the next entry, or to the directory.
      auto at = std::lower_bound(c.offsets.begin(), c.offsets.end(), std::make_pair(s.record, uint64_t{0}));
      if (at != c.offsets.end() && at->first == s.record) {
        auto end = std::upper_bound(c.starts.begin(), c.starts.end(), at->second);
        ranges.emplace_back(at->second, end == c.starts.end() ? static_cast<uint64_t>(a.Size()) : *end);
      }
      taken.push_back(std::move(job));
    }
    if (a.remote) {
      a.remote->Plan(ranges);
      // In the archive's order: the reads follow one another through what was planned.
      std::stable_sort(taken.begin(), taken.end(), [](const Job& x, const Job& y) { return x.record < y.record; });
      for (Job& job : taken) workers.Submit(std::move(job));
    }
    workers.Drain();
  }
  workers.Finish();
  readers_.clear();
  folders_.clear();
  if (sum.missing > 0) {
    Log(QStringLiteral("%1 file(s) of this point are in no archive that was found").arg(sum.missing));
    if (top.indexed) {
      // Named in the order of the index, as far as a screen holds them.
      std::vector<const Slot*> missing;
      for (const Slot& s : slots)
        if (s.archive < 0) missing.push_back(&s);
      std::sort(missing.begin(), missing.end(), [](const Slot* x, const Slot* y) { return x->at < y->at; });
      if (missing.size() > 20) missing.resize(20);
      for (const Slot* s : missing) Log(QStringLiteral("Missing: ") + Shown(std::string(paths.Path(*s))));
    }
  }
  if (leftovers_ > 0)
    Log(QStringLiteral("%1 half-written file(s) that an earlier restore left behind were removed")
            .arg(leftovers_.load()));
  if (special_ > 0)
    Log(QStringLiteral("%1 file(s) or folder(s) had a set-uid, set-gid or sticky bit; those bits are not restored")
            .arg(special_.load()));
  sum.restored = restored_;
  sum.skipped = skipped_;
  sum.failed += failed_;
  sum.bytes = bytes_;
  sum.wrong_password = wrong_password_;
  sum.target_full = target_full_;
  sum.stopped = stop_;
  sum.special_bits = special_;
  return sum;
}

void RestoreJob::CannotWrite(const std::string& target, int error) {
  ++failed_;
  if (error != ENOSPC && error != EDQUOT && error != EFBIG) {
    Log(QStringLiteral("Cannot write '%1': %2").arg(Shown(target), QString::fromLocal8Bit(std::strerror(error))));
    return;
  }
  // Every file after this one would fail the same way.
  if (!target_full_.exchange(true))
    Log(QStringLiteral("The target is full: '%1' cannot be written (%2); the restore stops")
            .arg(Shown(target), QString::fromLocal8Bit(std::strerror(error))));
  stop_ = true;
}

void RestoreJob::Write(int worker, Job& job) {
  if (stop_) return;
  // Below the root: the target's path without its leading "/" (TargetPath made sure of one).
  const std::string relative = job.path.substr(1);
  const auto [folderPath, name] = SplitLast(relative);
  const std::string& wanted = job.dir ? relative : folderPath;
  Folder& held = folders_[static_cast<size_t>(worker)];
  if (job.dir || !held.folder.IsOpen() || held.relative != wanted) {
    held.folder = platform::SafeFolder();
    std::vector<std::string> made;
    std::string link;
    int error = 0;
    // Every folder on the way reached from its parent, none through a link that could lead out.
    if (!root_.Open(wanted, links_, true, &held.folder, &made, &link, &error)) {
      if (!link.empty())
        Log(QStringLiteral("'%1' would be written through the link '%2'; it is refused")
                .arg(Shown(job.path), Shown(to_ + "/" + link)));
      else
        Log(QStringLiteral("Cannot create the folder '%1': %2")
                .arg(Shown(to_ + "/" + wanted), QString::fromLocal8Bit(std::strerror(error))));
      ++failed_;
      return;
    }
    held.relative = wanted;
    bool first = false;
    {
      const std::lock_guard<std::mutex> lock(made_mutex_);
      made_.insert(made.begin(), made.end());
      first = cleared_.insert(wanted).second;
    }
    // Half files a killed restore left here go before this one writes beside them.
    if (first && made.empty()) leftovers_ += held.folder.RemoveStalePartials(platform::kPartialSuffix);
  }
  platform::SafeFolder& dir = held.folder;
  if (job.dir) {
    // A folder that was there keeps its mode; one this restore made takes the archive's.
    bool ours = false;
    {
      const std::lock_guard<std::mutex> lock(made_mutex_);
      ours = made_.count(wanted) > 0;
    }
    if (ours && job.mode) {
      if (job.mode & 07000) ++special_;
      int error = 0;
      dir.SetMode(job.mode & 0777, &error);
    }
    held.folder = platform::SafeFolder();  // the next file opens its own folder
    return;
  }

  std::string final = name;
  const platform::SafeFolder::Stat st = dir.StatOf(name);
  bool replace = false;
  if (st.kind != platform::SafeFolder::Kind::None) {
    if (options_.existing == RestoreOptions::Existing::KeepBoth) {
      const size_t dot = name.rfind('.');
      const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
      const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
      for (int n = 1; dir.StatOf(final).kind != platform::SafeFolder::Kind::None; ++n)
        final = stem + (n == 1 ? std::string(" (restored)") : " (restored " + std::to_string(n) + ")") + ext;
    } else if (st.kind != platform::SafeFolder::Kind::File) {
      Log(QStringLiteral("'%1' is there and is not a file; it is left as it is").arg(Shown(job.target)));
      ++failed_;
      return;
    } else if (options_.existing == RestoreOptions::Existing::SkipNewer && st.mtime_ns >= job.mtime_ns) {
      ++skipped_;
      if (events_.on_skipped) events_.on_skipped(Shown(job.target));
      return;
    } else {
      replace = true;
    }
  }

  auto& [open, zip] = readers_[static_cast<size_t>(worker)];
  if (!zip || open != job.archive) {
    zip = std::make_unique<ZipReader>();
    open = job.archive;
    if (!(job.found ? job.found->OpenIn(*zip) : zip->Open(job.archive))) {
      Log(QStringLiteral("Cannot open %1: %2").arg(job.archive, zip->ErrorText()));
      ++failed_;
      zip.reset();
      return;
    }
  }
  ZipEntryInfo entry;
  if (!zip->EntryAt(job.record, &entry)) {
    Log(QStringLiteral("'%1' cannot be found in %2").arg(Shown(job.path), job.archive));
    ++failed_;
    return;
  }
  // In a task with a password a plain entry is not one of the task's: anyone could have put it there.
  auto plainInEncrypted = [&](const ZipEntryInfo& e) { return !options_.password.isEmpty() && !e.Encrypted(); };
  if (plainInEncrypted(entry)) {
    Log(QStringLiteral("'%1' in %2 is not encrypted, though the task's archives are; it is not restored")
            .arg(Shown(job.path), QFileInfo(job.archive).fileName()));
    ++failed_;
    return;
  }
  // A name of our own beside the file: nobody takes a half file for the real one.
  const std::string base = final.substr(0, 180);
  char random[16];
  std::snprintf(random, sizeof random, "%08x", QRandomGenerator::global()->generate());
  const std::string temp = "." + base + "." + random + platform::kPartialSuffix;
  int writeError = 0;
  long long reported = 0;
  bool opened = false;
  platform::RestoredFile out;
  // Into the temporary file, from the start; again from a copy when this archive's entry is damaged.
  auto extract = [&](ZipReader& from, const ZipEntryInfo& e) {
    writeError = 0;
    bytes_ -= reported;
    reported = 0;
    if (opened) {
      out.Finish(0600, 0, &writeError);
      writeError = 0;
      dir.RemoveFile(temp);
    }
    if (!out.Create(dir, temp, &writeError)) return ZipReader::Result::SinkFailed;
    opened = true;
    return from.Extract(
        e, options_.password,
        [&](const char* data, size_t size) {
          if (!out.Write(data, size, &writeError)) return false;
          const long long done = bytes_ += static_cast<long long>(size);
          const long long before = reported;
          reported += static_cast<long long>(size);
          // Told per file and per few megabytes: small files go by faster than a screen redraws.
          if (events_.on_progress &&
              (before / kProgressStep != reported / kProgressStep || reported == static_cast<long long>(e.size))) {
            const std::lock_guard<std::mutex> lock(log_mutex_);
            events_.on_progress(done, total_, Shown(job.path));
          }
          return true;
        },
        &stop_);
  };
  ZipReader::Result r = extract(*zip, entry);
  const QString damage = zip->ErrorText();
  for (const QString& copy : job.copies) {
    if (r != ZipReader::Result::Damaged || writeError != 0 || stop_) break;
    ZipReader other;
    ZipEntryInfo same;
    bool found = false;
    if (other.Open(copy))
      other.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
        found = e.name == entry.name;
        if (found) same = e;
        return !found;
      });
    if (!found || plainInEncrypted(same)) continue;
    r = extract(other, same);
    if (r == ZipReader::Result::Ok && writeError == 0)
      Log(QStringLiteral("'%1' is damaged in %2 (%3); it is taken from the copy %4")
              .arg(Shown(job.path), job.archive, damage, copy));
  }
  if (!opened && writeError != 0) {
    CannotWrite(job.target, writeError);
    return;
  }
  auto drop = [&] {
    int ignored = 0;
    if (opened) out.Finish(0600, 0, &ignored);
    dir.RemoveFile(temp);
  };
  if (r != ZipReader::Result::Ok || writeError != 0) {
    drop();
    bytes_ -= reported;
    if (r == ZipReader::Result::Stopped || stop_) return;
    if (r == ZipReader::Result::WrongPassword || r == ZipReader::Result::NeedsPassword) {
      if (!wrong_password_.exchange(true))
        Log(r == ZipReader::Result::WrongPassword ? QStringLiteral("The password is wrong")
                                                  : QStringLiteral("The archives are encrypted; a password is needed"));
      ++failed_;
      stop_ = true;
      return;
    }
    if (writeError != 0) {
      CannotWrite(job.target, writeError);
      return;
    }
    Log(QStringLiteral("'%1' in %2 is damaged: %3; it is not restored")
            .arg(Shown(job.path), QFileInfo(job.archive).fileName(), damage));
    ++failed_;
    return;
  }
  const unsigned mode = job.mode ? job.mode : 0644;
  if (mode & 07000) ++special_;
  if (!out.Finish(mode & 0777, job.mtime_ns, &writeError)) {
    drop();
    bytes_ -= reported;
    CannotWrite(job.target, writeError);
    return;
  }
  // In the folder held open: never over a file that appeared meanwhile, unless asked to replace.
  int renameError = 0;
  if (!dir.Rename(temp, final, replace, &renameError)) {
    drop();
    Log(QStringLiteral("Cannot write '%1': %2")
            .arg(Shown(SplitLast(job.target).first + "/" + final), QString::fromLocal8Bit(std::strerror(renameError))));
    ++failed_;
    return;
  }
  ++restored_;
}
