// A task whose FTP address names a bucket, run by the program as a user runs it: two runs of an
// incremental chain go to an S3-compatible server on 127.0.0.1, the age rule removes the task's
// old object and nothing else, and --restore brings the newest point back from the bucket.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <map>

#include "common/task_sources.h"
#include "common/test_servers.h"
#include "common/test_util.h"
#include "delivery/s3_client.h"
#include "settings/ui_texts.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"

using namespace hktest;

namespace {

std::map<QString, QByteArray> Files(const QString& root) {
  std::map<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files[path.mid(root.size())] = ReadAll(path);
  }
  return files;
}

}  // namespace

TEST(ProgramBucket, RunsUploadRemoveOldObjectsAndRestoreFromTheBucket) {
  TempDir dir;
  S3TestServer server;
  ASSERT_GT(server.Port(), 0);
  const QString home = dir.Path() + QStringLiteral("/home"), src = dir.Path() + QStringLiteral("/src");
  QDir().mkpath(home);
  QDir().mkpath(src + QStringLiteral("/sub"));
  WriteAll(home + QStringLiteral("/setting.ini"), "[start]\nstart_view_zastavka=0\n");
  store::SeedTables(home, nullptr);
  {
    const SystemClock clock;
    EventLog log(clock);
    TaskStore db(home + QLatin1Char('/'), log, clock);
    TaskRecord r;
    r.name = QStringLiteral("Docs");
    r.schedule_type = SCHEDULE_DAILY;
    r.schedule_time = QStringLiteral("23:59:59");
    r.destinations.ftp = true;
    r.ftp_address = server.Address();
    r.ftp_login = kS3Access;
    r.ftp_password = kS3Secret;
    r.ftp_folder = QStringLiteral("office/pc1");
    r.backup_mode = BACKUP_INCREMENTAL;
    r.keep_folders = 1;
    r.removal_rule = REMOVAL_OLDER_DAYS;
    r.removal_value = QStringLiteral("1");
    r.no_compress_types = kDefaultNoCompress;
    ASSERT_EQ(db.ReopenTaskList(), 0);
    ASSERT_EQ(db.InsertTask(hktest::WithSources(r, {src + QStringLiteral("/*.*p")}, {})), 0);
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"HOARDKEEP_HOME", "HOARDKEEP_PASSWORD", "DISPLAY", "WAYLAND_DISPLAY"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("HOARDKEEP_TEST_S3_PART_BYTES"), QStringLiteral("65536"));  // the larger file in parts
  auto run = [&](const QStringList& args, QByteArray* text) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HK_BINARY), args);
    if (!p.waitForStarted(5000) || !p.waitForFinished(120000)) return -100;
    *text = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
  };
  auto runTask = [&] {
    // The next run's archive needs a second of its own.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() == now) QThread::msleep(20);
    QByteArray text;
    EXPECT_EQ(
        run({QStringLiteral("--run-task"), QStringLiteral("Docs"), QStringLiteral("--program-folder"), home}, &text), 0)
        << text.toStdString();
  };
  S3Client client(*S3Address::Parse(server.Address(), nullptr), kS3Access, kS3Secret);
  auto keys = [&] {
    QStringList k;
    // The archives and others' objects; the task's status object is another test's.
    for (const S3Client::Object& o : client.List(QString(), {}).value_or(std::vector<S3Client::Object>()))
      if (!o.key.contains(QLatin1String("/.hoardkeep/"))) k << o.key;
    return k;
  };

  WriteAll(src + QStringLiteral("/a.txt"), "first");
  WriteAll(src + QStringLiteral("/sub/big.bin"), Noise(200 * 1024));
  runTask();
  ASSERT_EQ(keys().size(), 1) << keys().join(' ').toStdString();
  // Others' objects, and one of this task too old to keep.
  const QString filler = dir.Path() + QStringLiteral("/filler");
  WriteAll(filler, "x");
  for (const char* key : {"office/pc1/Docs_2020-01-01_00-00-00.zip", "office/pc1/Other_2020-01-01_00-00-00.zip",
                          "office/pc1/notes.txt", "office/Docs_2020-01-01_00-00-00.zip"})
    ASSERT_TRUE(client.Put(QString::fromLatin1(key), filler, {}).ok);
  WriteAll(src + QStringLiteral("/a.txt"), "second, longer");
  WriteAll(src + QStringLiteral("/b.txt"), "new");
  runTask();
  const QStringList after = keys();
  EXPECT_FALSE(after.contains(QStringLiteral("office/pc1/Docs_2020-01-01_00-00-00.zip")));
  for (const char* key :
       {"office/pc1/Other_2020-01-01_00-00-00.zip", "office/pc1/notes.txt", "office/Docs_2020-01-01_00-00-00.zip"})
    EXPECT_TRUE(after.contains(QString::fromLatin1(key))) << key;
  EXPECT_EQ(after.filter(QRegularExpression(QStringLiteral(R"(^office/pc1/Docs_\d{4}-.*\.zip$)"))).size(), 2)
      << after.join(' ').toStdString();
  EXPECT_EQ(client.ListMultipart(QString(), {})->size(), 0u);

  // The task's own sources find both points in its bucket.
  QByteArray points;
  ASSERT_EQ(
      run({QStringLiteral("--list-points"), QStringLiteral("Docs"), QStringLiteral("--program-folder"), home}, &points),
      0)
      << points.toStdString();
  EXPECT_EQ(points.count((server.Address() + QStringLiteral("/office/pc1")).toUtf8()), 2) << points.toStdString();

  // From the bucket alone, the secret from the environment: the tree as it is now.
  env.insert(QStringLiteral("HOARDKEEP_SERVER_PASSWORD"), kS3Secret);
  const QString to = dir.Path() + QStringLiteral("/restored");
  const QString from = server.Address().replace(QStringLiteral("s3+http://"),
                                                QStringLiteral("s3+http://") + kS3Access + QLatin1Char('@')) +
                       QStringLiteral("/office/pc1");
  QByteArray text;
  ASSERT_EQ(run({QStringLiteral("--restore"), QStringLiteral("Docs"), QStringLiteral("--restore-from"), from,
                 QStringLiteral("--to"), to},
                &text),
            0)
      << text.toStdString();
  EXPECT_EQ(Files(to + src), Files(src)) << text.toStdString();
  EXPECT_FALSE(text.contains(kS3Secret.toUtf8()));
}
