// Copies of the archive into additional folders: results, log lines, history rows, what the
// window shows during a copy, Stop pumped in from the window, and the report lines.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <ostream>
#include <vector>

#include "core/store_fixture.h"
#include "delivery/folder_copier.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace {

using hktest::FakeRunView;
using hktest::LogTexts;
using hktest::Noise;
using hktest::ReadAll;
using hktest::StoreFixture;
using hktest::TempDir;
using hktest::WriteAll;

// Drives FolderCopier for one task, with a fake window and a real task database, and checks each
// part of a copy. It covers the result codes and log lines of each outcome, the events sent to the
// window, Stop requests, the removal of partial copies left by killed runs, and the report lines
// for each code. Each test builds a fresh LanFixture and copies an archive from its save folder
// into a temporary target. It then compares the return value, LastResult, the logged texts, the
// files left behind, and the task's history rows. Pinning both chunk bounds to kChunk makes the
// progress steps exact: four chunks give 0, 25, 50, 75 and 100.
constexpr std::int64_t kChunk = 64 * 1024;
// The task name followed by a date and time. The leftover names planted in the cleanup test share
// this shape.
const QString kArchiveName = QStringLiteral("Nightly_2024-03-15_10-00-00.zip");

// The first log line of every copy that gets started, whether it succeeds or fails.
QString Started(const QString& folder) {
  return QStringLiteral("Copying an additional backup to the directory: '") + folder +
         QStringLiteral("' has been started...");
}

// A task that is running: its key, name and list row, and the copier as the main window wires it.
struct LanFixture : StoreFixture {
  TempDir save;
  FakeRunView view;
  // Both chunk bounds are kChunk, so every chunk but the last is exactly 64 KB.
  FolderCopier copier{data.run, &log, &view, db.get(), {.min_chunk = kChunk, .max_chunk = kChunk}};
  int id = -1;

  // Saves a task with folder copies switched on and points the run context at it. Row 2 is what
  // the caption events show as "caption 2".
  LanFixture() {
    TaskRecord r = hktest::SampleTask(QStringLiteral("Nightly"));
    r.destinations.folders = true;
    id = Insert(r);
    data.run.task_id = id;
    data.run.task.name = QStringLiteral("Nightly");
    data.run.task_row = 2;
    log.Clear();  // the lines of saving the task
  }

  QString Archive() const { return save.File(kArchiveName); }

  // The file name recorded in each history row of the task. A successful copy adds its destination
  // path here.
  QStringList History() {
    QStringList out;
    for (const ArchiveHistoryRow& row : db->ArchiveHistory(id)) out << row.name_files;
    return out;
  }
};

// A new copier has no Stop pending, and its last result is DONE until a copy says otherwise.
TEST(LanCopy, ConstructedWithNoStopAndTheDoneResult) {
  const RunContext run;
  FolderCopier copier(run, nullptr);
  EXPECT_FALSE(copier.StopRequested());
  EXPECT_EQ(copier.LastResult(), FOLDER_COPY_DONE);
}

// ---- Outcomes -------------------------------------------------------------------------------

TEST(LanCopy, EachOutcomeGivesItsResultLogLinesFileAndHistory) {
  struct Case {
    const char* name;
    // Prepares the destination folder under root; returns the folder as the task names it.
    std::function<QString(const QString& root)> folder;
    std::int64_t archiveSize;  // -1: no archive file
    int result;
    const char* failureSuffix;       // null: the copy succeeds
    const char* existing = nullptr;  // an older file at the destination name
    bool needsNonRoot = false;
  };
  // Creates the subfolder and returns its path with no trailing separator.
  const auto made = [](const char* sub) {
    return [sub](const QString& root) {
      QDir(root).mkpath(QLatin1String(sub));
      return root + QLatin1Char('/') + QLatin1String(sub);
    };
  };
  const Case cases[] = {
      {"a plain folder", made("usb"), 5 * kChunk + 9, FOLDER_COPY_DONE, nullptr},
      {"a folder with a trailing separator",
       [](const QString& root) {
         QDir(root).mkpath(QStringLiteral("share"));
         // The trailing slash is kept, so destination below gets a doubled separator. The log and
         // history checks compare against the texts exactly as built.
         return root + QStringLiteral("/share/");
       },
       3 * kChunk, FOLDER_COPY_DONE, nullptr},
      {"an older copy of the same name", made("usb"), 2 * kChunk, FOLDER_COPY_DONE, nullptr, "an older backup"},
      {"an empty archive", made("usb"), 0, FOLDER_COPY_DONE, nullptr},
      {"a folder that does not exist", [](const QString& root) { return root + QStringLiteral("/unplugged/backup"); },
       kChunk, 3, "'. The system has failed to find the specified path"},
      {"a folder nobody may write", [](const QString&) { return QStringLiteral("/sys"); }, kChunk, 5,
       "'. Access denied"},
      {"a read-only folder",
       [](const QString& root) {
         QDir(root).mkpath(QStringLiteral("ro"));
         // The owner may read and enter this folder but not write to it. Root ignores these bits,
         // hence needsNonRoot.
         QFile::setPermissions(root + QStringLiteral("/ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
         return root + QStringLiteral("/ro");
       },
       kChunk, 5, "'. Access denied", nullptr, true},
      {"an archive that is gone", made("usb"), -1, 2, "'. Cannot find the specified file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNonRoot && geteuid() == 0) continue;  // permission bits do not stop root
    LanFixture f;
    TempDir target;
    const QString folder = c.folder(target.Path());
    // A size of -1 writes no archive, so the copy fails with code 2.
    const QByteArray bytes = c.archiveSize < 0 ? QByteArray() : Noise(c.archiveSize);
    if (c.archiveSize >= 0) {
      ASSERT_TRUE(WriteAll(f.Archive(), bytes));
    }
    const QString destination = folder + QLatin1Char('/') + kArchiveName;
    if (c.existing) {
      ASSERT_TRUE(WriteAll(destination, c.existing));
    }

    const int rc = f.copier.CopyToFolder(f.Archive(), folder);

    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(f.copier.LastResult(), c.result);
    // Whatever the outcome, no file with the partial suffix is left at the destination.
    EXPECT_FALSE(QFileInfo::exists(destination + QLatin1String(platform::kPartialSuffix)));
    if (!c.failureSuffix) {
      EXPECT_EQ(LogTexts(f.log.Lines()),
                QStringList({Started(folder), QStringLiteral("Copying the backup to the additional folder: '") +
                                                  folder + QStringLiteral("' has been successfully completed")}));
      // The destination holds the archive's bytes, including the case where an older file of the
      // same name was there first.
      EXPECT_EQ(ReadAll(destination), bytes);
      EXPECT_TRUE(QFileInfo::exists(destination));
      // The removal rules find the copy under the name it was written to.
      EXPECT_EQ(f.History(), QStringList{destination});
    } else {
      EXPECT_EQ(LogTexts(f.log.Lines()),
                QStringList({Started(folder),
                             QStringLiteral("An error occurred while copying the backup to the additional folder: '") +
                                 folder + QLatin1String(c.failureSuffix)}));
      EXPECT_TRUE(f.History().isEmpty());
    }
    // The bar is back at the start whatever happened.
    ASSERT_FALSE(f.view.Only(QStringLiteral("progress")).isEmpty());
    EXPECT_EQ(f.view.Only(QStringLiteral("progress")).last(), QStringLiteral("progress 0/100"));
    // Gives the owner write permission again so TempDir can delete the read-only folder.
    if (QFileInfo(folder).isDir()) QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::WriteOwner);
  }
}

TEST(LanCopy, AnArchivePathWithoutASeparatorIsRefusedBeforeAnythingStarts) {
  // A bare file name, a path ending in a separator, and an empty path all lack a file name after a
  // separator.
  for (const QString& archive : {QStringLiteral("Nightly.zip"), QStringLiteral("/backups/"), QString()}) {
    SCOPED_TRACE(archive.toStdString());
    LanFixture f;
    TempDir target;
    EXPECT_EQ(f.copier.CopyToFolder(archive, target.Path()), FOLDER_COPY_NO_FILE);
    EXPECT_EQ(f.copier.LastResult(), FOLDER_COPY_NO_FILE);
    EXPECT_EQ(LogTexts(f.log.Lines()),
              QStringList{QStringLiteral("Cannot copy to the additional folder: '") + target.Path() +
                          QStringLiteral("', make sure the settings are specified correctly")});
    // The refusal happens before any window event, file or history row: only the one log line
    // appears.
    EXPECT_TRUE(f.view.events.isEmpty());
    EXPECT_TRUE(QDir(target.Path()).isEmpty());
    EXPECT_TRUE(f.History().isEmpty());
  }
}

// ---- What the window shows --------------------------------------------------------------------

TEST(LanCopy, TheWindowShowsThePercentageBetweenChunks) {
  LanFixture f;
  TempDir target;
  ASSERT_TRUE(WriteAll(f.Archive(), Noise(4 * kChunk)));
  ASSERT_EQ(f.copier.CopyToFolder(f.Archive(), target.Path()), FOLDER_COPY_DONE);

  // Before the first byte and after each of the four chunks the bar, the tray hint and the
  // running row's caption show how far the copy is.
  QStringList expected{QStringLiteral("progress 0/100"), QStringLiteral("animate")};
  for (int percent : {0, 25, 50, 75, 100})
    expected << QStringLiteral("progress %1/100").arg(percent)
             << QStringLiteral("hint Task: Nightly\radditional copying: %1%").arg(percent)
             << QStringLiteral("caption 2    [%1%] Nightly").arg(percent);
  // A final reset closes the sequence.
  expected << QStringLiteral("progress 0/100");
  EXPECT_EQ(f.view.events, expected);
}

TEST(LanCopy, AnEmptyArchiveShowsZeroPercent) {
  LanFixture f;
  TempDir target;
  ASSERT_TRUE(WriteAll(f.Archive(), QByteArray()));
  ASSERT_EQ(f.copier.CopyToFolder(f.Archive(), target.Path()), FOLDER_COPY_DONE);
  // Zero bytes give no chunks but still one hint, at 0%.
  EXPECT_EQ(f.view.Only(QStringLiteral("hint")),
            QStringList{QStringLiteral("hint Task: Nightly\radditional copying: 0%")});
}

// ---- Stop -----------------------------------------------------------------------------------

TEST(LanCopy, StopPressedDuringTheCopyCancelsItSilentlyAndLeavesNoFile) {
  for (const bool olderCopy : {false, true}) {
    SCOPED_TRACE(olderCopy ? "an older copy stays" : "no file appears");
    LanFixture f;
    TempDir target;
    // With 16 chunks, each step is 100 / 16 = 6 percent in integer division, so a top position of
    // 6 means only one chunk was shown.
    constexpr int kChunks = 16;
    ASSERT_TRUE(WriteAll(f.Archive(), Noise(kChunks * kChunk)));
    const QString destination = target.File(kArchiveName);
    if (olderCopy) {
      ASSERT_TRUE(WriteAll(destination, "an older backup"));
    }
    // The user presses Stop once the first chunk is shown.
    f.view.on_show = [&](int) {
      // on_show runs for each window update. Stop is requested as soon as the bar has moved past
      // 0.
      if (f.view.progress > 0) f.copier.RequestStop();
    };

    EXPECT_EQ(f.copier.CopyToFolder(f.Archive(), target.Path()), FOLDER_COPY_CANCELLED);
    EXPECT_EQ(f.copier.LastResult(), FOLDER_COPY_CANCELLED);
    // The pipeline reads the flag after the copy to leave its folder loop.
    EXPECT_TRUE(f.copier.StopRequested());
    EXPECT_EQ(*std::max_element(f.view.positions.begin(), f.view.positions.end()), 100 / kChunks)
        << "no chunk after Stop";
    // A cancelled copy logs only its start line: no success line and no error line.
    EXPECT_EQ(LogTexts(f.log.Lines()), QStringList{Started(target.Path())});
    EXPECT_FALSE(QFileInfo::exists(destination + QLatin1String(platform::kPartialSuffix)));
    if (olderCopy) {
      // The older file is untouched, because the cancelled copy was writing to its partial file
      // and never replaced the destination.
      EXPECT_EQ(ReadAll(destination), "an older backup");
    } else {
      EXPECT_FALSE(QFileInfo::exists(destination));
    }
    EXPECT_TRUE(f.History().isEmpty());
    EXPECT_EQ(f.view.Only(QStringLiteral("progress")).last(), QStringLiteral("progress 0/100"));
  }
}

TEST(LanCopy, AStopPressedBetweenCopiesDoesNotCancelTheNextOne) {
  LanFixture f;
  TempDir target;
  ASSERT_TRUE(WriteAll(f.Archive(), Noise(3 * kChunk)));
  // A Stop pending before the copy starts is cleared when it starts, so the copy completes and the
  // flag reads false afterwards.
  f.copier.RequestStop();
  EXPECT_EQ(f.copier.CopyToFolder(f.Archive(), target.Path()), FOLDER_COPY_DONE);
  EXPECT_FALSE(f.copier.StopRequested());
  EXPECT_EQ(ReadAll(target.File(kArchiveName)), ReadAll(f.Archive()));
}

TEST(LanCopy, AFailedCopyDoesNotKeepTheNextFolderFromBeingCopied) {
  LanFixture f;
  TempDir target;
  ASSERT_TRUE(WriteAll(f.Archive(), Noise(2 * kChunk)));
  const QString missing = target.Path() + QStringLiteral("/offline");
  // Code 3 is the path-not-found result; the copy to the existing target still succeeds after it.
  EXPECT_EQ(f.copier.CopyToFolder(f.Archive(), missing), 3);
  EXPECT_EQ(f.copier.CopyToFolder(f.Archive(), target.Path()), FOLDER_COPY_DONE);
  EXPECT_EQ(f.copier.LastResult(), FOLDER_COPY_DONE);
  EXPECT_EQ(f.History(), QStringList{target.File(kArchiveName)});
  // Two lines per copy: a start line and either an error line or a success line.
  EXPECT_EQ(LogTexts(f.log.Lines()).size(), 4);
}

// ---- Copies that a killed run left behind ------------------------------------------------------

TEST(LanCopy, PartialCopiesOfThisTaskLeftByAKilledRunAreRemovedUnlessStillWritten) {
  LanFixture f;
  TempDir target;
  ASSERT_TRUE(WriteAll(f.Archive(), Noise(4 * kChunk)));
  const QString part = QLatin1String(platform::kPartialSuffix);
  // Partial files of this task with a full timestamp are stale, including the "_2" form used for a
  // second archive of the same time.
  const QStringList stale{"Nightly_2024-03-14_10-00-00.zip" + part, "Nightly_2024-03-14_10-00-00_2.zip" + part};
  // Kept are partials of tasks whose names only start alike, a finished archive with no suffix, a
  // name with no time part, and the last one, which another process holds locked.
  const QStringList kept{"Nightly_old_2024-03-14_10-00-00.zip" + part,  // another task whose name starts alike
                         "Nightly2_2024-03-14_10-00-00.zip" + part, "Nightly_2024-03-14_10-00-00.zip",
                         "Nightly_2024-03-14.zip" + part, "Nightly_2024-03-13_10-00-00.zip" + part};
  for (const QString& name : stale + kept) ASSERT_TRUE(WriteAll(target.File(name), "half a copy"));
  // Another process still writes the last one: it holds the lock on it.
  QProcess writer;
  writer.setProcessChannelMode(QProcess::MergedChannels);
  // flock takes the lock on the file and runs the shell, which reports "locked" and then sleeps
  // while the lock is held.
  writer.start(QStringLiteral("flock"),
               {target.File(kept.last()), QStringLiteral("-c"), QStringLiteral("echo locked; exec sleep 60")});
  ASSERT_TRUE(writer.waitForReadyRead(10000));
  ASSERT_TRUE(writer.readAll().contains("locked"));
  // Our own copy holds its partial file locked too while it writes.
  const QString ours = target.File(kArchiveName) + part;
  bool oursKept = false;
  // During our own copy, RemoveStalePartial is tried on our partial file. It must decline, and the
  // file must still exist, because the copier holds that file locked while writing.
  f.view.on_show = [&](int) {
    if (f.view.progress > 0 && !oursKept)
      oursKept = !platform::RemoveStalePartial(QFile::encodeName(ours).toStdString()) && QFileInfo::exists(ours);
  };

  EXPECT_EQ(f.copier.CopyToFolder(f.Archive(), target.Path()), FOLDER_COPY_DONE);
  // Killing the writer releases its lock only after the copy has already decided what to remove.
  writer.kill();
  writer.waitForFinished();

  EXPECT_TRUE(oursKept);
  // Hidden files are listed too, so every file in the folder is counted in the comparison.
  QStringList left = QDir(target.Path()).entryList(QDir::Files | QDir::Hidden);
  QStringList expected = kept + QStringList{kArchiveName};
  left.sort();
  expected.sort();
  EXPECT_EQ(left, expected);
  // Each stale partial that was removed gets its own log line naming its full path.
  for (const QString& name : stale)
    EXPECT_TRUE(LogTexts(f.log.Lines())
                    .contains(QStringLiteral("The unfinished copy '") + target.File(name) +
                              QStringLiteral("' of an earlier run has been removed")));
}

// ---- Report lines ---------------------------------------------------------------------------

TEST(LanCopy, ReportLinesForEveryResult) {
  const RunContext run;
  const FolderCopier copier(run, nullptr);
  // The interrupted-by-user lines name the current user.
  const QString u = platform::UserName();
  const QString folder = QStringLiteral("/mnt/nas/backup");
  const QString t = QStringLiteral("15.03.2024 10:05:00");
  const QString inFolder =
      QStringLiteral(" - An error occurred while copying the backup to the additional folder: '/mnt/nas/backup");
  const QString inDirectory =
      QStringLiteral(" - An error occurred while copying the backup to the additional directory: '/mnt/nas/backup");
  const QString prepError = QStringLiteral(
      " - Preparing data for copying to additional folders has been finished with an error. The process of copying has "
      "been interrupted. Time: 15.03.2024 10:05:00");
  // Codes 15303, 15304 and 15302 are success, user stop and missing file. Codes 21 and 32 use
  // "directory" instead of "folder". Negative archive results, and 112, give the preparation
  // lines.
  const std::vector<std::pair<int, QString>> cases = {
      {15303,
       " - Copying data to the additional folder: '/mnt/nas/backup' has been successfully completed. Time: " + t},
      {15304,
       " - The process of copying data to the additional folder: '/mnt/nas/backup' has been interrupted by the user: "
       "'" +
           u + "'. Time: " + t},
      {15302,
       " - An error occurred while copying the backup to the additional folder '/mnt/nas/backup'. The file is not "
       "found. Time: " +
           t},
      {2, inFolder + "'. Cannot find the specified file. Time: " + t},
      {3, inFolder + "'. The system has failed to find the specified path. Time: " + t},
      {5, inFolder + "'. Access denied. Time: " + t},
      {21, inDirectory + "'. The device is not ready. Time: " + t},
      {32, inDirectory +
               "'. The process cannot access the file because this file is being used by another process. Time: " + t},
      {53,
       " - An error occurred while copying the backup to the additional folder '/mnt/nas/backup'. No folder for "
       "copying "
       "is found. Time: " +
           t},
      {64, inFolder + "'. The specified folder is not available. Time: " + t},
      {67, inFolder + "'. The network name is not found. Time: " + t},
      {1006, inFolder + "'. The process of copying has been interrupted. Time: " + t},
      {1235, inFolder + "'. Copying has been interrupted. Time: " + t},
      // Archive results, passed when the folders were the first stage.
      {-2,
       " - Preparing data for copying to additional folders has been interrupted by the user '" + u + "'. Time: " + t},
      {-1, prepError},
      {-5, prepError},
      {-6, prepError},
      {112, prepError},
      // Only the low 16 bits count.
      {65536 + 15303,
       " - Copying data to the additional folder: '/mnt/nas/backup' has been successfully completed. Time: " + t},
      {65534,
       " - Preparing data for copying to additional folders has been interrupted by the user '" + u + "'. Time: " + t},
  };
  // Only the low 16 bits of the code are used. 65536 + 15303 reads as 15303, and 65534 reads as -2
  // as a signed 16-bit value, giving the user-interrupt preparation line.
  for (const auto& [code, line] : cases) EXPECT_EQ(copier.ReportLineFolder(code, folder, t), line) << "code " << code;
  // The preparation error line does not include the folder, so an empty folder gives the same
  // text.
  EXPECT_EQ(copier.ReportLineFolder(-1, QString(), t), prepError);
}

}  // namespace
