// Working folders left by killed processes: the ones nobody holds go, a held one and a young one
// without a mark stay, and the half files a killed restore left in a folder go while one being
// written stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/test_util.h"
#include "platform/held_folder.h"
#include "platform/paths.h"
#include "platform/safe_folder.h"

namespace {

using hktest::TempDir;
using hktest::WriteAll;

// Turns a Qt path into the local 8-bit file name that the platform calls take.
std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

TEST(HeldFolder, OnlyFoldersNobodyHoldsAreRemoved) {
  TempDir t;
  const QString held = t.Path() + QStringLiteral("/work-held"), killed = t.Path() + QStringLiteral("/work-killed"),
                unmarked = t.Path() + QStringLiteral("/work-young"), other = t.Path() + QStringLiteral("/other-killed");
  for (const QString& d : {held, killed, unmarked, other}) ASSERT_TRUE(QDir().mkpath(d + QStringLiteral("/inner")));
  // Holds work-held for the rest of the test, standing for a live process.
  platform::HeldFolder holder;
  ASSERT_TRUE(holder.Hold(Bytes(held)));
  {
    // gone ends at the closing brace, standing for a killed process: the two folders it held keep
    // their marks but nobody holds them.
    platform::HeldFolder gone;  // a holder that ended without cleaning up
    ASSERT_TRUE(gone.Hold(Bytes(killed)));
    ASSERT_TRUE(gone.Hold(Bytes(other)));
  }
  WriteAll(killed + QStringLiteral("/inner/archive.zip"), "copy");
  const QString outside = t.Path() + QStringLiteral("/outside.txt");
  WriteAll(outside, "keep");
  // A link inside the folder to remove points at a file outside it; the file must keep its
  // content, so removal does not follow links.
  ASSERT_TRUE(QFile::link(outside, killed + QStringLiteral("/link")));

  // Only work-killed counts: work-held is held, work-young has no mark and is new, and
  // other-killed lacks the prefix.
  EXPECT_EQ(platform::HeldFolder::RemoveUnheld(Bytes(t.Path()), "work-"), 1);
  EXPECT_TRUE(QFileInfo::exists(held));
  EXPECT_FALSE(QFileInfo::exists(killed));
  EXPECT_TRUE(QFileInfo::exists(unmarked)) << "a folder without a mark is taken only once it is old";
  EXPECT_TRUE(QFileInfo::exists(other)) << "another prefix";
  EXPECT_EQ(hktest::ReadAll(outside), "keep");
}

TEST(HeldFolder, AKilledRestoresHalfFilesGoAndOneBeingWrittenStays) {
  TempDir t;
  const std::string suffix = platform::kPartialSuffix;
  const QString left = t.Path() + QStringLiteral("/.a.txt.0badf00d") + QString::fromStdString(suffix),
                writing = t.Path() + QStringLiteral("/.b.txt.12345678") + QString::fromStdString(suffix),
                visible = t.Path() + QStringLiteral("/c.txt") + QString::fromStdString(suffix);
  for (const QString& f : {left, writing, visible}) WriteAll(f, "half");
  // An exclusive flock on the file stands for a restore still writing it.
  const int fd = ::open(Bytes(writing).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  platform::SafeFolder folder;
  int error = 0;
  ASSERT_TRUE(folder.OpenRoot(Bytes(t.Path()), &error));
  // Only the hidden, unlocked half file counts; the locked one and the one without a leading dot
  // stay.
  EXPECT_EQ(folder.RemoveStalePartials(suffix), 1);
  ::close(fd);
  EXPECT_FALSE(QFileInfo::exists(left));
  EXPECT_TRUE(QFileInfo::exists(writing));
  EXPECT_TRUE(QFileInfo::exists(visible)) << "only our hidden half files";
}

}  // namespace
