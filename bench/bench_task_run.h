#pragma once
// A run of the real archive step of the task "Bench" over a folder, as a scheduled run makes it.
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>

#include "archive/archive_step.h"
#include "archive/zip_archiver.h"
#include "settings/app_paths.h"
#include "settings/run_context.h"
#include "settings/settings.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"
#include "tasks/archive_records.h"
#include "tasks/task_service.h"

namespace bench {

// The program's own archiving of a tree as a task's run makes it: level 4 with the default stored
// types; with a password, AES-256; with an index, the restore index last. 0 when it was made.
inline int PackTree(const QString& dir, const QString& out, const QString& aesPassword, bool restoreIndex) {
  ZipOptions zip;
  zip.zip_name = out;
  if (!aesPassword.isEmpty()) {
    zip.password = aesPassword;
    zip.aes = true;
  }
  zip.pack_level = ArchiveStep::PackLevel(COMPRESSION_NORMAL);
  zip.store_paths = zip.add_dir_names = true;
  zip.include_hidden = zip.include_read_only = true;
  zip.no_compress = ArchiveStep::NoCompressPatterns(kDefaultNoCompress);
  zip.files_to_add = {{dir + QStringLiteral("/*.*"), true}};
  if (restoreIndex) {
    zip.restore_index = true;
    zip.restore_header = {QStringLiteral("Bench"), QStringLiteral("full"), QStringLiteral("2024-05-01 12:00:00"), {}};
  }
  ZipArchiver archiver(std::move(zip));
  const int n = archiver.Zip();
  if (n < 0) std::fprintf(stderr, "%s\n", qPrintable(archiver.ErrorText()));
  return n < 0 ? 1 : 0;
}

// The task is made in programFolder on the first call: mode is its backup mode, paths whether
// names keep their folders. 0 when the archive was made (or, with nothing new, left out).
inline int ArchiveStepRun(const QString& programFolder, const QString& dir, const QString& out, int mode, bool paths) {
  AppPaths folders;
  const Settings settings;
  const UiTexts texts;
  RunContext run;
  const SystemClock clock;
  EventLog log(clock);
  folders.program = programFolder + QLatin1Char('/');
  const bool made = QFile::exists(programFolder + QStringLiteral("/BDZ.dbf"));
  if (!made) {
    QDir().mkpath(programFolder);
    store::SeedTables(programFolder, nullptr);
  }
  TaskStore db(folders.program, log, clock);
  ArchiveRecords records(folders.program, log);
  TaskService tasks(run, texts, db, records, log, clock);
  if (!made) {
    TaskRecord r;
    r.name = QStringLiteral("Bench");
    r.schedule_type = SCHEDULE_DAILY;
    r.schedule_time = QStringLiteral("10:00:00");
    r.save_folder = out;
    r.destinations.saveFolder = true;
    r.backup_mode = mode;
    r.keep_folders = paths ? 1 : 0;
    r.no_compress_types = kDefaultNoCompress;
    r.sources = {store::SourceEntry::Folder(dir, QStringLiteral("*.*"))};
    if (db.InsertTask(r) != 0) return 2;
  }
  db.ReopenTaskList();
  const int id = 1;
  const std::optional<TaskRecord> task = db.LoadTask(id);
  if (!task) return 3;
  ArchiveStep step(run, texts, folders, settings, tasks, log, clock);
  run.task_id = id;
  run.task = *task;
  run.task.backup_mode = mode;
  run.archive_path = step.MakeArchiveName(run.task, Destination::SaveFolder);
  const ArchiveResult rc = step.CreateArchive(run.task, Destination::SaveFolder, false);
  return rc == ArchiveResult::Ok || rc == ArchiveResult::EmptyRemoved ? 0 : 4;
}

}  // namespace bench
