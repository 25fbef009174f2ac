#include "restore/archive_verifier.h"

#include <QFileInfo>
#include <memory>
#include <vector>

#include "restore/entry_workers.h"
#include "restore/zip_reader.h"

namespace {

struct Check {
  ZipEntryInfo entry;
};

}  // namespace

QString ArchiveVerifier::CopyName(const FoundArchive& copy) {
  return copy.file_name + QStringLiteral(" in ") + copy.where;
}

void ArchiveVerifier::Log(const QString& line) {
  const std::lock_guard<std::mutex> lock(log_mutex_);
  if (on_log) on_log(line);
}

VerifyResult ArchiveVerifier::Run(const RestoreCatalog& catalog, const QByteArray& password) {
  VerifyResult result;
  stop_ = false;
  long long total = 0;
  for (const FoundArchive& a : catalog.Copies()) total += QFileInfo(a.path).size();
  std::atomic<long long> done{0};
  for (FoundArchive a : catalog.Copies()) {
    if (stop_) break;
    // Every line below names the copy, not just the archive.
    a.file_name = CopyName(a);
    if (!a.error.isEmpty()) {
      Log(QStringLiteral("%1: damaged: %2").arg(a.file_name, a.error));
      ++result.damaged;
      if (on_archive) on_archive(a.file_name, Outcome::Damaged, 0);
      continue;
    }
    std::atomic<long long> entries{0}, bad{0};
    std::atomic<bool> password_wrong{false};
    std::vector<std::unique_ptr<ZipReader>> readers;
    {
      EntryWorkers<Check> workers([&](int worker, Check& c) {
        if (stop_ || password_wrong) return;
        std::unique_ptr<ZipReader>& zip = readers[static_cast<size_t>(worker)];
        if (!zip) {
          zip = std::make_unique<ZipReader>();
          if (!zip->Open(a.path)) return;
        }
        const ZipEntryInfo& e = c.entry;
        const ZipReader::Result r = zip->Extract(
            e, password, [](const char*, size_t) { return true; }, &stop_);
        done += static_cast<long long>(e.compressed);
        ++entries;
        {
          const std::lock_guard<std::mutex> lock(log_mutex_);
          if (on_progress) on_progress(done, total, a.file_name);
        }
        if (r == ZipReader::Result::Ok || r == ZipReader::Result::Stopped) return;
        if (r == ZipReader::Result::WrongPassword || r == ZipReader::Result::NeedsPassword) {
          if (!password_wrong.exchange(true)) Log(QStringLiteral("%1: %2").arg(a.file_name, zip->ErrorText()));
          return;
        }
        ++bad;
        Log(QStringLiteral("%1: '%2' is damaged: %3")
                .arg(a.file_name, QString::fromUtf8(e.name.data(), static_cast<qsizetype>(e.name.size())),
                     zip->ErrorText()));
      });
      readers.resize(static_cast<size_t>(workers.Count()));
      ZipReader zip;
      bool directoryOk = zip.Open(a.path);
      if (directoryOk)
        directoryOk = zip.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
          if (stop_) return false;
          workers.Submit({e});
          return true;
        });
      workers.Drain();
      if (!directoryOk) {
        ++bad;
        Log(QStringLiteral("%1: damaged: %2").arg(a.file_name, zip.ErrorText()));
      }
    }
    if (stop_) break;
    if (password_wrong) {
      result.wrong_password = true;
      if (on_archive) on_archive(a.file_name, Outcome::WrongPassword, entries);
      continue;
    }
    if (bad > 0) {
      ++result.damaged;
    } else {
      ++result.sound;
      Log(QStringLiteral("%1: sound (%2 entries)").arg(a.file_name).arg(entries.load()));
    }
    if (on_archive) on_archive(a.file_name, bad > 0 ? Outcome::Damaged : Outcome::Sound, entries);
  }
  result.stopped = stop_;
  return result;
}
