// Upload of a 1 GB archive to a local FTP server (the tests' pyftpdlib server on 127.0.0.1)
// through the program's FTP stage, against `curl -T` of the same file to the same server, in
// turns (ours first in one pair, curl first in the next). Each pair prints both throughputs and
// their ratio (curl's time over ours: 1.0 is as fast as curl); the median ratio is the result.
// The stage pumps events and shows progress on every packet, as it does under the window.
//
// HK_FTP_BENCH_MB sets another size, HK_FTP_BENCH_PAIRS another number of pairs (default 3).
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

const QString kUser = QStringLiteral("bench"), kPassword = QStringLiteral("benchPw1");

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::int64_t mb = bench::EnvInt("HK_FTP_BENCH_MB", 1024);
  const int pairs = bench::EnvInt("HK_FTP_BENCH_PAIRS", 3);

  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hkftpbench-XXXXXX"));
  if (!dir.isValid()) return 1;
  const QString root = dir.filePath(QStringLiteral("root")), archive = dir.filePath(QStringLiteral("Nightly.zip"));
  QDir().mkpath(root + QStringLiteral("/ours"));
  QDir().mkpath(root + QStringLiteral("/theirs"));
  if (!WriteArchive(archive, mb << 20)) {
    std::fprintf(stderr, "cannot write the archive\n");
    return 1;
  }

  QProcess server;
  server.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(HK_FTP_SERVER_SCRIPT), QStringLiteral("--log"), dir.filePath(QStringLiteral("log")),
                QStringLiteral("--user"), kUser + QLatin1Char(':') + kPassword + QLatin1Char(':') + root});
  if (!server.waitForStarted(10000) || !server.waitForReadyRead(30000)) return 1;
  const int port = QString::fromLatin1(server.readLine()).trimmed().toInt();

  const SystemClock clock;
  EventLog log(clock);
  RunContext run;
  run.task.name = QStringLiteral("Nightly");
  run.archive_path = archive;
  run.archive_file = QStringLiteral("Nightly.zip");
  run.task.ftp_address = QStringLiteral("127.0.0.1");
  run.task.ftp_port = port;
  run.task.ftp_login = kUser;
  run.task.ftp_password = kPassword;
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
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--disable-epsv"), QStringLiteral("-T"),
                                        archive, QStringLiteral("--user"), kUser + QLatin1Char(':') + kPassword,
                                        QStringLiteral("ftp://127.0.0.1:%1/theirs/").arg(port)});
    curl.waitForFinished(-1);
    const double s = t.nsecsElapsed() / 1e9;
    return curl.exitCode() == 0 ? s : -1.0;
  };

  const bool measured = bench::InTurns(
      pairs, mb, "curl -T",
      [&] {
        QFile::remove(root + QStringLiteral("/ours/Nightly.zip"));
        QFile::remove(root + QStringLiteral("/theirs/Nightly.zip"));
      },
      timeOurs, timeCurl);
  server.kill();
  server.waitForFinished(5000);
  return measured ? 0 : 1;
}
