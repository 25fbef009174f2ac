/*
 * Lists the failed parts of a run in report wording, and keeps inhibitor_ acquired, with the task
 * named in its reason, from RunStarted until RunEnded.
 */
#include "app/core/run_watch.h"

#include "shared/codes.h"

QStringList FailedParts(const RunOutcome& o) {
  QStringList failed;
  // A target counts only when it was chosen (targets[i] nonzero); its result is then compared with
  // that target's success code. Missing sources are listed even when every target succeeded.
  if (o.targets[0] && o.archiveResult != ARCHIVE_OK) failed << QStringLiteral("the backup in the save folder");
  if (o.targets[1] && o.ftpResult != FTP_OK) failed << QStringLiteral("the upload to the FTP server");
  if (o.targets[2] && o.cdResult != CD_DONE) failed << QStringLiteral("the CD/DVD");
  if (o.targets[3] && o.lanScore != LAN_SCORE_ALL) failed << QStringLiteral("the copies to additional folders");
  if (o.sourcesIncomplete) failed << QStringLiteral("some source files were missing or could not be read");
  return failed;
}

void TRunWatch::RunStarted(const QString& task) { inhibitor_.Acquire(QStringLiteral("Backing up \"%1\"").arg(task)); }

void TRunWatch::RunEnded(const QString&, bool, int, const QStringList&) { inhibitor_.Release(); }
