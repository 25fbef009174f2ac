// Upload of a 1 GB archive to a local S3-compatible server (the tests' server on 127.0.0.1, which
// checks every signature) through the program's FTP stage with an s3+http:// address, against
// `curl --aws-sigv4 -T` of the same file to the same server, in turns (ours first in one pair,
// curl first in the next). Ours goes in parts of the part size (a single request for curl), and
// asks the server for the object's size at the end. Each pair prints both throughputs and
// their ratio (curl's time over ours: 1.0 is as fast as curl); the median ratio is the result.
// The stage pumps events and shows progress on every packet, as it does under the window.
//
// HK_S3_BENCH_MB sets another size, HK_S3_BENCH_PAIRS another number of pairs (default 3).
// The files live in a temporary folder ($TMPDIR) and go when the benchmark ends.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_delivery.h"
#include "delivery/ftp_upload_stage.h"
#include "settings/run_context.h"
#include "shared/codes.h"
#include "shared/event_log.h"

using bench::QuietView;
using bench::WriteArchive;

namespace {

const QString kAccess = QStringLiteral("BENCHACCESS"), kSecret = QStringLiteral("bench/Secret+key");

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::int64_t mb = bench::EnvInt("HK_S3_BENCH_MB", 1024);
  const int pairs = bench::EnvInt("HK_S3_BENCH_PAIRS", 3);

  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hks3bench-XXXXXX"));
  if (!dir.isValid()) return 1;
  const QString records = dir.filePath(QStringLiteral("server")), archive = dir.filePath(QStringLiteral("Nightly.zip"));
  QDir().mkpath(records);
  if (!WriteArchive(archive, mb << 20)) {
    std::fprintf(stderr, "cannot write the archive\n");
    return 1;
  }

  QProcess server;
  server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(HK_S3_SERVER_SCRIPT), records, kAccess, kSecret,
                                                    QStringLiteral("--bucket"), QStringLiteral("bench")});
  if (!server.waitForStarted(10000) || !server.waitForReadyRead(30000)) return 1;
  const int port = QString::fromLatin1(server.readLine()).trimmed().mid(5).toInt();
  const QString bucket = QStringLiteral("http://127.0.0.1:%1/bench").arg(port);
  const SystemClock clock;
  EventLog log(clock);
  RunContext run;
  run.task.name = QStringLiteral("Nightly");
  run.archive_path = archive;
  run.archive_file = QStringLiteral("Nightly.zip");
  run.task.ftp_address = QStringLiteral("s3+http://127.0.0.1:%1/bench").arg(port);
  run.task.ftp_port = 21;
  run.task.ftp_login = kAccess;
  run.task.ftp_password = kSecret;
  run.task.ftp_folder = QStringLiteral("ours");
  QuietView view;

  auto timeOurs = [&] {
    FtpUploadStage stage(run, &log, &view, clock);
    stage.CreateFtpClient();
    QElapsedTimer t;
    t.start();
    const FtpResult code = stage.UploadArchive();
    const double s = t.nsecsElapsed() / 1e9;
    return code == FtpResult::Ok ? s : -1.0;
  };
  auto timeCurl = [&] {
    QProcess curl;
    QElapsedTimer t;
    t.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sSf"), QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:us-east-1:s3"),
                QStringLiteral("--user"), kAccess + QLatin1Char(':') + kSecret, QStringLiteral("-T"), archive,
                bucket + QStringLiteral("/theirs/Nightly.zip")});
    curl.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    return curl.exitCode() == 0 ? s : -1.0;
  };

  const bool measured = bench::InTurns(
      pairs, mb, "curl --aws-sigv4 -T",
      [&] {
        // Each leg starts with an empty bucket.
        QDir bucketFolder(records + QStringLiteral("/s3data/bench"));
        bucketFolder.removeRecursively();
        bucketFolder.mkpath(QStringLiteral("."));
      },
      timeOurs, timeCurl);
  server.kill();
  server.waitForFinished(5000);
  return measured ? 0 : 1;
}
