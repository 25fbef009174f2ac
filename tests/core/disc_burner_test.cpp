// Burning archives to disc images: libburn writes to image files named as extra drives, xorriso
// reads them back. Detection, the sessions a disc keeps, the erase rule, Stop, burns that cannot
// start and the read-back check.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
  // The tool's exit status is not checked here; callers judge only by the captured standard
  // output, which is decoded with the local 8-bit encoding.
  QByteArray out;
  hktest::RunTool(QStringLiteral("xorriso"), args, &out);
  return QString::fromLocal8Bit(out);
}

// Only lines wrapped in single quotes count as names, and the quotes are cut off, so a listing
// line 'a.zip' gives a.zip. Sorting makes comparisons independent of the order xorriso lists
// entries in; "-read_fs norock" makes xorriso skip Rock Ridge so the Joliet tree is read.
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

// The -toc report has one "ISO session  :" line per session, so counting them gives the session
// count; an unreadable image yields 0.
int Sessions(const QString& image) {
  return static_cast<int>(
      Xorriso({QStringLiteral("-indev"), image, QStringLiteral("-toc")}).count(QStringLiteral("ISO session  :")));
}

// The target is removed first so a file left by an earlier extraction cannot pass as this one.
// "-osirrox on" is what lets xorriso copy from the image to disk. If nothing was extracted, the
// "<missing>" marker is returned so the byte comparison in the test fails visibly.
QByteArray Extract(const QString& image, const QString& name, const QString& to) {
  QFile::remove(to);
  Xorriso({QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"), image,
           QStringLiteral("-extract"), QLatin1Char('/') + name, to});
  return QFile::exists(to) ? ReadAll(to) : QByteArray("<missing>");
}

// Members are initialised in declaration order: image and out are built from dir, and the drive
// variable is set from image before the constructor body creates the burner, so the burner sees
// disc.iso as a drive.
struct BurnFixture {
  TempDir dir;
  hktest::ProgramValues data;
  FakeClock clock;
  EventLog log{clock};
  QString image = dir.File(QStringLiteral("disc.iso"));
  QString out = dir.File(QStringLiteral("out"));
  // The "stdio:" form names an image file as a drive. The file itself does not exist until the
  // first burn writes it.
  EnvGuard drives{"HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:") + image};
  std::unique_ptr<DiscBurner> burner;

  // The two stop texts are filled so that stop lines in the log have known text to compare
  // against. The out folder must exist before Archive writes into it.
  BurnFixture() {
    data.texts.lng_Break_Current = QStringLiteral("The current task has been stopped by the user");
    data.texts.lng_RunStopAll = QStringLiteral("All tasks have been stopped by the user");
    QDir().mkpath(out);
    burner = std::make_unique<DiscBurner>(data.run, data.texts, &log);
    // With false, only the drives named in the environment are used; the system-scan test passes
    // true to include the machine's own drives.
    burner->ScanSystemDrives(false);
  }

  // The archive keeps its given file name, and that is the name the burn later puts into the
  // disc's root.
  QString Archive(const QString& name, const QByteArray& bytes) {
    const QString path = out + QLatin1Char('/') + name;
    WriteAll(path, bytes);
    return path;
  }

  // Starts the burn and waits for its end as the run does.
  DiscResult Burn(const QString& archive, const QString& device = QString()) {
    // Any result other than InProgress, such as NoDevice, is final at once. Otherwise BurnState is
    // polled every 5 ms with no time limit, so a burn that never ends hangs the test.
    burner->SetArchive(archive);
    const DiscResult start = burner->BurnArchive(device);
    if (start != DiscResult::InProgress) return start;
    DiscResult state;
    while ((state = burner->BurnState()) == DiscResult::InProgress) QThread::msleep(5);
    return state;
  }

  // Substring match over every line, so a fragment of a message is enough.
  bool Logged(const QString& part) const {
    for (const QString& l : log.Lines())
      if (l.contains(part)) return true;
    return false;
  }
};

// The two names differ only in their timestamp part, so kArchive1 sorts before kArchive2; the
// sorted expected lists depend on that.
const QString kArchive1 = QStringLiteral("Documents_2026-04-30_10-00-00.zip");
const QString kArchive2 = QStringLiteral("Documents_2026-05-01_10-00-00.zip");

}  // namespace

TEST(Burn, ArchiveGoesIntoTheRootUnderItsJolietNameAndASecondBurnAddsASession) {
  BurnFixture f;
  // Longer than plain Joliet's 64 characters: the whole name must still arrive.
  const QString longName = QStringLiteral("Quarterly reports of the accounting department_2026-04-30_10-00-00.zip");
  // The first archive is 3 MiB (3 << 20 = 3145728 bytes) so the image must span many sectors; the
  // second is smaller and goes into a second session.
  const QByteArray first = Noise(3 << 20, 1), second = Noise(700000, 2);
  ASSERT_EQ(f.Burn(f.Archive(longName, first)), DiscResult::Done);
  EXPECT_TRUE(f.Logged(QStringLiteral("Burning data to the CD/DVD has been started...")));
  EXPECT_TRUE(f.Logged(QStringLiteral("Finishing burning data to the CD/DVD...")));
  EXPECT_TRUE(f.Logged(QStringLiteral("Burning data to the CD/DVD has been successfully completed")));
  // The checking line belongs to the erase path, as the room test shows; a burn onto an empty
  // image never takes that path.
  EXPECT_FALSE(f.Logged(QStringLiteral("Checking the CD/DVD")));
  // The long name is 70 characters, so both the Rock Ridge and the Joliet listings must carry it
  // whole, past the 64-character limit of plain Joliet.
  EXPECT_EQ(DiscNames(f.image), QStringList{longName});
  EXPECT_EQ(DiscNames(f.image, true), QStringList{longName});
  EXPECT_EQ(Extract(f.image, longName, f.dir.File(QStringLiteral("x1"))), first);
  EXPECT_GT(f.burner->BytesWritten(), 0);
  // 3145728 / 2048 = 1536 sectors is the archive alone, so the image must be larger than that.
  EXPECT_GT(f.burner->ImageSectors(), (3 << 20) / 2048);

  // The second burn appends to the same image file instead of replacing it.
  ASSERT_EQ(f.Burn(f.Archive(kArchive2, second)), DiscResult::Done);
  EXPECT_EQ(Sessions(f.image), 2);
  // "Documents..." sorts before "Quarterly...", which is why kArchive2 comes first in the expected
  // list.
  EXPECT_EQ(DiscNames(f.image), (QStringList{kArchive2, longName}));
  EXPECT_EQ(DiscNames(f.image, true), (QStringList{kArchive2, longName}));
  // Extracting the first archive again shows that the new session still carries the earlier file.
  EXPECT_EQ(Extract(f.image, longName, f.dir.File(QStringLiteral("x1"))), first);
  EXPECT_EQ(Extract(f.image, kArchive2, f.dir.File(QStringLiteral("x2"))), second);
}

TEST(Burn, DetectionListsOnlyRecordableDrivesAndChoosesTheWantedOne) {
  BurnFixture f;
  const QString other = f.dir.File(QStringLiteral("other.iso"));
  const QString folder = f.dir.File(QStringLiteral("a-folder"));
  QDir().mkpath(folder);
  // Four entries: a space after a semicolon, a path in a folder that does not exist, a folder, and
  // a second image; only the first and last are recordable. This guard replaces the fixture's
  // value for the rest of the test.
  EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:%1; stdio:%2/x.iso;stdio:%3;stdio:%4")
                                                .arg(f.image, f.dir.File(QStringLiteral("no/such")), folder, other));
  // The middle number of the address follows the entry's position in the variable: 0 for the first
  // entry, 3 for the fourth.
  const QString first = QStringLiteral("1,0,0 stdio:") + f.image;
  const QString last = QStringLiteral("1,3,0 stdio:") + other;
  ASSERT_EQ(f.burner->DetectDevices(QString()), kDetectSelected);
  EXPECT_EQ(f.burner->Drives(), (QStringList{first, last}));
  // Devices still counts all four entries, including the two that Drives leaves out.
  EXPECT_EQ(f.burner->Devices().size(), 4);
  EXPECT_EQ(f.burner->SelectedDevice(), first);
  EXPECT_EQ(f.burner->DetectDevices(last), kDetectSelected);
  EXPECT_EQ(f.burner->SelectedDevice(), last);
  // A drive that is gone: the first one.
  EXPECT_EQ(f.burner->DetectDevices(QStringLiteral("1,7,0 stdio:/gone.iso")), kDetectSelected);
  EXPECT_EQ(f.burner->SelectedDevice(), first);
  // The task's drive is the one written to.
  ASSERT_EQ(f.Burn(f.Archive(kArchive1, "abc"), last), DiscResult::Done);
  EXPECT_EQ(DiscNames(other), QStringList{kArchive1});
  EXPECT_FALSE(QFile::exists(f.image));

  // The editor's detection: the list, and its message only when there is no drive.
  FakeMessages shown;
  // The returned function detects again on each call; the call after the variable changes shows
  // this.
  const std::function<QStringList()> detect = f.burner->EditorDetection(&shown);
  EXPECT_EQ(detect(), (QStringList{first, last}));
  EXPECT_TRUE(shown.texts.isEmpty());
  // Only the folder is left as a drive, so detection finds nothing and the no-devices message is
  // shown, once.
  EnvGuard none("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:%1").arg(folder));
  EXPECT_TRUE(detect().isEmpty());
  EXPECT_EQ(shown.texts, QStringList{kNoBurnDevicesText});
}

// As the program runs: the machine's drives are scanned too, and the scan must have ended before
// any drive is written.
TEST(Burn, WithTheSystemScanEveryBurnFindsItsImageDrive) {
  BurnFixture f;
  // With the system scan on, the image drive must still be found at 1,0,0 on each burn. The loop
  // runs twice to catch a scan still running at the second burn.
  f.burner->ScanSystemDrives(true);
  for (const QString& name : {kArchive1, kArchive2}) {
    SCOPED_TRACE(name.toStdString());
    // On failure the whole log is printed to show which step broke.
    ASSERT_EQ(f.Burn(f.Archive(name, name.toUtf8())), DiscResult::Done) << f.log.Lines().join('\n').toStdString();
    EXPECT_TRUE(f.burner->Drives().contains(QStringLiteral("1,0,0 stdio:") + f.image));
  }
  EXPECT_EQ(DiscNames(f.image), (QStringList{kArchive1, kArchive2}));
}

TEST(Burn, NoDriveAtAllEndsWithCodeTwoAndItsLines) {
  BurnFixture f;
  // With an empty variable there is no drive at all, so BurnArchive ends at once and Burn returns
  // its result without polling.
  EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QString());
  EXPECT_EQ(f.Burn(f.Archive(kArchive1, "abc")), DiscResult::NoDevice);
  // Exactly one line is expected: the no-devices line and nothing else.
  EXPECT_EQ(f.log.Lines().size(), 1);
  EXPECT_TRUE(f.Logged(QStringLiteral("No recordable devices have been detected in the system")));
  // ReportLineDisc turns a result and a time text into a report line; the stop lines name the
  // current user, and InProgress gives an empty string.
  EXPECT_EQ(f.burner->ReportLineDisc(DiscResult::NoDevice, QStringLiteral("30.04.2026 10:00:00")),
            QStringLiteral(" - No recordable devices are detected. Time: 30.04.2026 10:00:00"));
  EXPECT_EQ(f.burner->ReportLineDisc(DiscResult::Stopped, QStringLiteral("T")),
            QStringLiteral(" - Writing data to the CD/DVD has been interrupted by the user '") + platform::UserName() +
                QStringLiteral("'. Time: T"));
  EXPECT_EQ(f.burner->ReportLineDisc(DiscResult::PreparationStopped, QStringLiteral("T")),
            QStringLiteral(" - Preparing data for writing to the CD/DVD has been interrupted by the user '") +
                platform::UserName() + QStringLiteral("'. Time: T"));
  EXPECT_EQ(f.burner->ReportLineDisc(DiscResult::InProgress, QStringLiteral("T")), QString());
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
  // Each case gets a fresh fixture, so the log, the image and the archive of one case cannot leak
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BurnFixture f;
    // 64 KiB of noise in place of a file system, so no session can be added to it.
    if (!c.disc.isEmpty()) WriteAll(f.image, c.disc);
    QString archive = f.Archive(kArchive1, "abc");
    // The archive is written and then removed, so the path is real but the file is gone when the
    // burn starts.
    if (!c.archiveExists) QFile::remove(archive);
    EXPECT_EQ(f.Burn(archive), DiscResult::WriteError);
    EXPECT_TRUE(f.Logged(QStringLiteral("Burning data to the CD/DVD has failed")));
    EXPECT_FALSE(f.Logged(QStringLiteral("successfully completed")));
    // Busy must be false afterwards, meaning a burn that fails to start leaves the burner free.
    EXPECT_FALSE(f.burner->Busy());
    if (!c.disc.isEmpty()) {
      // The foreign bytes must be untouched by the failed attempt.
      EXPECT_EQ(ReadAll(f.image), c.disc);
    }
  }
}

// The head of an image: what makes its current session readable.
QByteArray Head(const QString& image) { return ReadAll(image).left(64 * 1024); }

// A write cut off in the middle: on a rewritable disc too, the earlier session stays as it was.
TEST(Burn, StopWhileWritingRecordsNothingAsDoneAndKeepsTheEarlierSession) {
  // Both kinds of disc are run, because on a rewritable one the write could otherwise replace the
  // earlier session.
  for (bool rewritable : {false, true}) {
    SCOPED_TRACE(rewritable ? "rewritable" : "write-once");
    BurnFixture f;
    // Treating the image as rewritable opens the paths that could overwrite earlier data; the
    // earlier session must survive anyway.
    f.burner->TreatImagesAsRewritable(rewritable);
    const QByteArray first = Noise(300000, 3);
    ASSERT_EQ(f.Burn(f.Archive(kArchive1, first)), DiscResult::Done);
    // Only the first 64 KiB are compared, since that is where the current session is recorded.
    const QByteArray head = Head(f.image);
    std::atomic<bool> writing{false};
    // The hook ignores its erase flag here, so it holds any phase it is called for, for at most
    // 6000 × 5 ms = 30 s, or until Stop arrives.
    f.burner->WhileWorking([&](bool) {
      writing = true;
      // Held until the user's Stop has arrived, so the stop falls inside the write.
      for (int i = 0; i < 6000 && !f.burner->StopRequested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    // A 4 MiB archive keeps the write running long enough to be stopped.
    f.burner->SetArchive(f.Archive(kArchive2, Noise(4 << 20, 4)));
    ASSERT_EQ(f.burner->BurnArchive(QString()), DiscResult::InProgress);
    DiscResult state;
    while ((state = f.burner->BurnState()) == DiscResult::InProgress) {
      // AbortBurn is sent only after the hook has begun and only once; the StopRequested check
      // stops it from being repeated on every poll.
      if (writing && !f.burner->StopRequested()) f.burner->AbortBurn();
      QThread::msleep(5);
    }
    EXPECT_EQ(state, DiscResult::Stopped);
    EXPECT_TRUE(f.Logged(QStringLiteral("Burning data to the CD/DVD has been interrupted by the user: ") +
                         platform::UserName()));
    // The single success line comes from the first burn, so the stopped burn logged none.
    EXPECT_EQ(f.log.Lines().filter(QStringLiteral("successfully completed")).size(), 1);
    EXPECT_EQ(Head(f.image), head);
    EXPECT_EQ(DiscNames(f.image), QStringList{kArchive1});
    EXPECT_EQ(Extract(f.image, kArchive1, f.dir.File(QStringLiteral("x1"))), first);
    // The drive is free again: the next burn works.
    f.burner->WhileWorking(nullptr);
    const QString next = QStringLiteral("Documents_2026-05-02_10-00-00.zip");
    // This burn working shows the stopped burn released the drive.
    EXPECT_EQ(f.Burn(f.Archive(next, "next")), DiscResult::Done) << f.log.Lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(DiscNames(f.image), (QStringList{kArchive1, next}));
    EXPECT_EQ(Extract(f.image, kArchive1, f.dir.File(QStringLiteral("x1"))), first);
  }
}

TEST(Burn, AnArchiveThatReadsBackDifferentlyIsAWriteErrorAndNeverBecomesTheCurrentSession) {
  BurnFixture f;
  ASSERT_EQ(f.Burn(f.Archive(kArchive1, "first")), DiscResult::Done);
  const QByteArray head = Head(f.image);
  const QString archive = f.Archive(kArchive2, Noise(1 << 20, 5));
  // The file changes after the disc was written: disc and file no longer agree.
  f.burner->BeforeVerify([&] { WriteAll(archive, Noise(1 << 20, 6)); });
  EXPECT_EQ(f.Burn(archive), DiscResult::WriteError);
  EXPECT_TRUE(f.Logged(QStringLiteral("The backup read back from the CD/DVD differs from the archive file")));
  EXPECT_TRUE(f.Logged(QStringLiteral("There was an error while burning data to the CD/DVD")));
  // Only the first burn's success line may appear.
  EXPECT_EQ(f.log.Lines().filter(QStringLiteral("successfully completed")).size(), 1);
  // An unchanged head shows the failed session was never made the current one.
  EXPECT_EQ(Head(f.image), head);
  EXPECT_EQ(DiscNames(f.image), QStringList{kArchive1});
}

// Puts files on the image as another program would: name on the disc -> bytes.
void WriteForeign(BurnFixture& f, const std::vector<std::pair<QString, QByteArray>>& files) {
  // A single xorriso run with one -map per file puts all of them onto the image together.
  QStringList args{QStringLiteral("-outdev"), f.image};
  int n = 0;
  for (const auto& [name, bytes] : files) {
    // The pre-increment gives local names foreign1, foreign2 and so on, one per file.
    const QString local = f.dir.File(QStringLiteral("foreign%1").arg(++n));
    WriteAll(local, bytes);
    args << QStringLiteral("-map") << local << QLatin1Char('/') + name;
  }
  Xorriso(args);
}

TEST(Burn, ARewritableDiscTakesEachBackupInANewSessionBesideEverythingItHeld) {
  BurnFixture f;
  // Treated as rewritable, yet with enough room nothing is erased and each burn appends.
  f.burner->TreatImagesAsRewritable(true);
  // The foreign file is the first session, so after burn i (counting from 0) there are i + 2
  // sessions.
  WriteForeign(f, {{QStringLiteral("letter.txt"), "Dear diary"}});
  const QString third = QStringLiteral("Documents_2026-05-02_10-00-00.zip");
  const QList<QPair<QString, QByteArray>> archives{
      {kArchive1, Noise(300000, 1)}, {kArchive2, Noise(200000, 2)}, {third, Noise(100000, 3)}};
  QStringList expected{QStringLiteral("letter.txt")};
  for (int i = 0; i < archives.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(f.Burn(f.Archive(archives[i].first, archives[i].second)), DiscResult::Done)
        << f.log.Lines().join('\n').toStdString();
    expected << archives[i].first;
    // Kept sorted to match the sorted listing from DiscNames.
    expected.sort();
    EXPECT_EQ(Sessions(f.image), i + 2);
    EXPECT_EQ(DiscNames(f.image), expected);
    // Every earlier archive must still read back in full, not only the latest one.
    for (int j = 0; j <= i; ++j)
      EXPECT_EQ(Extract(f.image, archives[j].first, f.dir.File(QStringLiteral("x"))), archives[j].second);
  }
  EXPECT_EQ(Extract(f.image, QStringLiteral("letter.txt"), f.dir.File(QStringLiteral("x"))), "Dear diary");
  // Room was left each time: nothing was erased, and nothing asked whether it could be.
  EXPECT_FALSE(f.Logged(QStringLiteral("Checking the CD/DVD before burning data...")));
}

// A disc that has no room left for the next backup. It is erased only when it is rewritable and
// the run may lose every file on it; else the burn fails, says why and leaves the disc as it was.
TEST(Burn, ADiscWithoutRoomIsErasedOnlyWhenEveryFileOnItIsKeptElsewhere) {
  // The rule below allows losing a file only when its name contains this text and its size
  // matches.
  const QString kept = QStringLiteral("kept");  // the file names the run may lose contain this
  struct Case {
    const char* what;
    bool rewritable;
    bool rule;               // the run gave a rule
    QStringList before;      // what the disc holds, burnt by us first, or foreign/ as another program's
    qsizetype archiveBytes;  // the new backup
    const char* line;        // the reason logged; empty: erased and written
    QStringList named;       // the files the reason names
  };
  // Of these names, only lone and letter lack the "kept" text.
  const QString a1 = QStringLiteral("Docs_kept_2026-04-30_10-00-00.zip");
  const QString a2 = QStringLiteral("Docs_kept_2026-05-01_10-00-00.zip");
  const QString lone = QStringLiteral("Docs_2026-05-01_10-00-00.zip");
  const QString beach = QStringLiteral("album/beach_kept.png");
  const QString letter = QStringLiteral("letter.txt");
  // Each case pairs the disc's kind, whether a rule exists and what is on the disc with either an
  // empty line (erase and write) or the logged reason and the files it must name.
  const Case cases[] = {
      {"every backup is kept elsewhere", true, true, {a1, a2}, 400000, "", {}},
      {"another program's files are kept elsewhere too", true, true, {a1, beach}, 400000, "", {}},
      {"one backup is kept nowhere else",
       true,
       true,
       {a1, lone},
       400000,
       "The backup does not fit in the space left on the CD/DVD, and the CD/DVD is not erased: these files on it "
       "are kept nowhere else: ",
       {lone}},
      {"another program's file is kept nowhere else",
       true,
       true,
       {a1, letter},
       400000,
       "are kept nowhere else: ",
       {letter}},
      {"the run gave no rule", true, false, {a1, a2}, 400000, "are kept nowhere else: ", {a1, a2}},
      {"a write-once disc is never erased",
       false,
       true,
       {a1, a2},
       400000,
       "The backup does not fit in the space left on the CD/DVD",
       {}},
      {"a backup larger than the whole disc erases nothing",
       true,
       true,
       {a1, a2},
       4 << 20,
       "The backup is larger than the whole CD/DVD",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BurnFixture f;
    f.burner->TreatImagesAsRewritable(c.rewritable);
    // What the disc holds, another program's files first; the run's rule finds each file by name
    // and size.
    QHash<QString, QByteArray> bytes;
    std::vector<std::pair<QString, QByteArray>> foreign;
    for (int i = 0; i < c.before.size(); ++i) {
      // Sizes differ per entry, 150000 for the first and 151000 for the second, so the rule's size
      // check can tell entries apart.
      bytes.insert(c.before[i], Noise(150000 + i * 1000, static_cast<quint32>(10 + i)));
      // Names not ending in .zip are written as another program's files; a name with a folder,
      // like album/beach_kept.png, is placed in that folder.
      if (!c.before[i].endsWith(QStringLiteral(".zip"))) foreign.emplace_back(c.before[i], bytes[c.before[i]]);
    }
    // Foreign files go on first, in their own session, before the burner adds its archives.
    if (!foreign.empty()) WriteForeign(f, foreign);
    for (const QString& name : c.before) {
      if (name.endsWith(QStringLiteral(".zip"))) {
        ASSERT_EQ(f.Burn(f.Archive(name, bytes[name])), DiscResult::Done);
      }
    }
    QStringList onDisc = c.before;
    onDisc.sort();
    QStringList asked;
    // Without a rule, nothing may be lost, so the reason names every file; the "no rule" case
    // expects both archives.
    if (c.rule) {
      f.burner->SetMayLose([&](const QString& name, long long size) {
        asked << name;
        // The name alone is not enough: the size must equal the one written, or the file counts as
        // kept nowhere else.
        return name.contains(kept) && size == bytes.value(name).size();
      });
    }
    // Room for a little more than is written now: never for the new backup.
    const QByteArray image = ReadAll(f.image);
    // The limit is the current image size plus 100000 bytes, too small for the 400000-byte backup
    // and far too small for the 4 MiB one.
    f.burner->LimitImageBytes(image.size() + 100000);
    // Clearing the log means only this burn's lines are checked.
    f.log.Clear();
    const QString archive = f.Archive(QStringLiteral("Docs_kept_2026-05-02_10-00-00.zip"), Noise(c.archiveBytes, 9));
    const DiscResult r = f.Burn(archive);
    const QString log = f.log.Lines().join(QLatin1Char('\n'));
    if (QByteArray(c.line).isEmpty()) {
      EXPECT_EQ(r, DiscResult::Done) << log.toStdString();
      EXPECT_TRUE(
          f.Logged(QStringLiteral("The backup does not fit in the space left on the CD/DVD, and every file on "
                                  "it is kept elsewhere as well: the CD/DVD is erased")));
      EXPECT_TRUE(f.Logged(QStringLiteral("Checking the CD/DVD before burning data...")));
      EXPECT_EQ(DiscNames(f.image), QStringList{QFileInfo(archive).fileName()});
      EXPECT_EQ(Sessions(f.image), 1);
      EXPECT_EQ(Extract(f.image, QFileInfo(archive).fileName(), f.dir.File(QStringLiteral("x"))), ReadAll(archive));
      asked.sort();
      QStringList every = c.before;
      every.sort();
      // Every file on the disc must have been asked about, including the foreign one by its path
      // under the root without a leading slash.
      EXPECT_EQ(asked, every);
      continue;
    }
    EXPECT_EQ(r, DiscResult::WriteError) << log.toStdString();
    EXPECT_TRUE(f.Logged(QStringLiteral("Burning data to the CD/DVD has failed")));
    EXPECT_TRUE(f.Logged(QString::fromUtf8(c.line))) << log.toStdString();
    // The first line containing the reason is the one checked for which file names it mentions.
    const QString reason = f.log.Lines().filter(QString::fromUtf8(c.line)).value(0);
    // Each file on the disc must appear in the reason exactly when the case lists it as named.
    for (const QString& name : onDisc)
      EXPECT_EQ(reason.contains(name), c.named.contains(name)) << name.toStdString() << " in " << reason.toStdString();
    EXPECT_FALSE(f.Logged(QStringLiteral("Checking the CD/DVD")));
    // No start line means the refused burn never began writing.
    EXPECT_FALSE(f.Logged(QStringLiteral("has been started")));
    // Byte equality with the copy taken before the burn shows the refused disc was not touched.
    EXPECT_TRUE(ReadAll(f.image) == image) << "the disc was changed";
    EXPECT_EQ(DiscNames(f.image), onDisc);
  }
}

TEST(Burn, DetectionDuringABurnLeavesTheRunningBurnAlone) {
  BurnFixture f;
  const QString elsewhere = f.dir.File(QStringLiteral("elsewhere.iso"));
  std::atomic<bool> writing{false}, release{false};
  // The hook holds the write until the test sets release, for at most 30 s.
  f.burner->WhileWorking([&](bool) {
    writing = true;
    for (int i = 0; i < 6000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  f.burner->SetArchive(f.Archive(kArchive1, Noise(2 << 20, 7)));
  ASSERT_EQ(f.burner->BurnArchive(QString()), DiscResult::InProgress);
  // The drive in use is recorded now, to be compared after the detection and the selection below.
  const QString running = f.burner->SelectedDevice();
  DiscResult state;
  while ((state = f.burner->BurnState()) == DiscResult::InProgress) {
    if (writing && !release) {
      // The editor ticks CD-ROM while the disc is being written.
      EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:") + elsewhere);
      QString message;
      // Editor detection during a burn reports the drive being written, not what a new scan would
      // find.
      EXPECT_EQ(f.burner->DetectForEditor(&message), QStringList{running});
      // Selecting another drive while busy must leave the selected drive as it was.
      f.burner->SelectDevice(QStringLiteral("1,0,0 stdio:") + elsewhere);
      EXPECT_EQ(f.burner->SelectedDevice(), running);
      release = true;
    }
    QThread::msleep(5);
  }
  EXPECT_EQ(state, DiscResult::Done);
  EXPECT_EQ(DiscNames(f.image), QStringList{kArchive1});
  // The other image is never created, so nothing was written to it.
  EXPECT_FALSE(QFile::exists(elsewhere));
}

TEST(Burn, StopDuringTheEraseWritesNothingAndLogsTheStopText) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "Stop all" : "Stop");
    BurnFixture f;
    f.burner->TreatImagesAsRewritable(true);
    ASSERT_EQ(f.Burn(f.Archive(kArchive1, "one")), DiscResult::Done);
    // No room for the next backup, and the one on the disc is kept elsewhere: the disc is erased.
    f.burner->LimitImageBytes(QFileInfo(f.image).size());
    f.burner->SetMayLose([](const QString&, long long) { return true; });
    std::atomic<bool> erasing{false};
    // Only the erase phase is held; the write phase runs straight through.
    f.burner->WhileWorking([&](bool erase) {
      if (!erase) return;
      erasing = true;
      for (int i = 0; i < 6000 && !f.burner->StopRequested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    f.burner->SetArchive(f.Archive(kArchive2, "two"));
    ASSERT_EQ(f.burner->BurnArchive(QString()), DiscResult::InProgress);
    DiscResult state;
    while ((state = f.burner->BurnState()) == DiscResult::InProgress) {
      if (erasing && !f.burner->StopRequested()) {
        (all ? f.data.run.stop_all_requested : f.data.run.stop_requested) = true;
        f.burner->AbortBurn();
      }
      QThread::msleep(5);
    }
    EXPECT_EQ(state, DiscResult::Stopped);
    EXPECT_EQ(
        f.log.Lines().last().section(QStringLiteral("-> "), 1),
        (all ? f.data.texts.lng_RunStopAll : f.data.texts.lng_Break_Current) + QLatin1Char(' ') + platform::UserName());
    // The one start line is from the first burn, so the second never started writing.
    EXPECT_EQ(f.log.Lines().filter(QStringLiteral("Burning data to the CD/DVD has been started...")).size(), 1);
    // After the stopped erase the disc lists no files: the old backup is gone and the new one was
    // not written.
    EXPECT_TRUE(DiscNames(f.image).isEmpty());
  }
}
