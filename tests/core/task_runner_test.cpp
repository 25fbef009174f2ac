// Running tasks on real folders: the stages of one run and their skip rules, the status a run
// leaves, Stop and Stop all, and the scheduler tick by tick with a clock the test sets.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "common/fake_environment.h"
#include "common/fake_stage_ports.h"
#include "common/result_printers.h"
#include "common/task_sources.h"
#include "common/test_servers.h"
#include "core/store_fixture.h"
#include "core/zip_readers.h"
#include "delivery/disc_burner.h"
#include "delivery/folder_copier.h"
#include "engine/app_core.h"
#include "engine/fleet_board.h"
#include "engine/run_watch.h"
#include "engine/status_publisher.h"
#include "engine/task_runner.h"
#include "engine/unavailable_disc.h"
#include "engine/unavailable_ftp.h"
#include "platform/archive_state.h"
#include "platform/dbf_table.h"
#include "platform/regional.h"
#include "restore/restore_catalog.h"
#include "restore/restore_job.h"
#include "shared/codes.h"

using namespace hktest;

namespace {

// Runs real tasks through TaskRunner on folders in the fixture's temporary store: RunnerFixture
// writes two source files, then builds a runner over the store's task service, a folder copier and
// fake upload and disc stages, all reading a clock the tests set by hand. A test adds tasks with
// AddTask, changes them with ChangeTask, starts them with RunByHand or the scheduler's onTick, and
// then reads back the status row, the files in the save, copy and temporary folders, the log and
// the runner's last outcome. Hooks on the packing events, the run view, the fake disc and the
// clock let a test press Stop or move time in the middle of a run. Later groups run the disc
// burner against an image file and cover checks of older copies, stale tasks and the status file
// each run leaves.
struct RunnerFixture : StoreFixture {
  FakeRunHost host;
  FakeRunView runView;
  FakeFtpStage ftp;
  FakeDiscStage disc;
  // The copier shares the runner's run state, log, run view and store, so its lines land in the
  // fixture's log.
  FolderCopier lan{data.run, &log, &runView, db.get()};
  std::unique_ptr<TaskRunner> runner;
  // A reference into the fixture clock: assigning now moves the time the runner reads.
  QDateTime& now = clock.now;
  // Sources live in src and archives are saved to out, both under the store's folder.
  QString src = Dir() + QStringLiteral("/src"), out = Dir() + QStringLiteral("/out");

  RunnerFixture() {
    // The starting time is 10:00:00, the time every daily task from AddTask is due, so the first
    // tick finds them due.
    now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0));
    // The host is handed the list view the fixture fills.
    host.list = &view;
    QDir().mkpath(src);
    QDir().mkpath(out);
    // a.txt holds 6000 bytes and b.txt 4, the 6004 bytes the status test expects in the first
    // point.
    WriteAll(src + QStringLiteral("/a.txt"), QByteArray("alpha ").repeated(1000));
    WriteAll(src + QStringLiteral("/b.txt"), "beta");
    // Archives are built in this temporary folder; tests check it is empty after each run.
    data.settings.temp_folder = Dir() + QStringLiteral("/tmp/");
    // The runner is built once the temporary folder is set.
    Rewire(disc);
    // The fake upload stage reads the run's archive path, so it can note whether the file was
    // there when it was called.
    ftp.archive = &data.run.archive_path;
  }

  // A new runner on the fixture's upload stage with this disc stage and run watch.
  void Rewire(IDiscStage& discStage, IRunWatch* watch = nullptr) {
    runner.reset();  // the old runner lets go of the task service first
    // Every other part is the fixture's own, so between wirings only the disc stage and the run
    // watch differ.
    runner =
        std::make_unique<TaskRunner>(data.run, data.texts, data.paths, data.settings, *tasks, log, lan, host, &runView,
                                     clock, TaskRunner::Wiring{.ftp = ftp, .disc = discStage, .watch = watch});
  }

  // A daily task at the given time with the given destinations; the list is refilled.
  int AddTask(const QString& name, std::function<void(TaskRecord&)> change = {}, const QStringList& folders = {},
              const QStringList& moreSources = {}) {
    // Defaults come first: the save folder becomes out, the password is cleared and the save
    // folder is on, and change runs after them, so it may switch any of them off or move the time.
    TaskRecord r = SampleTask(name, QStringLiteral("10:00:00"));
    r.save_folder = out;
    r.password.clear();
    r.destinations.saveFolder = true;
    if (change) change(r);
    // Folders given turn the copy-folder destination on even if change left it off.
    if (!folders.isEmpty()) r.destinations.folders = true;
    // The src entry comes first, followed by moreSources; the id Insert returns is the one the
    // tests use.
    const int id = Insert(r, QStringList{src + QStringLiteral("/*.*p")} + moreSources, folders);
    // The view is refilled, so RunByHand can find the new task's row.
    Fill();
    return id;
  }

  // Saves the task id again as AddTask made it, changed by change.
  void ChangeTask(int id, const QString& name, std::function<void(TaskRecord&)> change,
                  const QStringList& folders = {}) {
    TaskRecord r = SampleTask(name, QStringLiteral("10:00:00"));
    r.save_folder = out;
    r.password.clear();
    r.destinations.saveFolder = true;
    r.id = id;
    if (change) change(r);
    if (!folders.isEmpty()) r.destinations.folders = true;
    // UpdateTask returns 0 when it saves; only the src entry is stored again, so sources added
    // through moreSources are dropped.
    ASSERT_EQ(tasks->UpdateTask(hktest::WithSources(r, {src + QStringLiteral("/*.*p")}, folders, id)), 0);
    Fill();
  }

  // Selects a task as a click in the list does, and runs it by hand.
  void RunByHand(int id) {
    // A task not in the list is run with row -1, as when nothing is selected.
    int row = -1;
    for (size_t i = 0; i < view.rows.size(); ++i)
      if (view.rows[i].task_id == id) row = static_cast<int>(i);
    runner->ManualRun(id, row);
  }

  std::optional<TaskStatus> Status(int id) {
    // The view is refilled first, so the status read is the one stored after the last run; an id
    // not listed gives no value.
    Fill();
    for (const TaskListRow& r : view.rows)
      if (r.task_id == id) return r.status;
    return std::nullopt;
  }
  QStringList Files(const QString& dir) const { return QDir(dir).entryList(QDir::Files); }
  bool Logged(const QString& part) const {
    for (const QString& l : log.Lines())
      if (l.contains(part)) return true;
    return false;
  }
  int CountLogged(const QString& part) const {
    int n = 0;
    for (const QString& l : log.Lines()) n += l.contains(part) ? 1 : 0;
    return n;
  }
};

}  // namespace

// ---- One run, by hand -----------------------------------------------------------------------

TEST(RunPipeline, DestinationsDecideWhereTheArchiveGoesAndTheStatus) {
  // Each case sets which destinations are on and how many copy folders exist, runs once, and
  // checks the status, where the archive landed and how many history rows the store keeps.
  struct Case {
    const char* what;
    bool hdd, ftp;
    int folders;  // additional folders stored; -1: destination off
    TaskStatus status;
    bool archiveInSaveFolder;
    int copies;
  } cases[] = {
      {"save folder only", true, false, -1, TaskStatus::Complete, true, 0},
      {"save folder and two folders", true, false, 2, TaskStatus::Complete, true, 2},
      {"save folder, folders chosen but none stored", true, false, 0, TaskStatus::Partial, true, 0},
      {"folders only", false, false, 2, TaskStatus::Complete, false, 2},
      {"folders only, none stored", false, false, 0, TaskStatus::Failed, false, 0},
      {"FTP only, uploaded", false, true, -1, TaskStatus::Complete, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fixture per case gives each run its own folders and store.
    RunnerFixture f;
    QStringList folders;
    // The copy folders exist before the run, so copies can land in them.
    for (int i = 0; i < c.folders; ++i) {
      folders << f.Dir() + QStringLiteral("/copy%1").arg(i);
      QDir().mkpath(folders.last());
    }
    const int id = f.AddTask(
        QStringLiteral("Docs"),
        [&](TaskRecord& r) {
          r.destinations.saveFolder = c.hdd;
          r.destinations.ftp = c.ftp;
          // A count of 0 switches the destination on with no folder stored: a save-folder run is
          // then partial, a folders-only run failed.
          r.destinations.folders = c.folders >= 0;
        },
        folders);
    f.RunByHand(id);
    EXPECT_EQ(f.Status(id), c.status);
    EXPECT_EQ(f.Files(f.out).size(), c.archiveInSaveFolder ? 1 : 0);
    EXPECT_TRUE(f.Files(f.data.settings.temp_folder).isEmpty()) << "the temporary archive outlived the run";
    int copies = 0;
    for (const QString& folder : folders) copies += f.Files(folder).size();
    EXPECT_EQ(copies, c.copies);
    // One history row for the archive in the save folder plus one per copy; an upload adds none.
    EXPECT_EQ(f.db->ArchiveHistory(id).size(), size_t(c.archiveInSaveFolder ? 1 : 0) + c.copies);
    // The host is marked busy once at the start and not busy at the end, and is enabled again
    // afterwards.
    EXPECT_EQ(f.host.busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(f.host.enabled);
    EXPECT_FALSE(f.data.run.active);
    if (c.ftp) {
      // The temporary archive still existed when the upload stage was called; it goes only after
      // the upload.
      EXPECT_TRUE(f.ftp.exists_at_upload);
    }
  }
}

// The fake stage returns its results in order; a connect or copy error gets one retry, logged as
// "Repeat the operation", while a stop gets none.
TEST(RunPipeline, FtpRetriesOnceExceptAfterStop) {
  struct Case {
    std::vector<FtpResult> results;
    int uploads, repeats;
    TaskStatus status;
  } cases[] = {
      {{FtpResult::ConnectError}, 2, 1, TaskStatus::Partial},
      {{FtpResult::CopyError, FtpResult::Ok}, 2, 1, TaskStatus::Complete},
      {{FtpResult::Stopped}, 1, 0, TaskStatus::Partial},
      {{FtpResult::Ok}, 1, 0, TaskStatus::Complete},
  };
  for (const Case& c : cases) {
    RunnerFixture f;
    // With a single result listed, the retry in the connect-error case fails again.
    f.ftp.results = c.results;
    const int id = f.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) { r.destinations.ftp = true; });
    f.RunByHand(id);
    // uploaded lists every call to the stage, retries included.
    EXPECT_EQ(f.ftp.uploaded.size(), c.uploads);
    EXPECT_EQ(f.CountLogged(QStringLiteral("Repeat the operation")), c.repeats);
    // A retry that succeeds makes the run complete; a failed retry or a stop leaves it partial,
    // because the save folder still holds the archive.
    EXPECT_EQ(f.Status(id), c.status);
  }
}

// A host without an upload or a disc stage wires the stages that say so: a task that asks for them
// is told in the log, its archive stays in the save folder, and the run is not complete.
TEST(RunPipeline, AHostWithoutUploadOrDiscStagesSaysSo) {
  RunnerFixture f;
  UnavailableFtp noFtp(f.log);
  UnavailableDisc noDisc(f.log);
  // The fixture's runner is dropped before a new one is built on the unavailable stages.
  f.runner.reset();
  f.runner =
      std::make_unique<TaskRunner>(f.data.run, f.data.texts, f.data.paths, f.data.settings, *f.tasks, f.log, f.lan,
                                   f.host, &f.runView, f.clock, TaskRunner::Wiring{.ftp = noFtp, .disc = noDisc});
  const int id = f.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) {
    r.destinations.ftp = true;
    r.destinations.disc = true;
  });
  f.RunByHand(id);
  EXPECT_TRUE(f.Logged(QStringLiteral("Uploading to an FTP server is not available in this version of the program")));
  EXPECT_TRUE(f.Logged(QStringLiteral("Burning CD/DVD is not available in this version of the program")));
  // An unavailable upload stage ends as a connect error and an unavailable disc stage as no
  // device, while the archive itself is made.
  EXPECT_EQ(f.runner->LastOutcome().ftpResult, FtpResult::ConnectError);
  EXPECT_EQ(f.runner->LastOutcome().discResult, DiscResult::NoDevice);
  EXPECT_EQ(f.runner->LastOutcome().archiveResult, ArchiveResult::Ok);
  EXPECT_EQ(f.Status(id), TaskStatus::Partial);
}

TEST(RunPipeline, StopDuringPackingSkipsEveryLaterStage) {
  RunnerFixture f;
  // An 8 MiB file keeps packing busy long enough for several idle callbacks.
  WriteAll(f.src + QStringLiteral("/big.bin"), QByteArray(8 << 20, 'x'));
  const QString folder = f.Dir() + QStringLiteral("/copy");
  QDir().mkpath(folder);
  const int id = f.AddTask(QStringLiteral("Docs"),
                           [](TaskRecord& r) {
                             r.destinations.ftp = true;
                             r.destinations.disc = true;
                           },
                           {folder});
  // The fourth idle callback while packing presses Stop, then hands over to the handler that was
  // there before.
  f.runner->Builder().PackingEvents().on_idle = [&, original = f.runner->Builder().PackingEvents().on_idle] {
    // static keeps the count across calls of this lambda; this test installs it only once.
    static int n = 0;
    if (++n == 4) f.runner->Stop();
    original();
  };
  f.RunByHand(id);
  EXPECT_EQ(f.runner->LastOutcome().archiveResult, ArchiveResult::Stopped);
  EXPECT_TRUE(f.ftp.uploaded.isEmpty());
  EXPECT_TRUE(f.disc.archive.isEmpty());
  EXPECT_TRUE(f.Files(folder).isEmpty());
  EXPECT_TRUE(f.Files(f.out).isEmpty());
  EXPECT_EQ(f.Status(id), TaskStatus::Failed);
  // The report line for a stopped archive says the user interrupted it.
  EXPECT_TRUE(f.runner->ReportLineSaveFolder(ArchiveResult::Stopped, QStringLiteral("t"))
                  .contains(QStringLiteral("interrupted by the user")));
  // The stop request is cleared again once the run is over.
  EXPECT_FALSE(f.data.run.stop_requested);
}

TEST(RunPipeline, StopDuringTheFirstOfThreeCopies) {
  RunnerFixture f;
  WriteAll(f.src + QStringLiteral("/big.bin"), QByteArray(4 << 20, 'y'));
  QStringList folders;
  for (int i = 0; i < 3; ++i) {
    folders << f.Dir() + QStringLiteral("/copy%1").arg(i);
    QDir().mkpath(folders.last());
  }
  // A 4 MiB file copied in 64 KiB chunks takes 64 steps, so Stop lands inside the first copy.
  f.lan.UseCopyOptions({.min_chunk = 64 * 1024, .max_chunk = 64 * 1024});
  const int id = f.AddTask(QStringLiteral("Docs"), {}, folders);
  bool copying = false;
  // The hook fires whenever the run shows progress; the first time the log holds the copying line,
  // Stop is pressed, and only once.
  f.runView.on_show = [&](int) {
    if (!copying && f.Logged(QStringLiteral("Copying an additional backup"))) {
      copying = true;
      f.runner->Stop();
    }
  };
  f.RunByHand(id);
  // No copy folder keeps a partial file.
  for (const QString& folder : folders) EXPECT_TRUE(f.Files(folder).isEmpty()) << folder.toStdString();
  EXPECT_EQ(f.runner->LastOutcome().foldersScore, FolderCopyScore::None);
  // Only the first copy started; the other two were skipped after Stop.
  EXPECT_EQ(f.CountLogged(QStringLiteral("Copying an additional backup")), 1);
  EXPECT_EQ(f.Status(id), TaskStatus::Partial);  // the save folder made it, the folders did not
}

TEST(RunPipeline, DiscAfterStoppedUploadAndFoldersAfterStoppedBurnAreSkipped) {
  RunnerFixture f;
  const QString folder = f.Dir() + QStringLiteral("/copy");
  QDir().mkpath(folder);
  // The upload ends stopped, so the disc and the copy folder after it are skipped.
  f.ftp.results = {FtpResult::Stopped};
  const int id = f.AddTask(QStringLiteral("Docs"),
                           [](TaskRecord& r) {
                             r.destinations.ftp = true;
                             r.destinations.disc = true;
                           },
                           {folder});
  f.RunByHand(id);
  EXPECT_TRUE(f.disc.archive.isEmpty());
  EXPECT_TRUE(f.Files(folder).isEmpty());

  // A second fixture: here the burn ends stopped after the disc stage got the archive, and the
  // copy folder after it stays empty.
  RunnerFixture g;
  QDir().mkpath(g.Dir() + QStringLiteral("/copy"));
  g.disc.end = DiscResult::Stopped;
  const int id2 = g.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) { r.destinations.disc = true; },
                            {g.Dir() + QStringLiteral("/copy")});
  g.RunByHand(id2);
  EXPECT_FALSE(g.disc.archive.isEmpty());
  EXPECT_EQ(g.runner->LastOutcome().discResult, DiscResult::Stopped);
  EXPECT_TRUE(g.Files(g.Dir() + QStringLiteral("/copy")).isEmpty());
}

TEST(RunPipeline, ManualRunRefusals) {
  RunnerFixture f;
  const int id = f.AddTask(QStringLiteral("Docs"));
  // Nothing selected.
  f.runner->ManualRun(0, -1);
  // ManualRun with row -1 gives one warning through the host.
  EXPECT_EQ(f.host.run_warnings, 1);
  // A row whose task was deleted meanwhile.
  f.runner->ManualRun(id + 100, 0);
  // An id whose task no longer exists gives a second warning, and the host ends enabled with no
  // run active.
  EXPECT_EQ(f.host.run_warnings, 2);
  EXPECT_TRUE(f.host.enabled);
  EXPECT_FALSE(f.data.run.active);
  // While a scheduled run holds the scheduler, "Execute" does nothing.
  f.host.enabled = false;
  f.RunByHand(id);
  EXPECT_TRUE(f.Files(f.out).isEmpty());
  EXPECT_EQ(f.Status(id), TaskStatus::NotExecuted);
}

TEST(RunPipeline, AListThatCannotBeReopenedEndsTheProgram) {
  RunnerFixture f;
  const int id = f.AddTask(QStringLiteral("Docs"));
  // On the first progress shown, the task table file is deleted, so the list cannot be read again
  // when the run ends.
  f.runView.on_show = [&](int n) {
    if (n == 1) QFile::remove(QDir(f.Dir()).filePath(QStringLiteral("BDZ.dbf")));
  };
  f.RunByHand(id);
  // The program is told to exit once, with the cannot-start message, and the runner reports itself
  // fatal.
  EXPECT_EQ(f.host.exits, 1);
  EXPECT_TRUE(f.host.messages.contains(kCannotStartText));
  EXPECT_TRUE(f.runner->Fatal());
}

// ---- What a run may mark and remove -----------------------------------------------------------

// Files of an archive (not folders).
QSet<QString> Names(const QString& zip) {
  QSet<QString> s;
  // Entries of the zip, keyed by their path inside it.
  const auto entries = PythonRead(zip);
  // Folder entries are left out, so only file names are compared.
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (!it.value().dir) s.insert(it.key());
  return s;
}

TEST(RunPipeline, WithoutTheSaveFolderFilesCountAsBackedUpOnlyOnceADestinationHoldsThem) {
  struct Case {
    const char* what;
    bool ftp, disc;
    FtpResult ftpResult;
    DiscResult discStart;
    QStringList folders;  // "ok" exists, anything else is missing
    // Whether the third run, into the save folder, still takes b.txt, that is, whether the middle
    // run left it unmarked.
    bool takenAgain;
  } cases[] = {
      {"upload fails", true, false, FtpResult::ConnectError, DiscResult::InProgress, {}, true},
      {"no disc recorder", false, true, FtpResult::Ok, DiscResult::NoDevice, {}, true},
      {"the only folder is offline", false, false, FtpResult::Ok, DiscResult::InProgress, {"offline"}, true},
      {"everything fails", true, true, FtpResult::CopyError, DiscResult::DetectError, {"offline", "gone"}, true},
      {"uploaded", true, false, FtpResult::Ok, DiscResult::InProgress, {}, false},
      {"burnt", false, true, FtpResult::Ok, DiscResult::InProgress, {}, false},
      {"one of two copies made", false, false, FtpResult::Ok, DiscResult::InProgress, {"offline", "ok"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    QStringList folders;
    // Only a folder named "ok" is made; any other name stays missing, so a copy there fails.
    for (const QString& name : c.folders) {
      folders << f.Dir() + QLatin1Char('/') + name;
      if (name == QLatin1String("ok")) QDir().mkpath(folders.last());
    }
    // The task's first run, into the save folder, marks everything; then one file changes.
    const auto incremental = [](TaskRecord& r) { r.backup_mode = BACKUP_INCREMENTAL; };
    const int id = f.AddTask(QStringLiteral("Away"), incremental);
    f.RunByHand(id);
    WriteAll(f.src + QStringLiteral("/b.txt"), "beta changed");
    // Ten seconds on, so each run has its own time.
    f.now = f.now.addSecs(10);
    f.ftp.results = {c.ftpResult};
    f.disc.start = c.discStart;
    // The middle run delivers only to FTP, the disc or the copy folders, with the save folder
    // switched off.
    f.ChangeTask(
        id, QStringLiteral("Away"),
        [&](TaskRecord& r) {
          incremental(r);
          r.destinations.saveFolder = false;
          r.destinations.ftp = c.ftp;
          r.destinations.disc = c.disc;
        },
        folders);
    f.RunByHand(id);
    EXPECT_TRUE(f.Files(f.data.settings.temp_folder).isEmpty());
    // The next incremental run into the save folder.
    f.now = f.now.addSecs(10);
    f.ChangeTask(id, QStringLiteral("Away"), incremental);
    f.RunByHand(id);
    // If no destination of the middle run held the changed b.txt, the third archive takes it
    // again; if one did, b.txt was marked and the archive holds no file.
    EXPECT_EQ(Names(f.data.run.archive_path), c.takenAgain ? QSet<QString>{QStringLiteral("b.txt")} : QSet<QString>());
  }
}

// An archive of the task dated some days back, recorded as a run records it.
QString OldBackup(RunnerFixture& f, int id, const QString& name, int daysOld) {
  const QString path = f.out + QLatin1Char('/') + name;
  WriteAll(path, "PK\x05\x06");
  QFile file(path);
  file.open(QIODevice::ReadWrite);
  // Sets the file's modification time daysOld days before the clock's now.
  file.setFileTime(f.now.addDays(-daysOld), QFileDevice::FileModificationTime);
  file.close();
  // The history row makes the file one of the task's archives for the removal rules.
  f.db->AddArchiveHistory(id, path);
  return path;
}

// The history rows of a run's archive and its copies dated on the test clock's day, as a run on
// that day records them.
void DateHistoryRows(RunnerFixture& f, const QString& fileName) {
  platform::DbfTable t;
  // The test fails here if the HSTF table cannot be opened.
  ASSERT_TRUE(t.Open(platform::DbfTable::FindTableFile(f.Dir(), QStringLiteral("HSTF")), true, nullptr));
  const int name = t.FieldIndex(QStringLiteral("NAME_FILES")), date = t.FieldIndex(QStringLiteral("DT_RUN"));
  for (int rec = 0; rec < t.RecordCount(); ++rec)
    if (QFileInfo(t.ReadText(rec, name).trimmed()).fileName() == fileName) {
      // DT_RUN gets the test clock's date, so the removal rules age these rows by that clock
      // rather than the real one.
      ASSERT_TRUE(t.WriteDate(rec, date, f.now.date(), nullptr));
    }
}

TEST(RunPipeline, TheNewestBackupIsNeverRemovedBeforeTheNewArchiveIsInPlace) {
  // SourceMissing and UploadFailed build the archive but end partially: an older backup may be
  // the only one holding what this one lacks.
  enum class Ends { Done, Stopped, NoSource, EmptyRemoved, SourceMissing, UploadFailed };
  struct Case {
    const char* what;
    int mode;
    QString parameter;
    Ends ends;
    // Whether each of the two prepared backups survives the run.
    bool olderKept, newestKept;
  } cases[] = {
      {"age rule, run done", REMOVAL_OLDER_DAYS, "1 days", Ends::Done, false, false},
      {"age rule, run stopped", REMOVAL_OLDER_DAYS, "1 days", Ends::Stopped, true, true},
      {"age rule, no source there", REMOVAL_OLDER_DAYS, "1 days", Ends::NoSource, true, true},
      {"age rule, nothing new since the last backup", REMOVAL_OLDER_DAYS, "1 days", Ends::EmptyRemoved, true, true},
      {"age rule, a source not there", REMOVAL_OLDER_DAYS, "1 days", Ends::SourceMissing, true, true},
      {"date rule, upload failed", REMOVAL_BEFORE_DATE, "", Ends::UploadFailed, true, true},
      {"date rule after today, run done", REMOVAL_BEFORE_DATE, "", Ends::Done, false, false},
      {"date rule, run stopped", REMOVAL_BEFORE_DATE, "", Ends::Stopped, true, true},
      {"free-space rule, run stopped", REMOVAL_LOW_FREE_SPACE, "500", Ends::Stopped, false, true},
      {"free-space rule, run done", REMOVAL_LOW_FREE_SPACE, "500", Ends::Done, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    f.db->SetFreeSpaceProbe([](const QString&) { return 100.0f; });  // always short of room
    if (c.ends == Ends::Stopped) WriteAll(f.src + QStringLiteral("/big.bin"), QByteArray(8 << 20, 'x'));
    // The date rule gets a date 30 days ahead, so both prepared backups fall before it.
    const QString parameter =
        c.mode == REMOVAL_BEFORE_DATE ? platform::FormatShortDate(f.now.date().addDays(30)) : c.parameter;
    // remove_if_empty lets an archive with nothing new be deleted, the EmptyRemoved end; the
    // SourceMissing case adds a source in a folder that does not exist.
    const int id = f.AddTask(
        QStringLiteral("Docs"),
        [&](TaskRecord& r) {
          r.removal_rule = c.mode;
          r.removal_value = parameter;
          r.remove_if_empty = 1;
          if (c.ends == Ends::EmptyRemoved) r.backup_mode = BACKUP_INCREMENTAL;
          if (c.ends == Ends::UploadFailed) r.destinations.ftp = true;
        },
        {}, c.ends == Ends::SourceMissing ? QStringList{f.Dir() + QStringLiteral("/unplugged/*.*p")} : QStringList{});
    // Every upload fails with a copy error; only the UploadFailed case switches FTP on.
    f.ftp.results = {FtpResult::CopyError};
    if (c.ends == Ends::EmptyRemoved) {
      // The task's first run has marked everything.
      f.RunByHand(id);
      f.now = f.now.addSecs(5);
    }
    // The older backup is 20 days old and the newest 10, so with a 1-day age rule both are due for
    // removal if the run is done.
    const QString older = OldBackup(f, id, QStringLiteral("Docs_2026-04-10_10-00-00.zip"), 20);
    const QString newest = OldBackup(f, id, QStringLiteral("Docs_2026-04-20_10-00-00.zip"), 10);
    if (c.ends == Ends::NoSource) QDir(f.src).removeRecursively();
    // The counter is static and shared by every case that installs this lambda, which is why Stop
    // is pressed on every fourth call and not only the fourth.
    if (c.ends == Ends::Stopped)
      f.runner->Builder().PackingEvents().on_idle = [&, original = f.runner->Builder().PackingEvents().on_idle] {
        static int n = 0;
        if (++n % 4 == 0) f.runner->Stop();
        original();
      };
    f.RunByHand(id);
    // The free-space rule may remove the older backup even after a stop, but never the newest; the
    // age and date rules remove nothing unless the run is done.
    EXPECT_EQ(QFileInfo::exists(older), c.olderKept);
    EXPECT_EQ(QFileInfo::exists(newest), c.newestKept);
    // Under the age and date rules, every end except Done and EmptyRemoved logs why removal was
    // skipped; the free-space rule logs no such line.
    EXPECT_EQ(f.Logged(QStringLiteral("has not been launched: the task has not been completely executed")),
              c.ends != Ends::Done && c.ends != Ends::EmptyRemoved && c.mode != REMOVAL_LOW_FREE_SPACE);
    EXPECT_EQ(f.Logged(QStringLiteral("has not been launched: this run made no new backup")),
              c.ends == Ends::EmptyRemoved);
    // Runs that built an archive keep their own, even when they end partial.
    if (c.ends == Ends::Done || c.ends == Ends::SourceMissing || c.ends == Ends::UploadFailed) {
      EXPECT_EQ(f.runner->LastOutcome().archiveResult, ArchiveResult::Ok);
      EXPECT_TRUE(QFileInfo::exists(f.data.run.archive_path)) << "this run's own archive was removed";
    } else {
      EXPECT_NE(f.runner->LastOutcome().archiveResult, ArchiveResult::Ok);
    }
  }
}

// A month of daily runs under each rule, with edits between: after every run, every point left in
// the save folder and in the additional folder, each alone, restores as the sources were, and old
// chains do go.
TEST(RunPipeline, EveryPointARuleKeepsRestoresFromEachFolderAndOldChainsGo) {
  struct Case {
    const char* what;
    int type;
    int rule;
    const char* parameter;
    int fullEvery;
    int bound;  // most archives a folder may hold after any run
  } cases[] = {
      {"incremental, older than 7 days", BACKUP_INCREMENTAL, REMOVAL_OLDER_DAYS, "7", 0, 17},
      {"differential, older than 7 days", BACKUP_DIFFERENTIAL, REMOVAL_OLDER_DAYS, "7", 0, 17},
      {"incremental, older than 1 week, a new full every 5 runs", BACKUP_INCREMENTAL, REMOVAL_OLDER_WEEKS, "1", 5, 13},
      {"incremental, short of free space", BACKUP_INCREMENTAL, REMOVAL_LOW_FREE_SPACE, "500", 0, 12},
  };
  // Each rule gets a fresh fixture and thirty days of runs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    const QString extra = f.Dir() + QStringLiteral("/extra");
    QDir().mkpath(extra);
    // The drive runs short once the save folder holds more than six archives.
    f.db->SetFreeSpaceProbe([&](const QString&) { return f.Files(f.out).size() > 6 ? 100.0f : 1000.0f; });
    const int id = f.AddTask(QStringLiteral("Month"),
                             [&](TaskRecord& r) {
                               r.backup_mode = c.type;
                               r.removal_rule = c.rule;
                               r.removal_value = QLatin1String(c.parameter);
                               r.full_every = c.fullEvery;
                             },
                             {extra});
    std::map<QString, std::map<QString, QByteArray>> sources;  // by archive: file name -> bytes
    // A copy of src by file name, taken after each run to compare restores with.
    auto snapshot = [&] {
      std::map<QString, QByteArray> s;
      for (const QString& name : f.Files(f.src)) s[name] = ReadAll(f.src + QLatin1Char('/') + name);
      return s;
    };
    // a.txt changes every day, a new d<day>.txt appears every fourth day, and every sixth day
    // removes the one from two days before: day 6 removes d4.txt, while day 12 finds no d10.txt to
    // remove.
    for (int day = 1; day <= 30; ++day) {
      SCOPED_TRACE("day " + std::to_string(day));
      WriteAll(f.src + QStringLiteral("/a.txt"), "day " + QByteArray::number(day));
      if (day % 4 == 0) WriteAll(f.src + QStringLiteral("/d") + QString::number(day) + QStringLiteral(".txt"), "d");
      if (day % 6 == 0) QFile::remove(f.src + QStringLiteral("/d") + QString::number(day - 2) + QStringLiteral(".txt"));
      // A day between runs, so the removal rules see the archives age.
      f.now = f.now.addDays(1);
      f.RunByHand(id);
      ASSERT_EQ(f.Status(id), TaskStatus::Complete);
      // The snapshot is kept under the name of the archive this run made.
      sources[f.data.run.archive_file] = snapshot();
      // History rows are dated on the test clock so the rules age them.
      DateHistoryRows(f, f.data.run.archive_file);
      for (const QString& folder : {f.out, extra}) {
        SCOPED_TRACE(folder.toStdString());
        // A catalog for the task is built from each folder alone, with no help from the other.
        RestoreCatalog catalog(QStringLiteral("Month"));
        catalog.Scan(folder);
        ASSERT_FALSE(catalog.Archives().empty());
        // The bound shows the rule does remove: no folder may hold more archives after any run.
        EXPECT_LE(static_cast<int>(catalog.Archives().size()), c.bound);
        for (const RestorePoint& p : catalog.Points()) {
          const QString name = catalog.Archives()[p.archive].file_name;
          SCOPED_TRACE(name.toStdString());
          // A point with parts missing could not restore from this folder by itself.
          EXPECT_TRUE(p.missing.isEmpty()) << p.missing.join(QStringLiteral(", ")).toStdString();
          // Each restore goes to its own folder, named by day and archive.
          const QString to = f.Dir() + QStringLiteral("/restored/") + QString::number(day) + name;
          RestoreOptions options;
          options.to = to;
          RestoreJob job;
          const RestoreSummary sum = job.Run(catalog, p, options);
          EXPECT_EQ(sum.failed + sum.missing, 0);
          std::map<QString, QByteArray> got;
          // The restore rebuilds the source's absolute path under the target, so the files are
          // read from the target joined with src.
          const QString back = to + f.src;
          for (const QString& file : f.Files(back)) got[file] = ReadAll(back + QLatin1Char('/') + file);
          EXPECT_TRUE(got == sources[name]) << "the point does not restore as the sources were";
        }
      }
    }
    // The removal rules did remove something over the month.
    EXPECT_GT(f.CountLogged(QStringLiteral("has been successfully removed")), 0);
    // What is kept of the copies' checks goes with the copies.
    const std::vector<platform::CopyCheck> checks = f.records->State().TaskChecks(id);
    EXPECT_FALSE(checks.empty());
    for (const platform::CopyCheck& c : checks)
      EXPECT_TRUE(
          QFileInfo::exists(QString::fromStdString(c.place) + QLatin1Char('/') + QString::fromStdString(c.archive)))
          << c.place << " " << c.archive;
  }
}

// The health-check address hears of each run's start and of its end: a complete run as success,
// a failed one as a failure; an address that cannot be reached is a log line, never a failed run.
TEST(RunPipeline, TheHealthCheckAddressHearsOfEachRun) {
  // A local HTTP server answers OK and keeps each request it receives in a file.
  PyServer server(QStringLiteral("http_capture.py"), HttpReply("OK"));
  ASSERT_GT(server.Port(), 0);
  RunnerFixture f;
  // The health-check address points at that server over the loopback interface.
  f.data.settings.health_ping = QStringLiteral("http://127.0.0.1:%1/hc/nightly").arg(server.Port());
  const int id = f.AddTask(QStringLiteral("Pinged"));
  f.RunByHand(id);
  // Without its sources, the second run fails.
  QDir(f.src).removeRecursively();
  f.RunByHand(id);
  EXPECT_EQ(f.Status(id), TaskStatus::Failed);
  f.runner.reset();  // the last ping has ended
  QStringList asked;
  // Each request is cut before " HTTP/", leaving the method and the path.
  for (const QByteArray& r : server.Records(QStringLiteral("request-"), QStringLiteral(".bin")))
    asked << QString::fromUtf8(r.left(r.indexOf(" HTTP/")));
  // Each run pings /start first, then the bare path when it completes or /fail when it fails.
  EXPECT_EQ(asked,
            (QStringList{"GET /hc/nightly/start", "GET /hc/nightly", "GET /hc/nightly/start", "GET /hc/nightly/fail"}));

  RunnerFixture g;
  // A plain http address other than the loopback one is refused before any request is made, and
  // the run is still complete.
  g.data.settings.health_ping = QStringLiteral("http://hc.example.net/nightly");
  const int other = g.AddTask(QStringLiteral("Unpinged"));
  g.RunByHand(other);
  EXPECT_EQ(g.Status(other), TaskStatus::Complete);
  EXPECT_TRUE(
      g.Logged(QStringLiteral("The health check address could not be told of the run: the health check address "
                              "must start with https://")));
}

TEST(RunPipeline, MissingSourcesMakeTheRunPartialAndAllMissingFailIt) {
  struct Case {
    const char* what;
    QStringList sources;  // relative to the test folder
    TaskStatus status;
    // A text the log must hold, or null for none.
    const char* line;
  } cases[] = {
      {"all there", {"src/*.*p", "src/a.txtf"}, TaskStatus::Complete, nullptr},
      {"a folder is gone", {"src/*.*p", "unmounted/*.*p"}, TaskStatus::Partial, "unmounted"},
      {"a file is gone", {"src/*.*p", "src/renamed.txtf"}, TaskStatus::Partial, "renamed.txt"},
      {"every source is gone", {"unmounted/*.*p", "src/renamed.txtf"}, TaskStatus::Failed, "None of the sources"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    // Inserted directly, so the sources are exactly the case's list and not AddTask's src entry.
    TaskRecord r = SampleTask(QStringLiteral("Docs"));
    r.save_folder = f.out;
    r.password.clear();
    QStringList sources;
    for (const QString& s : c.sources) sources << f.Dir() + QLatin1Char('/') + s;
    const int id = f.Insert(r, sources);
    f.Fill();
    // Each case runs once, by hand, and the status decides the rest.
    f.RunByHand(id);
    EXPECT_EQ(f.Status(id), c.status);
    if (c.line) {
      EXPECT_TRUE(f.Logged(QLatin1String(c.line)));
    }
    // A failed run leaves no archive in the save folder.
    if (c.status == TaskStatus::Failed) {
      EXPECT_TRUE(f.Files(f.out).isEmpty());
    }
  }
}

TEST(RunPipeline, ARunWithNothingNewSucceedsOnlyWhereEarlierBackupsHoldTheFiles) {
  struct Case {
    const char* what;
    int type;
    bool emptySource;  // the source folder holds no file at all
    TaskStatus status;
    bool nothingNewLine;
  } cases[] = {
      {"incremental, nothing changed", BACKUP_INCREMENTAL, false, TaskStatus::Complete, true},
      {"differential, nothing changed", BACKUP_DIFFERENTIAL, false, TaskStatus::Complete, true},
      {"full run of an empty folder", BACKUP_FULL, true, TaskStatus::Failed, false},
      {"incremental run of an empty folder", BACKUP_INCREMENTAL, true, TaskStatus::Failed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    // Every file in src is removed, so even a first full run has nothing to pack.
    if (c.emptySource)
      for (const QString& name : f.Files(f.src)) QFile::remove(f.src + QLatin1Char('/') + name);
    const int id = f.AddTask(QStringLiteral("Again"), [&](TaskRecord& r) {
      r.backup_mode = c.type;
      r.remove_if_empty = 1;
    });
    // With files present, a first run takes them all, so the second has nothing new.
    if (!c.emptySource) {
      f.RunByHand(id);  // the task's first run takes everything
      f.now = f.now.addSecs(10);
    }
    const int before = f.Files(f.out).size();
    f.RunByHand(id);
    // In every case the archive with nothing in it is deleted.
    EXPECT_EQ(f.runner->LastOutcome().archiveResult, ArchiveResult::EmptyRemoved);
    EXPECT_EQ(f.Files(f.out).size(), before) << "the empty archive stayed";
    // Where earlier backups hold the files the run is complete; with no files at all it is failed.
    EXPECT_EQ(f.Status(id), c.status);
    // The nothing-changed line appears only after an earlier backup.
    EXPECT_EQ(f.Logged(QStringLiteral("Nothing has changed since the last backup")), c.nothingNewLine);
  }
}

// Nothing new to deliver is no failure of any destination: whatever the task sends its backups
// to, such a run is complete, unless a source was missing.
TEST(RunPipeline, ARunWithNothingNewIsCompleteForEveryDestination) {
  struct Case {
    const char* what;
    bool hdd, ftp, disc, folders;
    bool sourceMissing;
    TaskStatus status;
  } cases[] = {
      {"save folder", true, false, false, false, false, TaskStatus::Complete},
      {"FTP", false, true, false, false, false, TaskStatus::Complete},
      {"disc", false, false, true, false, false, TaskStatus::Complete},
      {"additional folders", false, false, false, true, false, TaskStatus::Complete},
      {"save folder and FTP", true, true, false, false, false, TaskStatus::Complete},
      {"save folder and additional folders", true, false, false, true, false, TaskStatus::Complete},
      {"FTP, disc and additional folders", false, true, true, true, false, TaskStatus::Complete},
      {"every destination", true, true, true, true, false, TaskStatus::Complete},
      {"every destination, a source missing", true, true, true, true, true, TaskStatus::Partial},
      {"FTP, a source missing", false, true, false, false, true, TaskStatus::Partial},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    const QString copy = f.Dir() + QStringLiteral("/copy");
    QDir().mkpath(copy);
    const QStringList folders = c.folders ? QStringList{copy} : QStringList{};
    // A missing source is a folder that does not exist.
    const QStringList more = c.sourceMissing ? QStringList{f.Dir() + QStringLiteral("/unplugged/*.*p")} : QStringList{};
    const int id = f.AddTask(
        QStringLiteral("Docs"),
        [&](TaskRecord& r) {
          r.backup_mode = BACKUP_INCREMENTAL;
          r.remove_if_empty = 1;
          r.destinations.saveFolder = c.hdd;
          r.destinations.ftp = c.ftp;
          r.destinations.disc = c.disc;
          r.destinations.folders = c.folders;
        },
        folders, more);
    // The first run delivers everything; its archive must be made for the second to find nothing
    // new.
    f.RunByHand(id);
    ASSERT_EQ(f.runner->LastOutcome().archiveResult, ArchiveResult::Ok);
    f.now = f.now.addSecs(10);
    // What was uploaded and copied so far, to show the second run delivers nothing more.
    const QStringList uploaded = f.ftp.uploaded, copied = f.Files(copy);
    // Clearing the log keeps the first run's lines from matching.
    f.log.Clear();
    f.RunByHand(id);
    EXPECT_EQ(f.runner->LastOutcome().archiveResult, ArchiveResult::EmptyRemoved);
    EXPECT_TRUE(f.Logged(QStringLiteral("Nothing has changed since the last backup")));
    EXPECT_EQ(f.Status(id), c.status);
    // FailedParts lists the parts of an outcome that failed; it is empty unless a source was
    // missing.
    EXPECT_EQ(FailedParts(f.runner->LastOutcome()).isEmpty(), !c.sourceMissing)
        << FailedParts(f.runner->LastOutcome()).join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(f.ftp.uploaded, uploaded) << "nothing was there to upload";
    EXPECT_EQ(f.Files(copy), copied) << "nothing was there to copy";
    EXPECT_TRUE(f.Files(f.data.settings.temp_folder).isEmpty());
  }
}

// A deleted task's record of backed-up files goes with it; another task's stays.
TEST(RunPipeline, ADeletedTaskTakesItsRecordAlong) {
  RunnerFixture f;
  const auto incremental = [](TaskRecord& r) { r.backup_mode = BACKUP_INCREMENTAL; };
  const int gone = f.AddTask(QStringLiteral("Gone"), incremental);
  const int kept = f.AddTask(QStringLiteral("Kept"), incremental);
  f.RunByHand(gone);
  f.now = f.now.addSecs(10);
  f.RunByHand(kept);
  // DeleteTask takes the id and the name.
  ASSERT_TRUE(f.tasks->DeleteTask(gone, QStringLiteral("Gone")));
  platform::ArchiveState state;
  // Opens the archive state the runs wrote in the program folder.
  ASSERT_TRUE(state.Open(QFile::encodeName(f.data.paths.program + QStringLiteral("archive_state.db")).toStdString()));
  // Records are looked up by task id and name; the deleted task's is gone, the other's stays.
  EXPECT_FALSE(state.HasRecord(gone, "Gone"));
  EXPECT_TRUE(state.HasRecord(kept, "Kept"));
  platform::FileStamp stamp;
  ASSERT_TRUE(platform::ReadFileStamp(f.src + QStringLiteral("/a.txt"), &stamp));
  const std::string path = QFile::encodeName(f.src + QStringLiteral("/a.txt")).toStdString();
  EXPECT_TRUE(state.HasArchiveAttribute(gone, path, stamp));
  EXPECT_FALSE(state.HasArchiveAttribute(kept, path, stamp));
}

TEST(RunPipeline, AMissingSaveFolderIsMadeWithItsParents) {
  struct Case {
    const char* what;
    const char* folder;  // below the test folder; "plain" is a file there
    TaskStatus status;
    const char* line;
  } cases[] = {
      {"missing with its parents", "new/deeper/out", TaskStatus::Complete, "' did not exist and has been created"},
      {"under a file", "plain/out", TaskStatus::Failed, "': Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    // A plain file named "plain", so no folder can be made below it.
    WriteAll(f.Dir() + QStringLiteral("/plain"), "not a folder");
    const QString folder = f.Dir() + QLatin1Char('/') + QLatin1String(c.folder);
    const int id = f.AddTask(QStringLiteral("Docs"), [&](TaskRecord& r) { r.save_folder = folder; });
    f.RunByHand(id);
    EXPECT_EQ(f.Status(id), c.status);
    // The log line names the folder and either says it was created or gives the system's error.
    EXPECT_TRUE(f.Logged(QLatin1String("the backup '") + folder + QLatin1String(c.line)));
    // One archive when the folder could be made, none otherwise.
    EXPECT_EQ(f.Files(folder).size(), c.status == TaskStatus::Complete ? 1 : 0);
  }
}

// ---- The scheduler -------------------------------------------------------------------------------

TEST(Scheduler, TasksDueInTheSameSecondRunInKeyOrder) {
  RunnerFixture f;
  const int a = f.AddTask(QStringLiteral("First"));
  const int b = f.AddTask(QStringLiteral("Second"));
  // Later is due one second after the other two.
  f.AddTask(QStringLiteral("Later"), [](TaskRecord& r) { r.schedule_time = QStringLiteral("10:00:01"); });
  // A tick one second early runs nothing.
  f.now = QDateTime(QDate(2026, 4, 30), QTime(9, 59, 59));
  f.runner->onTick();
  EXPECT_TRUE(f.Files(f.out).isEmpty());
  f.now = f.now.addSecs(1);
  QStringList order;
  // While each run shows, the scheduler is held and the run active; the clock jumps to 10:00:03,
  // so the runs seem to take three seconds.
  f.runView.on_show = [&](int) {
    EXPECT_FALSE(f.host.enabled);  // no tick can start a run inside this one
    EXPECT_TRUE(f.data.run.active);
    const QString& name = f.data.run.task.name;
    // A name is added once per run, giving the order of the runs.
    if (!name.isEmpty() && (order.isEmpty() || order.last() != name)) order << name;
    f.now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 3));  // the runs take a while
  };
  f.runner->onTick();
  // Tasks due in the same second run in key order: First was inserted before Second.
  EXPECT_EQ(order, (QStringList{"First", "Second"}));
  EXPECT_EQ(f.Status(a), TaskStatus::Complete);
  EXPECT_EQ(f.Status(b), TaskStatus::Complete);
  EXPECT_TRUE(f.host.enabled);
  // The second passed while the runs were busy: "Later" does not run today.
  f.runView.on_show = nullptr;
  f.now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 4));
  f.runner->onTick();
  // Still only the two archives: Later's second passed during the runs.
  EXPECT_EQ(f.Files(f.out).size(), 2);
}

TEST(Scheduler, StartupTaskOnTheFirstTickOnly) {
  RunnerFixture f;
  // Type 5 is the start-up kind.
  const int id = f.AddTask(QStringLiteral("Boot"), [](TaskRecord& r) { r.schedule_type = 5; });
  // The time of day does not matter: a start-up task runs on the runner's first tick.
  f.now = QDateTime(QDate(2026, 4, 30), QTime(15, 33, 2));
  f.runner->onTick();
  EXPECT_EQ(f.Status(id), TaskStatus::Complete);
  f.now = f.now.addSecs(1);
  f.runner->onTick();
  // The next tick does not run it again.
  EXPECT_EQ(f.Files(f.out).size(), 1);
}

TEST(Scheduler, ADialogHoldsDueTasksBackAndLaterOnesAreLost) {
  RunnerFixture f;
  const int a = f.AddTask(QStringLiteral("Held"));
  const int b = f.AddTask(QStringLiteral("Lost"), [](TaskRecord& r) { r.schedule_time = QStringLiteral("10:00:02"); });
  // An open dialog holds the scheduler for four ticks, from 10:00:00 to 10:00:03.
  f.host.dialog_open = true;
  f.now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0));
  for (int s = 0; s < 4; ++s, f.now = f.now.addSecs(1)) f.runner->onTick();
  EXPECT_TRUE(f.Files(f.out).isEmpty());
  f.host.dialog_open = false;
  // Held was due on the first held tick and runs once the dialog closes; Lost fell due while the
  // hold went on and is not run.
  f.runner->onTick();
  EXPECT_EQ(f.Status(a), TaskStatus::Complete);
  EXPECT_EQ(f.Status(b), TaskStatus::NotExecuted);
  // The held run is not run again.
  f.now = f.now.addSecs(1);
  f.runner->onTick();
  EXPECT_EQ(f.Files(f.out).size(), 1u);
}

TEST(Scheduler, StopAllEndsTheLoopOverDueTasks) {
  RunnerFixture f;
  // A big file, so packing calls the idle hook often enough.
  WriteAll(f.src + QStringLiteral("/big.bin"), QByteArray(8 << 20, 'z'));
  const int a = f.AddTask(QStringLiteral("One"));
  const int b = f.AddTask(QStringLiteral("Two"));
  const int c = f.AddTask(QStringLiteral("Three"));
  int n = 0;
  // The third idle call presses Stop all while the first task packs.
  f.runner->Builder().PackingEvents().on_idle = [&, original = f.runner->Builder().PackingEvents().on_idle] {
    if (++n == 3) f.runner->StopAll();
    original();
  };
  // All three are due at 10:00:00, the fixture's starting time.
  f.runner->onTick();
  EXPECT_EQ(f.Status(a), TaskStatus::Failed);  // reported and stored
  EXPECT_EQ(f.Status(b), TaskStatus::NotExecuted);
  EXPECT_EQ(f.Status(c), TaskStatus::NotExecuted);
  // Both stop flags and the active flag are cleared after the loop.
  EXPECT_FALSE(f.data.run.stop_all_requested);
  EXPECT_FALSE(f.data.run.stop_requested);
  EXPECT_FALSE(f.data.run.active);
  EXPECT_TRUE(f.host.enabled);
  // The next day's tick starts clean.
  f.runner->Builder().PackingEvents().on_idle = [] {};
  f.now = f.now.addDays(1);
  f.runner->onTick();
  EXPECT_EQ(f.Status(b), TaskStatus::Complete);
  EXPECT_EQ(f.Status(c), TaskStatus::Complete);
}

TEST(Scheduler, MonthlyDay31SkipsShortMonths) {
  RunnerFixture f;
  const int id = f.AddTask(QStringLiteral("Monthly"), [](TaskRecord& r) {
    // Type 4 is monthly, and the date holds the day of the month.
    r.schedule_type = 4;
    r.schedule_date = QStringLiteral("31");
  });
  // The starting month has only 30 days, so a task for day 31 does not run.
  f.now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0));
  f.runner->onTick();
  EXPECT_EQ(f.Status(id), TaskStatus::NotExecuted);
  // The next month has a 31st, and the task runs on it.
  f.now = QDateTime(QDate(2026, 5, 31), QTime(10, 0, 0));
  f.runner->onTick();
  EXPECT_EQ(f.Status(id), TaskStatus::Complete);
}

TEST(Scheduler, ALateTickCatchesUpItsMissedSecondsWithinTheBound) {
  const QDate day(2026, 4, 30);
  struct Case {
    const char* name;
    QDateTime late;  // the tick after the one at 09:59:00
    bool runs;
  } cases[] = {
      {"one second skipped", QDateTime(day, QTime(10, 0, 1)), true},
      {"its second the oldest the tick covers", QDateTime(day, QTime(10, 0, 0)).addSecs(kSchedulerCatchUpSeconds),
       true},
      {"a second beyond it", QDateTime(day, QTime(10, 0, 0)).addSecs(1 + kSchedulerCatchUpSeconds), false},
      {"a laptop waking next morning", QDateTime(day.addDays(1), QTime(8, 0, 0)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerFixture f;
    const int id = f.AddTask(QStringLiteral("Docs"));
    // A tick one minute before the due time sets where the next tick's missed seconds start.
    f.now = QDateTime(day, QTime(9, 59, 0));
    f.runner->onTick();
    // The late tick covers every second after the previous one, reaching back at most
    // kSchedulerCatchUpSeconds.
    f.now = c.late;
    f.runner->onTick();
    // A second tick inside the same second must not run the task again.
    f.now = c.late.addMSecs(900);  // a second tick inside the same second
    f.runner->onTick();
    f.now = c.late.addSecs(1);
    f.runner->onTick();
    // When the due second lies out of reach the task does not run and is logged once as due while
    // the scheduler was not running.
    EXPECT_EQ(f.Files(f.out).size(), c.runs ? 1 : 0);
    EXPECT_EQ(f.Status(id), c.runs ? TaskStatus::Complete : TaskStatus::NotExecuted);
    EXPECT_EQ(f.CountLogged(QStringLiteral("The task \"Docs\" was due at 30.04.2026 10:00:00 while the scheduler was "
                                           "not running")),
              c.runs ? 0 : 1);
  }
}

TEST(Scheduler, TasksPassedDuringARunAreLoggedAndDoNotRun) {
  RunnerFixture f;
  f.AddTask(QStringLiteral("First"));
  const int later =
      f.AddTask(QStringLiteral("Later"), [](TaskRecord& r) { r.schedule_time = QStringLiteral("10:00:01"); });
  const int evening =
      f.AddTask(QStringLiteral("Evening"), [](TaskRecord& r) { r.schedule_time = QStringLiteral("18:00:00"); });
  // The first run moves the clock to 10:00:03, past Later's 10:00:01.
  f.runView.on_show = [&](int) { f.now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 3)); };
  f.runner->onTick();
  f.runView.on_show = nullptr;
  f.now = f.now.addSecs(1);
  f.runner->onTick();
  EXPECT_EQ(f.Status(later), TaskStatus::NotExecuted);
  EXPECT_EQ(f.CountLogged(QStringLiteral("The task \"Later\" was due at 30.04.2026 10:00:01 while other tasks were "
                                         "running or waiting to run and has not been run")),
            1);
  // A run by hand holds the scheduler too.
  f.now = QDateTime(QDate(2026, 4, 30), QTime(17, 59, 58));
  f.runner->onTick();
  // The run by hand carries the clock past Evening's 18:00:00.
  f.runView.on_show = [&](int) { f.now = QDateTime(QDate(2026, 4, 30), QTime(18, 0, 5)); };
  f.RunByHand(later);
  f.runView.on_show = nullptr;
  f.now = f.now.addSecs(1);
  f.runner->onTick();
  EXPECT_EQ(f.Status(evening), TaskStatus::NotExecuted);
  // Evening is logged once, with the same reason as Later.
  EXPECT_EQ(f.CountLogged(QStringLiteral("The task \"Evening\" was due at 30.04.2026 18:00:00 while other tasks")), 1);
}

TEST(Scheduler, StoredTimesAreComparedByValueUnderAnotherFormat) {
  RunnerFixture f;
  const int daily = f.AddTask(QStringLiteral("Daily"));  // "10:00:00", saved as 24-hour text
  const int once = f.AddTask(QStringLiteral("Once"), [](TaskRecord& r) {
    r.schedule_type = SCHEDULE_ONCE;
    // The date is stored year first and the time with AM, unlike the formats the environment sets
    // below.
    r.schedule_date = QStringLiteral("2026-04-30");
    r.schedule_time = QStringLiteral("10:00:00 AM");
  });
  // EnvGuard sets the regional formats for the test's scope; the stored times are still read and
  // compared as values.
  EnvGuard date("HOARDKEEP_SHORT_DATE", QStringLiteral("MM/dd/yyyy"));
  EnvGuard time("HOARDKEEP_LONG_TIME", QStringLiteral("h:mm:ss AP"));
  // The clock stands at 10:00:00 on the one-off task's day, so both tasks are due.
  f.runner->onTick();
  EXPECT_EQ(f.Status(daily), TaskStatus::Complete);
  EXPECT_EQ(f.Status(once), TaskStatus::Complete);
}

TEST(Scheduler, AnUnreadableScheduleIsLoggedOnceADay) {
  RunnerFixture f;
  // A time that cannot be parsed.
  f.AddTask(QStringLiteral("Broken"), [](TaskRecord& r) { r.schedule_time = QStringLiteral("ten to ten"); });
  const QString line = QStringLiteral("The schedule of the task \"Broken\" cannot be read");
  // Three ticks on one day log the problem once.
  for (int s = 0; s < 3; ++s, f.now = f.now.addSecs(1)) f.runner->onTick();
  EXPECT_EQ(f.CountLogged(line), 1);
  // A new day logs it again.
  f.now = f.now.addDays(1);
  f.runner->onTick();
  EXPECT_EQ(f.CountLogged(line), 2);
  // The task never runs.
  EXPECT_TRUE(f.Files(f.out).isEmpty());
}

TEST(RunPipeline, AnUnreadableTaskTableIsAnAccessError) {
  RunnerFixture f;
  const int id = f.AddTask(QStringLiteral("Docs"));
  // An id with no task is not runnable.
  EXPECT_EQ(f.runner->CheckTaskTargets(id + 100), TaskReadiness::NotRunnable);
  // Without the task table, reading it is an access error rather than a missing task.
  ASSERT_TRUE(QFile::remove(QDir(f.Dir()).filePath(QStringLiteral("BDZ.dbf"))));
  EXPECT_EQ(f.runner->CheckTaskTargets(id), TaskReadiness::AccessError);
  f.RunByHand(id);
  // Running by hand then shows the access message instead of a run warning, and the host is
  // enabled again.
  EXPECT_EQ(f.host.messages, QStringList{QStringLiteral("Cannot get access to execute the task!")});
  EXPECT_EQ(f.host.run_warnings, 0);
  EXPECT_TRUE(f.host.enabled);
}

// ---- The disc stage ---------------------------------------------------------------------------

namespace {

// Lists the root of an ISO image with xorriso, waiting up to 60 seconds, and returns the names it
// prints in single quotes.
QStringList ImageNames(const QString& image) {
  QProcess p;
  p.start(QStringLiteral("xorriso"), {QStringLiteral("-indev"), image, QStringLiteral("-ls"), QStringLiteral("/")});
  p.waitForFinished(60000);
  QStringList names;
  for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1Char('\''))) names << line.mid(1, line.size() - 2);
  return names;
}

}  // namespace

TEST(RunPipeline, TheBurnWaitEndsOnlyWhenTheDriveStandsStillForAMinute) {
  struct Case {
    const char* what;
    bool moving;
    // The poll after which the fake drive reports done: 30 polls of ten seconds are the first
    // case's five minutes.
    int finishAfter;
    DiscResult discResult;
    bool givenUp;
  } cases[] = {
      {"a drive that keeps writing for five minutes is waited for", true, 30, DiscResult::Done, false},
      {"a drive that never moves is given up after a minute", false, 1000000, DiscResult::WriteError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    FakeDiscStage disc;
    // Each look at the drive moves the clock ten seconds.
    disc.on_poll = [&] { f.now = f.now.addSecs(10); };  // ten seconds per look
    // A moving drive shows progress on each poll; one that does not move is given up after a
    // minute.
    disc.moving = c.moving;
    disc.finish_after = c.finishAfter;
    // The runner is rebuilt on this case's disc stage.
    f.Rewire(disc);
    const int id = f.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) {
      r.destinations.saveFolder = false;
      r.destinations.disc = true;
    });
    f.RunByHand(id);
    EXPECT_EQ(f.runner->LastOutcome().discResult, c.discResult);
    EXPECT_EQ(f.Logged(QStringLiteral("has not made any progress for a minute")), c.givenUp);
    // Giving up aborts the burn once.
    EXPECT_EQ(disc.aborts, c.givenUp ? 1 : 0);
    if (c.givenUp) {
      // Giving up takes at most 8 polls, a little over a minute at ten seconds each.
      EXPECT_LE(disc.polls, 8);
    }
    EXPECT_EQ(f.Status(id), c.discResult == DiscResult::Done ? TaskStatus::Complete : TaskStatus::Failed);
  }
}

// What the run lets a full rewritable disc lose: a file that a folder the run delivers to keeps
// under the same name and size.
TEST(RunPipeline, TheDiscMayLoseOnlyWhatTheFoldersOfTheRunKeepByNameAndSize) {
  struct Case {
    const char* what;
    bool saveFolder, extraFolder;
    bool inSaveFolder, inExtraFolder;  // what the disc may lose of each
  } cases[] = {
      {"the save folder and an additional folder", true, true, true, true},
      {"the save folder only", true, false, true, false},
      {"an additional folder only: the task's save folder is no destination", false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunnerFixture f;
    const QString lan = f.Dir() + QStringLiteral("/lan");
    QDir().mkpath(lan);
    QDir().mkpath(f.out + QStringLiteral("/album"));
    // The save folder holds a 5-byte zip and a 3-byte album/beach.png; the copy folder holds a
    // 4-byte zip.
    WriteAll(f.out + QStringLiteral("/Docs_2026-04-29_10-00-00.zip"), "12345");
    WriteAll(f.out + QStringLiteral("/album/beach.png"), "abc");
    WriteAll(lan + QStringLiteral("/Docs_2026-04-28_10-00-00.zip"), "1234");
    const int id = f.AddTask(
        QStringLiteral("Docs"),
        [&](TaskRecord& r) {
          r.destinations.saveFolder = c.saveFolder ? 1 : 0;
          r.destinations.disc = true;
        },
        c.extraFolder ? QStringList{lan} : QStringList{});
    f.RunByHand(id);
    // The disc stage was handed a may-lose callback.
    ASSERT_TRUE(f.disc.may_lose);
    const DiscMayLose& mayLose = f.disc.may_lose;
    // Names are relative to the folder, and name and byte size must both match.
    EXPECT_EQ(mayLose(QStringLiteral("Docs_2026-04-29_10-00-00.zip"), 5), c.inSaveFolder);
    EXPECT_EQ(mayLose(QStringLiteral("album/beach.png"), 3), c.inSaveFolder);
    EXPECT_EQ(mayLose(QStringLiteral("Docs_2026-04-28_10-00-00.zip"), 4), c.inExtraFolder);
    // Another size is another file; a name no folder holds is kept nowhere else.
    EXPECT_FALSE(mayLose(QStringLiteral("Docs_2026-04-29_10-00-00.zip"), 6));
    EXPECT_FALSE(mayLose(QStringLiteral("Docs_2026-04-28_10-00-00.zip"), 5));
    EXPECT_FALSE(mayLose(QStringLiteral("beach.png"), 3));
    EXPECT_FALSE(mayLose(QStringLiteral("album"), 0));
    EXPECT_FALSE(mayLose(QString(), 0));
  }
}

TEST(RunPipeline, BurnsTheArchiveToADiscImageAndStopEndsABurnAsStopped) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped while writing" : "burned");
    RunnerFixture f;
    const QString image = f.Dir() + QStringLiteral("/disc.iso");
    // The extra drive setting makes the image file a drive the burner finds.
    EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:") + image);
    DiscBurner burner(f.data.run, f.data.texts, &f.log, &f.runView);
    burner.ScanSystemDrives(false);
    f.Rewire(burner);
    std::atomic<bool> writing{false};
    if (stop) {
      WriteAll(f.src + QStringLiteral("/big.bin"), QByteArray(6 << 20, 'z'));
      // While the burn works, the callback sets writing and waits up to 30 seconds, 6000 times 5
      // ms, for the stop.
      burner.WhileWorking([&](bool) {
        writing = true;
        for (int i = 0; i < 6000 && !burner.StopRequested(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      });
    }
    // Stop pressed in the window while the burn writes.
    ActWhen press([&] { return stop && writing; }, [&] { f.runner->Stop(); });
    const int id = f.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) {
      r.destinations.saveFolder = false;
      r.destinations.disc = true;
    });
    f.RunByHand(id);
    const RunOutcome& o = f.runner->LastOutcome();
    EXPECT_EQ(o.discResult, stop ? DiscResult::Stopped : DiscResult::Done);
    EXPECT_TRUE(f.Files(f.data.settings.temp_folder).isEmpty()) << "the temporary archive outlived the run";
    EXPECT_EQ(f.Status(id), stop ? TaskStatus::Failed : TaskStatus::Complete);
    EXPECT_EQ(f.Logged(QStringLiteral("Burning data to the CD/DVD has been interrupted by the user: ")), stop);
    const QStringList onDisc = ImageNames(image);
    if (stop) {
      EXPECT_TRUE(onDisc.isEmpty());
    } else {
      ASSERT_EQ(onDisc.size(), 1);
      // The one file on the disc is the archive, named for the task and the run's time.
      EXPECT_TRUE(onDisc[0].startsWith(QStringLiteral("Docs_2026-04-30_10-00-00"))) << onDisc[0].toStdString();
    }
  }
}

TEST(RunPipeline, ABurnGivenUpOnNeitherBlocksNorSpeaksForTheNextRuns) {
  RunnerFixture f;
  const QString image = f.Dir() + QStringLiteral("/disc.iso");
  EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:") + image);
  // This burner gets no run view.
  DiscBurner burner(f.data.run, f.data.texts, &f.log);
  burner.ScanSystemDrives(false);
  f.Rewire(burner);
  // The drive hangs in the middle of the first write until the test lets it go; meanwhile time
  // passes quickly.
  std::atomic<bool> hung{true};
  std::atomic<bool> stalled{false};
  burner.WhileWorking([&](bool) {
    stalled = true;
    // Hangs up to a minute, 12000 times 5 ms, while hung stays true.
    for (int i = 0; i < 12000 && hung; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // While stalled, each clock read adds ten seconds, so the minute without progress passes at
  // once.
  f.clock.on_read = [&](QDateTime& t) {
    if (stalled) t = t.addSecs(10);
  };
  const int id = f.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) {
    r.destinations.saveFolder = false;
    r.destinations.disc = true;
  });
  f.RunByHand(id);
  EXPECT_EQ(f.runner->LastOutcome().discResult, DiscResult::WriteError);
  EXPECT_TRUE(f.Logged(QStringLiteral("has not made any progress for a minute")));
  // The hung burn still holds the drive: the next run fails at once instead of waiting.
  f.RunByHand(id);
  // The drive is still held, so the second run fails without waiting.
  EXPECT_EQ(f.runner->LastOutcome().discResult, DiscResult::WriteError);
  EXPECT_TRUE(f.Logged(QStringLiteral("The CD/DVD drive is still busy with an earlier burn")));
  // Once the drive lets go, the abandoned burn ends as stopped without a word in this run's
  // name, and the next run burns.
  hung = false;
  stalled = false;
  while (burner.Busy()) QThread::msleep(5);
  // The burn thread has ended by now, so this run finds the drive free.
  f.RunByHand(id);
  EXPECT_EQ(f.runner->LastOutcome().discResult, DiscResult::Done);
  // The abandoned burn's stop is not reported as this run's.
  EXPECT_FALSE(f.Logged(QStringLiteral("interrupted by the user")));
  EXPECT_EQ(ImageNames(image).size(), 1);
}

// ---- Checks of the copies and stale tasks ------------------------------------------------------

// Each run reads the new archive again in the save folder and the additional folder, and one
// older archive of each, the least recently checked first: a copy damaged between two runs is
// found by the next run that picks it, which is then partial and says which copy it was.
TEST(CopyChecks, ACopyDamagedBetweenRunsIsReportedByTheNextRun) {
  RunnerFixture f;
  hktest::FakeRunWatch watch;
  // The fake run watch records the runner's calls.
  f.Rewire(f.disc, &watch);
  const QString extra = f.Dir() + QStringLiteral("/extra");
  QDir().mkpath(extra);
  WriteAll(f.src + QStringLiteral("/noise.bin"), hktest::Noise(1 << 16, 1));  // stored as it is
  // CHECK_COPIES_OLDER makes each run also read one older copy in each folder.
  const int id = f.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) { r.check_copies = CHECK_COPIES_OLDER; }, {extra});
  QStringList made;
  for (int run = 1; run <= 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // A minute between runs, so each run makes its own archive.
    f.now = f.now.addSecs(60);
    const QStringList before = f.Files(f.out);
    f.RunByHand(id);
    QStringList now = f.Files(f.out);
    // Removing the names already there leaves the archive this run made.
    for (const QString& b : before) now.removeAll(b);
    ASSERT_EQ(now.size(), 1);
    made << now.first();
    // The new archive's copy in the extra folder is read again on every run.
    EXPECT_TRUE(f.Logged(QStringLiteral("The copy of %1 in %2 was read again and is sound").arg(made.last(), extra)));
    if (run == 2) {
      // Run 3 takes the least recently checked older archive: the first, checked by run 2.
      QByteArray bytes = hktest::ReadAll(extra + QLatin1Char('/') + made[0]);
      // Flips the lowest bit of the middle byte of the first archive's copy.
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
      ASSERT_TRUE(WriteAll(extra + QLatin1Char('/') + made[0], bytes));
    }
    // Only run 3, which reads the damaged copy, is partial.
    EXPECT_EQ(f.Status(id), run == 3 ? TaskStatus::Partial : TaskStatus::Complete)
        << f.log.Lines().join(QLatin1Char('\n')).toStdString();
  }
  EXPECT_TRUE(f.Logged(QStringLiteral("The copy of %1 in %2 is damaged or cannot be read").arg(made[0], extra)));
  EXPECT_EQ(f.CountLogged(QStringLiteral("is damaged or cannot be read")), 1) << "the save folder's copy is sound";
  // The watch heard the partial end as "ended Docs" and the status number.
  EXPECT_TRUE(watch.calls.contains(QStringLiteral("ended Docs %1").arg(static_cast<int>(TaskStatus::Partial))));
  // The record beside the archive state holds the newest check of every copy read.
  platform::ArchiveState state;
  ASSERT_TRUE(state.Open(QFile::encodeName(f.data.paths.program + QStringLiteral("archive_state.db")).toStdString()));
  int damaged = 0;
  for (const platform::CopyCheck& c : state.TaskChecks(id)) damaged += c.sound ? 0 : 1;
  EXPECT_EQ(damaged, 1);
}

// With the clock moved on, a task whose runs keep failing goes stale after its number of days:
// its row shows the stale picture and text, the tray warns, the desktop is told once a day, and
// a complete run ends it.
TEST(CopyChecks, ATaskWhoseRunsFailForItsDaysGoesStale) {
  RunnerFixture f;
  hktest::FakeRunWatch watch;
  f.Rewire(f.disc, &watch);
  // Stale after 2 days without a complete run.
  const int id = f.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) { r.stale_days = 2; });
  const QString away = f.Dir() + QStringLiteral("/away");
  // With the source moved away, every run fails.
  ASSERT_TRUE(QDir().rename(f.src, away));
  auto row = [&] {
    f.Fill();
    return f.view.rows.at(0);
  };
  const struct Step {
    int hours;  // after the first run
    bool stale;
    int told;  // notifications so far
  } steps[] = {{0, false, 0}, {24, false, 0}, {49, true, 1}, {60, true, 1}, {74, true, 2}};
  const QDateTime start = f.now;
  for (const Step& s : steps) {
    SCOPED_TRACE("hour " + std::to_string(s.hours));
    f.now = start.addSecs(s.hours * 3600);
    f.RunByHand(id);
    EXPECT_EQ(f.Status(id), TaskStatus::Failed);
    // The row's picture and its fourth text follow the stale state.
    EXPECT_EQ(row().image, s.stale ? IMAGE_TASK_STALE : IMAGE_TASK_IDLE);
    EXPECT_EQ(row().sub_texts.value(3),
              s.stale ? QStringLiteral("No complete backup for 2 days") : QStringLiteral("Completely unexecuted"));
    EXPECT_EQ(f.runView.tray_warning.contains(QStringLiteral("Docs")), s.stale);
    EXPECT_EQ(watch.stale.size(), s.told);
  }
  // With the source back, a complete run clears the stale picture and the tray warning.
  ASSERT_TRUE(QDir().rename(away, f.src));
  f.now = f.now.addSecs(60);
  f.RunByHand(id);
  EXPECT_EQ(f.Status(id), TaskStatus::Complete);
  EXPECT_EQ(row().image, IMAGE_TASK_IDLE);
  EXPECT_TRUE(f.runView.tray_warning.isEmpty());
}

// Each run leaves the task's status beside its archives and in the program folder; the newest
// complete point stays what it was through failed runs, and a stale task says so. A status that
// cannot be written is a log line, never a failed run.
TEST(TaskStatusObject, EachRunLeavesItsStatusBesideTheArchivesAndAFailedWriteIsALogLine) {
  RunnerFixture f;
  const int id = f.AddTask(QStringLiteral("Docs"), [](TaskRecord& r) { r.stale_days = 2; });
  FleetStatus probe;
  probe.host = FleetStatus::HostName();
  probe.task = QStringLiteral("Docs");
  // ObjectPath gives the status file's place for this host and task, used both in the save folder
  // and in the program folder.
  const QString beside = f.out + QLatin1Char('/') + StatusPublisher::ObjectPath(QString(), probe);
  const QString own = f.data.paths.program + StatusPublisher::ObjectPath(QString(), probe);
  // Parses a status file; a parse failure fails the test with its reason and gives an empty
  // status.
  auto status = [](const QString& path) {
    QString why;
    std::optional<FleetStatus> s = FleetStatus::FromJson(ReadAll(path), &why);
    EXPECT_TRUE(s) << path.toStdString() << ": " << why.toStdString();
    return s.value_or(FleetStatus());
  };

  f.RunByHand(id);
  ASSERT_EQ(f.Status(id), TaskStatus::Complete);
  FleetStatus s = status(beside);
  EXPECT_EQ(s.grade, QStringLiteral("complete"));
  EXPECT_EQ(s.state, QStringLiteral("ok"));
  EXPECT_EQ(s.point_archive, f.Files(f.out).value(0));
  // Two files, 6004 bytes: 6000 from a.txt and 4 from b.txt.
  EXPECT_EQ(s.point_files, 2);
  EXPECT_EQ(s.point_bytes, 6000 + 4);
  EXPECT_EQ(s.check_result, QStringLiteral("sound"));
  // The last run is stored in UTC.
  EXPECT_EQ(s.last_run, f.now.toUTC());
  // Both status files hold the same bytes.
  EXPECT_EQ(ReadAll(own), ReadAll(beside));
  const QString point = s.point_archive;

  // Its source gone for three days: failed runs keep the point, and the task is stale.
  const QString away = f.Dir() + QStringLiteral("/away");
  ASSERT_TRUE(QDir().rename(f.src, away));
  // Three days past a two-day limit.
  f.now = f.now.addDays(3);
  f.RunByHand(id);
  ASSERT_EQ(f.Status(id), TaskStatus::Failed);
  s = status(beside);
  EXPECT_EQ(s.grade, QStringLiteral("failed"));
  EXPECT_EQ(s.state, QStringLiteral("stale"));
  // The point stays the last complete archive.
  EXPECT_EQ(s.point_archive, point);
  // FleetBoard reads the same status as stale at the current time.
  EXPECT_EQ(FleetBoard::Assess(s, f.now), FleetRow::State::Stale);

  // The save folder cannot take the status: the run still completes, and the log says why.
  ASSERT_TRUE(QDir().rename(away, f.src));
  // The status folder in the save folder is replaced by a file, so no status can be written there.
  ASSERT_TRUE(QDir(f.out + QStringLiteral("/.hoardkeep")).removeRecursively());
  WriteAll(f.out + QStringLiteral("/.hoardkeep"), "in the way");
  f.now = f.now.addSecs(60);
  f.RunByHand(id);
  EXPECT_EQ(f.Status(id), TaskStatus::Complete);
  EXPECT_TRUE(f.Logged(QStringLiteral("The status of the task \"Docs\" could not be written to ")));
  // The program folder's copy is still written and shows the complete run.
  EXPECT_EQ(status(own).grade, QStringLiteral("complete"));
}
