// The speed cap, in the built program against the test's own FTP server on 127.0.0.1: an upload
// under a cap takes at least as long as the cap allows for its size.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "common/ftp_test_server.h"
#include "common/test_util.h"
#include "gui/gui_fixture.h"
#include "gui/headless_fixture.h"

TEST(ProgramSpeedCap, AnUploadTakesAtLeastTheTimeTheCapAllows) {
  EnsureApp();
  const struct {
    int setting_kb;
    int task_kb;
    int cap_kb;  // what holds the upload back
  } cases[] = {
      {128, 0, 128},       // the program's setting
      {100000, 128, 128},  // the task's own cap over a looser setting
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "setting " << c.setting_kb << ", task " << c.task_kb);
    Headless h;
    hktest::WriteAll(
        h.home + QStringLiteral("/setting.ini"),
        QStringLiteral("[start]\nstart_view_zastavka=0\n[transfer]\nspeed_limit_kb=%1\n").arg(c.setting_kb).toUtf8());
    // Noise does not compress: the archive is a little over this.
    hktest::WriteAll(h.src + QStringLiteral("/big.dat"), hktest::Noise(512 * 1024, 5));
    const QString home = h.dir.Path() + QStringLiteral("/ftp");
    hktest::FtpTestServer server(h.dir.Path() + QStringLiteral("/commands.log"),
                                 {{QStringLiteral("backup"), QStringLiteral("pw"), home}});
    ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
    h.AddTask(QStringLiteral("Upload"), QStringLiteral("23:59:59"), false, true);
    ASSERT_TRUE(hktest::PatchTask(h.home, 1, "PORT_FTP", QString::number(server.Port())));
    ASSERT_TRUE(hktest::PatchTask(h.home, 1, "LOGIN_FTP", QStringLiteral("backup")));
    ASSERT_TRUE(hktest::PatchTask(h.home, 1, "PASSWD_FTP", QStringLiteral("pw")));
    ASSERT_TRUE(hktest::PatchTask(h.home, 1, "SPEED_KB", QString::number(c.task_kb)));
    QElapsedTimer took;
    took.start();
    QByteArray text;
    ASSERT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Upload")}, &text), 0) << text.toStdString();
    const qint64 ms = took.elapsed();
    const QStringList uploaded = QDir(home).entryList({QStringLiteral("*.zip")}, QDir::Files);
    ASSERT_EQ(uploaded.size(), 1);
    const qint64 bytes = QFileInfo(home + QLatin1Char('/') + uploaded.first()).size();
    ASSERT_GT(bytes, 512 * 1024);
    // A lower bound only: a busy machine makes the upload slower, never faster. libcurl may
    // send its first second's worth at once, so one second of the cap is allowed for.
    EXPECT_GE(ms, (bytes / (c.cap_kb * 1024) - 1) * 1000) << bytes << " bytes in " << ms << " ms";
  }
}
