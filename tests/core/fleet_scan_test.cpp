// The status objects computers write and read back: the object as a value, read as untrusted
// text; the states a reader gives it; the scan of a folder, a bucket and an FTP server, with
// what does not belong there left out and the work it does bounded.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

#include "common/ftp_test_server.h"
#include "common/test_servers.h"
#include "common/test_util.h"
#include "delivery/s3_client.h"
#include "engine/fleet_board.h"
#include "engine/fleet_scan.h"
#include "engine/status_publisher.h"

using namespace hktest;

namespace {

// Builds status objects, writes them to JSON and reads them back, gives each one a board state
// against a fixed clock, and scans a local folder, a bucket and an FTP server for them. Status
// gives a healthy baseline, and each case changes one field of it. kNow is the one instant every
// assessment is measured against, so no result depends on the machine's clock. The scan tests
// plant files that must not become entries: a non-JSON name, an oversized object, one in a deeper
// folder, and a symlink. They then check the returned entries, the scan's Done counters and the
// server's request log.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

// A healthy daily task: written and run an hour before kNow, graded complete, checked sound, due
// to go stale after three days. A case that changes nothing here must come out Ok, so any other
// state in the board test comes from its one change.
FleetStatus Status(const QString& host, const QString& task) {
  FleetStatus s;
  s.host = host;
  s.user = QStringLiteral("ann");
  s.program_version = QStringLiteral("1.0");
  s.task = task;
  s.schedule = QStringLiteral("daily 23:00:00");
  s.interval_s = 86400;
  // One hour back keeps the baseline well inside the two-day silence bound that the board cases
  // probe.
  s.written = s.last_run = kNow.addSecs(-3600);
  s.grade = QStringLiteral("complete");
  s.point_archive = task + QStringLiteral("_2027-01-15_07-00-00.zip");
  s.point_time = s.written;
  s.point_files = 12;
  s.point_bytes = 3456;
  s.last_check = s.written;
  s.check_result = QStringLiteral("sound");
  // With a limit of three days, the case that moves point_time four days back turns Stale.
  s.stale_days = 3;
  s.state = QStringLiteral("ok");
  return s;
}

// The most this process has held, from the kernel's count (each test runs in a process of its own).
long long PeakKb() {
  const QByteArray status = ReadAll(QStringLiteral("/proc/self/status"));
  const qsizetype at = status.indexOf("VmHWM:");
  // The label "VmHWM:" is 6 bytes. The rest of its line is trimmed and its first space-separated
  // word kept, so "VmHWM:\t  123456 kB" gives 123456. If the field is absent the result is -1.
  return at < 0 ? -1 : status.mid(at + 6, status.indexOf('\n', at) - at - 6).trimmed().split(' ').value(0).toLongLong();
}

}  // namespace

TEST(FleetStatus, ComesBackAsWrittenAndReadsUntrustedTextWithinBounds) {
  const FleetStatus s = Status(QStringLiteral("pc-1"), QStringLiteral("Docs"));
  QString why;
  // Writing the read-back object again must give the same bytes, which shows that no field is lost
  // or reshaped in the round trip.
  const std::optional<FleetStatus> back = FleetStatus::FromJson(s.ToJson(), &why);
  ASSERT_TRUE(back) << why.toStdString();
  EXPECT_EQ(back->ToJson(), s.ToJson());
  EXPECT_EQ(back->written, s.written);

  // Five texts must be refused as a whole: broken JSON, an array, another format number, no task,
  // and a task padded to kMaxBytes, which the surrounding JSON pushes past the limit. The last two
  // are read, but values outside the known words or ranges are dropped.
  const struct {
    const char* name;
    QByteArray text;
    bool read;
  } cases[] = {
      {"not JSON", "{\"format\":1,", false},
      {"an array", "[1,2]", false},
      {"another format", R"({"format":2,"task":"Docs"})", false},
      {"no task", R"({"format":1,"host":"pc"})", false},
      {"too large", "{\"format\":1,\"task\":\"" + QByteArray(FleetStatus::kMaxBytes, 'x') + "\"}", false},
      {"words of its own", R"({"format":1,"task":"Docs","grade":"<b>","state":"great","check_result":"?"})", true},
      {"numbers out of range", R"({"format":1,"task":"Docs","stale_days":-5,"interval_seconds":1e300})", true},
  };
  for (const auto& c : cases) {
    const std::optional<FleetStatus> r = FleetStatus::FromJson(c.text, &why);
    EXPECT_EQ(r.has_value(), c.read) << c.name;
    // Both accepted texts reach these checks. A field that is out of range and a field that is
    // absent end up with the same default: "none", "ok", "none", 0 and 0.
    if (!r) continue;
    EXPECT_EQ(r->grade, QStringLiteral("none")) << c.name;
    EXPECT_EQ(r->state, QStringLiteral("ok")) << c.name;
    EXPECT_EQ(r->check_result, QStringLiteral("none")) << c.name;
    EXPECT_EQ(r->stale_days, 0) << c.name;
    EXPECT_EQ(r->interval_s, 0) << c.name;
  }
  // A text field that is too long is cut to kMaxText; the object is still read.
  const QByteArray longHost = "{\"format\":1,\"task\":\"Docs\",\"host\":\"" + QByteArray(5000, 'h') + "\"}";
  EXPECT_EQ(FleetStatus::FromJson(longHost, &why)->host.size(), FleetStatus::kMaxText);
}

// SafeName makes any name a single path segment. A slash, backslash or newline becomes "_". A
// leading dot becomes "_", so ".." gives "_.". An empty name gives "_", and a 300-character name
// is cut to 100. Non-Latin letters and spaces are kept.
TEST(FleetStatus, NamesBecomeOneSafeSegment) {
  const struct {
    QString name, safe;
  } cases[] = {
      {QStringLiteral("Docs"), QStringLiteral("Docs")},
      {QStringLiteral("../../etc/passwd"), QStringLiteral("_._.._etc_passwd")},
      {QStringLiteral(".."), QStringLiteral("_.")},
      {QStringLiteral("a\\b\nc"), QStringLiteral("a_b_c")},
      {QStringLiteral("Фото 2024"), QStringLiteral("Фото 2024")},
      {QString(), QStringLiteral("_")},
      {QString(300, QLatin1Char('x')), QString(100, QLatin1Char('x'))},
  };
  for (const auto& c : cases) EXPECT_EQ(FleetStatus::SafeName(c.name), c.safe) << c.name.toStdString();
  // Host and task are each made safe and then joined: "pc/1" becomes "pc_1", and ".." becomes "_."
  // with ".json" added, giving "_..json".
  EXPECT_EQ(FleetStatus::RelativePath(QStringLiteral("pc/1"), QStringLiteral("..")), QStringLiteral("pc_1/_..json"));
}

// Failing comes from a partial grade or a damaged check. Stale comes from a declared stale state,
// or from a point four days old against a three-day limit. A daily status unwritten for more than
// two days, or never written, is Silent. Exactly two days, a clock running ahead, a weekly task
// seven days on, and a run-once task 400 days old are all Ok.
TEST(FleetBoard, GivesEachStatusItsStateAndPutsTheWorstFirst) {
  const struct {
    const char* name;
    std::function<void(FleetStatus&)> change;
    FleetRow::State state;
  } cases[] = {
      {"as written", [](FleetStatus&) {}, FleetRow::State::Ok},
      {"a partial run", [](FleetStatus& s) { s.grade = QStringLiteral("partial"); }, FleetRow::State::Failing},
      {"a damaged copy", [](FleetStatus& s) { s.check_result = QStringLiteral("damaged"); }, FleetRow::State::Failing},
      {"said stale", [](FleetStatus& s) { s.state = QStringLiteral("stale"); }, FleetRow::State::Stale},
      {"its point older than its days", [](FleetStatus& s) { s.point_time = kNow.addDays(-4); },
       FleetRow::State::Stale},
      {"nothing for two days and more", [](FleetStatus& s) { s.written = kNow.addSecs(-2 * 86400 - 1); },
       FleetRow::State::Silent},
      {"two days to the second", [](FleetStatus& s) { s.written = kNow.addSecs(-2 * 86400); }, FleetRow::State::Ok},
      {"written by a clock an hour ahead", [](FleetStatus& s) { s.written = kNow.addSecs(3600); }, FleetRow::State::Ok},
      {"never written", [](FleetStatus& s) { s.written = QDateTime(); }, FleetRow::State::Silent},
      {"a weekly task a week later",
       [](FleetStatus& s) {
         s.interval_s = 7 * 86400;
         s.stale_days = 21;
         s.point_time = s.written = kNow.addDays(-7);
       },
       FleetRow::State::Ok},
      {"a task that runs once",
       [](FleetStatus& s) {
         s.interval_s = 0;
         s.stale_days = 0;
         s.written = kNow.addDays(-400);
       },
       FleetRow::State::Ok},
  };
  std::vector<FleetEntry> entries;
  for (const auto& c : cases) {
    FleetStatus s = Status(QStringLiteral("pc"), QString::fromLatin1(c.name));
    c.change(s);
    EXPECT_EQ(FleetBoard::Assess(s, kNow), c.state) << c.name;
    // The entries carry an empty place because Rows only needs the status to rank them.
    entries.push_back({s, {}});
  }
  const std::vector<FleetRow> rows = FleetBoard::Rows(entries, kNow);
  // Rows sorts by the state's enum value, lowest first. The next check shows that Silent ranks
  // first.
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_LE(rows[i - 1].state, rows[i].state);
  EXPECT_EQ(rows.front().state, FleetRow::State::Silent);
  // Several cases are not Ok, so the board as a whole must not report all clear.
  EXPECT_FALSE(FleetBoard::AllOk(rows));
}

// Builds 100 host folders of 100 objects each, then scans the root once and measures the time and
// the growth in peak memory.
TEST(FleetScan, ReadsTenThousandStatusObjectsOnceEachAndNothingElse) {
  TempDir dir;
  constexpr int kHosts = 100, kTasks = 100;
  const FleetStatus model = Status(QString(), QString());
  for (int h = 0; h < kHosts; ++h) {
    // The layout is <root>/<host>/.hoardkeep/<host>/<task>.json. An entry's place is the host
    // folder above .hoardkeep.
    const QString folder = dir.Path() + QStringLiteral("/pc%1/.hoardkeep/pc%1").arg(h);
    QDir().mkpath(folder);
    for (int t = 0; t < kTasks; ++t) {
      FleetStatus s = model;
      s.host = QStringLiteral("pc%1").arg(h);
      s.task = QStringLiteral("Task %1").arg(t);
      WriteAll(folder + QStringLiteral("/Task %1.json").arg(t), s.ToJson());
    }
  }
  // What is not a status object is passed over or refused, never followed.
  WriteAll(dir.Path() + QStringLiteral("/pc0/.hoardkeep/pc0/notes.txt"), "x");
  // One byte over kMaxBytes, so it must be refused.
  WriteAll(dir.Path() + QStringLiteral("/pc0/.hoardkeep/pc0/huge.json"), QByteArray(FleetStatus::kMaxBytes + 1, ' '));
  QDir().mkpath(dir.Path() + QStringLiteral("/deep/er/.hoardkeep/pc"));
  // An object one folder deeper than any host folder.
  WriteAll(dir.Path() + QStringLiteral("/deep/er/.hoardkeep/pc/Far.json"), model.ToJson());
  // If the scan followed this link, pc1's hundred objects would be counted a second time.
  ASSERT_TRUE(QFile::link(dir.Path() + QStringLiteral("/pc1"), dir.Path() + QStringLiteral("/link")));

  FleetScan scan;
  QString why;
  ArchiveSource source;
  source.location = dir.Path();
  const long long before = PeakKb();
  QElapsedTimer clock;
  clock.start();
  const std::optional<std::vector<FleetEntry>> found = scan.Scan(source, &why);
  ASSERT_TRUE(found) << why.toStdString();
  EXPECT_EQ(found->size(), static_cast<size_t>(kHosts * kTasks));
  // Exactly ten thousand entries come back, so neither the deeper object nor the linked folder
  // adds any. The scan listed and read one object more than it returned, and refused one.
  EXPECT_EQ(scan.Done().listed, kHosts * kTasks + 1);
  EXPECT_EQ(scan.Done().read, kHosts * kTasks + 1);
  EXPECT_EQ(scan.Done().refused, 1);
  EXPECT_FALSE(scan.Done().cut);
  // Ten thousand rows of bounded texts: a few megabytes, never the objects' bytes.
  const long long added = PeakKb() - before;
#ifndef __SANITIZE_ADDRESS__  // its quarantine keeps what was freed: the release build holds the bound
  // 32 MB is the allowed growth in peak resident memory while ten thousand entries are held.
  EXPECT_LT(added, 32 * 1024) << added << " KB";
#endif
  std::printf("10,000 status objects: read in %lld ms, %lld KB more at the peak\n",
              static_cast<long long>(clock.elapsed()), added);
  // Each entry names where its computer's archives are.
  EXPECT_EQ(found->front().place.location, dir.Path() + QStringLiteral("/pc0"));
  const std::vector<FleetRow> rows = FleetBoard::Rows(*found, kNow);
  // Every object was written an hour before kNow, so every row is Ok.
  EXPECT_TRUE(FleetBoard::AllOk(rows));
}

TEST(FleetScan, ABucketGivesOnlyItsStatusObjectsToAKeyThatMayOnlyRead) {
  TempDir dir;
  // The server also accepts a second key, READER, which the last step shows cannot write.
  S3TestServer server({QStringLiteral("--reader"), QStringLiteral("READER"), QStringLiteral("read-secret")});
  ASSERT_GT(server.Port(), 0);
  // The writer, using the full key, publishes under office/pc1, as one computer would.
  ArchiveSource writer = *ArchiveSource::FromText(server.Address() + QStringLiteral("/office/pc1"), nullptr);
  writer.login = kS3Access;
  writer.password = kS3Secret;
  StatusPublisher publisher;
  QString why;
  ASSERT_TRUE(publisher.Write(writer, Status(QStringLiteral("pc1"), QStringLiteral("Docs")), &why))
      << why.toStdString();
  ASSERT_TRUE(publisher.Write(writer, Status(QStringLiteral("pc1"), QStringLiteral("Mail")), &why))
      << why.toStdString();
  S3Client client(*S3Address::Parse(server.Address(), nullptr), kS3Access, kS3Secret);
  const QString filler = dir.Path() + QStringLiteral("/filler");
  WriteAll(filler, "x");
  const QString big = dir.Path() + QStringLiteral("/big");
  WriteAll(big, QByteArray(FleetStatus::kMaxBytes + 1, ' '));
  // An archive, an object nested too deep, and a non-JSON file: none of them may become an entry.
  for (const char* key : {"office/pc1/Docs_2027-01-01_00-00-00.zip", "office/a/b/.hoardkeep/pc/Deep.json",
                          "office/pc2/.hoardkeep/pc2/notes.txt"})
    ASSERT_TRUE(client.Put(QString::fromLatin1(key), filler, {}).ok);
  ASSERT_TRUE(client.Put(QStringLiteral("office/pc2/.hoardkeep/pc2/Huge.json"), big, {}).ok);

  // The reader is rooted one level above the host folders and uses the read-only key.
  ArchiveSource reader = *ArchiveSource::FromText(server.Address() + QStringLiteral("/office"), nullptr);
  reader.login = QStringLiteral("READER");
  reader.password = QStringLiteral("read-secret");
  FleetScan scan;
  const std::optional<std::vector<FleetEntry>> found = scan.Scan(reader, &why);
  ASSERT_TRUE(found) << why.toStdString();
  ASSERT_EQ(found->size(), 2u);
  // Each entry's place is the host folder and carries the reader's own login, so later reads of
  // archives go out with that key.
  EXPECT_EQ(found->at(0).place.folder, QStringLiteral("office/pc1"));
  EXPECT_EQ(found->at(0).place.login, QStringLiteral("READER"));
  EXPECT_EQ(scan.Done().refused, 1);  // the one too large, not even fetched
  // One listing and one read for each status object: no archive, nothing else is fetched.
  const QStringList gets = server.Requests().filter(QRegularExpression(QStringLiteral("^GET /backups/\\S+ 200$")));
  EXPECT_EQ(gets.size(), 2) << server.Requests().join('\n').toStdString();
  EXPECT_EQ(server.Requests().filter(QStringLiteral("list-type=2")).size(), 1);
  // The reading key cannot write.
  ArchiveSource refused = reader;
  // The publisher gets the reader's credentials and must fail to write.
  EXPECT_FALSE(publisher.Write(refused, Status(QStringLiteral("pc1"), QStringLiteral("Docs")), &why));
}

// Publishes twice to the same place on an FTP server, then scans one folder up.
TEST(FleetScan, AnFtpFolderTakesTheObjectUnderAPassingNameAndThenItsOwn) {
  TempDir dir;
  const QString home = dir.Path() + QStringLiteral("/ftp");
  FtpTestServer server(dir.Path() + QStringLiteral("/ftp.log"),
                       {{QStringLiteral("backup"), QStringLiteral("pw"), home}});
  ASSERT_GT(server.Port(), 0);
  ArchiveSource place;
  place.kind = ArchiveSource::Kind::Server;
  place.location = QStringLiteral("127.0.0.1");
  place.port = server.Port();
  place.login = QStringLiteral("backup");
  place.password = QStringLiteral("pw");
  place.folder = QStringLiteral("office/pc1");
  StatusPublisher publisher;
  QString why;
  FleetStatus s = Status(QStringLiteral("pc1"), QStringLiteral("Docs"));
  // The first write creates the object; the second write replaces it with a failed grade.
  ASSERT_TRUE(publisher.Write(place, s, &why)) << why.toStdString();
  s.grade = QStringLiteral("failed");
  ASSERT_TRUE(publisher.Write(place, s, &why)) << why.toStdString();  // over the one before
  // Only Docs.json is left, so no file under the passing name remains after the rename.
  EXPECT_EQ(QDir(home + QStringLiteral("/office/pc1/.hoardkeep/pc1")).entryList(QDir::Files),
            QStringList{QStringLiteral("Docs.json")});
  // The server log shows an RNTO, so the object arrived under another name and was renamed over
  // its own.
  EXPECT_TRUE(ReadAll(dir.Path() + QStringLiteral("/ftp.log")).contains("RNTO"));

  ArchiveSource office = place;
  office.folder = QStringLiteral("office");
  FleetScan scan;
  const std::optional<std::vector<FleetEntry>> found = scan.Scan(office, &why);
  ASSERT_TRUE(found) << why.toStdString();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().status.grade, QStringLiteral("failed"));
  EXPECT_EQ(found->front().place.folder, QStringLiteral("office/pc1"));
  // The failed grade read back from the server makes the entry Failing.
  EXPECT_EQ(FleetBoard::Assess(found->front().status, kNow), FleetRow::State::Failing);
}
