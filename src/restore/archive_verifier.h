#pragma once
// Checks every copy of every archive of a task, wherever it was found: each entry is read,
// decrypted and inflated, and its CRC or its AES authentication code compared, on every core; the
// archive as a whole too (entries inside the file and apart, each local header as its central
// record says, the index whole and naming only entries that are there, the comment agreeing with
// the name and with an encrypted index), so that a copy called sound restores. In a task with a
// password a plain file is damage. A wrong password is told apart from damage.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "restore/restore_catalog.h"

struct VerifyResult {
  int sound = 0;
  int damaged = 0;
  bool wrong_password = false;  // or no password for encrypted archives
  bool stopped = false;
};

class ArchiveVerifier {
 public:
  enum class Outcome { Sound, Damaged, WrongPassword };
  struct Events {
    // One line per copy and per damaged entry, each starting with the copy's name (CopyName).
    std::function<void(const QString&)> on_log = {};
    std::function<void(long long done, long long total, const QString& archive)> on_progress = {};
    // Once per archive checked to its end, after its lines.
    std::function<void(const QString& archive, Outcome outcome, long long entries)> on_archive = {};
  };
  // What the next runs tell.
  void Listen(Events events) { events_ = std::move(events); }

  // Counts copies: an archive sound in one place and damaged in another is one of each.
  VerifyResult Run(const RestoreCatalog& catalog, const QByteArray& password);
  // "NAME in PLACE": which copy a line or a result is about.
  static QString CopyName(const FoundArchive& copy);
  void Stop() { stop_ = true; }

 private:
  void Log(const QString& line);
  // The index against the directory (names: hashes of its entries' names) and the comment.
  bool CheckIndex(const FoundArchive& a, class ZipReader& zip, std::vector<uint64_t>& names,
                  const QByteArray& password);
  std::atomic<bool> stop_{false};
  std::mutex log_mutex_;
  Events events_;
};
