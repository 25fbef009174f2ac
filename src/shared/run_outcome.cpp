/*
 * Grades one run by scoring each requested destination that succeeded and comparing that score
 * with the number of destinations requested.
 */
#include "shared/run_outcome.h"

TaskStatus RunOutcome::Grade() const {
  const RunDestinations& d = destinations;
  const bool lacking = sourcesIncomplete || chainGaps || !damagedCopies.isEmpty();
  if (NothingToDeliver() && d.Any()) return lacking ? TaskStatus::Partial : TaskStatus::Complete;
  const float reqSaveFolder = d.saveFolder ? 1.0f : 0.0f, reqFtp = d.ftp ? 1.0f : 0.0f, reqDisc = d.disc ? 1.0f : 0.0f,
              reqFolders = d.folders ? 1.0f : 0.0f;
  float score = 0.0f;
  // Additional folders score 1 when all copies were done and 0.5 when only some were.
  if (reqFolders != 0.0f && foldersScore == FolderCopyScore::All) score = 1.0f;
  if (reqFolders != 0.0f && foldersScore == FolderCopyScore::Some) score = 0.5f;
  float archivePoint = archiveResult == ArchiveResult::Ok ? 1.0f : 0.0f;
  // Without the save folder the archive only feeds the other targets.
  if ((reqFtp + reqDisc + reqFolders) > 0.0f && reqSaveFolder == 0.0f) archivePoint = 0.0f;
  // With the save folder and FTP requested, an Ok archive but a failed upload gives 1 point of 2,
  // so Partial.
  const float points = archivePoint + (ftpResult == FtpResult::Ok ? 1.0f : 0.0f) +
                       (discResult == DiscResult::Done ? 1.0f : 0.0f) + score;
  const float requested = reqSaveFolder + reqFtp + reqDisc + reqFolders;
  // When the points exceed those requested, none of the branches below applies and Failed stands.
  TaskStatus code = TaskStatus::Failed;
  if (points == 0.0f)
    code = TaskStatus::Failed;
  else if (requested == points)
    code = TaskStatus::Complete;
  else if (requested > points)
    code = TaskStatus::Partial;
  if (code == TaskStatus::Complete && lacking) code = TaskStatus::Partial;
  return code;
}
