// The FTP stage with an s3:// address, against an S3-compatible server on 127.0.0.1: the same
// log lines, codes and progress as for FTP, the object under the remote folder as key prefix,
// Stop; and the removal of a task's previous backups from its bucket.
#include <gtest/gtest.h>

#include <QBuffer>

#include "common/fake_clock.h"
#include "common/fake_ui_ports.h"
#include "common/program_values.h"
#include "common/result_printers.h"
#include "common/test_servers.h"
#include "common/test_util.h"
#include "delivery/bucket_removal.h"
#include "delivery/ftp_upload_stage.h"
#include "delivery/s3_client.h"
#include "shared/codes.h"
#include "shared/event_log.h"

using namespace hktest;

namespace {

// Shared setup for each test: a temporary folder, a fake clock, an event log on that clock and a
// local S3 test server, with the task's FTP fields pointed at the bucket. Members are built in
// declaration order, so the clock exists before the log that takes it. The constructor body reads
// server.Address(), so the server is started before any field is filled.
struct BucketFixture {
  TempDir dir;
  FakeClock clock;
  EventLog log{clock};
  ProgramValues data;
  FakeRunView view;
  S3TestServer server;

  // Extra options go to the test server unchanged; the default list starts it plain. The login and
  // password fields carry the S3 access key and secret.
  explicit BucketFixture(const QStringList& serverOptions = {}) : server(serverOptions) {
    data.run.task.name = QStringLiteral("Docs");
    data.run.task_row = 0;
    data.run.task.ftp_address = server.Address();
    data.run.task.ftp_port = 21;  // the field's default: the address has its own
    data.run.task.ftp_login = kS3Access;
    data.run.task.ftp_password = kS3Secret;
    data.run.task.ftp_folder = QStringLiteral("/office/pc1/");
    data.run.archive_file = QStringLiteral("Docs_2026-04-30_09-00-00.zip");
    // The archive sits directly in the temporary folder, e.g.
    // "<dir>/Docs_2026-04-30_09-00-00.zip"; tests write its bytes themselves before uploading.
    data.run.archive_path = dir.Path() + QLatin1Char('/') + data.run.archive_file;
  }
  // Builds its own client from the server's address, apart from the stage, so tests can inspect
  // the bucket; passing another secret gives a client that should be refused.
  S3Client Client(const QString& secret = kS3Secret) {
    return S3Client(*S3Address::Parse(server.Address(), nullptr), kS3Access, secret);
  }
  // Lists every key in the bucket with an empty prefix; a failed listing falls back to an empty
  // vector and so reads as an empty bucket.
  QStringList Keys() {
    QStringList keys;
    for (const S3Client::Object& o : Client().List(QString(), {}).value_or(std::vector<S3Client::Object>()))
      keys << o.key;
    return keys;
  }
  QStringList Lines() const { return LogTexts(log.Lines()); }
};

}  // namespace

TEST(BucketUpload, TheStageUploadsWithItsOwnLinesAndCodes) {
  // An empty partBytes leaves the part-size variable unset; bucketSuffix is appended to the
  // address to name another bucket.
  struct Case {
    const char* name;
    qsizetype size;
    QString secret, bucketSuffix, partBytes;
    FtpResult code;
    QStringList lines;  // %1: the address
  } cases[] = {
      {"single request",
       100 * 1024,
       kS3Secret,
       "",
       "",
       FtpResult::Ok,
       {"Connection with the FTP server: %1 is established", "Copying to the FTP server: %1...",
        "The process of copying to the FTP server: %1 has been successfully completed"}},
      {"in parts",
       300 * 1024,
       kS3Secret,
       "",
       "65536",
       FtpResult::Ok,
       {"Connection with the FTP server: %1 is established", "Copying to the FTP server: %1...",
        "The process of copying to the FTP server: %1 has been successfully completed"}},
      {"wrong secret",
       1000,
       QStringLiteral("not the secret"),
       "",
       "",
       FtpResult::ConnectError,
       {"Cannot connect to the FTP server: %1, make sure that the settings are correct to perform this operation"}},
      {"no such bucket",
       1000,
       kS3Secret,
       "-gone",
       "",
       FtpResult::FolderError,
       {"Connection with the FTP server: %1 is established",
        "Cannot execute the task or change the directory: /office/pc1/, make sure the settings are specified "
        "correctly"}},
  };
  // Each case gets a fresh fixture, so the server's request record, the bucket and the log start
  // empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BucketFixture f;
    ASSERT_GT(f.server.Port(), 0);
    // The guard sets the part size only for this iteration. With 65536, the 307200-byte "in parts"
    // archive needs more than one part and goes as a multipart upload.
    EnvGuard part("HOARDKEEP_TEST_S3_PART_BYTES", c.partBytes.isEmpty() ? QString() : c.partBytes);
    // "-gone" makes the address name a bucket the server lacks: the connection succeeds, then the
    // folder step fails.
    f.data.run.task.ftp_address += c.bucketSuffix;
    f.data.run.task.ftp_password = c.secret;
    const QByteArray bytes = Noise(c.size);
    WriteAll(f.data.run.archive_path, bytes);
    FtpUploadStage stage(f.data.run, &f.log, &f.view, f.clock);
    stage.CreateFtpClient();
    EXPECT_EQ(stage.UploadArchive(), c.code);
    QStringList expected;
    // The expected lines use the address as the stage saw it, bucket suffix included, because the
    // stage logs that text.
    for (QString line : c.lines) expected << line.replace(QStringLiteral("%1"), f.data.run.task.ftp_address);
    EXPECT_EQ(f.Lines(), expected);
    // The key is the remote folder without its leading slash plus the archive name: "/office/pc1/"
    // becomes the prefix "office/pc1/".
    const QString key = QStringLiteral("office/pc1/Docs_2026-04-30_09-00-00.zip");
    if (c.code == FtpResult::Ok) {
      EXPECT_EQ(f.Keys(), QStringList{key});
      QByteArray got;
      QBuffer out(&got);
      out.open(QIODevice::WriteOnly);
      S3Client client = f.Client();
      ASSERT_TRUE(client.Get(key, out, {}).ok);
      EXPECT_EQ(got, bytes);
      EXPECT_EQ(f.view.progress, 100);
      // Only multipart requests carry "uploadId=" in the server's record. It must be absent
      // exactly when no part size was set, so the single case must not fall back to parts.
      EXPECT_EQ(f.server.Requests().filter(QStringLiteral("uploadId=")).isEmpty(), c.partBytes.isEmpty());
    } else {
      EXPECT_TRUE(f.Keys().isEmpty());
      // A failed case may log in, but it must never reach a PUT request, so nothing is half
      // written.
      EXPECT_TRUE(f.server.Requests().filter(QStringLiteral("PUT")).isEmpty());
    }
  }
}

TEST(BucketUpload, PlainHttpToAnotherComputerIsRefusedWithItsReason) {
  BucketFixture f;
  f.data.run.task.ftp_address = QStringLiteral("s3+http://192.0.2.1:9000/backups");
  WriteAll(f.data.run.archive_path, Noise(100));
  FtpUploadStage stage(f.data.run, &f.log, &f.view, f.clock);
  EXPECT_EQ(stage.UploadArchive(), FtpResult::ConnectError);
  const QStringList lines = f.Lines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(
      lines.first().startsWith(QStringLiteral("The address: s3+http://192.0.2.1:9000/backups cannot be used: "
                                              "s3+http:// (without encryption) is only for 127.0.0.1")));
  EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Cannot connect to the FTP server: ")));
}

// Stop during the parts, as the Stop command does it: the stage ends Stopped, no object stands
// under the key and the multipart upload is taken back.
TEST(BucketUpload, StopLeavesNoObjectAndNoOpenUpload) {
  BucketFixture f;
  ASSERT_GT(f.server.Port(), 0);
  // 4 MiB in 262144-byte parts is 16 parts, so progress passes 10 well before the end.
  EnvGuard part("HOARDKEEP_TEST_S3_PART_BYTES", QStringLiteral("262144"));
  WriteAll(f.data.run.archive_path, Noise(4 * 1024 * 1024));
  FtpUploadStage stage(f.data.run, &f.log, &f.view, f.clock);
  bool acted = false;
  // The callback runs on each progress update. The first update at 10 or more sets the stop flag
  // and aborts the transfer, as the Stop command does; acted keeps it from firing twice.
  f.view.on_show = [&](int) {
    if (acted || f.view.progress < 10) return;
    acted = true;
    f.data.run.stop_requested = true;
    stage.AbortTransfer();
  };
  stage.CreateFtpClient();
  EXPECT_EQ(stage.UploadArchive(), FtpResult::Stopped);
  EXPECT_TRUE(acted);
  EXPECT_LT(f.view.progress, 100);
  EXPECT_TRUE(f.Keys().isEmpty());
  // No multipart upload may stay open after Stop, so no parts are left stored on the server.
  EXPECT_EQ(f.Client().ListMultipart(QString(), {})->size(), 0u);
}

// The server goes away in the middle of the upload: the stage fails as a copy to FTP does, and
// nothing stands under the key; what was sent stays begun for the next attempt.
TEST(BucketUpload, ServerGoneMidUploadIsACopyError) {
  // The server is started with its --fail-part option set to 2; with 65536-byte parts of a 300 KiB
  // file, the upload breaks partway through.
  BucketFixture f({QStringLiteral("--fail-part"), QStringLiteral("2")});
  ASSERT_GT(f.server.Port(), 0);
  EnvGuard part("HOARDKEEP_TEST_S3_PART_BYTES", QStringLiteral("65536"));
  WriteAll(f.data.run.archive_path, Noise(300 * 1024));
  FtpUploadStage stage(f.data.run, &f.log, &f.view, f.clock);
  stage.CreateFtpClient();
  EXPECT_EQ(stage.UploadArchive(), FtpResult::CopyError);
  EXPECT_EQ(f.Lines().last(),
            QStringLiteral("Cannot copy the results of executing the task: Docs to the FTP server: ") +
                f.data.run.task.ftp_address);
  EXPECT_TRUE(f.Keys().isEmpty());
  // The one open multipart upload is the begun transfer left for a later attempt.
  EXPECT_EQ(f.Client().ListMultipart(QString(), {})->size(), 1u);
}

// An old full archive that a young incremental one builds on stays, and says which point keeps it;
// once a newer full one stands and the old chain's points are all due, it goes whole.
TEST(BucketRemoval, AnAgeRuleKeepsTheChainOfAKeptPoint) {
  BucketFixture f;
  ASSERT_GT(f.server.Port(), 0);
  const QString file = f.dir.Path() + QStringLiteral("/x");
  WriteAll(file, "x");
  S3Client client = f.Client();
  const QString prefix = QStringLiteral("office/pc1/");
  const QString full = QStringLiteral("Docs_2026-03-01_10-00-00.zip"),
                step = QStringLiteral("Docs_2026-03-02_10-00-00.zip"),
                young = QStringLiteral("Docs_2026-04-29_10-00-00.zip"),
                newFull = QStringLiteral("Docs_2026-04-30_09-00-00.zip");
  QHash<QString, ArchiveKind> kinds{{full, ArchiveKind::Full},
                                    {step, ArchiveKind::Incremental},
                                    {young, ArchiveKind::Incremental},
                                    {newFull, ArchiveKind::Full}};
  // Uses a 30-day age rule and no spared name. The callback reports each name's kind from the
  // table and Unknown for any other key.
  const auto remove = [&] {
    return BucketRemoval::Run(f.data.run,
                              {f.data.run.task.name, REMOVAL_OLDER_DAYS, QStringLiteral("30"), QString(), f.clock.Now(),
                               [&](const QString& name) {
                                 return ChainArchive{kinds.value(name, ArchiveKind::Unknown), false};
                               }},
                              f.log);
  };
  // Only the old chain and the young incremental go in first, so no newer full archive exists yet.
  for (const QString& name : {full, step, young}) ASSERT_TRUE(client.Put(prefix + name, file, {}).ok);
  // The full and its first step pass the 30-day age, but the young incremental builds on them.
  // Both stay, each reported with the young point that keeps it.
  const std::vector<store::KeptArchive> kept = remove();
  EXPECT_EQ(f.Keys().size(), 3);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].archive.endsWith(full) && kept[0].point.endsWith(young));
  // A month on, with a new full archive: every point of the old chain is due, the new one stays.
  ASSERT_TRUE(client.Put(prefix + newFull, file, {}).ok);
  // Moving 31 days on puts the young incremental past the 30-day age too. With newFull standing,
  // nothing holds the old chain and all three keys go.
  f.clock.now = f.clock.now.addDays(31);
  EXPECT_TRUE(remove().empty());
  EXPECT_EQ(f.Keys(), QStringList{prefix + newFull});
}

TEST(BucketRemoval, AgeRulesTakeOnlyTheTasksOwnArchivesUnderThePrefix) {
  BucketFixture f;
  ASSERT_GT(f.server.Port(), 0);
  const QString file = f.dir.Path() + QStringLiteral("/x");
  WriteAll(file, "x");
  S3Client client = f.Client();
  const QStringList old{QStringLiteral("office/pc1/Docs_2026-03-01_10-00-00.zip"),
                        QStringLiteral("office/pc1/Docs_2026-03-01_10-00-00_2.zip")};
  const QStringList kept{
      QStringLiteral("office/pc1/Docs_2026-04-29_10-00-00.zip"),      // young enough
      QStringLiteral("office/pc1/Docs_2026-03-02_10-00-00.zip"),      // this run's own (spared)
      QStringLiteral("office/pc1/Docs_old_2026-03-01_10-00-00.zip"),  // another task's
      QStringLiteral("office/pc1/Other_2026-03-01_10-00-00.zip"),
      QStringLiteral("office/pc1/notes.txt"),
      QStringLiteral("office/pc1/deeper/Docs_2026-03-01_10-00-00.zip"),  // not directly under the prefix
      QStringLiteral("office/Docs_2026-03-01_10-00-00.zip"),             // outside it
  };
  for (const QString& key : old + kept) ASSERT_TRUE(client.Put(key, file, {}).ok);
  // No chain callback is given, so each archive is judged on the age rule alone. spare names this
  // run's own archive, which must survive.
  const auto remove = [&](int mode, const QString& parameter, const QString& spare) {
    BucketRemoval::Run(f.data.run, {f.data.run.task.name, mode, parameter, spare, f.clock.Now(), {}}, f.log);
  };
  remove(REMOVAL_OLDER_DAYS, QStringLiteral("30"), QStringLiteral("Docs_2026-03-02_10-00-00.zip"));
  QStringList left = f.Keys(), expected = kept;
  left.sort();
  expected.sort();
  EXPECT_EQ(left, expected);
  QStringList lines;
  // Each removal logs the server address, a slash and the full key, in the order the old list
  // gives.
  for (const QString& key : old)
    lines << QStringLiteral("The previous backup: ") + f.server.Address() + QLatin1Char('/') + key +
                 QStringLiteral(" has been successfully removed");
  EXPECT_EQ(f.Lines(), lines);

  // A rule that cannot be read removes nothing; a wrong secret says the removal failed.
  remove(REMOVAL_OLDER_DAYS, QStringLiteral("-1"), QString());
  EXPECT_EQ(f.Keys().size(), kept.size());
  // Removal signs in with the task's password field, so a wrong one makes the bucket refuse the
  // call.
  f.data.run.task.ftp_password = QStringLiteral("wrong");
  // A date in 2030 would cover every dated archive, so a kept count still equal to the list shows
  // the failed call deleted nothing.
  remove(REMOVAL_BEFORE_DATE, QStringLiteral("01.01.2030"), QString());
  EXPECT_EQ(f.Lines().last(),
            QStringLiteral("An error occurred while removing previous backups. Make sure you have access permissions"));
  EXPECT_EQ(f.Keys().size(), kept.size());
}
