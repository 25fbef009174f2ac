// Removal of previous backups: the free space of a path's file system.
#include <gtest/gtest.h>

#include <QStorageInfo>

#include "common/test_util.h"
#include "platform/system_info.h"

namespace {

TEST(Removal, FreeSpaceCountsEveryFreeBlockOfThePathsFileSystem) {
  hktest::TempDir dir;
  const QString file = dir.File("a.zip");
  ASSERT_TRUE(hktest::WriteAll(file, "PK"));
  const double expected = QStorageInfo(dir.Path()).bytesFree() / 1024.0 / 1024.0;
  for (const QString& path : {dir.Path(), file}) {
    SCOPED_TRACE(path.toStdString());
    const float mb = platform::FreeSpaceMb(path);
    EXPECT_GT(mb, 0.0f);
    EXPECT_NEAR(mb, expected, 16.0);  // other processes may write meanwhile
  }
  EXPECT_EQ(platform::FreeSpaceMb(dir.File("missing/a.zip")), -1.0f);
  EXPECT_EQ(platform::FreeSpaceMb(QString()), -1.0f);
}

}  // namespace
