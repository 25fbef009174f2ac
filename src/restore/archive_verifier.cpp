/*
 * Verifies every copy in a catalog. Worker threads extract each entry while the calling thread
 * walks the central directory, checks the layout and, for an indexed archive, matches the restore
 * index against the directory. Log lines, progress and per-copy outcomes go out through the Events
 * callbacks, and log_mutex_ serializes them across workers. Run clears the stop flag when it
 * starts, so Stop only ends a run already under way.
 */
#include "restore/archive_verifier.h"

#include <QFileInfo>
#include <algorithm>
#include <memory>
#include <vector>

#include "archive/restore_index_writer.h"
#include "restore/entry_workers.h"
#include "restore/remote_archive.h"
#include "restore/restore_index_reader.h"
#include "restore/shown_name.h"
#include "restore/zip_reader.h"

namespace {

// One unit of work for a worker: the directory entry it extracts.
struct Check {
  ZipEntryInfo entry;
};

// How far the bar moves at least between two reports inside one entry.
constexpr long long kProgressStep = 1 << 20;

}  // namespace

bool ArchiveVerifier::CheckIndex(const FoundArchive& a, ZipReader& zip, std::vector<uint64_t>& names,
                                 const QByteArray& password) {
  // This is only logged; it does not count as damage.
  if (!password.isEmpty() && !a.index_entry.Encrypted())
    Log(QStringLiteral("%1: its restore index is not encrypted (an archive of an earlier version): the places it "
                       "lists are not authenticated")
            .arg(a.file_name));
  // Sorted so each index line's stored name can be looked up by binary search over the directory's
  // name hashes.
  std::sort(names.begin(), names.end());
  RestoreIndexInfo header;
  long long absent = 0;
  std::string first;
  QString why;
  const bool read = RestoreIndexReader::Read(
      zip, a.index_entry, &header,
      [&](const RestoreIndexLine& l) {
        // Every missing name is counted, but only the first is kept as the example. With "x" and
        // "y" both missing, absent is 2 and first is "x".
        if (!l.stored.empty() && !std::binary_search(names.begin(), names.end(), std::hash<std::string>()(l.stored)) &&
            absent++ == 0)
          first = l.stored;
        return true;
      },
      &why, password);
  if (!read) {
    Log(QStringLiteral("%1: damaged: %2").arg(a.file_name, why));
    return false;
  }
  if (absent > 0) {
    Log(QStringLiteral("%1: damaged: its restore index lists %2 file(s) it does not hold, such as '%3'")
            .arg(a.file_name)
            .arg(absent)
            .arg(ShownName(first)));
    return false;
  }
  // The comment is read without the password; an authenticated index must agree with it.
  if (a.index_entry.Encrypted() && (header.task != a.header.task || header.mode != a.header.mode ||
                                    header.time != a.header.time || header.previous != a.header.previous)) {
    Log(QStringLiteral("%1: damaged: its comment does not agree with its index").arg(a.file_name));
    return false;
  }
  return true;
}

QString ArchiveVerifier::CopyName(const FoundArchive& copy) {
  return copy.file_name + QStringLiteral(" in ") + copy.where;
}

// Workers log concurrently, so every callback runs under the same mutex.
void ArchiveVerifier::Log(const QString& line) {
  const std::lock_guard<std::mutex> lock(log_mutex_);
  if (events_.on_log) events_.on_log(line);
}

VerifyResult ArchiveVerifier::Run(const RestoreCatalog& catalog, const QByteArray& password) {
  VerifyResult result;
  // Cleared here, so a Stop from an earlier run does not end this one.
  stop_ = false;
  long long total = 0;
  for (const FoundArchive& a : catalog.Copies()) total += a.Size();
  std::atomic<long long> done{0};
  // A copy is taken, so renaming file_name leaves the catalog untouched.
  for (FoundArchive a : catalog.Copies()) {
    if (stop_) break;
    // Every line below names the copy, not just the archive.
    a.file_name = CopyName(a);
    // A copy the catalog already failed to read counts as damaged without being opened, and is
    // reported with 0 entries.
    if (!a.error.isEmpty()) {
      Log(QStringLiteral("%1: damaged: %2").arg(a.file_name, a.error));
      ++result.damaged;
      if (events_.on_archive) events_.on_archive(a.file_name, Outcome::Damaged, 0);
      continue;
    }
    // Every byte is read: a remote archive fetches it in large steps.
    if (a.remote) a.remote->PlanWhole();
    std::atomic<long long> entries{0}, bad{0};
    std::atomic<bool> password_wrong{false};
    std::vector<std::unique_ptr<ZipReader>> readers;
    {
      // Each worker opens its own ZipReader lazily, in its slot of readers. If opening fails, the
      // entry is skipped without being counted.
      EntryWorkers<Check> workers([&](int worker, Check& c) {
        if (stop_ || password_wrong) return;
        std::unique_ptr<ZipReader>& zip = readers[static_cast<size_t>(worker)];
        if (!zip) {
          zip = std::make_unique<ZipReader>();
          if (!a.OpenIn(*zip)) return;
        }
        const ZipEntryInfo& e = c.entry;
        // The bar moves inside a large entry too: its share of the file, by what is inflated.
        const auto compressed = static_cast<long long>(e.compressed), size = static_cast<long long>(e.size);
        long long inflated = 0, counted = 0;
        // Adds only the growth since the last report, so each entry adds exactly its compressed
        // size once the final advance(compressed) runs.
        auto advance = [&](long long share) {
          done += share - counted;
          counted = share;
          const std::lock_guard<std::mutex> lock(log_mutex_);
          if (events_.on_progress) events_.on_progress(done, total, a.file_name);
        };
        const ZipReader::Result r = zip->Extract(
            e, password,
            [&](const char*, size_t n) {
              inflated += static_cast<long long>(n);
              // With 10 MiB compressed and 40 MiB inflated, 8 MiB inflated gives a share of 2 MiB.
              // A report fires once the share has grown by at least kProgressStep.
              const long long share =
                  size > 0
                      ? static_cast<long long>(static_cast<double>(compressed) * static_cast<double>(inflated) / size)
                      : 0;
              if (share - counted >= kProgressStep) advance(std::min(share, compressed));
              return true;
            },
            &stop_);
        advance(compressed);
        ++entries;
        // A stopped entry counts as read, but not as damage.
        if (r == ZipReader::Result::Ok || r == ZipReader::Result::Stopped) return;
        if (r == ZipReader::Result::WrongPassword || r == ZipReader::Result::NeedsPassword) {
          // exchange lets only the first worker log the password error. The check at the start of
          // each job makes later entries return at once.
          if (!password_wrong.exchange(true)) Log(QStringLiteral("%1: %2").arg(a.file_name, zip->ErrorText()));
          return;
        }
        ++bad;
        Log(QStringLiteral("%1: '%2' is damaged: %3").arg(a.file_name, ShownName(e.name), zip->ErrorText()));
      });
      // Must run before the first Submit, because workers index readers by their number.
      readers.resize(static_cast<size_t>(workers.Count()));
      ZipReader zip;
      std::vector<uint64_t> names;
      QString why;
      // A separate reader on this thread walks the directory.
      bool directoryOk = a.OpenIn(zip);
      // As a whole first: entries that overlap or lie outside the data cannot all restore.
      if (directoryOk && !zip.CheckLayout(true, &why)) {
        ++bad;
        Log(QStringLiteral("%1: damaged: %2").arg(a.file_name, why));
      }
      if (directoryOk)
        directoryOk = zip.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
          if (stop_) return false;
          // Only hashes of names are kept, for CheckIndex.
          names.push_back(std::hash<std::string>()(e.name));
          // In a task with a password, a plain file is not the task's: anyone could have put it there.
          if (!password.isEmpty() && !e.Encrypted() && !e.dir && e.name != RestoreIndexWriter::kEntryName) {
            ++bad;
            Log(QStringLiteral("%1: '%2' is damaged: it is not encrypted, though the task's archives are")
                    .arg(a.file_name, ShownName(e.name)));
            return true;
          }
          workers.Submit({e});
          return true;
        });
      // Waits until every submitted entry is done before the counters are read.
      workers.Drain();
      if (!directoryOk) {
        ++bad;
        Log(QStringLiteral("%1: damaged: %2").arg(a.file_name, zip.ErrorText()));
      } else if (a.indexed && !stop_ && !password_wrong) {
        if (!CheckIndex(a, zip, names, password)) ++bad;
      }
    }
    if (stop_) break;
    // A wrong password outranks any damage found: the copy is counted neither sound nor damaged.
    if (password_wrong) {
      result.wrong_password = true;
      if (events_.on_archive) events_.on_archive(a.file_name, Outcome::WrongPassword, entries);
      continue;
    }
    // bad collects layout errors, plain files, failed extractions, an unreadable directory and
    // index mismatches.
    if (bad > 0) {
      ++result.damaged;
    } else {
      ++result.sound;
      Log(QStringLiteral("%1: sound (%2 entries)").arg(a.file_name).arg(entries.load()));
    }
    if (events_.on_archive) events_.on_archive(a.file_name, bad > 0 ? Outcome::Damaged : Outcome::Sound, entries);
  }
  result.stopped = stop_;
  return result;
}
