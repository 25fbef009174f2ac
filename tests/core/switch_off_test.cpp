/*
 * These tests check when the switch-off time counts as due, and that the headless service acts on
 * it. The first test feeds fixed instants to a fresh SwitchOff per case and checks Due against the
 * stored time text for each tick in turn. The second test seeds a program folder with a 22:00:00
 * switch-off time and points the power-off command at a small shell script. It then moves a fake
 * clock past that time while RunService runs, and checks that the script was called once with its
 * quoted argument kept whole.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include "common/fake_clock.h"
#include "common/test_util.h"
#include "engine/app_core.h"
#include "engine/headless_host.h"
#include "engine/switch_off.h"

namespace {

// Every literal must carry milliseconds, because the format is "HH:mm:ss.zzz". All instants fall
// in one fixed month, on the given day.
QDateTime At(int day, const char* time) {
  return QDateTime(QDate(2026, 5, day), QTime::fromString(time, "HH:mm:ss.zzz"));
}

}  // namespace

// The ticks are fed in order to one SwitchOff per case, and `due` gives the expected answer for
// each tick.
TEST(SwitchOff, FiresOnTheFirstTickAtOrAfterTheTimeOncePerDay) {
  struct Case {
    const char* name;
    const char* stored;
    std::vector<QDateTime> ticks;
    std::vector<bool> due;
  };
  // In "the clock set back", the first tick is already past the time and does not fire, the clock
  // returns to 21:59:59, and the next tick at 22:00:00 fires. In "the stored second is skipped",
  // the tick at 22:00:01.990 still fires because it is the first one at or after 22:00.
  const Case cases[] = {
      {"the tick lands on the second",
       "22:00:00",
       {At(1, "21:59:59.004"), At(1, "22:00:00.004"), At(1, "22:00:01.004")},
       {false, true, false}},
      {"the stored second is skipped",
       "22:00:00",
       {At(1, "21:59:59.004"), At(1, "22:00:01.990"), At(1, "22:00:02.990")},
       {false, true, false}},
      {"once per day, again the next day",
       "22:00:00",
       {At(1, "21:59:59.000"), At(1, "22:00:00.000"), At(1, "22:00:00.500"), At(2, "21:59:59.000"),
        At(2, "22:00:00.000")},
       {false, true, false, false, true}},
      {"a start after the time does not switch off",
       "22:00:00",
       {At(1, "22:00:05.000"), At(1, "22:00:06.000")},
       {false, false}},
      {"across midnight", "23:59:59", {At(1, "23:59:58.000"), At(2, "00:00:01.000")}, {false, true}},
      {"waking hours later: the evening is not replayed",
       "22:00:00",
       {At(1, "21:59:59.000"), At(2, "07:00:00.000")},
       {false, false}},
      {"a busy minute still catches it", "22:00:00", {At(1, "21:59:30.000"), At(1, "22:01:00.000")}, {false, true}},
      {"the clock set back",
       "22:00:00",
       {At(1, "22:10:00.000"), At(1, "21:59:59.000"), At(1, "22:00:00.000")},
       {false, false, true}},
      {"no time stored", "", {At(1, "21:59:59.000"), At(1, "22:00:00.000")}, {false, false}},
      {"unreadable time", "late", {At(1, "21:59:59.000"), At(1, "22:00:00.000")}, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object per case, because one object's answers depend on the earlier ticks it saw.
    SwitchOff s;
    for (size_t i = 0; i < c.ticks.size(); ++i)
      EXPECT_EQ(s.Due(QString::fromLatin1(c.stored), c.ticks[i]), c.due[i]) << "tick " << i;
  }
}

// The service keeps the clock's duty: past the switch-off time (the stored second itself skipped)
// it ends, writes its log and calls the switch-off command once.
TEST(SwitchOff, ServiceEndsAndSwitchesOffThroughTheCommand) {
  // QCoreApplication keeps references to argc and argv, so they are static, and the application is
  // created only once per process.
  static int argc = 1;
  static char name[] = "hk_core_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  hktest::TempDir dir;
  const QString home = dir.File("home/");
  QString error;
  ASSERT_TRUE(SeedProgramFolder(home, &error));
  // Turns off the splash screen and sets the switch-off time the service should act on.
  hktest::WriteAll(home + "setting.ini", "[start]\nstart_view_zastavka=0\n[name_archive]\ntime_shoutdown=22:00:00\n");
  const QString record = dir.File("poweroff.log");
  // The script appends the argument count and the arguments. The expected "2:--now two words"
  // shows that the quoted part reached it as one argument.
  hktest::WriteAll(dir.File("poweroff"), ("#!/bin/sh\necho \"$#:$@\" >> '" + record + "'\n").toUtf8());
  QFile::setPermissions(dir.File("poweroff"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  hktest::EnvGuard command("HOARDKEEP_POWEROFF_COMMAND", dir.File("poweroff") + " --now \"two words\"");
  // The clock starts one second before the switch-off time.
  hktest::FakeClock clock(At(1, "21:59:59.000"));
  QStringList printed, errors;
  HeadlessOutput output{[&](const QString& l) { printed << l; }, [&](const QString& l) { errors << l; }};
  bool ended = false;
  const int code = RunService(home, clock, output, [&](HeadlessHost& host) {
    // After 1.5 seconds of real time, the fake clock jumps to 22:00:02, past the stored second, as
    // in "the stored second is skipped".
    QTimer::singleShot(1500, [&] { clock.now = At(1, "22:00:02.000"); });
    QTimer::singleShot(20000, [&] {
      if (!ended) host.ExitProgram();  // never hang the test
    });
  });
  // Marks the run as over, so the 20-second fallback does nothing if it fires later.
  ended = true;
  EXPECT_EQ(code, EXIT_PROGRAM);
  // A single line in the record shows that the command ran exactly once.
  EXPECT_EQ(hktest::ReadAll(record), "2:--now two words\n");
}
