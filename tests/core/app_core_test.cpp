#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "common/fake_clock.h"
#include "common/fake_ui_ports.h"
#include "common/test_util.h"
#include "engine/app_core.h"
#include "platform/paths.h"

TEST(StartUp, TemporaryFoldersAreEmptiedSafely) {
  hktest::TempDir t;
  const QString program = t.File("prog/");
  QString err;
  ASSERT_TRUE(SeedProgramFolder(program, &err)) << err.toStdString();
  const QString scratch = platform::TempRoot() + "/VX_92FF";
  QDir().mkpath(scratch);
  hktest::WriteAll(scratch + "/left.zip", "x");
  const QString chosen = t.File("chosen");
  QDir().mkpath(chosen);
  hktest::WriteAll(chosen + "/photo.jpg", "user file");
  hktest::WriteAll(chosen + "/Task_2026-01-01_01-01-01.zip.hkpart", "x");
  hktest::WriteAll(program + "setting.ini", ("[name_archive]\ntemp_folder=" + chosen + "/\n").toUtf8());

  hktest::FakeClock clock;
  AppCore core(clock);
  hktest::FakeMessages messages;
  core.Create(program, &messages, nullptr);
  EXPECT_FALSE(QDir(scratch).exists());
  EXPECT_TRUE(QFile::exists(chosen + "/photo.jpg"));
  EXPECT_FALSE(QFile::exists(chosen + "/Task_2026-01-01_01-01-01.zip.hkpart"));
  EXPECT_EQ(core.AppSettings().temp_folder, chosen + "/");
  EXPECT_TRUE(messages.texts.isEmpty());
}

TEST(StartUp, TheProgramFolderIsNeverATemporaryFolder) {
  hktest::TempDir t;
  const QString program = t.File("prog/");
  QString err;
  ASSERT_TRUE(SeedProgramFolder(program, &err));
  hktest::WriteAll(program + "setting.ini", ("[name_archive]\ntemp_folder=" + program + "\n").toUtf8());
  hktest::FakeClock clock;
  AppCore core(clock);
  core.Create(program, nullptr, nullptr);
  EXPECT_EQ(core.AppSettings().temp_folder, core.Paths().DefaultTempFolder());
  EXPECT_TRUE(QFile::exists(program + "BDZ.dbf"));
  // The file keeps what it held until the next save.
  EXPECT_TRUE(hktest::ReadAll(program + "setting.ini").contains(program.toUtf8()));
}

TEST(StartUp, ActivationFailsOnADamagedTaskTable) {
  hktest::TempDir t;
  const QString program = t.File("prog/");
  QString err;
  ASSERT_TRUE(SeedProgramFolder(program, &err));
  hktest::WriteAll(program + "BDZ.dbf", QByteArray(40, '\xff'));
  hktest::FakeClock clock;
  AppCore core(clock);
  core.Create(program, nullptr, nullptr);
  EXPECT_FALSE(core.Activate(nullptr));
}
