/*
 * Checks how DesktopEnvironment turns the background service on and off, with systemctl replaced
 * by a shell script in a temporary folder. FakeSystemd owns that folder, points XDG_CONFIG_HOME
 * into it and records each systemctl call. Env aims the program's system path at the script and
 * counts wait boxes and messages. Each test then compares the calls, in order, the unit file under
 * config/systemd/user and what the user was told.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include "common/fake_ui_ports.h"
#include "common/program_values.h"
#include "common/test_util.h"
#include "platform/service_unit.h"
#include "settings/desktop_environment.h"

namespace {

// A folder standing in for the service tool's folder, with a systemctl that writes each call's
// arguments to "calls" and fails (with a message, as systemctl does) for the subcommands listed
// in "fail" as "subcommand status".
struct FakeSystemd {
  hktest::TempDir dir;
  // The unit written by the code under test lands under this folder, which is where Unit() looks,
  // and not in the real user's configuration.
  hktest::EnvGuard config{"XDG_CONFIG_HOME", dir.File("config")};
  QString tools = dir.File("bin");
  // A file in this folder named after the user means lingering is on; OnWritesTheUnitAndEnablesIt
  // creates one to silence the logout warning.
  QString linger = dir.File("linger");

  explicit FakeSystemd(bool withSystemctl = true) {
    QDir().mkpath(tools);
    QDir().mkpath(linger);
    // Leaves an empty bin folder, which is the case the code must report as missing tools.
    if (!withSystemctl) return;
    // Every call starts with --user, so $2 is the subcommand: a fail line "enable 1" makes "--user
    // enable --now hoardkeep.service" print the bus error and exit 1. With no fail file or no
    // matching line, code is empty and the script ends with status 0.
    hktest::WriteAll(
        tools + "/systemctl",
        "#!/bin/sh\n"
        "here=$(dirname \"$0\")\n"
        "echo \"$*\" >> \"$here/calls\"\n"
        "code=$(sed -n \"s/^$2 //p\" \"$here/fail\" 2>/dev/null)\n"
        "if [ -n \"$code\" ]; then echo \"Failed to connect to bus: No medium found\" >&2; exit $code; fi\n");
    // Without the execute bit the code under test could not start the script at all.
    QFile::setPermissions(tools + "/systemctl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // Appends, so several subcommands can fail at once; it must be called before the call it
  // targets.
  void Fail(const QByteArray& subcommand, int status) {
    QFile f(tools + "/fail");
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(subcommand + " " + QByteArray::number(status) + "\n");
  }
  // One entry per systemctl run, in the order they happened; blank lines are skipped.
  QStringList Calls() const {
    return QString::fromUtf8(hktest::ReadAll(tools + "/calls")).split('\n', Qt::SkipEmptyParts);
  }
  QString Unit() const { return dir.File("config/systemd/user/hoardkeep.service"); }
};

struct Env {
  hktest::ProgramValues data;
  hktest::FakeMessages messages;
  DesktopEnvironment env{data.paths, data.settings};
  int waitBoxes = 0;
  // The program folder holds a blank and a % so the tests can check systemd quoting; each wait box
  // the code opens while the service starts bumps waitBoxes.
  explicit Env(const FakeSystemd& s) {
    env.TellThrough(&messages);
    data.paths.system = s.tools;
    data.paths.program = QStringLiteral("/srv/back up/100%/");
    env.UseProgram(QStringLiteral("/opt/hoard keep/hoardkeep"));
    env.UseLingerFolder(s.linger);
    env.ShowWhileStarting([this] { ++waitBoxes; });
  }
};

// Name of the linger file; falls back to root when USER is unset.
QString UserName() { return qEnvironmentVariable("USER", QStringLiteral("root")); }

}  // namespace

// Three cases: no systemctl gives MISSING, a plain file where config/systemd must become a folder
// gives NOT_WRITABLE, and otherwise READY.
TEST(ServiceMode, ToolsAreFoundOrNot) {
  {
    FakeSystemd s(false);
    Env e(s);
    EXPECT_EQ(e.env.PrepareServiceTools(), SERVICE_TOOLS_MISSING);
  }
  {
    FakeSystemd s;
    Env e(s);
    QDir().mkpath(s.dir.File("config"));
    hktest::WriteAll(s.dir.File("config/systemd"), "a file where the unit folder belongs");
    EXPECT_EQ(e.env.PrepareServiceTools(), SERVICE_TOOLS_NOT_WRITABLE);
  }
  {
    FakeSystemd s;
    Env e(s);
    EXPECT_EQ(e.env.PrepareServiceTools(), SERVICE_TOOLS_READY);
  }
}

TEST(ServiceMode, OnWritesTheUnitAndEnablesIt) {
  FakeSystemd s;
  // German locale values must reach the unit as Environment lines, together with the date and time
  // formats they imply.
  hktest::EnvGuard lang("LANG", QStringLiteral("de_DE.UTF-8"));
  hktest::EnvGuard time("LC_TIME", QStringLiteral("de_DE.UTF-8"));
  Env e(s);
  EXPECT_EQ(e.env.SetServiceMode(true), 0);
  // The reload has to come before enable --now so the manager knows the fresh unit.
  EXPECT_EQ(s.Calls(), (QStringList{"--user daemon-reload", "--user enable --now hoardkeep.service"}));
  EXPECT_EQ(e.waitBoxes, 1);
  const QString unit = QString::fromUtf8(hktest::ReadAll(s.Unit()));
  // Quoted for systemd: the blank kept inside the word, % no specifier.
  EXPECT_TRUE(
      unit.contains("ExecStart=\"/opt/hoard keep/hoardkeep\" --service --program-folder \"/srv/back "
                    "up/100%%/\"\n"))
      << unit.toStdString();
  for (const char* line :
       {"Environment=\"LANG=de_DE.UTF-8\"\n", "Environment=\"LC_TIME=de_DE.UTF-8\"\n",
        "Environment=\"HOARDKEEP_SHORT_DATE=dd.MM.yyyy\"\n", "Environment=\"HOARDKEEP_LONG_TIME=HH:mm:ss\"\n",
        "ConditionPathExists=/opt/hoard keep/hoardkeep\n", "Restart=on-failure\n", "TimeoutStopSec=120\n",
        "SuccessExitStatus=1\n", "WantedBy=default.target\n", "[Install]\n"})
    EXPECT_TRUE(unit.contains(QLatin1String(line))) << line;
  EXPECT_FALSE(unit.contains("POWEROFF"));
  // Lingering is off: the user learns the service ends at logout.
  ASSERT_EQ(e.messages.texts.size(), 1);
  EXPECT_EQ(e.messages.icons[0], MessageIcon::Information);
  EXPECT_TRUE(e.messages.texts[0].contains("loginctl enable-linger")) << e.messages.texts[0].toStdString();

  // Lingering is now on for this user, so a second switch-on shows no message.
  hktest::WriteAll(s.linger + "/" + UserName(), "");
  Env again(s);
  EXPECT_EQ(again.env.SetServiceMode(true), 0);
  EXPECT_TRUE(again.messages.texts.isEmpty());
}

// When enable fails, the code disables the unit again, removes the file, returns -1 and shows
// systemctl's own error text.
TEST(ServiceMode, AFailedSystemctlIsReportedAndLeavesNothingInstalled) {
  FakeSystemd s;
  s.Fail("enable", 1);
  Env e(s);
  EXPECT_EQ(e.env.SetServiceMode(true), -1);
  EXPECT_EQ(s.Calls(), (QStringList{"--user daemon-reload", "--user enable --now hoardkeep.service",
                                    "--user disable hoardkeep.service"}));
  EXPECT_FALSE(QFile::exists(s.Unit()));
  ASSERT_EQ(e.messages.texts.size(), 1);
  EXPECT_EQ(e.messages.icons[0], MessageIcon::Error);
  EXPECT_TRUE(e.messages.texts[0].contains("No medium found"));
}

TEST(ServiceMode, WithoutSystemctlNothingHappensAndNothingIsShown) {
  FakeSystemd s(false);
  Env e(s);
  EXPECT_EQ(e.env.SetServiceMode(true), -1);
  // Switching off counts as success here because no service can be running.
  EXPECT_EQ(e.env.SetServiceMode(false), 0);  // nothing can be running
  EXPECT_EQ(e.waitBoxes, 0);
  EXPECT_TRUE(e.messages.texts.isEmpty());
  EXPECT_FALSE(QFile::exists(s.Unit()));
}

TEST(ServiceMode, OffStopsTheService) {
  struct Case {
    const char* name;
    // Exit status of the fake stop; 5 means the manager does not know the unit and is taken as
    // nothing to stop, while 1 is a real failure with a message.
    int stopStatus;  // 0: succeeds
    int result;
    bool message;
  };
  const Case cases[] = {
      {"stopped", 0, 0, false},
      {"the manager does not know the unit: nothing runs", 5, 0, false},
      {"no user manager", 1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystemd s;
    if (c.stopStatus) s.Fail("stop", c.stopStatus);
    Env e(s);
    EXPECT_EQ(e.env.SetServiceMode(false), c.result);
    EXPECT_EQ(s.Calls(), QStringList{"--user stop hoardkeep.service"});
    EXPECT_EQ(!e.messages.texts.isEmpty(), c.message);
  }
}

// The companion runs as a separate helper and must undo both the unit and the link that enable
// would have made.
TEST(ServiceMode, CompanionDisablesAndRemovesTheUnit) {
  FakeSystemd s;
  Env e(s);
  ASSERT_EQ(e.env.SetServiceMode(true), 0);
  // What systemctl enable would have linked.
  const QString wants = s.dir.File("config/systemd/user/default.target.wants");
  QDir().mkpath(wants);
  // The fake systemctl creates no link, so the test makes the one enable would leave.
  ASSERT_TRUE(QFile::link(s.Unit(), wants + "/hoardkeep.service"));
  // Clears the calls of the switch-on so only the companion's calls remain.
  QFile::remove(s.tools + "/calls");
  // The companion finds systemctl as the user's session does; it is started by absolute path.
  hktest::EnvGuard path("PATH", s.tools + ":/usr/bin:/bin");
  e.env.UseHelperFolder(QFileInfo(QStringLiteral(HK_SD_BINARY)).absolutePath());
  e.env.StartServiceRemover();
  // Polls for up to 15 s (300 × 50 ms) until the helper has made both calls.
  for (int i = 0; i < 300 && s.Calls().size() < 2; ++i) QThread::msleep(50);
  EXPECT_EQ(s.Calls(), (QStringList{"--user disable --now hoardkeep.service", "--user daemon-reload"}));
  EXPECT_FALSE(QFile::exists(s.Unit()));
  EXPECT_FALSE(QFileInfo(wants + "/hoardkeep.service").isSymLink());
}

// A unit of an earlier version gains the condition at activation and the manager reloads; a unit
// the user pointed elsewhere, or one that has it, stays byte for byte.
TEST(ServiceMode, AnOlderUnitOfThisProgramGainsTheProgramCondition) {
  struct Case {
    const char* name;
    const char* before;
    bool upgraded;
  };
  const Case cases[] = {
      {"older unit of this program",
       "[Unit]\nDescription=x\n\n[Service]\nExecStart=\"/opt/hoard keep/hoardkeep\" --service\n", true},
      {"unit of another program", "[Unit]\n[Service]\nExecStart=\"/usr/local/bin/other\" --service\n", false},
      {"unit with the condition",
       "[Unit]\nConditionPathExists=/x\n[Service]\nExecStart=\"/opt/hoard keep/hoardkeep\" --service\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystemd s;
    Env e(s);
    QDir().mkpath(QFileInfo(s.Unit()).path());
    hktest::WriteAll(s.Unit(), c.before);
    e.env.UpgradeServiceUnit();
    const QByteArray after = hktest::ReadAll(s.Unit());
    if (c.upgraded) {
      // An upgraded unit differs only by the condition inserted right after the [Unit] line, and
      // one daemon-reload follows.
      EXPECT_EQ(after,
                QByteArray(c.before).replace("[Unit]\n", "[Unit]\nConditionPathExists=/opt/hoard keep/hoardkeep\n"));
      EXPECT_EQ(s.Calls(), QStringList{"--user daemon-reload"});
    } else {
      EXPECT_EQ(after, QByteArray(c.before));
      EXPECT_TRUE(s.Calls().isEmpty());
    }
  }
}
