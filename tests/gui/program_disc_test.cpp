// The disc stage of the real program: `hoardkeep --run-task` burns to an image file named as an
// extra drive, and xorriso, another program, reads the image afterwards. The program finds its
// drives as it always does, system scan included.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include "common/test_util.h"
#include "core/store_fixture.h"
#include "gui/gui_fixture.h"
#include "platform/rtf.h"

namespace {

using hktest::Noise;

QString Xorriso(const QStringList& args) {
  QByteArray out;
  hktest::RunTool(QStringLiteral("xorriso"), args, &out);
  return QString::fromLocal8Bit(out);
}

struct DiscRuns {
  hktest::TempDir dir;
  QString home = dir.Path() + QStringLiteral("/home");
  QString src = dir.Path() + QStringLiteral("/src");
  QString out = dir.Path() + QStringLiteral("/out");
  QString image = dir.Path() + QStringLiteral("/disc.iso");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  qint64 lastStart = 0;
  int runs = 0;

  DiscRuns() {
    for (const QString& d : {home, src, out}) QDir().mkpath(d);
    hktest::WriteAll(home + QStringLiteral("/setting.ini"), "[start]\nstart_view_zastavka=0\n");
    store::SeedTables(home, nullptr);
    env.remove(QStringLiteral("HOARDKEEP_HOME"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOARDKEEP_EXTRA_DRIVES"), QStringLiteral("stdio:") + image);
    EXPECT_TRUE(hktest::SaveTask(home + QLatin1Char('/'), QStringLiteral("Disc"), SCHEDULE_DAILY,
                                 QStringLiteral("23:59:59"), out, true, false, {src + QStringLiteral("/*.*p")}, true));
  }

  // One run of the task; sourceBytes of new content make its archive differ from the others.
  // fileLimit > 0: no file of the process may grow beyond it (a disc that runs out of room).
  int Run(int sourceBytes, QByteArray* text, qint64 fileLimit = 0) {
    hktest::WriteAll(src + QStringLiteral("/photo.jpg"), Noise(sourceBytes, static_cast<quint32>(++runs)));
    // Archives are named to the second: each run gets a second of its own.
    while (QDateTime::currentSecsSinceEpoch() <= lastStart) QThread::msleep(20);
    lastStart = QDateTime::currentSecsSinceEpoch();
    QProcess p;
    p.setProcessEnvironment(env);
    if (fileLimit > 0) {
      p.setChildProcessModifier([fileLimit] {
        // Beyond the limit a write fails instead of ending the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      });
    }
    p.start(QStringLiteral(HK_BINARY),
            {QStringLiteral("--run-task"), QStringLiteral("Disc"), QStringLiteral("--program-folder"), home});
    if (!p.waitForFinished(300000)) return -100;
    *text = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
  }

  QStringList Archives() const { return QDir(out).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name); }

  // Every file of the image's current session, as xorriso finds it.
  QStringList Listed() const {
    QStringList files;
    const QString text = Xorriso({QStringLiteral("-indev"), QStringLiteral("stdio:") + image, QStringLiteral("-find"),
                                  QStringLiteral("/"), QStringLiteral("-type"), QStringLiteral("f")});
    for (const QString& line : text.split(QLatin1Char('\n')))
      if (line.startsWith(QLatin1String("'/")) && line.endsWith(QLatin1Char('\'')))
        files << line.mid(2, line.size() - 3);
    files.sort();
    return files;
  }

  QByteArray Extract(const QString& name) const {
    const QString to = dir.Path() + QStringLiteral("/extracted");
    QFile::remove(to);
    Xorriso({QStringLiteral("-osirrox"), QStringLiteral("on"), QStringLiteral("-indev"),
             QStringLiteral("stdio:") + image, QStringLiteral("-extract"), QLatin1Char('/') + name, to});
    return QFileInfo::exists(to) ? hktest::ReadAll(to) : QByteArray("<missing>");
  }

  // Each archive of the save folder is on the disc, byte for byte.
  void ExpectArchivesOnDisc(const QStringList& archives) const {
    const QStringList listed = Listed();
    for (const QString& a : archives) {
      EXPECT_TRUE(listed.contains(a)) << a.toStdString() << " not in " << listed.join(' ').toStdString();
      EXPECT_TRUE(Extract(a) == hktest::ReadAll(out + QLatin1Char('/') + a)) << a.toStdString();
    }
  }

  QString Log() const {
    QStringList lines;
    platform::RtfRead(hktest::ReadAll(home + QStringLiteral("/logs.txt")), &lines);
    return lines.join(QLatin1Char('\n'));
  }
};

}  // namespace

TEST(DiscProcess, ThreeRunsToANewImageEachAddTheirArchive) {
  EnsureApp();
  DiscRuns r;
  QByteArray text;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(r.Run(300000, &text), 0) << text.toStdString() << r.Log().toStdString();
    ASSERT_EQ(r.Archives().size(), run);
    EXPECT_EQ(r.Listed(), r.Archives());
    r.ExpectArchivesOnDisc(r.Archives());
  }
  EXPECT_TRUE(r.Log().contains(QStringLiteral("Burning data to the CD/DVD has been successfully completed")));
}

TEST(DiscProcess, AnImageWithASessionOfAnotherProgramKeepsItsFiles) {
  EnsureApp();
  DiscRuns r;
  const QString letter = r.dir.Path() + QStringLiteral("/letter.txt");
  const QString album = r.dir.Path() + QStringLiteral("/album");
  QDir().mkpath(album);
  hktest::WriteAll(letter, "Dear diary");
  hktest::WriteAll(album + QStringLiteral("/beach.png"), Noise(150000, 99));
  Xorriso({QStringLiteral("-outdev"), QStringLiteral("stdio:") + r.image, QStringLiteral("-map"), letter,
           QStringLiteral("/letter.txt"), QStringLiteral("-map"), album, QStringLiteral("/album")});
  const QStringList before{QStringLiteral("album/beach.png"), QStringLiteral("letter.txt")};
  ASSERT_EQ(r.Listed(), before);

  QByteArray text;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(r.Run(200000, &text), 0) << text.toStdString() << r.Log().toStdString();
    QStringList expected = before + r.Archives();
    expected.sort();
    EXPECT_EQ(r.Listed(), expected);
    r.ExpectArchivesOnDisc(r.Archives());
  }
  EXPECT_EQ(r.Extract(QStringLiteral("letter.txt")), "Dear diary");
  EXPECT_EQ(r.Extract(QStringLiteral("album/beach.png")), Noise(150000, 99));
}

// On a write-once disc and on a rewritable one alike: a rewritable disc is added to as well, not
// erased before each write.
TEST(DiscProcess, AWriteThatFailsHalfWayLeavesEveryEarlierFileReachable) {
  EnsureApp();
  for (bool rewritable : {false, true}) {
    SCOPED_TRACE(rewritable ? "rewritable" : "write-once");
    DiscRuns r;
    if (rewritable) r.env.insert(QStringLiteral("HOARDKEEP_TEST_REWRITABLE_IMAGES"), QStringLiteral("1"));
    QByteArray text;
    ASSERT_EQ(r.Run(100000, &text), 0) << text.toStdString() << r.Log().toStdString();
    ASSERT_EQ(r.Run(100000, &text), 0) << text.toStdString() << r.Log().toStdString();
    const QStringList earlier = r.Archives();
    const QByteArray imageBefore = hktest::ReadAll(r.image);

    // The image may grow by half the new archive only: the write breaks off in the middle.
    const int archiveBytes = 400000;
    const qint64 limit = imageBefore.size() + archiveBytes / 2;
    ASSERT_GT(limit, archiveBytes + 20000) << "the archive itself must still fit";
    EXPECT_EQ(r.Run(archiveBytes, &text, limit), 3) << text.toStdString() << r.Log().toStdString();
    ASSERT_EQ(r.Archives().size(), 3);
    EXPECT_TRUE(r.Log().contains(QStringLiteral("There was an error while burning data to the CD/DVD")));
    EXPECT_GT(QFileInfo(r.image).size(), imageBefore.size()) << "the write did not start";
    // Nothing of what made the earlier sessions readable has changed.
    EXPECT_EQ(hktest::ReadAll(r.image).left(64 * 1024), imageBefore.left(64 * 1024));
    EXPECT_EQ(r.Listed(), earlier);
    r.ExpectArchivesOnDisc(earlier);

    // The next run without a limit adds its archive after the earlier ones.
    ASSERT_EQ(r.Run(archiveBytes, &text), 0) << text.toStdString() << r.Log().toStdString();
    const QStringList now = r.Archives();
    ASSERT_EQ(now.size(), 4);
    QStringList expected = earlier;
    expected << now.last();
    EXPECT_EQ(r.Listed(), expected);
    r.ExpectArchivesOnDisc(expected);
    EXPECT_FALSE(r.Log().contains(QStringLiteral("Checking the CD/DVD before burning data...")));
  }
}

// A rewritable image that has run out of room is erased only when the save folder keeps every
// archive on it; otherwise the run fails, says which archive the disc alone holds, and the image
// stays as it was.
TEST(DiscProcess, AFullRewritableImageIsErasedOnlyOfWhatTheSaveFolderKeeps) {
  EnsureApp();
  DiscRuns r;
  r.env.insert(QStringLiteral("HOARDKEEP_TEST_REWRITABLE_IMAGES"), QStringLiteral("1"));
  QByteArray text;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(r.Run(300000, &text), 0) << text.toStdString() << r.Log().toStdString();
    EXPECT_EQ(r.Listed(), r.Archives());
  }
  EXPECT_FALSE(r.Log().contains(QStringLiteral("Checking the CD/DVD before burning data...")));

  // Room for a little more only; the save folder keeps both archives on the disc.
  const qint64 capacity = QFileInfo(r.image).size() + 100000;
  r.env.insert(QStringLiteral("HOARDKEEP_TEST_IMAGE_BYTES"), QString::number(capacity));
  ASSERT_EQ(r.Run(300000, &text), 0) << text.toStdString() << r.Log().toStdString();
  EXPECT_TRUE(r.Log().contains(QStringLiteral("every file on it is kept elsewhere as well: the CD/DVD is erased")));
  const QString third = r.Archives().last();
  EXPECT_EQ(r.Listed(), QStringList{third});
  r.ExpectArchivesOnDisc({third});

  // The third archive leaves the save folder: the disc alone holds it now.
  const QByteArray thirdBytes = hktest::ReadAll(r.out + QLatin1Char('/') + third);
  ASSERT_TRUE(QFile::remove(r.out + QLatin1Char('/') + third));
  const QByteArray before = hktest::ReadAll(r.image);
  EXPECT_EQ(r.Run(500000, &text), 3) << text.toStdString() << r.Log().toStdString();
  EXPECT_TRUE(r.Log().contains(QStringLiteral("and the CD/DVD is not erased: these files on it are kept nowhere "
                                              "else: ") +
                               third))
      << r.Log().toStdString();
  EXPECT_TRUE(hktest::ReadAll(r.image) == before) << "the image was changed";
  EXPECT_EQ(r.Listed(), QStringList{third});
  EXPECT_TRUE(r.Extract(third) == thirdBytes);
}
