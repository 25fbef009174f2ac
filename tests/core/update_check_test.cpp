// The update check's core: versions compared as versions, and the update server's settings kept
// in setting.ini through a save.
#include <gtest/gtest.h>

#include "common/fake_clock.h"
#include "common/test_util.h"
#include "config/core/tdata_program.h"
#include "delivery/core/tupdate_check.h"
#include "platform/ini_file.h"

namespace {

TEST(UpdateCheck, VersionsAreComparedNumberByNumber) {
  const struct {
    const char *a, *b;
    std::optional<int> order;
  } cases[] = {
      {"2.10", "2.9", 1}, {"2.6", "2.6", 0}, {"2.6.0", "2.6", 0}, {"1.9", "2.6", -1},
      {"3", "2.99", 1},   {"", "2.6", {}},   {"2.x", "2.6", {}},  {"v2.7", "2.6", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.order) << c.a << " " << c.b;
}

TEST(UpdateCheck, ServerSettingsHaveDefaultsAndSurviveASave) {
  hktest::TempDir dir;
  TDATA_PROGRAM data;
  data.path_program = dir.Path() + QStringLiteral("/");
  // First start: the defaults are written, the password among them, so no password lives
  // only in the program.
  ASSERT_TRUE(data.LoadSettings());
  platform::IniFile first(data.SettingsPath());
  ASSERT_TRUE(first.Load());
  EXPECT_EQ(first.ReadString(QStringLiteral("update_server"), QStringLiteral("password"), QString()),
            data.update_password);
  EXPECT_EQ(data.update_password.size(), 8);

  hktest::WriteAll(data.SettingsPath(),
                   "[start]\nstart_view_zastavka=0\n[update_server]\nhost=updates.example.org\nport=2121\n"
                   "login=me\npassword=Abcd1234\nfolder=/dist\nmirror=keep me\n");
  TDATA_PROGRAM again;
  again.path_program = data.path_program;
  ASSERT_TRUE(again.LoadSettings());
  EXPECT_EQ(again.update_host, QStringLiteral("updates.example.org"));
  EXPECT_EQ(again.update_port, 2121);
  EXPECT_EQ(again.update_login, QStringLiteral("me"));
  EXPECT_EQ(again.update_password, QStringLiteral("Abcd1234"));
  EXPECT_EQ(again.update_folder, QStringLiteral("/dist"));
  ASSERT_TRUE(again.WriteSettingsFile());
  const QString text = QString::fromUtf8(hktest::ReadAll(data.SettingsPath()));
  for (const char* line : {"host=updates.example.org", "port=2121", "password=Abcd1234", "mirror=keep me"})
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
}

}  // namespace
