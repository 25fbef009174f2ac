// The event log: line format, the Rich Text file and its plain-text and damaged variants, and
// the size limit of logs.txt.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/fake_clock.h"
#include "common/fake_ui_ports.h"
#include "common/test_util.h"
#include "shared/event_log.h"

namespace {

using hktest::FakeLogView;
using hktest::ReadAll;
using hktest::TempDir;
using hktest::WriteAll;

// Lines carry the time of this clock.
const hktest::FakeClock kClock(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)));

// The clock's time is written as dd.MM.yyyy HH:mm:ss in brackets, then " -> " and the text
// unchanged, Cyrillic included.
TEST(EventLog, LineIsBracketedDateAndTimeThenArrowThenText) {
  const EventLog log(kClock);
  EXPECT_EQ(log.FormatLine(QStringLiteral("Задание добавлено (nightly)")),
            QStringLiteral("[05.03.2026 07:08:09] -> Задание добавлено (nightly)"));
}

TEST(EventLog, EmptyTextStillEndsAfterTheArrow) {
  const QString line = EventLog(kClock).FormatLine(QString());
  EXPECT_TRUE(line.endsWith(QStringLiteral("] -> "))) << line.toStdString();
  // Each field has exactly the width of its pattern letters, so the pattern string's length of 25
  // characters equals the real prefix length.
  EXPECT_EQ(line.size(), QStringLiteral("[dd.MM.yyyy HH:mm:ss] -> ").size());
}

// Each logged line also goes to the view, in the same order as the log keeps it.
TEST(EventLog, LogEventAppendsToTheLinesAndTheView) {
  EventLog log(kClock);
  FakeLogView view;
  log.SetView(&view);
  log.LogEvent(QStringLiteral("one"));
  log.LogEvent(QStringLiteral("two"));
  ASSERT_EQ(log.Lines().size(), 2);
  EXPECT_TRUE(log.Lines()[0].endsWith("] -> one"));
  EXPECT_TRUE(log.Lines()[1].endsWith("] -> two"));
  EXPECT_EQ(view.appended, log.Lines());

  // Clear empties the lines and resets the view through a single set with nothing shown.
  log.Clear();
  EXPECT_TRUE(log.Lines().isEmpty());
  EXPECT_EQ(view.sets, 1);
  EXPECT_TRUE(view.shown.isEmpty());
}

TEST(EventLog, SaveWritesRichTextThatLoadsBackLineForLine) {
  TempDir dir;
  const QString path = dir.File("logs.txt");
  EventLog log(kClock);
  log.LogEvent(QStringLiteral("Программа запущена"));
  log.LogEvent(QString());
  // Braces, backslashes, RTF keywords and quotes inside the text must be escaped on save and come
  // back literally.
  log.LogEvent(QStringLiteral(R"(C:\Backup\{new} folder}{ \par \u1234? 'q' "d")"));
  log.LogEvent(QStringLiteral("tab\there, ü ß € 中文 😀"));
  log.LogEvent(QStringLiteral("   leading and trailing   "));
  // The saved lines include an empty one, a tab, characters outside the Basic Multilingual Plane
  // and edge spaces; all must survive the round trip.
  ASSERT_TRUE(log.Save(path));

  const QByteArray bytes = ReadAll(path);
  EXPECT_TRUE(bytes.startsWith("{\\rtf")) << bytes.left(40).constData();
  // The saved file must not be readable by group or others.
  EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

  EventLog loaded(kClock);
  FakeLogView view;
  loaded.SetView(&view);
  // Loading fills both the log and the view with the same lines.
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_EQ(loaded.Lines(), log.Lines());
  EXPECT_EQ(view.shown, log.Lines());

  // Saving what was loaded changes nothing.
  ASSERT_TRUE(loaded.Save(path));
  // Byte-identical output shows the save depends only on the lines.
  EXPECT_EQ(ReadAll(path), bytes);
}

TEST(EventLog, EmptyLogSavesAndLoadsAsNoLines) {
  TempDir dir;
  const QString path = dir.File("logs.txt");
  EventLog log(kClock);
  ASSERT_TRUE(log.Save(path));
  EventLog loaded(kClock);
  // The line logged before is gone after loading an empty file, so Load replaces the lines and
  // does not append to them.
  loaded.LogEvent(QStringLiteral("before"));
  ASSERT_TRUE(loaded.Load(path));
  EXPECT_TRUE(loaded.Lines().isEmpty());
}

TEST(EventLog, PlainTextFileLoadsLineByLine) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList lines;
  } cases[] = {
      {"LF",
       "[01.02.2024 10:00:00] -> a\n[01.02.2024 10:00:01] -> b\n",
       {"[01.02.2024 10:00:00] -> a", "[01.02.2024 10:00:01] -> b"}},
      {"CRLF without final break", "first\r\nsecond\r\nthird", {"first", "second", "third"}},
      {"CR only", "x\ry\r", {"x", "y"}},
      {"blank line inside", "x\n\ny\n", {"x", "", "y"}},
      {"Cyrillic UTF-8", "Журнал событий\nвторая строка\n", {"Журнал событий", "вторая строка"}},
  };
  // A trailing line break adds no empty line, but a blank line inside the file is kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.File("logs.txt"), c.bytes));
    EventLog log(kClock);
    ASSERT_TRUE(log.Load(dir.File("logs.txt")));
    EXPECT_EQ(log.Lines(), c.lines);
  }
}

TEST(EventLog, RichTextFromAWindowsRichEditLoads) {
  TempDir dir;
  // What a rich-edit control writes: font and colour tables, \'xx bytes in the font's code page.
  const QByteArray rtf =
      "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fnil\\fcharset204 Tahoma;}}\r\n"
      "{\\colortbl ;\\red0\\green0\\blue0;}\r\n"
      "\\viewkind4\\uc1\\pard\\f0\\fs16 [01.02.2024 10:00:00] -> \\'c7\\'e0\\'e4\\'e0\\'ed\\'e8\\'e5\\par\r\n"
      "[01.02.2024 10:00:05] -> done\\par\r\n}\r\n";
  ASSERT_TRUE(WriteAll(dir.File("logs.txt"), rtf));
  EventLog log(kClock);
  ASSERT_TRUE(log.Load(dir.File("logs.txt")));
  EXPECT_EQ(log.Lines(), (QStringList{"[01.02.2024 10:00:00] -> Задание", "[01.02.2024 10:00:05] -> done"}));
}

TEST(EventLog, DamagedOrBinaryFileNeverCrashes) {
  QByteArray binary;
  // A fixed formula fills 4096 bytes covering every byte value, so the case is the same on each
  // run.
  for (int i = 0; i < 4096; ++i) binary.append(char((i * 131 + 7) & 0xFF));
  const QByteArray cases[] = {
      "{\\rtf",
      "{\\rtf1 unclosed {{{{ group \\par text",
      "{\\rtf1 }}}}}}} extra closing \\par more}",
      "{\\rtf1 \\u-99999999999999? \\u65536? \\'zz \\'4 \\uc-5 \\ucl999999999 x\\par}",
      "{\\rtf1 {\\*\\unknown {\\pict 0102" + QByteArray(10000, 'f') + "}} after\\par}",
      "{\\rtf1 " + QByteArray(200000, '{') + "deep" + QByteArray(10, '}'),
      "{\\rtf1 \\" + QByteArray(70000, 'a') + "12345678901234567890 \\par}",
      QByteArray("{\\rtf1 zero\0byte\\par}", sizeof("{\\rtf1 zero\0byte\\par}") - 1),
      binary,
      QByteArray(1000, '\0'),
      "\xFF\xFE" + QByteArray("h\0i\0", 4),
  };
  // Each file, damaged or not, must load without failing, and the view must show exactly the lines
  // kept.
  for (const QByteArray& bytes : cases) {
    TempDir dir;
    ASSERT_TRUE(WriteAll(dir.File("logs.txt"), bytes));
    EventLog log(kClock);
    FakeLogView view;
    log.SetView(&view);
    EXPECT_TRUE(log.Load(dir.File("logs.txt")));
    EXPECT_EQ(view.shown, log.Lines());
  }
}

TEST(EventLog, MissingFileLeavesTheLogAsItIs) {
  TempDir dir;
  EventLog log(kClock);
  log.LogEvent(QStringLiteral("kept"));
  // A missing file counts as a successful load and keeps the lines already held.
  EXPECT_TRUE(log.Load(dir.File("logs.txt")));
  EXPECT_EQ(log.Lines().size(), 1);
}

// A full disk, made real by a file size limit in a child process: whether nothing or part of the
// log fits, the save fails, says why, and the old file stays whole with no stray file beside it.
TEST(EventLog, SaveOntoAFullDiskKeepsTheOldFile) {
  TempDir dir;
  const QString path = dir.File("logs.txt");
  EventLog old(kClock);
  // Two hundred lines make a file large enough that half of its size is a real partial write.
  for (int i = 0; i < 200; ++i) old.LogEvent(QStringLiteral("earlier line %1").arg(i));
  ASSERT_TRUE(old.Save(path));
  const QByteArray before = ReadAll(path);
  EventLog log(kClock);
  ASSERT_TRUE(log.Load(path));
  // One more line makes the new save larger than the old file, so even the old file's full size is
  // not enough room.
  log.LogEvent(QStringLiteral("the line of this run"));
  for (rlim_t room : {rlim_t(0), rlim_t(before.size() / 2), rlim_t(before.size())}) {
    SCOPED_TRACE(room);
    // Inside the child, SIGXFSZ is ignored so an over-limit write fails with an error instead of
    // killing the process. Exit code 3 means the save failed with the "File too large" text after
    // the path, 4 means it failed for another reason, and 0 means it succeeded.
    EXPECT_EXIT(
        {
          signal(SIGXFSZ, SIG_IGN);
          rlimit limit;
          limit.rlim_cur = limit.rlim_max = room;
          setrlimit(RLIMIT_FSIZE, &limit);
          QString error;
          // Standard error may be a file under the same limit: the exit code tells.
          const bool saved = log.Save(path, &error);
          _exit(saved ? 0 : error.contains(path + QStringLiteral(": File too large")) ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(ReadAll(path), before);
    // Hidden files are listed too, so no temporary file may be left beside logs.txt.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files | QDir::Hidden), QStringList{"logs.txt"});
  }
}

TEST(EventLog, SaveIntoAMissingFolderFails) {
  TempDir dir;
  EventLog log(kClock);
  log.LogEvent(QStringLiteral("x"));
  // The missing folder is not created, so the save fails.
  EXPECT_FALSE(log.Save(dir.File("no/such/folder/logs.txt")));
}

// A file is deleted only when it is larger than the limit: exactly at the limit it stays, one byte
// over it goes.
TEST(TrimLogFile, DeletesOnlyFilesLargerThanTheLimit) {
  struct Case {
    const char* name;
    bool useDefault;
    int kb;
    // With useDefault the limit is 2 MiB whatever kb says, so a 300 KB file stays with a kb of 1;
    // otherwise the limit is kb × 1024 bytes.
    qint64 size;
    bool stays;
  } cases[] = {
      {"default: exactly 2 MB", true, 256, 2 * 1024 * 1024, true},
      {"default: one byte over", true, 256, 2 * 1024 * 1024 + 1, false},
      {"default ignores the setting", true, 1, 300 * 1024, true},
      {"256 KB: exactly", false, 256, 256 * 1024, true},
      {"256 KB: one byte over", false, 256, 256 * 1024 + 1, false},
      {"256 KB: 300 KB", false, 256, 300 * 1024, false},
      {"4096 KB: 3 MB", false, 4096, 3 * 1024 * 1024, true},
      {"1000 KB: exactly", false, 1000, 1000 * 1024, true},
      {"1000 KB: one byte over", false, 1000, 1000 * 1024 + 1, false},
      {"empty file", false, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const QString path = dir.File("logs.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // resize gives the file exactly the case's size without writing its bytes.
    ASSERT_TRUE(f.resize(c.size));
    f.close();
    TrimLogFile(path, c.useDefault, c.kb);
    EXPECT_EQ(QFileInfo::exists(path), c.stays);
  }
}

TEST(TrimLogFile, FileThatCannotBeOpenedStays) {
  TempDir dir;
  // A dangling link cannot be opened, even by root.
  const QString link = dir.File("logs.txt");
  // The link points at a file that does not exist, and it must still be there as a link after the
  // trim.
  ASSERT_TRUE(QFile::link(dir.File("gone.txt"), link));
  TrimLogFile(link, false, 0);
  EXPECT_TRUE(QFileInfo(link).isSymLink());

  // A missing path is accepted with nothing to do.
  TrimLogFile(dir.File("missing.txt"), true, 0);  // nothing to do, nothing to fail

  if (geteuid() == 0) return;  // permission bits do not stop root
  const QString locked = dir.File("locked.txt");
  ASSERT_TRUE(WriteAll(locked, QByteArray(300 * 1024, 'x')));
  // Write-only permission stops the file from being opened, and the test expects it to be kept
  // even though it is over the limit.
  ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
  TrimLogFile(locked, false, 256);
  EXPECT_TRUE(QFileInfo::exists(locked));
}

}  // namespace
