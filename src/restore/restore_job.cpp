#include "restore/restore_job.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/file_rename.h"
#include "platform/paths.h"
#include "platform/restored_file.h"
#include "restore/archive_items.h"
#include "restore/entry_workers.h"
#include "restore/zip_reader.h"

namespace fs = std::filesystem;

namespace {

QString Shown(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// How often a large file's progress is told.
constexpr long long kProgressStep = 4 << 20;

uint64_t Hash(const std::string& s) { return std::hash<std::string>()(s); }

struct Slot {
  uint64_t hash = 0;
  long long size = 0;
  int archive = -1;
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

long long Nanoseconds(fs::file_time_type t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
      .count();
}

}  // namespace

struct RestoreJob::Job {
  QString archive;
  QStringList copies;  // the same archive in other folders, for an entry damaged in this one
  uint64_t record = 0;
  std::string path, target;
  long long mtime_ns = 0;
  unsigned mode = 0;
  bool dir = false;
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
  if (on_log) on_log(line);
}

RestoreSummary RestoreJob::Run(const RestoreCatalog& catalog, const RestorePoint& point,
                               const RestoreOptions& options) {
  options_ = options;
  stop_ = false;
  restored_ = skipped_ = failed_ = bytes_ = 0;
  wrong_password_ = false;
  target_full_ = false;
  RestoreSummary sum;
  const std::vector<FoundArchive>& archives = catalog.Archives();
  to_.clear();
  if (!options.to.isEmpty()) {
    const QString to = QDir::cleanPath(QFileInfo(options.to).absoluteFilePath());
    to_ = QFile::encodeName(to).toStdString();
    std::error_code ec;
    fs::create_directories(to_, ec);
  }
  const FoundArchive& top = archives[point.archive];
  if (!point.deletions_known)
    Log(QStringLiteral("%1 was made before archives listed their files: files deleted before it may come back")
            .arg(top.file_name));

  // What the point holds, and which archive of the chain has each file.
  std::vector<Slot> slots;
  auto find = [&](uint64_t h) -> Slot* {
    auto it = std::lower_bound(slots.begin(), slots.end(), h, [](const Slot& s, uint64_t v) { return s.hash < v; });
    return it != slots.end() && it->hash == h ? &*it : nullptr;
  };
  QString why;
  if (top.indexed) {
    ZipReader zip;
    RestoreIndexInfo header;
    const bool ok =
        zip.Open(top.path) && RestoreIndexReader::Read(
                                  zip, top.index_entry, &header,
                                  [&](const RestoreIndexLine& l) {
                                    if (Wanted(options, l.path))
                                      slots.push_back({Hash(l.path), l.size, l.stored.empty() ? -1 : point.archive});
                                    return true;
                                  },
                                  &why);
    if (!ok) {
      Log(QStringLiteral("Cannot read %1: %2").arg(top.file_name, why.isEmpty() ? zip.ErrorText() : why));
      sum.failed = 1;
      return sum;
    }
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.hash < b.hash; });
    for (auto j = point.chain.rbegin(); j != point.chain.rend(); ++j) {
      if (*j == point.archive) continue;
      if (!ArchiveItems(
              archives[*j], true,
              [&](const ArchiveItem& it) {
                if (Slot* s = find(Hash(it.path)); s && s->archive < 0) s->archive = *j;
              },
              &why))
        Log(QStringLiteral("Cannot read %1: %2").arg(archives[*j].file_name, why));
    }
  } else {
    // Newest first, so that the newest version of each file wins.
    for (auto j = point.chain.rbegin(); j != point.chain.rend(); ++j)
      if (!ArchiveItems(
              archives[*j], true,
              [&](const ArchiveItem& it) {
                if (Wanted(options, it.path)) slots.push_back({Hash(it.path), it.size, *j});
              },
              &why))
        Log(QStringLiteral("Cannot read %1: %2").arg(archives[*j].file_name, why));
    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.hash < b.hash; });
    slots.erase(std::unique(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.hash == b.hash; }),
                slots.end());
  }
  total_ = 0;
  for (const Slot& s : slots) {
    if (s.archive >= 0)
      total_ += s.size;
    else
      ++sum.missing;
  }

  EntryWorkers<Job> workers([this](int worker, Job& job) { Write(worker, job); });
  readers_.clear();
  readers_.resize(static_cast<size_t>(workers.Count()));
  checked_.assign(static_cast<size_t>(workers.Count()), std::string());
  for (const int j : point.chain) {
    if (stop_) break;
    const FoundArchive& a = archives[j];
    QStringList copies;
    for (const QString& folder : a.also) copies << QDir(folder).filePath(a.file_name);
    // The directory of an indexed archive by name, to find what its index names.
    std::vector<std::pair<uint64_t, uint64_t>> byName;
    if (a.indexed) {
      ZipReader zip;
      if (zip.Open(a.path))
        zip.ForEachEntry([&](const ZipEntryInfo& e, uint64_t record) {
          byName.emplace_back(Hash(e.name), record);
          return true;
        });
      std::sort(byName.begin(), byName.end());
    }
    ArchiveItems(
        a, true,
        [&](const ArchiveItem& it) {
          if (stop_) return;
          const Slot* s = find(Hash(it.path));
          if (!s || s->archive != j || (a.indexed == false && !Wanted(options, it.path))) return;
          Job job;
          job.archive = a.path;
          job.copies = copies;
          job.path = it.path;
          job.mtime_ns = it.mtime_ns;
          job.mode = it.mode;
          job.dir = it.dir;
          if (!it.place_known && to_.empty()) {
            Log(QStringLiteral("'%1' in %2 has no folder in its name; its original place is not known. "
                               "Restore it into a folder (--to)")
                    .arg(Shown(it.stored), a.file_name));
            ++failed_;
            return;
          }
          job.target = TargetPath(it.path, to_);
          if (job.target.empty()) {
            Log(QStringLiteral("'%1' in %2 would be written outside the target; it is refused")
                    .arg(Shown(it.stored), a.file_name));
            ++failed_;
            return;
          }
          if (a.indexed) {
            const uint64_t h = Hash(it.stored);
            auto e = std::lower_bound(byName.begin(), byName.end(), std::make_pair(h, uint64_t{0}));
            if (e == byName.end() || e->first != h) {
              Log(QStringLiteral("'%1' is listed in %2 but not in it").arg(Shown(it.path), a.file_name));
              ++failed_;
              return;
            }
            job.record = e->second;
          } else {
            job.record = it.record;
          }
          workers.Submit(std::move(job));
        },
        &why);
    workers.Drain();
  }
  workers.Finish();
  readers_.clear();
  if (sum.missing > 0) {
    Log(QStringLiteral("%1 file(s) of this point are in no archive that was found").arg(sum.missing));
    if (top.indexed) {
      // Named, as far as a screen holds them.
      int shown = 0;
      ZipReader zip;
      RestoreIndexInfo header;
      if (zip.Open(top.path))
        RestoreIndexReader::Read(
            zip, top.index_entry, &header,
            [&](const RestoreIndexLine& l) {
              const Slot* s = find(Hash(l.path));
              if (s && s->archive < 0 && shown++ < 20) Log(QStringLiteral("Missing: ") + Shown(l.path));
              return shown < 20;
            },
            &why);
    }
  }
  sum.restored = restored_;
  sum.skipped = skipped_;
  sum.failed += failed_;
  sum.bytes = bytes_;
  sum.wrong_password = wrong_password_;
  sum.target_full = target_full_;
  sum.stopped = stop_;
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
  const fs::path target(job.target);
  std::error_code ec;
  // Folders on the way: under a chosen folder, none may be a link (it could lead anywhere).
  const fs::path parentDir = job.dir ? target : target.parent_path();
  std::string& checked = checked_[static_cast<size_t>(worker)];
  if (!job.dir && parentDir.native() == checked) {
    // The folder of the file before: looked at already.
  } else if (!to_.empty()) {
    fs::path at(to_);
    const std::string rest = job.target.substr(to_ == "/" ? 0 : to_.size());
    const fs::path relative = fs::path(rest).relative_path();
    const fs::path parent = job.dir ? relative : relative.parent_path();
    for (const fs::path& part : parent) {
      at /= part;
      const fs::file_status st = fs::symlink_status(at, ec);
      if (fs::is_symlink(st)) {
        Log(QStringLiteral("'%1' would be written through the link '%2'; it is refused")
                .arg(Shown(job.path), Shown(at.string())));
        ++failed_;
        return;
      }
      if (!fs::exists(st) && !fs::create_directory(at, ec) && !fs::is_directory(fs::symlink_status(at, ec))) {
        Log(QStringLiteral("Cannot create the folder '%1': %2")
                .arg(Shown(at.string()), QString::fromStdString(ec.message())));
        ++failed_;
        return;
      }
    }
  } else {
    fs::create_directories(parentDir, ec);
  }
  if (!job.dir) checked = parentDir.native();
  if (job.dir) {
    if (job.mode) fs::permissions(target, static_cast<fs::perms>(job.mode & 07777), ec);
    return;
  }

  fs::path final = target;
  const fs::file_status st = fs::symlink_status(target, ec);
  bool replace = false;
  if (fs::exists(st)) {
    if (options_.existing == RestoreOptions::Existing::KeepBoth) {
      const std::string stem = target.stem().string(), ext = target.extension().string();
      for (int n = 1; fs::exists(fs::symlink_status(final, ec)); ++n)
        final = target.parent_path() /
                (stem + (n == 1 ? std::string(" (restored)") : " (restored " + std::to_string(n) + ")") + ext);
    } else if (!fs::is_regular_file(st)) {
      Log(QStringLiteral("'%1' is there and is not a file; it is left as it is").arg(Shown(job.target)));
      ++failed_;
      return;
    } else if (options_.existing == RestoreOptions::Existing::SkipNewer &&
               Nanoseconds(fs::last_write_time(target, ec)) >= job.mtime_ns) {
      ++skipped_;
      if (on_skipped) on_skipped(Shown(job.target));
      return;
    } else {
      replace = true;
    }
  }

  auto& [open, zip] = readers_[static_cast<size_t>(worker)];
  if (!zip || open != job.archive) {
    zip = std::make_unique<ZipReader>();
    open = job.archive;
    if (!zip->Open(job.archive)) {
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
  // A name of our own beside the file: nobody takes a half file for the real one.
  std::string base = final.filename().string().substr(0, 180);
  char random[16];
  std::snprintf(random, sizeof random, "%08x", QRandomGenerator::global()->generate());
  const fs::path temp = final.parent_path() / ("." + base + "." + random + platform::kPartialSuffix);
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
      fs::remove(temp, ec);
    }
    if (!out.Create(temp.native(), &writeError)) return ZipReader::Result::SinkFailed;
    opened = true;
    return from.Extract(
        e, options_.password,
        [&](const char* data, size_t size) {
          if (!out.Write(data, size, &writeError)) return false;
          const long long done = bytes_ += static_cast<long long>(size);
          const long long before = reported;
          reported += static_cast<long long>(size);
          // Told per file and per few megabytes: small files go by faster than a screen redraws.
          if (on_progress &&
              (before / kProgressStep != reported / kProgressStep || reported == static_cast<long long>(e.size))) {
            const std::lock_guard<std::mutex> lock(log_mutex_);
            on_progress(done, total_, Shown(job.path));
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
    if (!found) continue;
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
    fs::remove(temp, ec);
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
  if (!out.Finish(job.mode ? job.mode : 0644, job.mtime_ns, &writeError)) {
    drop();
    bytes_ -= reported;
    CannotWrite(job.target, writeError);
    return;
  }
  ec.clear();
  if (replace) {
    fs::rename(temp, final, ec);
  } else {
    // Never over a file that appeared meanwhile.
    int err = 0;
    if (!platform::RenameNoReplace(temp.string(), final.string(), &err))
      ec = std::error_code(err, std::generic_category());
  }
  if (ec) {
    drop();
    Log(QStringLiteral("Cannot write '%1': %2").arg(Shown(final.string()), QString::fromStdString(ec.message())));
    ++failed_;
    return;
  }
  ++restored_;
}
