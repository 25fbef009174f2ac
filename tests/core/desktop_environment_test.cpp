/*
 * Tests the login autostart entry: DesktopEnvironment writing, keeping or removing it, reading it
 * back into start_at_login, the entry text for awkward paths checked by desktop-file-validate, and
 * AppCore bringing the entry in line with setting.ini at activation. Desktop gives each test its
 * own XDG_CONFIG_HOME, so the entry sits at config/autostart/Vorbex.desktop and no test sees
 * another's.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "common/fake_clock.h"
#include "common/fake_ui_ports.h"
#include "common/program_values.h"
#include "common/test_util.h"
#include "engine/app_core.h"
#include "platform/autostart_entry.h"
#include "settings/desktop_environment.h"

namespace {

// A private configuration folder per test, so no test sees another's entry.
struct Desktop {
  hktest::TempDir dir;
  hktest::EnvGuard config{"XDG_CONFIG_HOME", dir.File("config")};
  QString Autostart() const { return dir.File("config/autostart"); }
  QString Entry() const { return Autostart() + "/Vorbex.desktop"; }
};

struct Env {
  hktest::ProgramValues data;
  hktest::FakeMessages messages;
  DesktopEnvironment env{data.paths, data.settings};
  Env() {
    env.TellThrough(&messages);
    data.paths.program = QStringLiteral("/srv/backup folder/");
    env.UseProgram(QStringLiteral("/opt/hoard keep/bin/hoardkeep"));
  }
};

}  // namespace

TEST(Autostart, EntryFollowsTheRules) {
  struct Case {
    const char* name;
    bool folder;        // the autostart folder exists
    QByteArray before;  // entry before; empty: none
    bool on, reports;
    int result;
    QByteArray after;  // "new": written by us; empty: none
    bool message;
  };
  // Every case here returns 0 and shows no message; an entry that starts another path is kept when
  // switching on but still removed when switching off.
  const Case cases[] = {
      {"on writes the entry", true, {}, true, false, 0, "new", false},
      {"an entry starting another path is kept", true, "[Desktop Entry]\nExec=/other\n", true, true, 0,
       "[Desktop Entry]\nExec=/other\n", false},
      {"off removes it", true, "[Desktop Entry]\nExec=/other\n", false, true, 0, {}, false},
      {"off without an entry", true, {}, false, true, 0, {}, false},
      {"no folder yet, at start: made", false, {}, true, false, 0, "new", false},
      {"no folder yet, asked for in the settings: made", false, {}, true, true, 0, "new", false},
      {"off without a folder: nothing made", false, {}, false, true, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    Env e;
    if (c.folder) QDir().mkpath(d.Autostart());
    if (!c.before.isEmpty()) hktest::WriteAll(d.Entry(), c.before);
    EXPECT_EQ(e.env.SetAutostart(c.on, c.reports), c.result);
    if (c.after.isEmpty()) {
      EXPECT_FALSE(QFile::exists(d.Entry()));
    } else if (c.after == "new") {
      EXPECT_TRUE(hktest::ReadAll(d.Entry()).contains("Exec=\"/opt/hoard keep/bin/hoardkeep\" --program-folder"));
    } else {
      EXPECT_EQ(hktest::ReadAll(d.Entry()), c.after);
    }
    EXPECT_EQ(!e.messages.texts.isEmpty(), c.message);
    // Switching off never creates the autostart folder; it exists afterwards only if it was there
    // before or an entry was written.
    EXPECT_EQ(QFileInfo(d.Autostart()).isDir(), c.folder || c.after == "new");
  }
}

TEST(Autostart, FailuresAreReportedOnlyWhenAsked) {
  for (bool reports : {false, true}) {
    Desktop d;
    Env e;
    // An entry that cannot be removed, and an autostart "folder" that is a file.
    QDir().mkpath(d.Entry());
    EXPECT_EQ(e.env.SetAutostart(false, reports), -1);
    // With reports false the failure is only returned, never shown.
    EXPECT_EQ(e.messages.texts, reports ? QStringList{kAutostartErrorText} : QStringList{});
    Desktop d2;
    Env e2;
    QDir().mkpath(d2.dir.File("config"));
    // A file where the autostart folder belongs makes writing fail.
    hktest::WriteAll(d2.Autostart(), "not a folder");
    EXPECT_EQ(e2.env.SetAutostart(true, true), -1);
    EXPECT_EQ(e2.messages.texts, QStringList{kAutostartErrorText});
  }
}

TEST(Autostart, ReadSetsTheSettingFromWhatIsThere) {
  Desktop d;
  Env e;
  e.data.settings.start_at_login = 1;
  // Only the entry file counts: a missing folder or an empty folder both set start_at_login to 0
  // and return false.
  EXPECT_FALSE(e.env.ReadAutostart());  // no folder: nothing registered
  EXPECT_EQ(e.data.settings.start_at_login, 0);
  QDir().mkpath(d.Autostart());
  e.data.settings.start_at_login = 1;
  EXPECT_FALSE(e.env.ReadAutostart());
  EXPECT_EQ(e.data.settings.start_at_login, 0);
  hktest::WriteAll(d.Entry(), "[Desktop Entry]\n");
  EXPECT_TRUE(e.env.ReadAutostart());
  EXPECT_EQ(e.data.settings.start_at_login, 1);
}

TEST(Autostart, EntryIsAValidDesktopFileForAnyPath) {
  // Characters the desktop-entry quoting reserves, in both paths.
  const QString odd = QStringLiteral("/tmp/a b\"c$d`e\\f%g'h");
  const QString text = platform::AutostartEntryText(odd + "/hoardkeep", odd + "/");
  ASSERT_FALSE(text.isEmpty());
  hktest::TempDir t;
  hktest::WriteAll(t.File("Vorbex.desktop"), text.toUtf8());
  QProcess validate;
  validate.start("desktop-file-validate", {t.File("Vorbex.desktop")});
  ASSERT_TRUE(validate.waitForFinished());
  EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
  EXPECT_TRUE(validate.readAll().trimmed().isEmpty()) << text.toStdString();
  // Read back as a launcher reads it: the value's escapes, then the quoting of each argument.
  EXPECT_TRUE(text.contains(
      R"(Exec="/tmp/a b\\"c\\$d\\`e\\\\f%%g'h/hoardkeep" --program-folder "/tmp/a b\\"c\\$d\\`e\\\\f%%g'h/" --autostart)"));
  // Skipped once the program is gone.
  EXPECT_TRUE(text.contains(R"(TryExec=/tmp/a b"c$d`e\\f%g'h/hoardkeep)"));
  // Reading the entry back undoes both escaping layers and recovers the exact program path.
  EXPECT_EQ(platform::AutostartEntryProgram(text), odd + "/hoardkeep");
  // A newline in the path would inject another key, so no entry text is produced.
  EXPECT_TRUE(platform::AutostartEntryText("/bin/x\nExec=/bin/evil", "/p/").isEmpty());
}

// The setting comes from start_auto_load in setting.ini; ReconcileAutostart returns true when the
// window should go to the tray, keeps an entry of another path, rewrites an older entry of this
// program and removes any entry when the setting is off.
TEST(Autostart, ActivationBringsTheEntryInLine) {
  struct Case {
    const char* name;
    int setting;
    bool folder;
    const char* entryBefore;  // nullptr: none
    bool minimised, entryAfter;
    int settingAfter;
    const char* entryHas;  // nullptr: the program folder
  };
  const Case cases[] = {
      {"on: written, window to the tray", 1, true, nullptr, true, true, 1, nullptr},
      {"on, entry there with another path: kept, to the tray", 1, true, "[Desktop Entry]\nExec=/elsewhere/hoardkeep\n",
       true, true, 1, "/elsewhere/"},
      {"on, an older entry of this program: brought up to date", 1, true,
       "[Desktop Entry]\nExec=\"/usr/bin/hoardkeep\" --program-folder \"/old/\"\n", true, true, 1, "--autostart"},
      {"on, no autostart folder yet: made and written", 1, false, nullptr, true, true, 1, nullptr},
      {"off: removed", 0, true, "[Desktop Entry]\nExec=/elsewhere/hoardkeep\n", false, false, 0, nullptr},
      {"off, nothing there", 0, false, nullptr, false, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Desktop d;
    hktest::TempDir t;
    const QString program = t.File("prog/");
    QString err;
    ASSERT_TRUE(SeedProgramFolder(program, &err));
    hktest::WriteAll(program + "setting.ini", QString("[start]\nstart_auto_load=%1\n").arg(c.setting).toUtf8());
    if (c.folder) QDir().mkpath(d.Autostart());
    if (c.entryBefore) hktest::WriteAll(d.Entry(), c.entryBefore);
    hktest::FakeClock clock;
    AppCore core(clock);
    core.Desktop()->UseProgram(QStringLiteral("/usr/bin/hoardkeep"));
    hktest::FakeMessages messages;
    core.Create(program, &messages, nullptr);
    EXPECT_EQ(core.ReconcileAutostart(), c.minimised);
    EXPECT_EQ(QFile::exists(d.Entry()), c.entryAfter);
    if (c.entryAfter) {
      const QByteArray entry = hktest::ReadAll(d.Entry());
      EXPECT_TRUE(entry.contains(c.entryHas ? QByteArray(c.entryHas) : program.toUtf8())) << entry.toStdString();
      // Only an entry the program owns must match the freshly generated text byte for byte.
      if (!c.entryHas || QByteArray(c.entryHas) == "--autostart") {
        EXPECT_EQ(entry, platform::AutostartEntryText("/usr/bin/hoardkeep", program).toUtf8());
      }
    }
    EXPECT_EQ(core.AppSettings().start_at_login, c.settingAfter);
    EXPECT_TRUE(messages.texts.isEmpty());
  }
}
