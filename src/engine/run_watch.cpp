/*
 * Ties a sleep hold and desktop notifications to runs. RunStarted acquires the hold. RunEnded
 * releases it, and then notifies only for a scheduled run that ended Partial or Failed; TaskStale
 * notifies each time. When Notify fails, fallback_ (if set) gets the summary and body. When Notify
 * succeeds and opened_ is set, clicks_ watches the returned id so that a click calls opened_.
 */
#include "engine/run_watch.h"

#include "platform/notifications.h"
#include "shared/codes.h"

// When there is nothing to deliver, destination results are not looked at, and only source, chain
// and check problems are listed. Otherwise each destination that is enabled and did not reach its
// success value is listed, followed by those same three.
QStringList FailedParts(const RunOutcome& o) {
  QStringList failed;
  if (o.NothingToDeliver()) {
    if (o.sourcesIncomplete) failed << QStringLiteral("some source files were missing or could not be read");
    if (o.chainGaps) failed << QStringLiteral("an earlier backup that a destination lacks");
    if (!o.damagedCopies.isEmpty())
      failed << QStringLiteral("the check of ") + o.damagedCopies.join(QStringLiteral(", "));
    return failed;
  }
  if (o.destinations.saveFolder && o.archiveResult != ArchiveResult::Ok)
    failed << QStringLiteral("the backup in the save folder");
  if (o.destinations.ftp && o.ftpResult != FtpResult::Ok) failed << QStringLiteral("the upload to the FTP server");
  if (o.destinations.disc && o.discResult != DiscResult::Done) failed << QStringLiteral("the CD/DVD");
  if (o.destinations.folders && o.foldersScore != FolderCopyScore::All)
    failed << QStringLiteral("the copies to additional folders");
  if (o.sourcesIncomplete) failed << QStringLiteral("some source files were missing or could not be read");
  if (o.chainGaps) failed << QStringLiteral("an earlier backup that a destination lacks");
  if (!o.damagedCopies.isEmpty())
    failed << QStringLiteral("the check of ") + o.damagedCopies.join(QStringLiteral(", "));
  return failed;
}

void RunWatch::TaskStale(const QString& text) {
  const QString summary = QStringLiteral("A backup of Vorbex has gone stale");
  uint id = 0;
  // The last argument asks for a clickable notification only when there is something to open; id
  // is filled in when Notify succeeds.
  if (!platform::Notify(summary, text, &id, static_cast<bool>(opened_))) {
    if (fallback_) fallback_(summary, text);
    return;
  }
  if (opened_) clicks_.Watch(id, opened_);
}

void RunWatch::RunStarted(const QString& task) { inhibitor_.Acquire(QStringLiteral("Backing up \"%1\"").arg(task)); }

void RunWatch::RunEnded(const QString& task, bool scheduled, TaskStatus status, const QStringList& failed) {
  // The hold is released before the early return, so every run lets sleep go, whether or not it is
  // notified.
  inhibitor_.Release();
  // A run the user started is watched by the user; a scheduled one may find nobody there.
  if (!scheduled || (status != TaskStatus::Partial && status != TaskStatus::Failed)) return;
  const QString summary = status == TaskStatus::Partial
                              ? QStringLiteral("The backup \"%1\" was completed partially").arg(task)
                              : QStringLiteral("The backup \"%1\" failed").arg(task);
  // For example, failed {"the CD/DVD", "the copies to additional folders"} gives "Not done: the
  // CD/DVD; the copies to additional folders." followed by the log hint.
  const QString body =
      failed.isEmpty()
          ? QStringLiteral("See the event log of Vorbex.")
          : QStringLiteral("Not done: %1. See the event log of Vorbex.").arg(failed.join(QStringLiteral("; ")));
  uint id = 0;
  if (!platform::Notify(summary, body, &id, static_cast<bool>(opened_))) {
    if (fallback_) fallback_(summary, body);
    return;
  }
  if (opened_) clicks_.Watch(id, opened_);
}
