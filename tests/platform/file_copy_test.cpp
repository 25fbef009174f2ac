// The chunked file copy: content through both copy paths, progress, cancellation, what it does to
// files already at the destination and the partial name, and the Windows codes of its failures.
#include "platform/file_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <functional>
#include <vector>

#include "common/test_util.h"
#include "platform/paths.h"

namespace {

using hktest::Noise;
using hktest::ReadAll;
using hktest::TempDir;
using hktest::WriteAll;
using platform::CopyFileChunked;
using platform::CopyOptions;
using platform::CopySide;

// Base unit for the test sizes; under SmallChunks no chunk is smaller than this or larger than
// four of it, so a size like 23 * kChunk + 17 crosses many chunk boundaries and ends in a 17-byte
// tail.
constexpr std::int64_t kChunk = 64 * 1024;

// Copy options for the tests: chunks from 64 KiB to 256 KiB, so files of a few hundred KiB still
// take several progress steps; kernel selects the kernel copy path or plain read/write, and
// durable is passed through unchanged.
CopyOptions SmallChunks(bool kernel = true, bool durable = true) {
  CopyOptions o;
  o.min_chunk = kChunk;
  o.max_chunk = 4 * kChunk;
  o.kernel_copy = kernel;
  o.durable = durable;
  return o;
}

// Name a copy has while it is in progress; each test checks that nothing is left under it after
// success, cancel or failure.
QString Partial(const QString& path) { return path + QLatin1String(platform::kPartialSuffix); }

// Owner, group and others; Qt's "user" bits only repeat them for whoever runs the test.
QFileDevice::Permissions ModeBits(QFileDevice::Permissions p) {
  return p & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
              QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther |
              QFileDevice::ExeOther);
}

// One progress report, holding the two values the callback received.
struct Call {
  std::int64_t done, total;
};

// ---- errno to Windows code ----------------------------------------------------------------

TEST(CopyErrorCode, MapsEveryErrnoOfTheTableOnItsSide) {
  // The same errno can expect different codes on the two sides: ENOENT expects 2 on the source but
  // 3 on the destination, while ENOTDIR expects 3 on both.
  struct Case {
    int err;
    CopySide side;
    int code;
  };
  const Case cases[] = {
      {ENOENT, CopySide::Source, 2},           {ENOENT, CopySide::Destination, 3},
      {ENOTDIR, CopySide::Destination, 3},     {ENOTDIR, CopySide::Source, 3},
      {EACCES, CopySide::Destination, 5},      {EPERM, CopySide::Destination, 5},
      {EROFS, CopySide::Destination, 5},       {EACCES, CopySide::Source, 5},
      {ENODEV, CopySide::Destination, 21},     {ENXIO, CopySide::Destination, 21},
      {ENOMEDIUM, CopySide::Source, 21},       {EBUSY, CopySide::Destination, 32},
      {ETXTBSY, CopySide::Destination, 32},    {EHOSTUNREACH, CopySide::Destination, 53},
      {ENETUNREACH, CopySide::Source, 53},     {EHOSTDOWN, CopySide::Destination, 53},
      {ESTALE, CopySide::Destination, 64},     {ENOTCONN, CopySide::Source, 64},
      {ECONNRESET, CopySide::Destination, 64}, {ENONET, CopySide::Destination, 67},
      {EIO, CopySide::Source, 1006},           {EIO, CopySide::Destination, 1006},
      {ENOSPC, CopySide::Destination, 1235},   {EDQUOT, CopySide::Destination, 1235},
      {EISDIR, CopySide::Destination, 1235},   {EINVAL, CopySide::Source, 1235},
  };
  // The errno and side are streamed into the failure message, so a failing row can be told apart
  // from the others in the loop.
  for (const Case& c : cases)
    EXPECT_EQ(platform::CopyErrorCode(c.err, c.side), c.code)
        << "errno " << c.err << (c.side == CopySide::Source ? " on the source" : " on the destination");
}

// ---- Content and progress -------------------------------------------------------------------

TEST(FileCopy, CopiesEverySizeExactlyThroughBothPathsWithProgressFromZeroToTotal) {
  struct Case {
    const char* name;
    std::int64_t size;
    bool kernel, durable;
  };
  // Sizes sit around the chunk edge (0, 1, kChunk - 1, kChunk, kChunk + 1) plus one large size;
  // rows with kernel false go through the read/write path, and a few turn durable off.
  const Case cases[] = {
      {"empty", 0, true, true},
      {"one byte", 1, true, true},
      {"one short of a chunk", kChunk - 1, true, false},
      {"exactly a chunk", kChunk, true, true},
      {"a chunk and a byte", kChunk + 1, true, true},
      {"many growing chunks", 23 * kChunk + 17, true, true},
      {"empty, read/write", 0, false, true},
      {"a chunk and a byte, read/write", kChunk + 1, false, true},
      {"many chunks, read/write", 23 * kChunk + 17, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, dst;
    const QByteArray bytes = Noise(c.size);
    ASSERT_TRUE(WriteAll(src.File("a.zip"), bytes));
    std::vector<Call> calls;
    // No cancel flag is given, and the callback records each call and returns true so the copy
    // runs to the end.
    const int rc = CopyFileChunked(
        src.File("a.zip"), dst.File("a.zip"), nullptr,
        [&](std::int64_t done, std::int64_t total) {
          calls.push_back({done, total});
          return true;
        },
        SmallChunks(c.kernel, c.durable));
    ASSERT_EQ(rc, platform::kCopyOk);
    EXPECT_EQ(ReadAll(dst.File("a.zip")), bytes);
    // After success the partial name is gone and the folder holds exactly one file, so no
    // temporary is left under any other name either.
    EXPECT_FALSE(QFileInfo::exists(Partial(dst.File("a.zip"))));
    EXPECT_EQ(QDir(dst.Path()).entryList(QDir::Files).size(), 1);

    // A non-empty copy reports at least the start at 0 and the end; an empty one may report only
    // once, since start and end are both 0.
    ASSERT_GE(calls.size(), c.size > 0 ? 2u : 1u);
    EXPECT_EQ(calls.front().done, 0);
    EXPECT_EQ(calls.back().done, c.size);
    // Every call brings news, never more than the largest chunk.
    for (std::size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].total, c.size);
      if (i > 0) {
        // Strictly growing values mean no report repeats an earlier count.
        EXPECT_GT(calls[i].done, calls[i - 1].done);
        // The 4 * kChunk bound is the max_chunk that SmallChunks sets.
        EXPECT_LE(calls[i].done - calls[i - 1].done, 4 * kChunk);
      }
    }
  }
}

// Three source modes, from owner-only to readable by everyone, all expect the same owner
// read/write mode on the copy, plus the source's modification time.
TEST(FileCopy, TheCopyIsOwnerOnlyAndKeepsTheModificationTime) {
  const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  const QFileDevice::Permissions groupReads = ownerOnly | QFileDevice::ReadGroup;
  const QFileDevice::Permissions everyoneReads = groupReads | QFileDevice::ReadOther;
  for (const QFileDevice::Permissions perms : {ownerOnly, groupReads, everyoneReads}) {
    SCOPED_TRACE(static_cast<int>(perms));
    TempDir src, dst;
    ASSERT_TRUE(WriteAll(src.File("a.zip"), Noise(3 * kChunk)));
    ASSERT_TRUE(QFile::setPermissions(src.File("a.zip"), perms));
    // A fixed past time, so a copy stamped with the current time would not compare equal.
    const QDateTime stamp = QDateTime::fromString(QStringLiteral("2021-06-15T08:30:00"), Qt::ISODate);
    {
      // Scoped so the handle is closed before the copy starts; setFileTime needs the file open.
      QFile f(src.File("a.zip"));
      ASSERT_TRUE(f.open(QIODevice::ReadWrite));
      ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    // An older copy that anyone could read must not keep its looser bits.
    ASSERT_TRUE(WriteAll(dst.File("a.zip"), "old"));
    // The old destination gets bits looser than any source (group write, everyone read), so
    // keeping its mode would fail the check below.
    ASSERT_TRUE(QFile::setPermissions(dst.File("a.zip"), everyoneReads | QFileDevice::WriteGroup));

    // An empty progress routine and no cancel flag.
    ASSERT_EQ(CopyFileChunked(src.File("a.zip"), dst.File("a.zip"), nullptr, {}, SmallChunks()), platform::kCopyOk);
    const QFileInfo copy(dst.File("a.zip"));
    // Holds for all three source modes, so group and other bits never carry over from the source.
    EXPECT_EQ(ModeBits(copy.permissions()), ModeBits(ownerOnly)) << "a copy is for its owner only";
    EXPECT_EQ(copy.lastModified(), stamp);
  }
}

// ---- What is already there --------------------------------------------------------------------

TEST(FileCopy, WhatSitsAtTheDestinationOrThePartialNameIsReplacedNeverWrittenThrough) {
  struct Case {
    const char* name;
    std::function<void(const TempDir& dst)> before;
  };
  // An older file, a stale partial, and symlinks at either name that point at victim.
  const Case cases[] = {
      {"an older copy of the archive", [](const TempDir& d) { WriteAll(d.File("a.zip"), "older backup"); }},
      {"a partial file left by a crash", [](const TempDir& d) { WriteAll(Partial(d.File("a.zip")), "half"); }},
      {"a link at the partial name", [](const TempDir& d) { QFile::link(d.File("victim"), Partial(d.File("a.zip"))); }},
      {"a link at the final name", [](const TempDir& d) { QFile::link(d.File("victim"), d.File("a.zip")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, dst;
    const QByteArray bytes = Noise(5 * kChunk + 3);
    ASSERT_TRUE(WriteAll(src.File("a.zip"), bytes));
    // The file the links point at; its content must stay the same, showing the copy never wrote
    // through a link.
    ASSERT_TRUE(WriteAll(dst.File("victim"), "not to be touched"));
    c.before(dst);

    ASSERT_EQ(CopyFileChunked(src.File("a.zip"), dst.File("a.zip"), nullptr, {}, SmallChunks()), platform::kCopyOk);
    EXPECT_EQ(ReadAll(dst.File("a.zip")), bytes);
    // The final name must be a regular file, not a link left in place with the data written behind
    // it.
    EXPECT_FALSE(QFileInfo(dst.File("a.zip")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(Partial(dst.File("a.zip"))));
    // QFileInfo::exists follows links and reports false for a dangling one, so this separate check
    // catches a link left at the partial name.
    EXPECT_FALSE(QFileInfo(Partial(dst.File("a.zip"))).isSymLink());
    EXPECT_EQ(ReadAll(dst.File("victim")), "not to be touched");
  }
}

// ---- Cancel -----------------------------------------------------------------------------------

TEST(FileCopy, CancelLeavesNoPartialFileAndTheOldDestinationAsItWas) {
  struct Case {
    const char* name;
    bool byFlag;    // else the progress routine says no
    int afterCall;  // progress call that cancels: 1 before the first byte
    bool olderCopy;
  };
  // afterCall 1 cancels on the first report, with done at 0; 2 cancels after the first chunk; 4
  // after the third.
  const Case cases[] = {
      {"flag after the first chunk", true, 2, false},
      {"flag after the first chunk, older copy there", true, 2, true},
      {"flag before the first byte", true, 1, true},
      {"routine after the third chunk", false, 4, true},
      {"routine after the first chunk", false, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, dst;
    // With chunks of at most 4 * kChunk, 16 * kChunk needs at least four chunks, so the fourth
    // report (after three chunks, at most 12 * kChunk) still comes before the end.
    ASSERT_TRUE(WriteAll(src.File("a.zip"), Noise(16 * kChunk)));
    if (c.olderCopy) {
      ASSERT_TRUE(WriteAll(dst.File("a.zip"), "older backup"));
    }
    // Cancel flag read by the copy; the callback sets it to 1 to request a stop.
    std::atomic<int> flag{0};
    int calls = 0;
    std::int64_t lastDone = 0;
    const int rc = CopyFileChunked(
        src.File("a.zip"), dst.File("a.zip"), &flag,
        [&](std::int64_t done, std::int64_t) {
          // The copy must stop before the next chunk once the flag is set, so no later report may
          // see it set.
          EXPECT_EQ(flag.load(), 0) << "no chunk may follow a cancel";
          lastDone = done;
          if (++calls == c.afterCall) {
            // Returning false cancels through the routine; otherwise the flag is set and true
            // returned, leaving the stop to the flag check.
            if (!c.byFlag) return false;
            flag = 1;
          }
          return true;
        },
        SmallChunks());
    EXPECT_EQ(rc, platform::kCopyAborted);
    // The count equal to afterCall shows the copy stopped at that report, and lastDone below the
    // total shows it did not finish.
    EXPECT_EQ(calls, c.afterCall);
    EXPECT_LT(lastDone, 16 * kChunk);
    EXPECT_FALSE(QFileInfo::exists(Partial(dst.File("a.zip"))));
    // An older copy keeps its content because the new data only ever went to the partial name;
    // with no older copy, nothing may appear at the final name.
    if (c.olderCopy) {
      EXPECT_EQ(ReadAll(dst.File("a.zip")), "older backup");
    } else {
      EXPECT_FALSE(QFileInfo::exists(dst.File("a.zip")));
    }
  }
}

// ---- Failures -------------------------------------------------------------------------------

TEST(FileCopy, FailuresGiveTheirWindowsCodeAndLeaveNothingBehind) {
  // setup may create entries in dst before the listing snapshot is taken.
  struct Case {
    const char* name;
    // Returns the source and the destination for the folders of the test.
    std::function<std::pair<QString, QString>(const TempDir& src, const TempDir& dst)> setup;
    int code;
  };
  const Case cases[] = {
      {"source missing",
       [](const TempDir& s, const TempDir& d) {
         // A missing source expects kCopyFileNotFound, but a missing destination folder expects
         // kCopyPathNotFound.
         return std::pair{s.File("gone.zip"), d.File("a.zip")};
       },
       platform::kCopyFileNotFound},
      {"destination folder missing",
       [](const TempDir& s, const TempDir& d) {
         return std::pair{s.File("a.zip"), d.File("no/such/a.zip")};
       },
       platform::kCopyPathNotFound},
      {"destination folder is a file",
       [](const TempDir& s, const TempDir& d) {
         // A plain file used as a folder expects the same code as a missing folder.
         WriteAll(d.File("plain"), "x");
         return std::pair{s.File("a.zip"), d.File("plain/a.zip")};
       },
       platform::kCopyPathNotFound},
      // Nobody may create files there, not even root.
      {"a system folder",
       [](const TempDir& s, const TempDir&) {
         // Unlike the read-only folder test below, this case holds for root too, so it is never
         // skipped.
         return std::pair{s.File("a.zip"), QStringLiteral("/sys/a.zip")};
       },
       platform::kCopyAccessDenied},
      {"source is a folder",
       [](const TempDir& s, const TempDir& d) {
         // A folder given as the source is expected to fail with kCopyAborted.
         return std::pair{s.Path(), d.File("a.zip")};
       },
       platform::kCopyAborted},
      {"destination name is a folder",
       [](const TempDir& s, const TempDir& d) {
         QDir(d.Path()).mkdir(QStringLiteral("a.zip"));
         // The file inside makes the folder non-empty, and the listing check shows it is left
         // standing.
         WriteAll(d.File("a.zip/inside"), "x");
         return std::pair{s.File("a.zip"), d.File("a.zip")};
       },
       platform::kCopyAborted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir src, dst;
    ASSERT_TRUE(WriteAll(src.File("a.zip"), Noise(2 * kChunk)));
    const auto [from, to] = c.setup(src, dst);
    // Snapshot taken after setup and including hidden entries, so anything the failed copy leaves
    // in dst, a hidden one included, changes the list.
    const QStringList before = QDir(dst.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(CopyFileChunked(from, to, nullptr, {}, SmallChunks()), c.code);
    EXPECT_EQ(QDir(dst.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    // Checked apart from the listing because some destinations, such as /sys/a.zip and the nested
    // paths, are not direct entries of dst.
    EXPECT_FALSE(QFileInfo::exists(Partial(to)));
  }
}

TEST(FileCopy, AFolderTheUserMayNotWriteIsAccessDenied) {
  // geteuid() of 0 means root, which permission bits do not stop.
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root; the system folder case covers 5";
  TempDir src, dst;
  ASSERT_TRUE(WriteAll(src.File("a.zip"), Noise(kChunk)));
  ASSERT_TRUE(QDir(dst.Path()).mkdir(QStringLiteral("ro")));
  // Read and search only: the folder can be listed and entered but no file can be created in it.
  ASSERT_TRUE(QFile::setPermissions(dst.File("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  EXPECT_EQ(CopyFileChunked(src.File("a.zip"), dst.File("ro/a.zip"), nullptr, {}, SmallChunks()),
            platform::kCopyAccessDenied);
  // The refused copy must leave nothing inside, not even a partial file.
  EXPECT_TRUE(QDir(dst.File("ro")).isEmpty());
  QFile::setPermissions(dst.File("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace
