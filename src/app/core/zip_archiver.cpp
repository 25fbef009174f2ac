/*
 * Builds a zip archive with libarchive in two passes, run in order by Zip after it resets the
 * run's results. Collect turns the source entries into a plan of files, plus folder entries when
 * paths and folder names are stored. It applies the hidden, read-only and exclusion filters, marks
 * files to be stored uncompressed and sums the sizes. Write streams each planned file into a
 * temporary file, renames duplicate names and commits the file under the archive name or a
 * numbered variant. Missing and unreadable sources are gathered on the way, and archived_ keeps
 * the path and stamp of each file read whole and unchanged.
 */
#include "app/core/zip_archiver.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

#include "platform/codepage.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "store/core/source_entry.h"

namespace {

// Shown names: bytes that are not UTF-8 become U+FFFD. Stored names keep their bytes.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Returns everything after the last '/', or the whole path when there is none: "/a/b.txt" gives
// "b.txt".
std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An exclusion entry split at its last '/': the absolute folder, and the mask for file names at
// any depth below it.
struct Exclusion {
  std::string folder;  // ends in "/"
  store::NameMask mask;
};

// Where libarchive's output goes. A failed write is remembered and everything after it is
// swallowed, so that libarchive never enters its fatal state: freed from there it leaks its
// compressor and buffers. The file is discarded anyway.
struct Sink {
  platform::OutputFile* out = nullptr;
  bool failing = false;
  int error = 0;
  static la_ssize_t Write(archive*, void* self, const void* data, size_t size) {
    auto* s = static_cast<Sink*>(self);
    // Only the first error is kept in error; once failing is set, no later data reaches the file.
    if (!s->failing && !s->out->Write(data, size, &s->error)) s->failing = true;
    return static_cast<la_ssize_t>(size);
  }
};

struct ArchiveDeleter {
  // Lets unique_ptr free the writer on every return path of Write.
  void operator()(archive* a) const { archive_write_free(a); }
};

}  // namespace

// Gives the absolute, cleaned path in the file system's encoding. cleanPath drops "." and ".."
// parts and any trailing '/', so "/srv/./data/../logs/" gives "/srv/logs".
std::string SourcePathBytes(const QString& path) {
  return QFile::encodeName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toStdString();
}

// Attempt 1 keeps the path, and later attempts put "_N" before the extension: "/b/Nightly.zip" at
// attempt 3 gives "/b/Nightly_3.zip". A dot that starts the last name, or sits in a folder name,
// is not an extension, so "/b/.zip" at attempt 2 gives "/b/.zip_2".
std::string NextFreeName(const std::string& path, int attempt) {
  if (attempt <= 1) return path;
  std::string base = path, ext;
  const auto dot = path.rfind('.');
  const auto slash = path.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    base = path.substr(0, dot);
    ext = path.substr(dot);
  }
  return base + "_" + std::to_string(attempt) + ext;
}

void TZipArchiver::Notice(const QString& line) {
  if (on_notice) on_notice(line);
}

// Records the reason in error_ and returns false, so callers can return its result directly.
bool TZipArchiver::Fail(const QString& why) {
  error_ = why;
  return false;
}

void TZipArchiver::ClearZip() { archived_.clear(); }

// First pass: fills plan and adds each taken file's size to totalBytes. It returns false, with the
// reason "cancelled", only when cancel_ is set or a walk returns false; missing or unreadable
// sources are just noted.
bool TZipArchiver::Collect(std::vector<Item>* plan, long long* totalBytes) {
  std::vector<Exclusion> exclusions;
  for (const QString& e : exclude_list) {
    const int slash = e.lastIndexOf(QLatin1Char('/'));
    // An exclusion without a '/' has no folder and is ignored.
    if (slash < 0) continue;
    std::string folder = SourcePathBytes(e.left(slash + 1));
    // cleanPath removed the trailing '/'; adding it back keeps "/data/log/" from matching
    // "/data/logs/x".
    if (folder.back() != '/') folder += '/';
    exclusions.push_back({folder, store::NameMask(e.mid(slash + 1))});
  }
  // A file is excluded when its path lies at any depth under an exclusion's folder and that
  // exclusion's mask matches the file's own name.
  auto excluded = [&](const std::string& path, const std::string& name) {
    for (const Exclusion& x : exclusions)
      if (path.compare(0, x.folder.size(), x.folder) == 0 && x.mask.Matches(name)) return true;
    return false;
  };
  std::vector<store::NameMask> stored;
  for (const QString& m : no_compress) stored.emplace_back(m);

  // The entries, resolved once: a file, or a folder with its include mask.
  struct Source {
    bool file = false;
    std::string path;  // the file, or the folder without a trailing "/"
    store::NameMask include;
  };
  std::vector<Source> sources;
  // Each entry is classified. A folder entry splits off its last part as the include mask.
  // Otherwise an existing file or folder is taken as it stands, and a path that does not exist is
  // tried as a folder plus a wildcard mask.
  for (const auto& [entry, folderEntry] : files_to_add) {
    // Stored names come from these paths: no "." or ".." may reach the archive.
    const std::string whole = SourcePathBytes(entry);
    if (folderEntry) {
      const auto slash = whole.rfind('/');
      const std::string folder = slash == 0 || slash == std::string::npos ? "/" : whole.substr(0, slash);
      const std::string mask = slash == std::string::npos ? std::string() : whole.substr(slash + 1);
      const platform::NodeInfo f = platform::Inspect(folder);
      if (f.kind == platform::NodeKind::Missing) {
        Notice(QStringLiteral("The source '%1' is not found").arg(entry));
        missing_ << entry;
      } else if (f.kind != platform::NodeKind::Directory) {
        Notice(QStringLiteral("The source folder '%1' is not a folder").arg(Q(folder)));
        missing_ << entry;
      } else {
        sources.push_back({false, folder, store::NameMask(mask.empty() ? QStringLiteral("*.*") : Q(mask))});
      }
      continue;
    }
    const platform::NodeInfo info = platform::Inspect(whole);
    // An entry of kind Other is accepted here, so it is not reported missing, but takeFile never
    // stores it.
    if (info.kind == platform::NodeKind::Regular || info.kind == platform::NodeKind::Other) {
      sources.push_back({true, whole, {}});
      continue;
    }
    if (info.kind == platform::NodeKind::Directory) {
      sources.push_back({false, whole, store::NameMask(QStringLiteral("*.*"))});
      continue;
    }
    const auto slash = whole.rfind('/');
    const bool wildcard = whole.find_first_of("*?", slash == std::string::npos ? 0 : slash) != std::string::npos;
    if (slash == std::string::npos || !wildcard) {
      Notice(QStringLiteral("The source '%1' is not found").arg(entry));
      missing_ << entry;
      continue;
    }
    const std::string folder = slash == 0 ? "/" : whole.substr(0, slash);
    const platform::NodeInfo f = platform::Inspect(folder);
    if (f.kind == platform::NodeKind::Missing) {
      Notice(QStringLiteral("The source '%1' is not found").arg(entry));
      missing_ << entry;
      continue;
    }
    if (f.kind != platform::NodeKind::Directory) {
      Notice(QStringLiteral("The source folder '%1' is not a folder").arg(Q(folder)));
      missing_ << entry;
      continue;
    }
    sources.push_back({false, folder, store::NameMask(Q(whole.substr(slash + 1)))});
  }
  // Whether an earlier entry takes this file already: then it is stored once. Worked out from
  // the entries instead of remembering every path, so memory does not grow with the tree.
  auto coveredBefore = [&](size_t k, const std::string& path, const std::string& name) {
    for (size_t j = 0; j < k; ++j) {
      const Source& s = sources[j];
      if (s.file) {
        if (s.path == path) return true;
        continue;
      }
      // The root already ends in '/'; any other folder gets one, so "/data" does not cover
      // "/database/x".
      const std::string prefix = s.path == "/" ? s.path : s.path + "/";
      if (path.compare(0, prefix.size(), prefix) != 0 || !s.include.Matches(name)) continue;
      if (include_hidden) return true;
      // That entry's walk does not enter hidden folders below its own.
      const auto hidden = path.find("/.", prefix.size() - 1);
      if (hidden == std::string::npos || hidden >= path.rfind('/')) return true;
    }
    return false;
  };
  std::string lastDir;
  for (size_t k = 0; k < sources.size(); ++k) {
    // Cancellation is checked once per entry here and once per walked item in visit.
    if (cancel_) return Fail(QStringLiteral("cancelled"));
    const Source& src = sources[k];
    // Applies the filters in a fixed order: kind, read-only, hidden name, exclusions, earlier
    // entries, then the on_start_file veto. Only a file that passes them all gets its store flag
    // and adds its size to totalBytes.
    auto takeFile = [&](const std::string& path, const std::string& name, const platform::NodeInfo& info) {
      if (info.kind != platform::NodeKind::Regular) return;  // system files are never stored
      if (info.read_only && !include_read_only) return;
      if (platform::IsHiddenName(name) && !include_hidden) return;
      if (excluded(path, name)) return;
      if (coveredBefore(k, path, name)) return;
      bool skip = false;
      if (on_start_file) on_start_file(path, info, skip);
      if (skip) return;
      Item it;
      it.path = path;
      it.info = info;
      for (const store::NameMask& m : stored)
        if (m.Matches(name)) {
          it.store = true;
          break;
        }
      *totalBytes += info.stamp.size;
      plan->push_back(std::move(it));
    };
    if (src.file) {
      // A single-file entry is inspected again here, since its Source keeps only the path.
      takeFile(src.path, BaseName(src.path), platform::Inspect(src.path));
      continue;
    }
    platform::WalkCallbacks cb;
    cb.visit = [&](const platform::WalkItem& w) {
      if (cancel_) return false;
      if (w.info.kind == platform::NodeKind::Directory) {
        // With store_paths and add_dir_names, each visited folder becomes a folder entry, except a
        // path made only of '/', which has no name to store.
        if (store_paths && add_dir_names && w.path.find_first_not_of('/') != std::string::npos) {
          Item it;
          it.path = w.path;
          it.info = w.info;
          it.dir = true;
          plan->push_back(std::move(it));
        }
        return true;
      }
      // The include mask applies to file names only; folders are walked regardless of it, subject
      // to enter_dir.
      if (src.include.Matches(w.name)) takeFile(w.path, w.name, w.info);
      return true;
    };
    cb.enter_dir = [&](const std::string&, const std::string& name) {
      // Hidden subfolders are entered only with include_hidden; coveredBefore depends on this.
      return include_hidden || !platform::IsHiddenName(name);
    };
    cb.on_error = [&](const std::string& path, int error) {
      Notice(QStringLiteral("Cannot read '%1': %2").arg(Q(path), QString::fromStdString(platform::ErrorText(error))));
      // A source folder that cannot be opened at all counts as a missing source.
      (path == src.path ? missing_ : unreadable_) << Q(path);
    };
    if (!platform::WalkFolder(src.path, cb)) return Fail(QStringLiteral("cancelled"));
  }
  return true;
}

// Leading '/' characters are dropped. With store_paths, "/srv/a/b.txt" is stored as "srv/a/b.txt",
// and without it as "b.txt"; a folder entry "/srv/a" becomes "srv/a/".
std::string TZipArchiver::StoredName(const Item& it) const {
  if (it.dir) return it.path.substr(it.path.find_first_not_of('/')) + "/";
  return store_paths ? it.path.substr(it.path.find_first_not_of('/')) : BaseName(it.path);
}

// Second pass: writes the plan to finalPath plus kPartialSuffix and renames the file only after
// libarchive has closed it without error. added counts the file entries written, including files
// read only in part; folder entries are not counted.
bool TZipArchiver::Write(std::vector<Item>& plan, long long totalBytes, int* added) {
  const std::string finalPath = QFile::encodeName(zip_name).toStdString();
  platform::OutputFile out;
  int err = 0;
  if (!out.Create(finalPath + platform::kPartialSuffix, &err))
    return Fail(QStringLiteral("Cannot create the archive '%1': %2")
                    .arg(zip_name, QString::fromStdString(platform::ErrorText(err))));
  std::unique_ptr<archive, ArchiveDeleter> a(archive_write_new());
  archive* z = a.get();
  // Builds error_ from libarchive's message, and appends the system error text when the errno is
  // set and the message does not already contain that text.
  auto libError = [&](const char* what) {
    const char* msg = archive_error_string(z);
    QString text = QString::fromUtf8(msg ? msg : "error");
    const int code = archive_errno(z);
    const QString cause = code > 0 ? QString::fromStdString(platform::ErrorText(code)) : QString();
    if (!cause.isEmpty() && !text.contains(cause)) text += QStringLiteral(" (") + cause + QLatin1Char(')');
    return Fail(QStringLiteral("%1 '%2': %3").arg(QLatin1String(what), zip_name, text));
  };
  archive_write_set_format_zip(z);
  // 1 MiB blocks keep the sink's writes large, and a last-block size of 1 leaves the final block
  // unpadded, so the file ends where the zip data ends.
  archive_write_set_bytes_per_block(z, 1 << 20);
  archive_write_set_bytes_in_last_block(z, 1);
  // pack_level is clamped: 12 becomes "9" and -1 becomes "0".
  const std::string level = std::to_string(std::clamp(pack_level, 0, 9));
  // No header charset: names go in as their bytes, and writeHeader decides the UTF-8 mark.
  if (archive_write_set_option(z, "zip", "compression-level", level.c_str()) != ARCHIVE_OK)
    return libError("Cannot set up the archive");
  // An empty password means no encryption; otherwise ZipCrypto is used with the password's UTF-8
  // bytes.
  if (!password.isEmpty()) {
    const QByteArray pw = password.toUtf8();
    if (archive_write_set_option(z, "zip", "encryption", "zipcrypt") != ARCHIVE_OK ||
        archive_write_set_passphrase(z, pw.constData()) != ARCHIVE_OK)
      return libError("Cannot set the password of the archive");
  }
  Sink sink;
  sink.out = &out;
  if (archive_write_open2(z, &sink, nullptr, &Sink::Write, nullptr, nullptr) != ARCHIVE_OK)
    return libError("Cannot write the archive");
  // Turns a remembered sink failure into error_. It is checked after each data write and after
  // closing, because libarchive is never told of the failure.
  auto sinkFailed = [&] {
    if (!sink.failing) return false;
    error_ = QStringLiteral("Cannot write the archive '%1': %2")
                 .arg(zip_name, QString::fromStdString(platform::ErrorText(sink.error)));
    return true;
  };

  // An abandoned archive is closed into the sink and thrown away with its temporary file; it
  // never takes the archive's name.
  auto fail = [&](const QString& why) {
    const QString text = why;
    // Setting failing before the close keeps the closing writes out of the file.
    sink.failing = true;
    archive_write_close(z);
    return Fail(text);
  };
  // Names already in the archive, by hash: a collision only renames a file, it never drops one.
  std::unordered_set<size_t> names;
  const std::hash<std::string> hashName;
  std::vector<char> buf(static_cast<size_t>(kChunk));
  long long done = 0;
  int lastPercent = -1;
  // Reports only when the value changes, and caps it at 100 because files may have grown since
  // Collect. With totalBytes 400 and done 100 it reports 25; an empty plan reports 100.
  auto percent = [&] {
    const int p = totalBytes > 0 ? static_cast<int>(std::min<long long>(100, done * 100 / totalBytes)) : 100;
    if (p != lastPercent && on_total_percent) on_total_percent(lastPercent = p);
  };
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> e(archive_entry_new(), archive_entry_free);
  // A UTF-8 name is marked as such; any other name keeps its bytes unmarked, as Info-ZIP stores
  // it, so that extracting gives back the very name it had.
  auto writeHeader = [&](const std::string& name) {
    archive_entry_set_pathname(e.get(), name.c_str());
    const platform::ThreadCodeset codeset(platform::IsValidUtf8(QByteArray::fromStdString(name)));
    return archive_write_header(z, e.get());
  };
  for (size_t i = 0; i < plan.size(); ++i) {
    Item& it = plan[i];
    if (on_idle) on_idle();
    if (cancel_) return fail(QStringLiteral("cancelled"));
    // One entry object is reused for every item; clearing it drops the previous item's fields.
    archive_entry_clear(e.get());
    if (it.dir) {
      const std::string dirName = StoredName(it);
      // A folder name already written is written only once.
      if (!names.insert(hashName(dirName)).second) continue;
      archive_entry_set_filetype(e.get(), AE_IFDIR);
      archive_entry_set_perm(e.get(), it.info.mode ? it.info.mode : 0755);
      // mtime_ns is split into seconds and nanoseconds: 1700000000123456789 gives 1700000000 s and
      // 123456789 ns.
      archive_entry_set_mtime(e.get(), it.info.stamp.mtime_ns / 1000000000LL, it.info.stamp.mtime_ns % 1000000000LL);
      // A warning from libarchive is accepted; only a result below ARCHIVE_WARN aborts.
      if (writeHeader(dirName) < ARCHIVE_WARN) {
        libError("Cannot write the archive");
        return fail(error_);
      }
      continue;
    }
    platform::SourceFile src;
    if (!src.Open(it.path, &err)) {
      // A file that has disappeared since Collect only gets a notice; any other open error also
      // counts the file as unreadable. Either way its planned size goes into done, so later
      // percentages stay in step.
      Notice(err == ENOENT ? QStringLiteral("The file '%1' has disappeared and is not archived").arg(Q(it.path))
                           : QStringLiteral("Cannot read '%1': %2; it is not archived")
                                 .arg(Q(it.path), QString::fromStdString(platform::ErrorText(err))));
      if (err != ENOENT) unreadable_ << Q(it.path);
      done += it.info.stamp.size;
      continue;
    }
    // Looks at the next two plan items and prefetches the first one that is a file.
    for (size_t j = i + 1; j < plan.size() && j < i + 3; ++j)
      if (!plan[j].dir) {
        platform::SourceFile::Prefetch(plan[j].path);
        break;
      }
    // The stamp taken at open sets the size in the header and is compared after reading to detect
    // a change.
    const platform::FileStamp before = src.Stamp();
    if (on_file_progress) on_file_progress(it.path, done);
    std::string stored = StoredName(it);
    // A name already used gets " (N)" before its extension, with N counting up from 2 until the
    // name is free: a second "a/b.txt" becomes "a/b (2).txt", and a third becomes "a/b (3).txt".
    if (!names.insert(hashName(stored)).second) {
      for (int n = 2;; ++n) {
        std::string base = stored, ext;
        const auto dot = stored.rfind('.');
        const auto slash = stored.rfind('/');
        if (dot != std::string::npos && dot > 0 && (slash == std::string::npos || dot > slash + 1)) {
          base = stored.substr(0, dot);
          ext = stored.substr(dot);
        }
        const std::string candidate = base + " (" + std::to_string(n) + ")" + ext;
        if (names.insert(hashName(candidate)).second) {
          Notice(QStringLiteral("A file named '%1' is already in the archive; '%2' is stored as '%3'")
                     .arg(Q(stored), Q(it.path), Q(candidate)));
          stored = candidate;
          break;
        }
      }
    }
    archive_entry_set_filetype(e.get(), AE_IFREG);
    archive_entry_set_perm(e.get(), it.info.mode);
    archive_entry_set_size(e.get(), before.size);
    archive_entry_set_mtime(e.get(), before.mtime_ns / 1000000000LL, before.mtime_ns % 1000000000LL);
    // Store or deflate is chosen per entry, from the no-compression masks matched in Collect.
    if (it.store)
      archive_write_zip_set_compression_store(z);
    else
      archive_write_zip_set_compression_deflate(z);
    if (writeHeader(stored) < ARCHIVE_WARN) {
      libError("Cannot write the archive");
      return fail(error_);
    }
    // Never more than the size in the header: what grows meanwhile is for the next run.
    long long left = before.size;
    bool readFailed = false;
    while (left > 0) {
      // Reads at most kChunk bytes, and never past the size written in the header.
      const long long n = src.Read(buf.data(), std::min(left, kChunk), &err);
      if (n < 0) {
        readFailed = true;
        break;
      }
      // A file that shrank ends here early, with left still above zero; this is dealt with after
      // the entry is finished.
      if (n == 0) break;
      const la_ssize_t w = archive_write_data(z, buf.data(), static_cast<size_t>(n));
      if (sinkFailed()) return fail(error_);
      // A short count without a sink failure means libarchive did not take all of the data: a
      // negative count carries libarchive's error, and a positive one leaves the entry cut.
      if (w != n) {
        if (w < 0)
          libError("Cannot write the archive");
        else
          error_ = QStringLiteral("Cannot write the archive '%1': the entry was cut").arg(zip_name);
        return fail(error_);
      }
      left -= n;
      done += n;
      percent();
      if (on_file_progress) on_file_progress(it.path, done);
      if (on_idle) on_idle();
      if (cancel_) return fail(QStringLiteral("cancelled"));
    }
    if (archive_write_finish_entry(z) < ARCHIVE_WARN) {
      libError("Cannot write the archive");
      return fail(error_);
    }
    if (sinkFailed()) return fail(error_);
    // The file counts as added even when it was read only in part, since its entry is in the
    // archive.
    ++*added;
    const platform::FileStamp after = src.Stamp();
    // A read error, a short read or a changed stamp keeps the file out of archived_. The unread
    // bytes go into done so that the percentages stay in step.
    if (readFailed || left != 0 || !(after == before)) {
      if (readFailed) unreadable_ << Q(it.path);
      Notice(readFailed ? QStringLiteral("Reading '%1' failed (%2); the part read is archived and the file will be "
                                         "taken again next time")
                              .arg(Q(it.path), QString::fromStdString(platform::ErrorText(err)))
                        : QStringLiteral("'%1' changed while it was archived; it is stored as read and will be taken "
                                         "again next time")
                              .arg(Q(it.path)));
      done += left;
    } else {
      archived_.emplace_back(it.path, before);
    }
  }
  percent();
  // Closing writes the rest of the zip data, so a sink failure can first show up here.
  if (archive_write_close(z) != ARCHIVE_OK) {
    libError("Cannot write the archive");
    return fail(error_);
  }
  if (sinkFailed()) {
    out.Discard();
    return false;
  }
  // Commits under the archive name, or under "_2", "_3" and so on while that name exists, for at
  // most 1001 attempts. Any other error discards the partial file.
  for (int attempt = 1;; ++attempt) {
    const std::string name = NextFreeName(finalPath, attempt);
    if (out.Commit(name, &err)) {
      final_name_ = QFile::decodeName(QByteArray::fromStdString(name));
      return true;
    }
    if (err != EEXIST || attempt > 1000) {
      out.Discard();
      return Fail(QStringLiteral("Cannot write the archive '%1': %2")
                      .arg(zip_name, QString::fromStdString(platform::ErrorText(err))));
    }
  }
}

// Resets every per-run result first, so the results of the last call can be read until the next
// Zip. It returns the number of files added, or -1, and calls on_complete only on success.
int TZipArchiver::Zip() {
  cancel_ = false;
  cancelled_ = false;
  error_.clear();
  final_name_.clear();
  archived_.clear();
  missing_.clear();
  unreadable_.clear();
  std::vector<Item> plan;
  long long total = 0;
  int added = 0;
  const bool ok = Collect(&plan, &total) && Write(plan, total, &added);
  // exchange reads and clears cancel_ in one step, so a cancellation made during the passes is
  // reported in cancelled_ and not carried into the next run.
  cancelled_ = cancel_.exchange(false);
  if (!ok) {
    // A failed run records no archived files, since no archive took its name.
    archived_.clear();
    return -1;
  }
  if (on_complete) on_complete(added);
  return added;
}
