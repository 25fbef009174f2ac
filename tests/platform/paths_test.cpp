#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/test_util.h"
#include "platform/paths.h"
#include "platform/regional.h"
#include "platform/system_info.h"

namespace {

struct EnvGuard {
  QByteArray name, old;
  bool had;
  EnvGuard(const char* n, const QString& value) : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
    if (value.isNull())
      qunsetenv(n);
    else
      qputenv(n, value.toLocal8Bit());
  }
  ~EnvGuard() {
    if (had)
      qputenv(name.constData(), old);
    else
      qunsetenv(name.constData());
  }
};

}  // namespace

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
  EnvGuard home("HOARDKEEP_HOME", QString());
  EXPECT_EQ(platform::ResolveProgramFolder({"hoardkeep"}, portable), portable + "/");
  EXPECT_EQ(platform::ResolveProgramFolder({"hoardkeep"}, t.Path()), data + "/hoardkeep/");
  EXPECT_TRUE(QDir(data + "/hoardkeep").exists());
}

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

  for (const QString& refused : {QStringLiteral("/"), platform::HomeFolder(), program, t.Path(), QString()})
    EXPECT_FALSE(platform::DeleteFolderTree(refused, program)) << refused.toStdString();
  EXPECT_TRUE(QDir(program).exists());
}

TEST(FolderRemoval, UserFolderLosesOnlyOurLeftovers) {
  hktest::TempDir t;
  const QString program = t.File("prog/");
  QDir().mkpath(program);
  const QString chosen = t.File("mine");
  QDir().mkpath(chosen);
  hktest::WriteAll(chosen + "/Docs_2026-01-01_10-00-00.zip", "user's own backup");
  hktest::WriteAll(chosen + "/Docs_2026-02-01_10-00-00.zip.hkpart", "half built");
  EXPECT_EQ(platform::RemovePartialFiles(chosen, program), 1);
  EXPECT_TRUE(QFile::exists(chosen + "/Docs_2026-01-01_10-00-00.zip"));
  hktest::WriteAll(program + "x.hkpart", "x");
  EXPECT_EQ(platform::RemovePartialFiles(program, program), 0);  // never in the program folder
  EXPECT_TRUE(QFile::exists(program + "x.hkpart"));
}

TEST(Regional, OverridesAndFourDigitYears) {
  EnvGuard d("HOARDKEEP_SHORT_DATE", QStringLiteral("d/M/yy"));
  EnvGuard tm("HOARDKEEP_LONG_TIME", QStringLiteral("HH:mm:ss"));
  EXPECT_EQ(platform::ShortDateFormat(), QStringLiteral("d/M/yyyy"));
  EXPECT_EQ(platform::FormatShortDate(QDate(2016, 5, 28)), QStringLiteral("28/5/2016"));
  EXPECT_EQ(platform::ParseShortDate(QStringLiteral("28/5/2016")), QDate(2016, 5, 28));
  EXPECT_FALSE(platform::ParseShortDate(QStringLiteral("3 weeks")).isValid());
  EXPECT_EQ(platform::FormatLongTime(QTime(7, 5, 9)), QStringLiteral("07:05:09"));
  EXPECT_EQ(platform::DayOfWeek(QDate(2026, 12, 13)), 1);  // a Sunday
  EXPECT_EQ(platform::DayOfWeek(QDate(2026, 12, 19)), 7);
}

TEST(SystemInfo, FileSizeInMegabytes) {
  hktest::TempDir t;
  hktest::WriteAll(t.File("f"), QByteArray(1024 * 1024 + 1024 * 512, 'x'));
  EXPECT_FLOAT_EQ(platform::FileSizeMb(t.File("f")), 1.5f);
  EXPECT_EQ(platform::FileSizeMb(t.File("missing")), -1.0f);
  EXPECT_FALSE(platform::UserName().isEmpty());
  EXPECT_FALSE(platform::ComputerName().isEmpty());
}
