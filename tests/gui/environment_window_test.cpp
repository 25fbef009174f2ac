/*
 * Starts the window with start_auto_load=1, once with an autostart folder under XDG_CONFIG_HOME
 * and once without, and checks that the entry is written only where that folder exists, that the
 * window stays hidden exactly then, and that no message is posted.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

#include "gui/gui_fixture.h"

namespace {

struct Desktop {
  hktest::TempDir dir;
  // Points XDG_CONFIG_HOME into the temporary folder while this Desktop lives.
  hktest::EnvGuard config{"XDG_CONFIG_HOME", dir.File("config")};
  QString Autostart() const { return dir.File("config/autostart"); }
};

}  // namespace

TEST(EnvironmentWindow, AutostartEntryPresentSendsTheWindowToTheTray) {
  for (bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "autostart folder" : "no autostart folder");
    Desktop d;
    if (folder) QDir().mkpath(d.Autostart());
    MainWindowFixture f;
    f.WriteSettings(QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=1\n"));
    f.Start();
    ASSERT_NE(f.w->core, nullptr);
    EXPECT_EQ(f.w->isVisible(), !folder);
    EXPECT_EQ(QFile::exists(d.Autostart() + "/Vorbex.desktop"), folder);
    EXPECT_EQ(f.data().start_auto_load, 1);
    EXPECT_TRUE(f.messages.isEmpty());
  }
}
