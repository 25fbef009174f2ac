// Three computers back up to one bucket, each from a program folder of its own with its own host
// name: one completes, one fails (its source is gone), and one has been off for three days since
// its last run. --fleet, its HTML page and the Computers window's model show each in its state,
// read with a key that may only list and read.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <functional>
#include <memory>

#include "common/task_sources.h"
#include "common/test_servers.h"
#include "common/test_util.h"
#include "delivery/fleet_status.h"
#include "delivery/s3_client.h"
#include "gui/restore/computers_model.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"

using namespace hktest;

namespace {

const QString kReaderKey = QStringLiteral("HKMONITOR"), kReaderSecret = QStringLiteral("monitor/only+key");

// A bucket server the computers share, started: its address, its key, and whether it knows a key
// that may only list and read (ours does; s3rver knows one key).
struct Started {
  std::shared_ptr<void> server;
  int port = 0;
  QString address, access, secret;
  bool reader_key = false;
  std::function<QStringList()> requests;  // what it was asked, when it says
};
struct BucketServer {
  const char* name;
  std::function<Started()> start;
};

const BucketServer kServers[] = {
    {"own",
     [] {
       auto s = std::make_shared<S3TestServer>(QStringList{QStringLiteral("--no-delete"), QStringLiteral("1"),
                                                           QStringLiteral("--reader"), kReaderKey, kReaderSecret});
       return Started{s, s->Port(), s->Address(), kS3Access, kS3Secret, true, [s] { return s->Requests(); }};
     }},
    {"s3rver",
     [] {
       auto s = std::make_shared<S3rverServer>();
       return Started{s, s->Port(), s->Address(), kS3rverAccess, kS3rverSecret, false, {}};
     }},
};

void PrintTo(const BucketServer& s, std::ostream* os) { *os << s.name; }

// One simulated computer: a program folder, a source folder and a host name of its own.
struct Computer {
  QString host, home, src;
};

int RunProgram(const QStringList& args, const QProcessEnvironment& env, QByteArray* text) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(HK_BINARY), args);
  if (!p.waitForStarted(5000) || !p.waitForFinished(120000)) return -100;
  *text = p.readAllStandardOutput() + p.readAllStandardError();
  return p.exitCode();
}

class ProgramFleet : public ::testing::TestWithParam<BucketServer> {};

}  // namespace

TEST_P(ProgramFleet, EveryComputerShowsInItsStateFromTheBucket) {
  const BucketServer& kind = GetParam();
  TempDir dir;
  const Started server = kind.start();
  ASSERT_GT(server.port, 0) << S3rverServer::Missing().toStdString();
  const QString address = server.address;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"HOARDKEEP_HOME", "HOARDKEEP_PASSWORD", "DISPLAY", "WAYLAND_DISPLAY"})
    env.remove(QString::fromLatin1(name));

  PyServer smtp(QStringLiteral("smtp_server.py"), {});
  ASSERT_GT(smtp.Port(), 0);
  // The second host's name is one a page must escape.
  const std::vector<Computer> computers = {
      {QStringLiteral("pc-alpha"), dir.Path() + QStringLiteral("/alpha"), dir.Path() + QStringLiteral("/alpha-src")},
      {QStringLiteral("pc-beta<i>&co</i>"), dir.Path() + QStringLiteral("/beta"),
       dir.Path() + QStringLiteral("/beta-src")},
      {QStringLiteral("pc-gamma"), dir.Path() + QStringLiteral("/gamma"), dir.Path() + QStringLiteral("/gamma-src")}};
  const QStringList tasks{QStringLiteral("Docs"), QStringLiteral("Mail"), QStringLiteral("Photos")};
  for (size_t i = 0; i < computers.size(); ++i) {
    const Computer& c = computers[i];
    QDir().mkpath(c.home);
    QDir().mkpath(c.src);
    WriteAll(c.src + QStringLiteral("/a.txt"), "some words");
    // The last computer's report carries the table of every computer.
    WriteAll(c.home + QStringLiteral("/setting.ini"),
             i < 2 ? QByteArray("[start]\nstart_view_zastavka=0\n")
                   : "[start]\nstart_view_zastavka=0\n[email]\nemail_check=1\nemail_smtp_server_address=127.0.0.1\n"
                     "email_smtp_port=" +
                         QByteArray::number(smtp.Port()) +
                         "\n[list_email]\nmail_send0=admin@example.org\n[fleet]\nmail_page=1\n");
    store::SeedTables(c.home, nullptr);
    const SystemClock clock;
    EventLog log(clock);
    TaskStore db(c.home + QLatin1Char('/'), log, clock);
    TaskRecord r;
    r.name = tasks[static_cast<int>(i)];
    r.schedule_type = SCHEDULE_DAILY;
    r.schedule_time = QStringLiteral("23:59:59");
    r.destinations.ftp = true;
    r.ftp_address = address;
    r.ftp_login = server.access;
    r.ftp_password = server.secret;
    r.ftp_folder = QStringLiteral("office/") + QString::fromLatin1(i == 0 ? "alpha" : i == 1 ? "beta" : "gamma");
    r.backup_mode = BACKUP_FULL;
    r.stale_days = 3;
    r.no_compress_types = kDefaultNoCompress;
    ASSERT_EQ(db.ReopenTaskList(), 0);
    ASSERT_EQ(db.InsertTask(hktest::WithSources(r, {c.src + QStringLiteral("/*.*p")}, {})), 0);
  }
  // The second computer's source is gone: its run fails.
  ASSERT_TRUE(QDir(computers[1].src).removeRecursively());
  for (size_t i = 0; i < computers.size(); ++i) {
    QProcessEnvironment own = env;
    own.insert(QStringLiteral("HOARDKEEP_HOST_NAME"), computers[i].host);
    QByteArray text;
    const int code = RunProgram({QStringLiteral("--run-task"), tasks[static_cast<int>(i)],
                                 QStringLiteral("--program-folder"), computers[i].home},
                                own, &text);
    EXPECT_EQ(code, i == 1 ? 4 : 0) << text.toStdString();
  }

  // The report of the last run: every computer in its state, every value escaped.
  const QByteArray mail = ReadAll(smtp.RecordFile(QStringLiteral("message-0.eml")));
  const QByteArray body = QByteArray::fromBase64(mail.mid(mail.indexOf("\r\n\r\n")));
  EXPECT_TRUE(body.contains("<td>pc-alpha</td>")) << mail.toStdString();
  EXPECT_TRUE(body.contains("<td>pc-beta&lt;i&gt;&amp;co&lt;/i&gt;</td>")) << body.toStdString();
  EXPECT_TRUE(body.contains(">failing</td>")) << body.toStdString();
  // What the first computer wrote: no password, no file list, its newest complete point.
  S3Client client(*S3Address::Parse(address, nullptr), server.access, server.secret);
  auto object = [&](const QString& key) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(client.Get(key, buffer, {}).ok) << key.toStdString();
    return bytes;
  };
  const QByteArray alpha = object(QStringLiteral("office/alpha/.hoardkeep/pc-alpha/Docs.json"));
  EXPECT_FALSE(alpha.contains(server.secret.toUtf8()));
  EXPECT_FALSE(alpha.contains("a.txt"));
  QString why;
  const std::optional<FleetStatus> status = FleetStatus::FromJson(alpha, &why);
  ASSERT_TRUE(status) << why.toStdString();
  EXPECT_EQ(status->grade, QStringLiteral("complete"));
  EXPECT_EQ(status->point_files, 1);
  EXPECT_EQ(status->point_bytes, 10);
  EXPECT_TRUE(status->point_archive.startsWith(QStringLiteral("Docs_")));
  EXPECT_EQ(status->interval_s, 86400);
  EXPECT_EQ(status->stale_days, 3);

  // The third computer has been off since: its status is three days old.
  const QString gammaKey = QStringLiteral("office/gamma/.hoardkeep/pc-gamma/Photos.json");
  std::optional<FleetStatus> gamma = FleetStatus::FromJson(object(gammaKey), &why);
  ASSERT_TRUE(gamma) << why.toStdString();
  gamma->written = gamma->written.addDays(-3);
  gamma->last_run = gamma->last_run.addDays(-3);
  const QString aged = dir.Path() + QStringLiteral("/aged.json");
  WriteAll(aged, gamma->ToJson());
  ASSERT_TRUE(client.Put(gammaKey, aged, {}).ok);

  // The monitoring key reads what every computer said.
  const QString key = server.reader_key ? kReaderKey : server.access;
  const QString fleet =
      QString(address).replace(QStringLiteral("s3+http://"), QStringLiteral("s3+http://") + key + QLatin1Char('@')) +
      QStringLiteral("/office");
  env.insert(QStringLiteral("HOARDKEEP_SERVER_PASSWORD"), server.reader_key ? kReaderSecret : server.secret);
  const QString page = dir.Path() + QStringLiteral("/computers.html");
  QByteArray text;
  ASSERT_EQ(RunProgram({QStringLiteral("--fleet"), fleet, QStringLiteral("--html"), page}, env, &text), 1)
      << text.toStdString();
  const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << text.toStdString();
  // Worst first: silent, failing, ok.
  const QStringList expected[] = {{QStringLiteral("pc-gamma"), QStringLiteral("Photos"), QStringLiteral("silent")},
                                  {computers[1].host, QStringLiteral("Mail"), QStringLiteral("failing")},
                                  {QStringLiteral("pc-alpha"), QStringLiteral("Docs"), QStringLiteral("ok")}};
  for (int i = 0; i < 3; ++i) {
    const QStringList cells = lines[i + 1].split(QLatin1Char('\t'));
    ASSERT_EQ(cells.size(), 6) << lines[i + 1].toStdString();
    EXPECT_EQ(cells[0], expected[i][0]);
    EXPECT_EQ(cells[1], expected[i][1]);
    EXPECT_EQ(cells[5], expected[i][2]);
  }
  EXPECT_TRUE(lines[3].contains(QStringLiteral("complete"))) << lines[3].toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral("failed"))) << lines[2].toStdString();

  // The page, read by Python's HTML parser: the same rows, every value text and nothing more.
  QProcess parser;
  parser.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(HK_TEST_COMMON "/../python/check_fleet_page.py"), page});
  ASSERT_TRUE(parser.waitForFinished(60000));
  const QByteArray parsed = parser.readAllStandardOutput();
  EXPECT_EQ(parser.exitCode(), 0) << parsed.toStdString() << parser.readAllStandardError().toStdString();
  const QJsonArray rows = QJsonDocument::fromJson(parsed).object().value(QStringLiteral("rows")).toArray();
  ASSERT_EQ(rows.size(), 4) << parsed.toStdString();
  for (int i = 0; i < 3; ++i) {
    const QJsonArray cells = rows[i + 1].toArray();
    ASSERT_EQ(cells.size(), 6);
    EXPECT_EQ(cells[0].toString(), expected[i][0]);
    EXPECT_EQ(cells[1].toString(), expected[i][1]);
    EXPECT_EQ(cells[5].toString(), expected[i][2]);
  }

  // A source that is not there, or a page that cannot be written, is bad input.
  EXPECT_EQ(RunProgram({QStringLiteral("--fleet"), dir.Path() + QStringLiteral("/nowhere")}, env, &text), 2);
  EXPECT_EQ(RunProgram({QStringLiteral("--fleet"), fleet, QStringLiteral("--html"),
                        dir.Path() + QStringLiteral("/nowhere/page.html")},
                       env, &text),
            2);

  // The Computers window's model, over the same source, shows the same.
  ArchiveSource source = *ArchiveSource::FromText(fleet, &why);
  source.password = server.reader_key ? kReaderSecret : server.secret;
  ComputersModel model;
  FleetScan scan;
  model.SetRows(FleetBoard::Rows(*scan.Scan(source, &why), QDateTime::currentDateTimeUtc()));
  ASSERT_EQ(model.rowCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(model.data(model.index(i, 0)).toString(), expected[i][0]);
    EXPECT_EQ(model.data(model.index(i, 5)).toString(), expected[i][2]);
  }
  // The restore of a chosen row reads that computer's prefix.
  EXPECT_EQ(model.Row(2).place.folder, QStringLiteral("office/alpha"));

  // Writing a status never needed to delete: every DELETE would have been refused.
  if (server.requests) {
    EXPECT_TRUE(server.requests().filter(QStringLiteral("DELETE ")).isEmpty())
        << server.requests().join('\n').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ProgramFleet, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<BucketServer>& info) {
                           return std::string(info.param.name);
                         });
