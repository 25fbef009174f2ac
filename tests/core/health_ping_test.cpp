// The health-check pings: which addresses are taken, what each event asks for, and a silent or
// failing address told in words without holding anything up for longer than its time-outs.
#include <gtest/gtest.h>

#include <QString>

#include "common/test_servers.h"
#include "delivery/health_ping.h"

using hktest::HttpReply;
using hktest::PyServer;

TEST(HealthPing, AddressesAndTheirEvents) {
  struct Case {
    const char* base;
    HealthPing::Event event;
    const char* want;  // empty: refused
  } cases[] = {
      {"https://hc.example.net/ping/abc", HealthPing::Event::Start, "https://hc.example.net/ping/abc/start"},
      {"https://hc.example.net/ping/abc/", HealthPing::Event::Success, "https://hc.example.net/ping/abc"},
      {"https://hc.example.net/ping/abc", HealthPing::Event::Failure, "https://hc.example.net/ping/abc/fail"},
      {"http://127.0.0.1:8000/x", HealthPing::Event::Start, "http://127.0.0.1:8000/x/start"},
      {"http://hc.example.net/ping/abc", HealthPing::Event::Success, ""},
      {"ftp://127.0.0.1/x", HealthPing::Event::Success, ""},
      {"not an address", HealthPing::Event::Success, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    QString why;
    EXPECT_EQ(HealthPing::Address(QString::fromUtf8(c.base), c.event, &why), QByteArray(c.want));
    EXPECT_EQ(why.isEmpty(), *c.want != 0);
  }
}

TEST(HealthPing, EachEventReachesTheAddressAndFailuresAreTold) {
  PyServer server(QStringLiteral("http_capture.py"), HttpReply("OK"));
  // A port of zero or less means the capture server did not come up, so nothing after this could
  // be checked.
  ASSERT_GT(server.Port(), 0);
  const QString base = QStringLiteral("http://127.0.0.1:%1/ping/task").arg(server.Port());
  HealthPing ping;
  for (const HealthPing::Event e : {HealthPing::Event::Start, HealthPing::Event::Success, HealthPing::Event::Failure})
    ping.Send(base, e);
  // Wait is called before reading problems or records, so all three pings have finished. The
  // records must then hold three GET requests in the order they were sent.
  ping.Wait();
  EXPECT_TRUE(ping.TakeProblems().isEmpty());
  // The capture server keeps each request it received as a file named "request-…bin", and Records
  // returns their contents.
  const QList<QByteArray> got = server.Records(QStringLiteral("request-"), QStringLiteral(".bin"));
  ASSERT_EQ(got.size(), 3);
  EXPECT_TRUE(got[0].startsWith("GET /ping/task/start HTTP/")) << got[0].toStdString();
  EXPECT_TRUE(got[1].startsWith("GET /ping/task HTTP/")) << got[1].toStdString();
  EXPECT_TRUE(got[2].startsWith("GET /ping/task/fail HTTP/")) << got[2].toStdString();

  // One server is started with "silent" and the other with "status:500", so both failure paths are
  // reached through the same capture script.
  PyServer silent(QStringLiteral("http_capture.py"), {QStringLiteral("silent")});
  PyServer refusing(QStringLiteral("http_capture.py"), {QStringLiteral("status:500")});
  // A second HealthPing with its own settings is used for both failing servers.
  HealthPing quick({1000, 2000, 2000, {}});
  for (PyServer* s : {&silent, &refusing}) {
    ASSERT_GT(s->Port(), 0);
    quick.Send(QStringLiteral("http://127.0.0.1:%1/p").arg(s->Port()), HealthPing::Event::Start);
    // Wait and TakeProblems run once per server, so each problem text belongs to one server alone.
    // The text begins with the full event address and a colon.
    quick.Wait();
    const QString problems = quick.TakeProblems();
    EXPECT_TRUE(problems.startsWith(QStringLiteral("http://127.0.0.1:%1/p/start: ").arg(s->Port())))
        << problems.toStdString();
    // Only the 500 case has a fixed ending. The wording for the silent server is not checked
    // beyond its address prefix.
    if (s == &refusing) {
      EXPECT_TRUE(problems.endsWith(QStringLiteral("the server answered 500"))) << problems.toStdString();
    }
  }
}
