#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "gui/child_control.h"
#include "gui/gui_fixture.h"
#include "gui/settings/service_install_dialog.h"
#include "platform/regional.h"

namespace {

struct Desktop {
  hktest::TempDir dir;
  hktest::EnvGuard config{"XDG_CONFIG_HOME", dir.File("config")};
  QString Autostart() const { return dir.File("config/autostart"); }
};

}  // namespace

// A start with autostart on registers the entry (a fresh account gets the folder too). A start
// from that entry (its marker) goes to the tray, but only where there is one; a start from the
// menu or a terminal shows the window.
TEST(EnvironmentWindow, AutostartEntryPresentSendsALoginStartToTheTrayWhereThereIsOne) {
  for (bool marker : {true, false}) {
    for (bool tray : {true, false}) {
      for (bool folder : {true, false}) {
        SCOPED_TRACE(std::string(folder ? "autostart folder" : "no autostart folder") +
                     (tray ? ", tray" : ", no tray") + (marker ? ", login start" : ", menu start"));
        Desktop d;
        if (folder) QDir().mkpath(d.Autostart());
        MainWindowFixture f;
        if (tray) f.w->tray_available() = [] { return true; };
        f.w->SetStartedAtLogin(marker);
        f.WriteSettings(QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=1\n"));
        f.Start();
        ASSERT_NE(f.w->Core(), nullptr);
        EXPECT_EQ(f.w->isVisible(), !(tray && marker));
        EXPECT_FALSE(f.w->isMinimized());
        EXPECT_TRUE(QFile::exists(d.Autostart() + "/Vorbex.desktop"));
        EXPECT_EQ(f.data().AppSettings().start_at_login, 1);
        EXPECT_TRUE(f.messages.isEmpty());
      }
    }
  }
}

TEST(EnvironmentWindow, SwitchOffWaitsForTheRunThenEndsAndCallsTheCommand) {
  MainWindowFixture f;
  const QString record = f.dir.File("poweroff.log");
  hktest::WriteAll(f.dir.File("poweroff"), ("#!/bin/sh\necho \"$@\" >> '" + record + "'\n").toUtf8());
  QFile::setPermissions(f.dir.File("poweroff"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  hktest::EnvGuard command("HOARDKEEP_POWEROFF_COMMAND", f.dir.File("poweroff") + " now");
  f.Start();
  // The window's clock runs on real seconds: the switch-off comes two ticks from now, while a
  // run is in progress.
  f.data().CurrentRun().active = true;
  f.data().AppSettings().switch_off_time = platform::FormatLongTime(QTime::currentTime().addSecs(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.w->ShutdownPending(); }, 10000));
  QTest::qWait(1500);  // more ticks while the run goes on
  EXPECT_EQ(f.quitCode, -1);
  EXPECT_NE(f.w->Core(), nullptr);
  EXPECT_FALSE(QFile::exists(record));
  f.data().CurrentRun().active = false;
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.quitCode == 1; }, 5000));
  EXPECT_EQ(f.w->Core(), nullptr);
  EXPECT_EQ(hktest::ReadAll(record), "now\n");
}

TEST(EnvironmentWindow, WaitBoxCannotBeClosedDuringItsCountdownAndClosesOnTheFifthTick) {
  EnsureApp();
  ServiceInstallDialog box;
  EXPECT_EQ(box.windowTitle(), QStringLiteral("Vorbex"));
  EXPECT_EQ(box.findChild<QLabel*>("lblInfoWaiting")->text(), QStringLiteral("Installing the Vorbex service..."));
  EXPECT_EQ(box.findChild<QLabel*>("Label1")->text(), QStringLiteral("Please wait..."));
  auto* timer = hktest::Child<QTimer>(&box, "Timers");
  ASSERT_NE(timer, nullptr);
  EXPECT_FALSE(timer->isActive());
  box.show();
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
  timer->stop();  // the test gives the ticks
  for (int tick = 1; tick <= 4; ++tick) {
    box.close();
    box.reject();  // Escape
    EXPECT_TRUE(box.isVisible()) << tick;
    box.onTick();
  }
  EXPECT_TRUE(box.isVisible());
  box.onTick();
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

TEST(EnvironmentWindow, ServiceInstallShowsTheWaitBox) {
  MainWindowFixture f;
  f.Start();
  ASSERT_TRUE(f.w->Core()->Desktop()->HasWaitBox());
  f.w->Core()->Desktop()->ShowWaitBox();
  EXPECT_EQ(f.modals, QStringList{QStringLiteral("TfrmInstallService")});
}

// "Remove Vorbex from this account..." asks first; once confirmed, the login start goes (and stays
// off in the settings), the program folder stays and is named, the survey starts when the user
// says they will answer it, and the program ends. Said no, nothing changes.
TEST(EnvironmentWindow, RemoveFromThisAccountTakesTheLoginStartAwayAndStartsTheSurvey) {
  struct Case {
    bool confirmed, survey;
  } cases[] = {{false, false}, {true, false}, {true, true}};
  for (const auto [confirmed, survey] : cases) {
    SCOPED_TRACE(std::string(confirmed ? "confirmed" : "declined") + (survey ? ", survey" : ""));
    Desktop d;
    MainWindowFixture f;
    f.WriteSettings(QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=1\n"));
    f.Start();
    ASSERT_NE(f.w->Core(), nullptr);
    const QString entry = d.Autostart() + "/Vorbex.desktop";
    ASSERT_TRUE(QFile::exists(entry));
    const QString helpers = f.dir.File("helpers");
    QDir().mkpath(helpers);
    hktest::WriteAll(helpers + "/parting", "#!/bin/sh\necho started > \"$(dirname \"$0\")/survey-started\"\n");
    QFile::setPermissions(helpers + "/parting", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    f.w->SetHelperFolder(helpers);
    QStringList questions;
    f.w->ask_hook() = [&](const QString& q) {
      questions << q;
      return questions.size() == 1 ? confirmed : survey;
    };
    Child<QAction>(f.w.get(), "mFileRemoveAccount")->trigger();
    ASSERT_EQ(questions.size(), confirmed ? 2 : 1);
    EXPECT_TRUE(questions[0].startsWith("Remove Vorbex from this account?"));
    EXPECT_EQ(QFile::exists(entry), !confirmed);
    if (!confirmed) {
      EXPECT_EQ(f.quitCode, -1);
      EXPECT_TRUE(f.messages.isEmpty());
      continue;
    }
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages[0].contains(f.folder)) << f.messages[0].toStdString();
    EXPECT_TRUE(hktest::ReadAll(f.folder + "setting.ini").contains("start_auto_load=0"));
    EXPECT_EQ(questions[1], QStringLiteral("Would you tell us in a short survey why you are leaving Vorbex?"));
    EXPECT_EQ(f.quitCode, 1);
    if (survey) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(helpers + "/survey-started"); }, 10000));
    } else {
      EXPECT_FALSE(QFile::exists(helpers + "/survey-started"));
    }
  }
}
