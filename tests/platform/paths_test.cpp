/*
 * Tests the platform layer's choice of program folder, its guarded folder and file removal, its
 * regional date and time handling, and its system information. Each test works inside an
 * hktest::TempDir and sets the environment variables the code reads through EnvGuard objects, so
 * every expectation depends on those values and files rather than on the machine running it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/test_util.h"
#include "platform/paths.h"
#include "platform/regional.h"
#include "platform/system_info.h"

namespace {

using hktest::EnvGuard;

}  // namespace

// The expected order is the --program-folder argument, then HOARDKEEP_HOME, then the portable
// folder when it holds a BDZ.DBF table, and last XDG_DATA_HOME plus "hoardkeep". Every result is
// returned with a trailing slash.
TEST(ProgramFolder, ChosenInOrderOfPrecedence) {
  hktest::TempDir t;
  const QString flag = t.File("flag"), env = t.File("env"), portable = t.File("portable"), data = t.File("data");
  QDir().mkpath(portable);
  hktest::WriteAll(portable + "/BDZ.DBF", "x");  // a copy from Windows keeps its upper-case name
  EnvGuard xdg("XDG_DATA_HOME", data);
  {
    EnvGuard home("HOARDKEEP_HOME", env);
    EXPECT_EQ(platform::ResolveProgramFolder({"hoardkeep", "--program-folder", flag}, portable), flag + "/");
    EXPECT_EQ(platform::ResolveProgramFolder({"hoardkeep"}, portable), env + "/");
  }
  // HOARDKEEP_HOME is set to an empty value for the rest of the test, and the expectations below
  // require an empty value to count as unset.
  EnvGuard home("HOARDKEEP_HOME", QString());
  EXPECT_EQ(platform::ResolveProgramFolder({"hoardkeep"}, portable), portable + "/");
  // The temp folder itself holds no BDZ.DBF, only the subfolder does, so the choice falls through
  // to the data home. That folder must also be created.
  EXPECT_EQ(platform::ResolveProgramFolder({"hoardkeep"}, t.Path()), data + "/hoardkeep/");
  EXPECT_TRUE(QDir(data + "/hoardkeep").exists());
}

// DeleteFolderTree must remove the scratch folder with all its contents, yet refuse folders whose
// loss would reach beyond it.
TEST(FolderRemoval, OwnScratchFolderGoesButProtectedFoldersStay) {
  hktest::TempDir t;
  const QString program = t.File("prog/");
  QDir().mkpath(program);
  const QString scratch = t.File("cache/VX_92FF");
  QDir().mkpath(scratch + "/deep");
  hktest::WriteAll(scratch + "/deep/a.zip", "x");
  // A link inside must not lead the removal outside the folder.
  hktest::WriteAll(t.File("outside.txt"), "keep");
  QFile::link(t.File("outside.txt"), scratch + "/link");
  EXPECT_TRUE(platform::DeleteFolderTree(scratch, program));
  EXPECT_FALSE(QDir(scratch).exists());
  EXPECT_TRUE(QFile::exists(t.File("outside.txt")));

  // The refused paths are the root, the user's home, the program folder, the folder that contains
  // the program folder, and an empty path. Each refusal must return false.
  for (const QString& refused : {QStringLiteral("/"), platform::HomeFolder(), program, t.Path(), QString()})
    EXPECT_FALSE(platform::DeleteFolderTree(refused, program)) << refused.toStdString();
  EXPECT_TRUE(QDir(program).exists());
}

// RemovePartialFiles deletes only files ending in .hkpart and returns how many it removed.
TEST(FolderRemoval, UserFolderLosesOnlyOurLeftovers) {
  hktest::TempDir t;
  const QString program = t.File("prog/");
  QDir().mkpath(program);
  const QString chosen = t.File("mine");
  QDir().mkpath(chosen);
  hktest::WriteAll(chosen + "/Docs_2026-01-01_10-00-00.zip", "user's own backup");
  hktest::WriteAll(chosen + "/Docs_2026-02-01_10-00-00.zip.hkpart", "half built");
  // Of the two files only the .hkpart one goes, so the count is 1 and the finished zip stays.
  EXPECT_EQ(platform::RemovePartialFiles(chosen, program), 1);
  EXPECT_TRUE(QFile::exists(chosen + "/Docs_2026-01-01_10-00-00.zip"));
  hktest::WriteAll(program + "x.hkpart", "x");
  EXPECT_EQ(platform::RemovePartialFiles(program, program), 0);  // never in the program folder
  EXPECT_TRUE(QFile::exists(program + "x.hkpart"));
}

// Formats come from HOARDKEEP_SHORT_DATE and HOARDKEEP_LONG_TIME, and a two-digit year in the
// short date is widened to four.
TEST(Regional, OverridesAndFourDigitYears) {
  EnvGuard d("HOARDKEEP_SHORT_DATE", QStringLiteral("d/M/yy"));
  EnvGuard tm("HOARDKEEP_LONG_TIME", QStringLiteral("HH:mm:ss"));
  EXPECT_EQ(platform::ShortDateFormat(), QStringLiteral("d/M/yyyy"));
  EXPECT_EQ(platform::FormatShortDate(QDate(2016, 5, 28)), QStringLiteral("28/5/2016"));
  EXPECT_EQ(platform::ParseShortDate(QStringLiteral("28/5/2016")), QDate(2016, 5, 28));
  EXPECT_FALSE(platform::ParseShortDate(QStringLiteral("3 weeks")).isValid());
  EXPECT_EQ(platform::FormatLongTime(QTime(7, 5, 9)), QStringLiteral("07:05:09"));
  // DayOfWeek counts Sunday as 1 through Saturday as 7, so 19 Dec 2026, six days after this
  // Sunday, gives 7.
  EXPECT_EQ(platform::DayOfWeek(QDate(2026, 12, 13)), 1);  // a Sunday
  EXPECT_EQ(platform::DayOfWeek(QDate(2026, 12, 19)), 7);
}

// ReadStoredDate and ReadStoredTime must read text saved under formats other than the current
// ones. Ambiguous day-first text is refused, fractional seconds are dropped and out-of-range hours
// fail.
TEST(Regional, StoredValuesReadUnderAnotherFormat) {
  struct Case {
    const char *date_format, *time_format, *text;
    QDate date;  // null: not a date
    QTime time;  // null: not a time
  } cases[] = {
      {"dd.MM.yyyy", "HH:mm:ss", "30.04.2026", QDate(2026, 4, 30), {}},
      {"MM/dd/yyyy", "h:mm:ss AP", "30.04.2026", {}, {}},  // day-first dots are not guessed
      {"MM/dd/yyyy", "h:mm:ss AP", "2026-04-30", QDate(2026, 4, 30), {}},
      {"d/M/yyyy", "HH:mm:ss", "4/30/2026", {}, {}},
      {"dd.MM.yyyy", "h:mm:ss AP", "10:00:00", {}, QTime(10, 0, 0)},
      {"dd.MM.yyyy", "h:mm:ss AP", "7:05:09", {}, QTime(7, 5, 9)},
      {"dd.MM.yyyy", "HH:mm:ss", "3:00:00 PM", {}, QTime(15, 0, 0)},
      {"dd.MM.yyyy", "HH.mm.ss", "23:59:59", {}, QTime(23, 59, 59)},
      {"dd.MM.yyyy", "HH.mm.ss", "23.59.58", {}, QTime(23, 59, 58)},
      {"dd.MM.yyyy", "HH:mm:ss", "10:00:00.250", {}, QTime(10, 0, 0)},
      {"dd.MM.yyyy", "HH:mm:ss", "25:00:00", {}, {}},
      {"dd.MM.yyyy", "HH:mm:ss", "", {}, {}},
  };
  // Each case sets both formats and then reads the same text once as a date and once as a time.
  // The Case values state which of the two readings must succeed.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " under " + c.date_format + " / " + c.time_format);
    EnvGuard d("HOARDKEEP_SHORT_DATE", QLatin1String(c.date_format));
    EnvGuard tm("HOARDKEEP_LONG_TIME", QLatin1String(c.time_format));
    EXPECT_EQ(platform::ReadStoredDate(QLatin1String(c.text)), c.date);
    EXPECT_EQ(platform::ReadStoredTime(QLatin1String(c.text)), c.time);
  }
}

// 1024*1024 + 512*1024 = 1572864 bytes, which is exactly 1.5 MB. A missing file yields -1.
TEST(SystemInfo, FileSizeInMegabytes) {
  hktest::TempDir t;
  hktest::WriteAll(t.File("f"), QByteArray(1024 * 1024 + 1024 * 512, 'x'));
  EXPECT_FLOAT_EQ(platform::FileSizeMb(t.File("f")), 1.5f);
  EXPECT_EQ(platform::FileSizeMb(t.File("missing")), -1.0f);
  // Only non-emptiness is checked, since the actual names depend on the machine.
  EXPECT_FALSE(platform::UserName().isEmpty());
  EXPECT_FALSE(platform::ComputerName().isEmpty());
}
