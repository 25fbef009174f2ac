#pragma once
// What one run of a task reports: where the archive was to go, how each stage ended, and the
// status that makes of the run.
#include <QString>
#include <QStringList>

#include "shared/codes.h"

// The destinations a task sends its archive to, in the order the run serves them.
struct RunDestinations {
  bool saveFolder = false;
  bool ftp = false;
  bool disc = false;
  bool folders = false;  // the additional folders

  bool Any() const { return saveFolder || ftp || disc || folders; }
};

// The result of an upload or a burn whose own stage built the archive, when the build gave no
// archive to send: the failure or the stop of the preparing, or nothing at all.
template <typename StageResult>
StageResult PreparationResult(ArchiveResult built) {
  switch (built) {
    case ArchiveResult::Error: return StageResult::PreparationFailed;
    case ArchiveResult::Stopped: return StageResult::PreparationStopped;
    default: return StageResult::NotRun;
  }
}

struct RunOutcome {
  RunDestinations destinations;
  ArchiveResult archiveResult = ArchiveResult::NotRun;
  FtpResult ftpResult = FtpResult::NotRun;
  DiscResult discResult = DiscResult::NotRun;
  FolderCopyScore foldersScore = FolderCopyScore::NotRun;
  // The archive was built, but some sources were missing or could not be read; such a run is
  // never complete.
  bool sourcesIncomplete = false;
  // An incremental or differential run found every file unchanged: its empty archive was
  // removed, and the earlier backups hold the files.
  bool nothingNew = false;
  // A destination still lacks an archive the newest point needs: its copy is gone, or a late
  // delivery of it failed. Such a run is never complete.
  bool chainGaps = false;
  // Copies the run read again and found damaged or could not read ("NAME in PLACE"); such a run
  // is never complete.
  QStringList damagedCopies;
  // Warnings the report carries besides (a task that has gone stale).
  QStringList warnings;
  QString saveFolderTime, ftpTime, discTime, foldersTime, foldersReport;

  // Nothing new, so no destination had anything to take: each counts as done.
  bool NothingToDeliver() const { return nothingNew && archiveResult == ArchiveResult::EmptyRemoved; }

  // The status of the run (Complete, Partial or Failed): every
  // destination served is complete, some is partial, none is failed.
  TaskStatus Grade() const;
};
