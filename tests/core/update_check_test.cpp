// The update check's core: versions compared as versions, and the update server's settings kept
// in setting.ini through a save.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>

#include "common/fake_clock.h"
#include "common/ftp_test_server.h"
#include "common/program_values.h"
#include "common/test_util.h"
#include "delivery/update_check.h"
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
  hktest::ProgramValues data;
  data.paths.program = dir.Path() + QStringLiteral("/");
  // First start: the defaults are written, the password among them, so no password lives
  // only in the program.
  ASSERT_TRUE(data.settings_file.Load(data.settings, nullptr, nullptr));
  platform::IniFile first(data.paths.SettingsPath());
  ASSERT_TRUE(first.Load());
  EXPECT_EQ(first.ReadString(QStringLiteral("update_server"), QStringLiteral("password"), QString()),
            data.settings.update_password);
  EXPECT_EQ(data.settings.update_password.size(), 8);

  hktest::WriteAll(data.paths.SettingsPath(),
                   "[start]\nstart_view_zastavka=0\n[update_server]\nhost=updates.example.org\nport=2121\n"
                   "login=me\npassword=Abcd1234\nfolder=/dist\nmirror=keep me\n");
  hktest::ProgramValues again;
  again.paths.program = data.paths.program;
  ASSERT_TRUE(again.settings_file.Load(again.settings, nullptr, nullptr));
  EXPECT_EQ(again.settings.update_host, QStringLiteral("updates.example.org"));
  EXPECT_EQ(again.settings.update_port, 2121);
  EXPECT_EQ(again.settings.update_login, QStringLiteral("me"));
  EXPECT_EQ(again.settings.update_password, QStringLiteral("Abcd1234"));
  EXPECT_EQ(again.settings.update_folder, QStringLiteral("/dist"));
  ASSERT_TRUE(again.settings_file.Write(again.settings, nullptr, nullptr));
  const QString text = QString::fromUtf8(hktest::ReadAll(data.paths.SettingsPath()));
  for (const char* line : {"host=updates.example.org", "port=2121", "password=Abcd1234", "mirror=keep me"})
    EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
}

// A huge "version.txt" is read no further than its first line needs: the server sees the
// transfer ended early, and the check gives the first line or, without one, no information.
TEST(UpdateCheck, OnlyTheStartOfAHugeVersionFileIsRead) {
  const struct {
    const char* head;  // the rest of the file is zeros, no line break among them
    const char* result;
  } cases[] = {{"", "-1"}, {"9.9\n", "9.9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head);
    hktest::TempDir dir;
    const QString root = dir.Path() + QStringLiteral("/root"), log = dir.Path() + QStringLiteral("/commands.log");
    hktest::FtpTestServer server(log, {{QStringLiteral("updates"), QStringLiteral("Abcd1234"), root}});
    ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
    QFile version(root + QStringLiteral("/version.txt"));
    ASSERT_TRUE(version.open(QIODevice::WriteOnly));
    version.write(c.head);
    ASSERT_TRUE(version.resize(64LL * 1024 * 1024));
    version.close();
    hktest::ProgramValues data;
    data.settings.temp_folder = dir.Path() + QStringLiteral("/tmp/");
    data.settings.update_host = QStringLiteral("127.0.0.1");
    data.settings.update_port = server.Port();
    data.settings.update_login = QStringLiteral("updates");
    data.settings.update_password = QStringLiteral("Abcd1234");
    data.settings.update_folder = QStringLiteral("/");
    UpdateCheck check(data.settings, QStringLiteral("2.6"));
    check.CreateFtpClient();
    ASSERT_TRUE(check.ConnectUpdateServer());
    EXPECT_EQ(check.FetchLatestVersion(), QString::fromLatin1(c.result));
    check.DestroyFtpClient();
    // The server tells once it notices the end of the transfer.
    QStringList said;
    for (int i = 0; i < 600 && said.isEmpty(); ++i) {
      said = server.Commands().filter(QStringLiteral("(sent "));
      if (said.isEmpty()) QThread::msleep(50);
    }
    EXPECT_EQ(said, QStringList{QStringLiteral("(sent in part)")});
  }
}

}  // namespace
