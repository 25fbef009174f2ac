// Scheduled runs that wait for mains power and an unmetered connection, in the built program,
// with UPower and NetworkManager played by a stand-in on a private D-Bus.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QTest>

#include "common/test_util.h"
#include "gui/gui_fixture.h"
#include "gui/headless_fixture.h"

namespace {

// NetworkManager's NMMetered values.
constexpr int kMeteredYes = 1, kMeteredGuessNo = 4;

struct PowerBus {
  QProcess daemon, standin;
  QString address;
  PowerBus(bool battery, int metered) {
    // With --print-address=1 the daemon writes its address to standard output, which is read as
    // the first line; --nofork keeps it a child, so kill ends the bus itself.
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    // No address within ten seconds leaves address empty, and the caller's assertion then fails.
    if (!daemon.waitForReadyRead(10000)) return;
    address = QString::fromUtf8(daemon.readLine()).trimmed();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    standin.setProcessEnvironment(env);
    standin.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(HK_TEST_DATA "/power_source_standin.py"),
                   battery ? QStringLiteral("1") : QStringLiteral("0"), QString::number(metered)});
    // Output is gathered across reads because "ready" may arrive split over two chunks; the loop
    // also ends if no output comes within 15 seconds.
    QByteArray said;
    while (!said.contains("ready") && standin.waitForReadyRead(15000)) said += standin.readAll();
    if (!said.contains("ready")) address.clear();
  }
  ~PowerBus() {
    for (QProcess* p : {&standin, &daemon}) {
      p->kill();
      p->waitForFinished();
    }
  }
  bool Set(bool battery, int metered) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QProcess send;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    send.setProcessEnvironment(env);
    send.start(QStringLiteral("dbus-send"), {"--session", "--print-reply", "--dest=org.freedesktop.UPower",
                                             "/org/freedesktop/UPower", "org.hoardkeep.Test.SetPower",
                                             battery ? QStringLiteral("boolean:true") : QStringLiteral("boolean:false"),
                                             QStringLiteral("uint32:%1").arg(metered)});
    return send.waitForFinished(10000) && send.exitCode() == 0;
  }
};

}  // namespace

// Each case starts a fresh bus and folder. Only "Waits" has WAIT_POWER set, so "Plain" shows that
// one task's wait does not hold up the other.
TEST(ProgramPowerWait, AScheduledRunWaitsOnBatteryOrAMeteredLineUntilThatChanges) {
  EnsureApp();
  const struct {
    bool battery;
    int metered;
    const char* said;
  } cases[] = {
      {true, kMeteredGuessNo, "The task \"Waits\" waits while the computer runs on battery; it runs on mains power"},
      {false, kMeteredYes, "The task \"Waits\" waits while the connection is metered; it runs on an unmetered one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    PowerBus bus(c.battery, c.metered);
    ASSERT_FALSE(bus.address.isEmpty()) << bus.standin.readAllStandardError().toStdString();
    Headless h;
    h.AddTask(QStringLiteral("Waits"), QStringLiteral("23:59:59"), true, false, SCHEDULE_AT_STARTUP);
    h.AddTask(QStringLiteral("Plain"), QStringLiteral("23:59:59"), true, false, SCHEDULE_AT_STARTUP);
    ASSERT_TRUE(hktest::PatchTask(h.home, 1, "WAIT_POWER", QStringLiteral("1")));
    h.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
    h.env.insert(QStringLiteral("HOARDKEEP_POWER_BUS"), QStringLiteral("session"));
    QProcess service;
    h.Start(service, {QStringLiteral("--service")});
    QByteArray out;
    // out keeps everything read so far, so a line printed before an earlier wait ended is still
    // found by a later one.
    const auto said = [&](const char* text) {
      return QTest::qWaitFor(
          [&] {
            out += service.readAllStandardOutput();
            return out.contains(text);
          },
          60000);
    };
    ASSERT_TRUE(said(c.said)) << out.toStdString();
    // The other task is not held up; the waiting one has made nothing.
    ASSERT_TRUE(said("Plain_")) << out.toStdString();
    EXPECT_TRUE(h.Archives().filter(QStringLiteral("Waits_")).isEmpty());
    // Mains power with kMeteredGuessNo clears both conditions, so the same change releases the
    // task in either case.
    ASSERT_TRUE(bus.Set(false, kMeteredGuessNo));
    EXPECT_TRUE(said("The task \"Waits\" has waited since")) << out.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.Archives().filter(QStringLiteral("Waits_")).isEmpty(); }, 60000));
    ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
    ASSERT_TRUE(service.waitForFinished(30000));
    // Exactly one archive: once released, the task runs once.
    EXPECT_EQ(h.Archives().filter(QStringLiteral("Waits_")).size(), 1);
  }
}

// Battery and a metered line together: the hand run must ignore both, and the service must give up
// waiting only when the limit is reached.
TEST(ProgramPowerWait, AWaitEndsAtItsLimitAndARunByHandNeverWaits) {
  EnsureApp();
  PowerBus bus(true, kMeteredYes);
  ASSERT_FALSE(bus.address.isEmpty()) << bus.standin.readAllStandardError().toStdString();
  Headless h;
  h.AddTask(QStringLiteral("Waits"), QStringLiteral("23:59:59"), true, false, SCHEDULE_AT_STARTUP);
  ASSERT_TRUE(hktest::PatchTask(h.home, 1, "WAIT_POWER", QStringLiteral("1")));
  h.env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
  h.env.insert(QStringLiteral("HOARDKEEP_POWER_BUS"), QStringLiteral("session"));

  QByteArray text;
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Waits")}, &text), 0) << text.toStdString();
  EXPECT_FALSE(text.contains("waits while")) << text.toStdString();
  EXPECT_EQ(h.Archives().size(), 1);

  // Still on battery: the service runs it once its two seconds of waiting are up.
  h.env.insert(QStringLiteral("HOARDKEEP_POWER_WAIT_LIMIT"), QStringLiteral("2"));
  QProcess service;
  h.Start(service, {QStringLiteral("--service")});
  QByteArray out;
  // Power never changes here, so "has waited since" can only come from the limit.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        out += service.readAllStandardOutput();
        return out.contains("The task \"Waits\" has waited since");
      },
      60000))
      << out.toStdString();
  EXPECT_TRUE(out.contains("waits while the computer runs on battery")) << out.toStdString();
  // Two archives: the hand run's and the service's.
  EXPECT_TRUE(QTest::qWaitFor([&] { return h.Archives().size() == 2; }, 60000));
  ::kill(static_cast<pid_t>(service.processId()), SIGTERM);
  ASSERT_TRUE(service.waitForFinished(30000));
}
