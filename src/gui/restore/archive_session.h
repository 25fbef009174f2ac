#pragma once
// A task's archives as one restore or verify window works on them: where they are, what was
// found there, the password that opens them, and the one worker thread that does everything
// slow (fetching from servers, reading, restoring, checking), so that the window never waits.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/run_worker.h"
#include "restore/archive_fetcher.h"
#include "restore/archive_source.h"
#include "restore/restore_catalog.h"

class ArchiveSession : public QObject {
  Q_OBJECT
 public:
  ArchiveSession(const QString& task, std::vector<ArchiveSource> sources, QByteArray password,
                 QObject* parent = nullptr);
  ~ArchiveSession() override;

  // Runs work on the worker thread, then done on this object's thread. One at a time; stop is
  // what Stop() calls while work runs.
  void Start(std::function<void()> work, std::function<void()> done, std::function<void()> stop = {});
  bool Busy() const { return worker_.Busy(); }
  void Stop();
  // Stops the work and waits for it; its done is then never called.
  void Wait();

  // On the worker: every source into the catalog; a source that cannot be read is told to log.
  void Scan(const std::function<void(const QString&)>& log);
  const RestoreCatalog& Catalog() const { return catalog_; }

  // What the work has done, for a progress bar the window reads when it likes; from any thread.
  void SetProgress(long long done, long long total) {
    done_ = done;
    total_ = total;
  }
  long long Done() const { return done_; }
  long long Total() const { return total_; }
  void SetCurrent(const QString& name);
  QString Current() const;

  // The password the archives are opened with: the task's own, or what the user gave.
  const QByteArray& Password() const { return password_; }
  // Asks the user; false when they cancel. The window puts a masked input here.
  std::function<bool(const QString& prompt, QString* typed)>& AskPassword() { return ask_password_; }
  // Makes sure the password opens the archives, asking the user (prompt, then wrong after a
  // password that does not) until one does; then next(true), or next(false) when they cancel.
  // The checks run on the worker.
  void EnsurePassword(const QString& prompt, const QString& wrong, std::function<void(bool)> next);

 private:
  void AskAndCheck(const QString& prompt, const QString& wrong, std::function<void(bool)> next);

  QByteArray password_;
  QString task_;
  std::vector<ArchiveSource> sources_;
  ArchiveFetcher fetcher_;
  RestoreCatalog catalog_;
  RunWorker worker_;
  std::function<void()> stop_;
  std::mutex stop_mutex_;
  mutable std::mutex current_mutex_;
  QString current_;
  bool password_known_ = false;
  std::atomic<long long> done_{0}, total_{0};
  std::function<bool(const QString& prompt, QString* typed)> ask_password_;
};
