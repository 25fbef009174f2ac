/*
 * Holds one task's archive sources, password and catalog, and runs one job at a time for them on a
 * worker thread. Start waits for any earlier job to finish, stopping it first, and then starts the
 * new one. Scan runs as such a job and fills the catalog source by source. Progress and the
 * current name are written under locks while a job runs. EnsurePassword first tries the stored
 * password on the worker, then keeps asking through ask_password_ until a password opens the
 * archives or the question is declined.
 */
#include "gui/restore/archive_session.h"

#include <QPointer>

#include "restore/point_files.h"

ArchiveSession::ArchiveSession(const QString& task, std::vector<ArchiveSource> sources, QByteArray password,
                               QObject* parent)
    : QObject(parent), password_(std::move(password)), task_(task), sources_(std::move(sources)), catalog_(task) {}

// Stopping and joining here means no job is still running once the session is destroyed.
ArchiveSession::~ArchiveSession() { Wait(); }

void ArchiveSession::Start(std::function<void()> work, std::function<void()> done, std::function<void()> stop) {
  // An earlier job is stopped and joined before its stop callback is replaced.
  Wait();
  {
    const std::lock_guard<std::mutex> lock(stop_mutex_);
    stop_ = std::move(stop);
  }
  // Each job starts at 0 of 0 with no name, so nothing from the previous job shows.
  SetProgress(0, 0);
  SetCurrent(QString());
  worker_.Start(std::move(work), std::move(done));
}

void ArchiveSession::Stop() {
  const std::lock_guard<std::mutex> lock(stop_mutex_);
  if (stop_) stop_();
}

void ArchiveSession::Wait() {
  if (!worker_.Busy()) return;
  Stop();
  worker_.Wait();
}

void ArchiveSession::Scan(const std::function<void(const QString&)>& log) {
  {
    const std::lock_guard<std::mutex> lock(stop_mutex_);
    // Scan runs inside a job and replaces the stop callback, so a Stop during the scan reaches the
    // fetcher.
    stop_ = [this] { fetcher_.Stop(); };
  }
  auto progress = [this](long long d, long long t, const QString& name) {
    SetProgress(d, t);
    SetCurrent(name);
  };
  fetcher_.Listen({.on_progress = progress, .on_log = log});
  for (const ArchiveSource& source : sources_) {
    // After a stop, the remaining sources are skipped, and a failure caused by the stop is not
    // logged.
    if (fetcher_.Stopped()) break;
    QString why;
    if (!fetcher_.Add(source, &catalog_, &why) && !fetcher_.Stopped()) log(source.Shown() + QStringLiteral(": ") + why);
  }
  fetcher_.Listen({.on_progress = progress});  // the log goes with the caller
}

void ArchiveSession::SetCurrent(const QString& name) {
  const std::lock_guard<std::mutex> lock(current_mutex_);
  current_ = name;
}

QString ArchiveSession::Current() const {
  const std::lock_guard<std::mutex> lock(current_mutex_);
  return current_;
}

void ArchiveSession::EnsurePassword(const QString& prompt, const QString& wrong, std::function<void(bool)> next) {
  if (password_known_) {
    next(true);
    return;
  }
  // The flag is shared so that the work and done closures see the same value; archives that need
  // no password count as opened.
  auto opens = std::make_shared<bool>(true);
  const QByteArray own = password_;
  Start([this, opens, own] { *opens = !ArchivesNeedPassword(catalog_) || PasswordOpens(catalog_, own); },
        [this, opens, prompt, wrong, next] {
          if (*opens) {
            password_known_ = true;
            next(true);
          } else {
            // The stored password failed, so the user is asked with the first prompt.
            AskAndCheck(prompt, wrong, next);
          }
        });
}

void ArchiveSession::AskAndCheck(const QString& prompt, const QString& wrong, std::function<void(bool)> next) {
  QString typed;
  // With no asker, or when the user declines, next(false) ends the chain.
  if (!ask_password_ || !ask_password_(prompt, &typed)) {
    next(false);
    return;
  }
  auto opens = std::make_shared<bool>(false);
  const QByteArray candidate = typed.toUtf8();
  Start([this, opens, candidate] { *opens = PasswordOpens(catalog_, candidate); },
        [this, opens, candidate, wrong, next] {
          if (*opens) {
            password_ = candidate;
            password_known_ = true;
            next(true);
          } else {
            // Each wrong try asks again with the wrong-password text, until a password opens the
            // archives (it is then kept) or the user cancels.
            AskAndCheck(wrong, wrong, next);
          }
        });
}
