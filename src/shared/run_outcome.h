#pragma once
// What one run of a task reports: where the archive was to go, how each stage ended, and the
// status that makes of the run.
#include <QString>

#include "shared/codes.h"

// The destinations a task sends its archive to, in the order the run serves them.
struct RunDestinations {
  bool saveFolder = false;
  bool ftp = false;
  bool disc = false;
  bool folders = false;  // the additional folders

  bool Any() const { return saveFolder || ftp || disc || folders; }
};

struct RunOutcome {
  RunDestinations destinations;
  int archiveResult = STAGE_NOT_RUN, ftpResult = STAGE_NOT_RUN, cdResult = STAGE_NOT_RUN;
  float lanScore = LAN_SCORE_NOT_RUN;
  // The archive was built, but some sources were missing or could not be read; such a run is
  // never complete.
  bool sourcesIncomplete = false;
  // An incremental or differential run found every file unchanged: its empty archive was
  // removed, and the earlier backups hold the files. The save folder then counts as done.
  bool nothingNew = false;
  QString hddTime, ftpTime, cdTime, lanTime, lanReport;

  // The status code of the run (STATUS_COMPLETE, STATUS_PARTIAL or STATUS_FAILED): every
  // destination served is complete, some is partial, none is failed.
  int Grade() const;
};
