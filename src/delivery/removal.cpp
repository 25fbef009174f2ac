// Removal of previous backups and the empty-archive rule.
#include <QFile>

#include "app/core/run_codes.h"
#include "config/core/tdata_program.h"
#include "platform/system_info.h"
#include "store/tdb.h"

void TDATA_PROGRAM::RunRemoval() {}

int TDATA_PROGRAM::FinishArchive(bool registerArchive) {
  if (registerArchive && db) db->AddArchiveHistory(task_id, run_archive_path);
  return ARCHIVE_OK;
}

void TDB::RemovePreviousBackups(int, int, const QString&) {}
