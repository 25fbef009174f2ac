#include "shared/run_outcome.h"

int RunOutcome::Grade() const {
  const RunDestinations& d = destinations;
  const float reqHdd = d.saveFolder ? 1.0f : 0.0f, reqFtp = d.ftp ? 1.0f : 0.0f, reqCd = d.disc ? 1.0f : 0.0f,
              reqLan = d.folders ? 1.0f : 0.0f;
  float score = reqLan != 0.0f ? lanScore : 0.0f;
  if (score < 0.0f) score = 0.0f;
  float archivePoint =
      archiveResult == ARCHIVE_OK || (archiveResult == ARCHIVE_EMPTY_REMOVED && nothingNew) ? 1.0f : 0.0f;
  // Without the save folder the archive only feeds the other targets.
  if ((reqFtp + reqCd + reqLan) > 0.0f && reqHdd == 0.0f) archivePoint = 0.0f;
  const float points = archivePoint + (ftpResult == FTP_OK ? 1.0f : 0.0f) + (cdResult == CD_DONE ? 1.0f : 0.0f) + score;
  const float requested = reqHdd + reqFtp + reqCd + reqLan;
  int code = STATUS_FAILED;
  if (points == 0.0f)
    code = STATUS_FAILED;
  else if (requested == points)
    code = STATUS_COMPLETE;
  else if (requested > points)
    code = STATUS_PARTIAL;
  if (code == STATUS_COMPLETE && sourcesIncomplete) code = STATUS_PARTIAL;
  return code;
}
