// The output file that takes its name only when complete: every way of giving it that name,
// never replacing a file, and the lock that keeps a cleaner away while it is written.
#include <gtest/gtest.h>

#include <QFile>
#include <cerrno>
#include <string>

#include "common/test_util.h"
#include "platform/file_io.h"

namespace {

using hktest::ReadAll;
using hktest::TempDir;
using hktest::WriteAll;

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

TEST(OutputFile, EveryWayToTheFinalNameNeverReplacesAFile) {
  // Some FUSE and network mounts refuse the no-replace rename and hard links: the last way
  // must still give the archive its name.
  struct Case {
    const char* name;
    bool rename, link;
  } cases[] = {{"no-replace rename", true, true}, {"hard link", false, true}, {"free-name check", false, false}};
  for (const Case& c : cases) {
    TempDir t;
    platform::OutputFile out({c.rename, c.link});
    int err = 0;
    ASSERT_TRUE(out.Create(Bytes(t.File("a.zip.hkpart")), &err)) << c.name;
    ASSERT_TRUE(out.Write("data", 4, &err)) << c.name;
    WriteAll(t.File("a.zip"), "someone else's");
    EXPECT_FALSE(out.Commit(Bytes(t.File("a.zip")), &err)) << c.name;
    EXPECT_EQ(err, EEXIST) << c.name;
    EXPECT_EQ(ReadAll(t.File("a.zip")), QByteArray("someone else's")) << c.name;
    ASSERT_TRUE(out.Commit(Bytes(t.File("a_2.zip")), &err)) << c.name << ": " << err;
    EXPECT_EQ(ReadAll(t.File("a_2.zip")), QByteArray("data")) << c.name;
    EXPECT_FALSE(QFile::exists(t.File("a.zip.hkpart"))) << c.name;
  }
}

TEST(OutputFile, APartialInUseIsNotClearedAwayAStaleOneIs) {
  TempDir t;
  platform::OutputFile out;
  int err = 0;
  ASSERT_TRUE(out.Create(Bytes(t.File("b.zip.hkpart")), &err));
  EXPECT_FALSE(platform::RemoveStalePartial(Bytes(t.File("b.zip.hkpart"))));
  EXPECT_TRUE(QFile::exists(t.File("b.zip.hkpart")));
  ASSERT_TRUE(out.Commit(Bytes(t.File("b.zip")), &err));

  WriteAll(t.File("c.zip.hkpart"), "left by a run that died");
  EXPECT_TRUE(platform::RemoveStalePartial(Bytes(t.File("c.zip.hkpart"))));
  EXPECT_FALSE(QFile::exists(t.File("c.zip.hkpart")));
  EXPECT_FALSE(platform::RemoveStalePartial(Bytes(t.File("missing.hkpart"))));
}

}  // namespace
