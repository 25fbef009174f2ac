// What a window needs of a restore point: its files, a restore of exactly the ones picked, and
// whether a password opens the archives. On archives of our own archiver, with and without the
// restore index, with and without a password.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <map>

#include "archive/zip_archiver.h"
#include "common/point_archive.h"
#include "common/test_util.h"
#include "restore/point_files.h"
#include "restore/restore_job.h"

using namespace hktest;

namespace {

struct Point {
  TempDir dir;
  QString src = dir.Path() + QStringLiteral("/src");
  QString backups = dir.Path() + QStringLiteral("/backups");
  std::string prefix = QFile::encodeName(src).toStdString();
  RestoreCatalog catalog{QStringLiteral("T")};

  // One full archive of three files in two folders.
  Point(bool index, const QString& password) {
    QDir().mkpath(src + QStringLiteral("/sub/deeper"));
    QDir().mkpath(backups);
    WriteAll(src + QStringLiteral("/a.txt"), "a");
    WriteAll(src + QStringLiteral("/sub/b.txt"), "bb");
    WriteAll(src + QStringLiteral("/sub/deeper/c.txt"), "ccc");
    ZipOptions z = hktest::FullPoint(src, backups + QStringLiteral("/T_2026-01-02_03-04-05.zip"));
    z.password = password;
    z.restore_index = index;
    hktest::Pack(z);
    catalog.Scan(backups);
  }
  std::map<std::string, long long> Files() {
    std::map<std::string, long long> files;
    QString error;
    EXPECT_TRUE(PointFiles(
        catalog, catalog.Points().at(0),
        [&](const PointFile& f) {
          if (!f.dir) files[f.path] = f.size;
        },
        &error))
        << error.toStdString();
    return files;
  }
};

}  // namespace

// The files of the point, from the index or from the directory of an archive without one; a
// restore of an exact set writes those files and no other.
TEST(PointFiles, ListsThePointAndRestoresExactlyThePickedPaths) {
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index);
    Point p(index, QString());
    const std::map<std::string, long long> files = p.Files();
    const std::map<std::string, long long> wanted{
        {p.prefix + "/a.txt", 1}, {p.prefix + "/sub/b.txt", 2}, {p.prefix + "/sub/deeper/c.txt", 3}};
    EXPECT_EQ(files, wanted);

    RestoreJob job;
    RestoreOptions options;
    options.to = p.dir.Path() + QStringLiteral("/to");
    options.exact = std::vector<std::string>{p.prefix + "/a.txt", p.prefix + "/sub/deeper/c.txt"};
    const RestoreSummary sum = job.Run(p.catalog, p.catalog.Points().at(0), options);
    EXPECT_EQ(sum.restored, 2);
    EXPECT_EQ(sum.failed, 0);
    const QString to = options.to + p.src;
    EXPECT_EQ(ReadAll(to + QStringLiteral("/a.txt")), "a");
    EXPECT_EQ(ReadAll(to + QStringLiteral("/sub/deeper/c.txt")), "ccc");
    EXPECT_FALSE(QFile::exists(to + QStringLiteral("/sub/b.txt")));
  }
}

TEST(PointFiles, TellsWhetherAPasswordOpensTheArchives) {
  Point open(true, QString());
  EXPECT_FALSE(ArchivesNeedPassword(open.catalog));
  EXPECT_TRUE(PasswordOpens(open.catalog, "anything"));
  Point locked(true, QStringLiteral("pässword"));
  EXPECT_TRUE(ArchivesNeedPassword(locked.catalog));
  EXPECT_TRUE(PasswordOpens(locked.catalog, QStringLiteral("pässword").toUtf8()));
  // Whatever the check byte lets through, the files' CRC does not.
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(PasswordOpens(locked.catalog, "wrong" + QByteArray::number(i))) << i;
  EXPECT_FALSE(PasswordOpens(locked.catalog, {}));
}
