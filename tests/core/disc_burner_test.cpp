// Burning archives to disc images: libburn writes to image files named as extra drives, xorriso
// reads them back. Detection, the sessions a disc keeps, the erase rule, Stop, burns that cannot
// start and the read-back check.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/fake_clock.h"
#include "common/program_values.h"
#include "common/result_printers.h"
#include "common/test_util.h"
#include "core/store_fixture.h"
#include "delivery/disc_burner.h"
#include "platform/system_info.h"
#include "shared/codes.h"
#include "shared/event_log.h"

using namespace hktest;

namespace {

// What xorriso shows of an image: the root folder's names, as Rock Ridge gives them or (joliet)
// as the Joliet tree gives them, and the number of sessions.
QString Xorriso(const QStringList& args) {
  QByteArray out;
  hktest::RunTool(QStringLiteral("xorriso"), args, &out);
  return QString::fromLocal8Bit(out);
}

QStringList DiscNames(const QString& image, bool joliet = false) {
  QStringList args;
  if (joliet) args << QStringLiteral("-read_fs") << QStringLiteral("norock");
  args << QStringLiteral("-indev") << image << QStringLiteral("-ls") << QStringLiteral("/");
  QStringList names;
  for (const QString& line : Xorriso(args).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1Char('\'')) && line.endsWith(QLatin1Char('\''))) names << line.mid(1, line.size() - 2);
  names.sort();
  return names;
}

int Sessions(const QString& image) {
  return static_cast<int>(
      Xorriso({QStringLiteral("-indev"), image, QStringLiteral("-toc")}).count(QStringLiteral("ISO session  :")));
}

QByteArray Extract(const QString& image, const QString& name, const QString& to) {
  QFile::remove(to);
  Xorriso({QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"), image,
           QStringLiteral("-extract"), QLatin1Char('/') + name, to});
  return QFile::exists(to) ? ReadAll(to) : QByteArray("<missing>");
}

struct BurnFixture {
  TempDir dir;
  hktest::ProgramValues data;
  FakeClock clock;
  EventLog log{clock};
  QString image = dir.File(QStringLiteral("disc.iso"));
  QString out = dir.File(QStringLiteral("out"));
  EnvGuard drives{"HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:") + image};
  std::unique_ptr<DiscBurner> burner;

  BurnFixture() {
    data.texts.lng_Break_Current = QStringLiteral("The current task has been stopped by the user");
    data.texts.lng_RunStopAll = QStringLiteral("All tasks have been stopped by the user");
    QDir().mkpath(out);
    burner = std::make_unique<DiscBurner>(data.run, data.texts, &log);
    burner->scan_system_drives = false;
  }

  QString Archive(const QString& name, const QByteArray& bytes) {
    const QString path = out + QLatin1Char('/') + name;
    WriteAll(path, bytes);
    return path;
  }

  // Starts the burn and waits for its end as the run does.
  DiscResult Burn(const QString& archive, const QString& device = QString()) {
    burner->SetArchive(archive);
    const DiscResult start = burner->BurnArchive(device);
    if (start != DiscResult::InProgress) return start;
    DiscResult state;
    while ((state = burner->BurnState()) == DiscResult::InProgress) QThread::msleep(5);
    return state;
  }

  bool Logged(const QString& part) const {
    for (const QString& l : log.Lines())
      if (l.contains(part)) return true;
    return false;
  }
};

const QString kArchive1 = QStringLiteral("Documents_2026-04-30_10-00-00.zip");
const QString kArchive2 = QStringLiteral("Documents_2026-05-01_10-00-00.zip");

}  // namespace

TEST(Burn, ArchiveGoesIntoTheRootUnderItsJolietNameAndASecondBurnAddsASession) {
  BurnFixture f;
  // Longer than plain Joliet's 64 characters: the whole name must still arrive.
  const QString longName = QStringLiteral("Quarterly reports of the accounting department_2026-04-30_10-00-00.zip");
  const QByteArray first = Noise(3 << 20, 1), second = Noise(700000, 2);
  ASSERT_EQ(f.Burn(f.Archive(longName, first)), DiscResult::Done);
  EXPECT_TRUE(f.Logged(QStringLiteral("Burning data to the CD/DVD has been started...")));
  EXPECT_TRUE(f.Logged(QStringLiteral("Finishing burning data to the CD/DVD...")));
  EXPECT_TRUE(f.Logged(QStringLiteral("Burning data to the CD/DVD has been successfully completed")));
  EXPECT_FALSE(f.Logged(QStringLiteral("Checking the CD/DVD")));
  EXPECT_EQ(DiscNames(f.image), QStringList{longName});
  EXPECT_EQ(DiscNames(f.image, true), QStringList{longName});
  EXPECT_EQ(Extract(f.image, longName, f.dir.File(QStringLiteral("x1"))), first);
  EXPECT_GT(f.burner->BytesWritten(), 0);
  EXPECT_GT(f.burner->ImageSectors(), (3 << 20) / 2048);

  ASSERT_EQ(f.Burn(f.Archive(kArchive2, second)), DiscResult::Done);
  EXPECT_EQ(Sessions(f.image), 2);
  EXPECT_EQ(DiscNames(f.image), (QStringList{kArchive2, longName}));
  EXPECT_EQ(DiscNames(f.image, true), (QStringList{kArchive2, longName}));
  EXPECT_EQ(Extract(f.image, longName, f.dir.File(QStringLiteral("x1"))), first);
  EXPECT_EQ(Extract(f.image, kArchive2, f.dir.File(QStringLiteral("x2"))), second);
}

TEST(Burn, DetectionListsOnlyRecordableDrivesAndChoosesTheWantedOne) {
  BurnFixture f;
  const QString other = f.dir.File(QStringLiteral("other.iso"));
  const QString folder = f.dir.File(QStringLiteral("a-folder"));
  QDir().mkpath(folder);
  EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:%1; stdio:%2/x.iso;stdio:%3;stdio:%4")
                                                .arg(f.image, f.dir.File(QStringLiteral("no/such")), folder, other));
  const QString first = QStringLiteral("1,0,0 stdio:") + f.image;
  const QString last = QStringLiteral("1,3,0 stdio:") + other;
  ASSERT_EQ(f.burner->DetectDevices(QString()), kDetectSelected);
  EXPECT_EQ(f.burner->drive_list, (QStringList{first, last}));
  EXPECT_EQ(f.burner->device_list.size(), 4);
  EXPECT_EQ(f.burner->selected_device, first);
  EXPECT_EQ(f.burner->DetectDevices(last), kDetectSelected);
  EXPECT_EQ(f.burner->selected_device, last);
  // A drive that is gone: the first one.
  EXPECT_EQ(f.burner->DetectDevices(QStringLiteral("1,7,0 stdio:/gone.iso")), kDetectSelected);
  EXPECT_EQ(f.burner->selected_device, first);
  // The task's drive is the one written to.
  ASSERT_EQ(f.Burn(f.Archive(kArchive1, "abc"), last), DiscResult::Done);
  EXPECT_EQ(DiscNames(other), QStringList{kArchive1});
  EXPECT_FALSE(QFile::exists(f.image));

  // The editor's detection: the list, and its message only when there is no drive.
  FakeMessages shown;
  const std::function<QStringList()> detect = f.burner->EditorDetection(&shown);
  EXPECT_EQ(detect(), (QStringList{first, last}));
  EXPECT_TRUE(shown.texts.isEmpty());
  EnvGuard none("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:%1").arg(folder));
  EXPECT_TRUE(detect().isEmpty());
  EXPECT_EQ(shown.texts, QStringList{kNoBurnDevicesText});
}

// As the program runs: the machine's drives are scanned too, and the scan must have ended before
// any drive is written.
TEST(Burn, WithTheSystemScanEveryBurnFindsItsImageDrive) {
  BurnFixture f;
  f.burner->scan_system_drives = true;
  for (const QString& name : {kArchive1, kArchive2}) {
    SCOPED_TRACE(name.toStdString());
    ASSERT_EQ(f.Burn(f.Archive(name, name.toUtf8())), DiscResult::Done) << f.log.Lines().join('\n').toStdString();
    EXPECT_TRUE(f.burner->drive_list.contains(QStringLiteral("1,0,0 stdio:") + f.image));
  }
  EXPECT_EQ(DiscNames(f.image), (QStringList{kArchive1, kArchive2}));
}

TEST(Burn, NoDriveAtAllEndsWithCodeTwoAndItsLines) {
  BurnFixture f;
  EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QString());
  EXPECT_EQ(f.Burn(f.Archive(kArchive1, "abc")), DiscResult::NoDevice);
  EXPECT_EQ(f.log.Lines().size(), 1);
  EXPECT_TRUE(f.Logged(QStringLiteral("No recordable devices have been detected in the system")));
  EXPECT_EQ(f.burner->ReportLineCd(DiscResult::NoDevice, QStringLiteral("30.04.2026 10:00:00")),
            QStringLiteral(" - No recordable devices are detected. Time: 30.04.2026 10:00:00"));
  EXPECT_EQ(f.burner->ReportLineCd(DiscResult::Stopped, QStringLiteral("T")),
            QStringLiteral(" - Writing data to the CD/DVD has been interrupted by the user '") + platform::UserName() +
                QStringLiteral("'. Time: T"));
  EXPECT_EQ(f.burner->ReportLineCd(DiscResult::PreparationStopped, QStringLiteral("T")),
            QStringLiteral(" - Preparing data for writing to the CD/DVD has been interrupted by the user '") +
                platform::UserName() + QStringLiteral("'. Time: T"));
  EXPECT_EQ(f.burner->ReportLineCd(DiscResult::InProgress, QStringLiteral("T")), QString());
}

TEST(Burn, ABurnThatCannotStartEndsAsAWriteError) {
  struct Case {
    const char* name;
    QByteArray disc;  // what the image file holds before
    bool archiveExists;
  } cases[] = {
      {"the disc holds something that is no file system and cannot take a session", Noise(64 * 1024, 3), true},
      {"the archive is gone", QByteArray(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BurnFixture f;
    if (!c.disc.isEmpty()) WriteAll(f.image, c.disc);
    QString archive = f.Archive(kArchive1, "abc");
    if (!c.archiveExists) QFile::remove(archive);
    EXPECT_EQ(f.Burn(archive), DiscResult::WriteError);
    EXPECT_TRUE(f.Logged(QStringLiteral("Burning data to the CD/DVD has failed")));
    EXPECT_FALSE(f.Logged(QStringLiteral("successfully completed")));
    EXPECT_FALSE(f.burner->Busy());
    if (!c.disc.isEmpty()) {
      EXPECT_EQ(ReadAll(f.image), c.disc);
    }
  }
}

// The head of an image: what makes its current session readable.
QByteArray Head(const QString& image) { return ReadAll(image).left(64 * 1024); }

TEST(Burn, StopWhileWritingRecordsNothingAsDoneAndKeepsTheEarlierSession) {
  BurnFixture f;
  const QByteArray first = Noise(300000, 3);
  ASSERT_EQ(f.Burn(f.Archive(kArchive1, first)), DiscResult::Done);
  const QByteArray head = Head(f.image);
  std::atomic<bool> writing{false};
  f.burner->while_working = [&](bool) {
    writing = true;
    // Held until the user's Stop has arrived, so the stop falls inside the write.
    for (int i = 0; i < 6000 && f.burner->stop_flag.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  f.burner->SetArchive(f.Archive(kArchive2, Noise(4 << 20, 4)));
  ASSERT_EQ(f.burner->BurnArchive(QString()), DiscResult::InProgress);
  DiscResult state;
  while ((state = f.burner->BurnState()) == DiscResult::InProgress) {
    if (writing && f.burner->stop_flag.load() == 0) f.burner->AbortBurn();
    QThread::msleep(5);
  }
  EXPECT_EQ(state, DiscResult::Stopped);
  EXPECT_TRUE(
      f.Logged(QStringLiteral("Burning data to the CD/DVD has been interrupted by the user: ") + platform::UserName()));
  EXPECT_EQ(f.log.Lines().filter(QStringLiteral("successfully completed")).size(), 1);
  EXPECT_EQ(Head(f.image), head);
  EXPECT_EQ(DiscNames(f.image), QStringList{kArchive1});
  EXPECT_EQ(Extract(f.image, kArchive1, f.dir.File(QStringLiteral("x1"))), first);
  // The drive is free again: the next burn works.
  f.burner->while_working = nullptr;
  const QString next = QStringLiteral("Documents_2026-05-02_10-00-00.zip");
  EXPECT_EQ(f.Burn(f.Archive(next, "next")), DiscResult::Done) << f.log.Lines().join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(DiscNames(f.image), (QStringList{kArchive1, next}));
}

TEST(Burn, AnArchiveThatReadsBackDifferentlyIsAWriteErrorAndNeverBecomesTheCurrentSession) {
  BurnFixture f;
  ASSERT_EQ(f.Burn(f.Archive(kArchive1, "first")), DiscResult::Done);
  const QByteArray head = Head(f.image);
  const QString archive = f.Archive(kArchive2, Noise(1 << 20, 5));
  // The file changes after the disc was written: disc and file no longer agree.
  f.burner->before_verify = [&] { WriteAll(archive, Noise(1 << 20, 6)); };
  EXPECT_EQ(f.Burn(archive), DiscResult::WriteError);
  EXPECT_TRUE(f.Logged(QStringLiteral("The backup read back from the CD/DVD differs from the archive file")));
  EXPECT_TRUE(f.Logged(QStringLiteral("There was an error while burning data to the CD/DVD")));
  EXPECT_EQ(f.log.Lines().filter(QStringLiteral("successfully completed")).size(), 1);
  EXPECT_EQ(Head(f.image), head);
  EXPECT_EQ(DiscNames(f.image), QStringList{kArchive1});
}

TEST(Burn, ARewritableDiscIsErasedOnlyWhenItHoldsNothingButBackups) {
  // Backups only: the rotation starts the disc again.
  {
    BurnFixture f;
    f.burner->images_rewritable = true;
    ASSERT_EQ(f.Burn(f.Archive(kArchive1, "one")), DiscResult::Done);
    EXPECT_FALSE(f.Logged(QStringLiteral("Checking the CD/DVD before burning data...")));  // blank: nothing to erase
    ASSERT_EQ(f.Burn(f.Archive(kArchive2, "two")), DiscResult::Done);
    EXPECT_TRUE(f.Logged(QStringLiteral("Checking the CD/DVD before burning data...")));
    EXPECT_EQ(DiscNames(f.image), QStringList{kArchive2});
  }
  // Other files: never erased, the backup is added beside them and the log says so.
  {
    BurnFixture f;
    f.burner->images_rewritable = true;
    const QString mine = f.Archive(QStringLiteral("letter.txt"), "Dear diary");
    Xorriso({QStringLiteral("-outdev"), f.image, QStringLiteral("-map"), mine, QStringLiteral("/letter.txt")});
    ASSERT_EQ(DiscNames(f.image), QStringList{QStringLiteral("letter.txt")});
    ASSERT_EQ(f.Burn(f.Archive(kArchive1, "one")), DiscResult::Done);
    EXPECT_FALSE(f.Logged(QStringLiteral("Checking the CD/DVD before burning data...")));
    EXPECT_TRUE(f.Logged(QStringLiteral("it is not erased")));
    EXPECT_EQ(DiscNames(f.image), (QStringList{kArchive1, QStringLiteral("letter.txt")}));
    EXPECT_EQ(Extract(f.image, QStringLiteral("letter.txt"), f.dir.File(QStringLiteral("x"))), "Dear diary");
  }
}

TEST(Burn, DetectionDuringABurnLeavesTheRunningBurnAlone) {
  BurnFixture f;
  const QString elsewhere = f.dir.File(QStringLiteral("elsewhere.iso"));
  std::atomic<bool> writing{false}, release{false};
  f.burner->while_working = [&](bool) {
    writing = true;
    for (int i = 0; i < 6000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  f.burner->SetArchive(f.Archive(kArchive1, Noise(2 << 20, 7)));
  ASSERT_EQ(f.burner->BurnArchive(QString()), DiscResult::InProgress);
  const QString running = f.burner->selected_device;
  DiscResult state;
  while ((state = f.burner->BurnState()) == DiscResult::InProgress) {
    if (writing && !release) {
      // The editor ticks CD-ROM while the disc is being written.
      EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:") + elsewhere);
      QString message;
      EXPECT_EQ(f.burner->DetectForEditor(&message), QStringList{running});
      f.burner->SelectDevice(QStringLiteral("1,0,0 stdio:") + elsewhere);
      EXPECT_EQ(f.burner->selected_device, running);
      release = true;
    }
    QThread::msleep(5);
  }
  EXPECT_EQ(state, DiscResult::Done);
  EXPECT_EQ(DiscNames(f.image), QStringList{kArchive1});
  EXPECT_FALSE(QFile::exists(elsewhere));
}

TEST(Burn, StopDuringTheEraseWritesNothingAndLogsTheStopText) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "Stop all" : "Stop");
    BurnFixture f;
    f.burner->images_rewritable = true;
    ASSERT_EQ(f.Burn(f.Archive(kArchive1, "one")), DiscResult::Done);
    std::atomic<bool> erasing{false};
    f.burner->while_working = [&](bool erase) {
      if (!erase) return;
      erasing = true;
      for (int i = 0; i < 6000 && f.burner->stop_flag.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    f.burner->SetArchive(f.Archive(kArchive2, "two"));
    ASSERT_EQ(f.burner->BurnArchive(QString()), DiscResult::InProgress);
    DiscResult state;
    while ((state = f.burner->BurnState()) == DiscResult::InProgress) {
      if (erasing && f.burner->stop_flag.load() == 0) {
        (all ? f.data.run.stop_all_requested : f.data.run.stop_requested) = true;
        f.burner->AbortBurn();
      }
      QThread::msleep(5);
    }
    EXPECT_EQ(state, DiscResult::Stopped);
    EXPECT_EQ(
        f.log.Lines().last().section(QStringLiteral("-> "), 1),
        (all ? f.data.texts.lng_RunStopAll : f.data.texts.lng_Break_Current) + QLatin1Char(' ') + platform::UserName());
    EXPECT_EQ(f.log.Lines().filter(QStringLiteral("Burning data to the CD/DVD has been started...")).size(), 1);
    EXPECT_TRUE(DiscNames(f.image).isEmpty());
  }
}
