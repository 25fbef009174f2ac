// Reads and uploads over a slow line: the tests' S3 server on 127.0.0.1 behind the link of the
// tests' own (every piece delayed 25 ms each way, at most 100 Mbit/s each way over all
// connections), in one run:
// - one 1 MB file restored by the program (`--restore --restore-from s3+http://...`) out of a
//   1 GB archive the archive floor made of many files of noise, against downloading the archive
//   with curl through the same link: the bytes the link passed, and the time;
// - the 1 GB archive uploaded by the program's upload stage (its parts side by side), against one
//   `curl --aws-sigv4 -T` of the same file, and the upload's peak memory. The upload runs twice:
//   over the line above, which one connection already fills, and over a line that holds each
//   connection to the rate on its own, as a provider or a long path does.
// Each contender runs as its own process; the table gives each figure with its target.
//
// HK_BENCH_REMOTE_MB sets another archive size (a quick try), HK_BENCH_REMOTE_DELAY_MS another
// delay, HK_BENCH_REMOTE_MBIT another rate. The files live in a temporary folder ($TMPDIR) and go
// when the benchmark ends.
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstring>

#include "bench_delivery.h"
#include "bench_processes.h"
#include "bench_task_run.h"
#include "delivery/ftp_upload_stage.h"
#include "settings/run_context.h"
#include "shared/codes.h"
#include "shared/event_log.h"

using bench::Measure;
using bench::RunProcess;
using bench::Verdict;

namespace {

const QString kAccess = QStringLiteral("BENCHACCESS"), kSecret = QStringLiteral("bench/Secret+key");
const QString kArchive = QStringLiteral("Bench_2024-05-01_12-00-00.zip");
const QString kWanted = QStringLiteral("wanted.dat");

// bytes of noise from seed, to path.
bool WriteNoise(const QString& path, qsizetype bytes, std::uint64_t seed) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block(bytes, Qt::Uninitialized);
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ (seed * 0xBF58476D1CE4E5B9ull);
  for (qsizetype i = 0; i + 8 <= block.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(block.data() + i, &x, 8);
  }
  return f.write(block) == block.size();
}

// The archive's files: noise in files of 4 MB (stored, as the default types are), a few hundred
// small texts that compress, and the one file of 1 MB the restore takes, also noise.
bool MakeTree(const QString& root, std::int64_t mb) {
  for (std::int64_t i = 0; i < std::max<std::int64_t>(1, (mb - 2) / 4); ++i) {
    const QString folder = root + QStringLiteral("/media/%1").arg(i / 50);
    QDir().mkpath(folder);
    if (!WriteNoise(folder + QStringLiteral("/clip%1.mp4").arg(i), 4 << 20, i + 1)) return false;
  }
  QDir().mkpath(root + QStringLiteral("/notes"));
  for (int i = 0; i < 400; ++i) {
    QFile f(root + QStringLiteral("/notes/note%1.txt").arg(i));
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray("line of note ").repeated(200 + i)) < 0) return false;
  }
  QDir().mkpath(root + QStringLiteral("/report"));
  return WriteNoise(root + QStringLiteral("/report/") + kWanted, 1 << 20, 0);
}

// The link's count of bytes passed both ways, once it has stopped moving (a connection's count is
// noted when it closes).
qint64 Passed(const QString& records) {
  qint64 last = -1;
  for (int i = 0; i < 40; ++i) {
    QFile f(records + QStringLiteral("/passed"));
    qint64 now = 0;
    if (f.open(QIODevice::ReadOnly))
      for (const QByteArray& n : f.readAll().trimmed().split(' ')) now += n.toLongLong();
    if (now == last) return now;
    last = now;
    QThread::msleep(150);
  }
  return last;
}

// A helper process that says "PORT n" first; its port, or 0.
int Start(QProcess& p, const QStringList& args) {
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(QStringLiteral("/usr/bin/python3"), args);
  if (!p.waitForStarted(10000) || !p.waitForReadyRead(30000)) return 0;
  return QString::fromLatin1(p.readLine()).trimmed().mid(5).toInt();
}

// The program's upload stage sending archive to the bucket at address under folder; 0 when done.
int Upload(const QString& archive, const QString& address, const QString& folder) {
  const SystemClock clock;
  EventLog log(clock);
  RunContext run;
  run.task.name = QStringLiteral("Bench");
  run.archive_path = archive;
  run.archive_file = QFileInfo(archive).fileName();
  run.task.ftp_address = address;
  run.task.ftp_port = 21;
  run.task.ftp_login = kAccess;
  run.task.ftp_password = kSecret;
  run.task.ftp_folder = folder;
  bench::QuietView view;
  FtpUploadStage stage(run, &log, &view, clock);
  stage.CreateFtpClient();
  return stage.UploadArchive() == FtpResult::Ok ? 0 : 1;
}

struct Row {
  QString what;
  QString ours, theirs, figure, target;
  bool met;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const QStringList a = app.arguments();
  if (a.size() == 5 && a[1] == QLatin1String("upload")) return Upload(a[2], a[3], a[4]);

  const std::int64_t mb = bench::EnvInt("HK_BENCH_REMOTE_MB", 1024);
  const int delayMs = bench::EnvInt("HK_BENCH_REMOTE_DELAY_MS", 25), mbit = bench::EnvInt("HK_BENCH_REMOTE_MBIT", 100);
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hk-remote-bench-XXXXXX"));
  if (!dir.isValid()) return 1;
  const QString tree = dir.filePath(QStringLiteral("tree")), server = dir.filePath(QStringLiteral("server")),
                link = dir.filePath(QStringLiteral("link")), archive = dir.filePath(kArchive),
                to = dir.filePath(QStringLiteral("to"));
  for (const QString& d : {server, link, to}) QDir().mkpath(d);
  // The program's folders and settings stay inside the benchmark's.
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "HOARDKEEP_HOME"})
    qputenv(v, dir.filePath(QString::fromLatin1(v)).toUtf8());
  qputenv("HOARDKEEP_SERVER_PASSWORD", kSecret.toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");

  std::printf("Making the files of a %lld MB archive...\n", static_cast<long long>(mb));
  if (!MakeTree(tree, mb) || bench::PackTree(tree, archive, QString(), true) != 0) return 1;
  QDir(tree).removeRecursively();
  const qint64 archiveBytes = QFileInfo(archive).size();
  std::printf("Archive: %.1f MB\n", archiveBytes / 1048576.0);

  QProcess s3, proxy, eachProxy;
  const int s3Port = Start(s3, {QStringLiteral(HK_S3_SERVER_SCRIPT), server, kAccess, kSecret,
                                QStringLiteral("--bucket"), QStringLiteral("bench")});
  const int linkPort =
      s3Port == 0 ? 0
                  : Start(proxy, {QStringLiteral(HK_LINK_PROXY_SCRIPT), link, QString::number(s3Port),
                                  QStringLiteral("--delay-ms"), QString::number(delayMs), QStringLiteral("--rate"),
                                  QString::number(static_cast<qint64>(mbit) * 1000000 / 8)});
  const QString each = dir.filePath(QStringLiteral("each"));
  QDir().mkpath(each);
  const int eachPort =
      linkPort == 0
          ? 0
          : Start(eachProxy, {QStringLiteral(HK_LINK_PROXY_SCRIPT), each, QString::number(s3Port),
                              QStringLiteral("--delay-ms"), QString::number(delayMs), QStringLiteral("--rate"),
                              QString::number(static_cast<qint64>(mbit) * 1000000 / 8),
                              QStringLiteral("--per-connection"), QStringLiteral("1")});
  auto stop = [&] {
    for (QProcess* p : {&eachProxy, &proxy, &s3}) {
      p->kill();
      p->waitForFinished(5000);
    }
  };
  if (linkPort == 0 || eachPort == 0) {
    std::fprintf(stderr, "the server or the link did not start\n");
    stop();
    return 1;
  }
  const std::string user = (kAccess + QLatin1Char(':') + kSecret).toStdString();
  const std::string direct = QStringLiteral("http://127.0.0.1:%1/bench/").arg(s3Port).toStdString();
  const std::string slow = QStringLiteral("http://127.0.0.1:%1/bench/").arg(linkPort).toStdString();
  const std::vector<std::string> curl{"/usr/bin/curl", "-sSf", "--aws-sigv4", "aws:amz:us-east-1:s3",
                                      "--user",        user,   "-H",          "x-amz-content-sha256: UNSIGNED-PAYLOAD"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> v = curl;
    v.insert(v.end(), more.begin(), more.end());
    return v;
  };
  // The archive lies in the bucket, put there past the link.
  if (RunProcess(with({"-T", archive.toStdString(), direct + kArchive.toStdString()})).status != 0) {
    std::fprintf(stderr, "the archive could not be put in the bucket\n");
    stop();
    return 1;
  }

  bool failed = false;
  auto run = [&](const char* name, const std::vector<std::string>& argv) {
    const qint64 before = Passed(link);
    Measure m = RunProcess(argv);
    if (m.status != 0) {
      std::fprintf(stderr, "%s failed (%d)\n", name, m.status);
      failed = true;
    }
    const qint64 moved = Passed(link) - before;
    std::printf("%-28s %8.2f s %10.2f MB over the link, peak %.1f MB\n", name, m.seconds, moved / 1048576.0,
                m.peak_kb / 1024.0);
    return std::make_pair(m, moved);
  };

  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string address = QStringLiteral("s3+http://127.0.0.1:%1/bench").arg(linkPort).toStdString();
  const auto [restore, restoreBytes] =
      run("hoardkeep --restore --only",
          {HK_PROGRAM, "--restore", "Bench", "--restore-from",
           QStringLiteral("s3+http://%1@127.0.0.1:%2/bench").arg(kAccess).arg(linkPort).toStdString(), "--to",
           to.toStdString(), "--only", kWanted.toStdString(), "--overwrite"});
  QStringList restored;
  for (QDirIterator it(to, {kWanted}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) restored << it.next();
  if (restored.size() != 1 || QFileInfo(restored.first()).size() != (1 << 20)) {
    std::fprintf(stderr, "the restore did not bring back the one file\n");
    failed = true;
  }
  const auto [download, downloadBytes] = run("curl download", with({"-o", "/dev/null", slow + kArchive.toStdString()}));
  const auto ours = run("hoardkeep upload", {self, "upload", archive.toStdString(), address, "ours"}).first;
  const auto theirs =
      run("curl --aws-sigv4 -T", with({"-T", archive.toStdString(), slow + "theirs/" + kArchive.toStdString()})).first;
  const std::string eachAddress = QStringLiteral("s3+http://127.0.0.1:%1/bench").arg(eachPort).toStdString();
  const std::string eachSlow = QStringLiteral("http://127.0.0.1:%1/bench/").arg(eachPort).toStdString();
  const auto oursEach =
      run("hoardkeep upload, each", {self, "upload", archive.toStdString(), eachAddress, "ours-each"}).first;
  const auto theirsEach =
      run("curl -T, each", with({"-T", archive.toStdString(), eachSlow + "theirs-each/" + kArchive.toStdString()}))
          .first;
  stop();
  if (failed) return 1;

  const double restoreRatio = restore.seconds / download.seconds, uploadRatio = ours.seconds / theirs.seconds,
               eachRatio = oursEach.seconds / theirsEach.seconds;
  const double restoreMb = restoreBytes / 1048576.0, peakMb = ours.peak_kb / 1024.0;
  const std::vector<Row> rows{
      {QStringLiteral("restore 1 MB: bytes over the link"), QStringLiteral("%1 MB").arg(restoreMb, 0, 'f', 2),
       QStringLiteral("%1 MB").arg(downloadBytes / 1048576.0, 0, 'f', 0),
       QStringLiteral("%1 MB").arg(restoreMb, 0, 'f', 2), QStringLiteral("<= 2 MB"), restoreMb <= 2.0},
      {QStringLiteral("restore 1 MB: time / curl download"), QStringLiteral("%1 s").arg(restore.seconds, 0, 'f', 2),
       QStringLiteral("%1 s").arg(download.seconds, 0, 'f', 1), QString::number(restoreRatio, 'f', 3),
       QStringLiteral("<= 0.05"), restoreRatio <= 0.05},
      {QStringLiteral("upload: time / curl -T (one line)"), QStringLiteral("%1 s").arg(ours.seconds, 0, 'f', 1),
       QStringLiteral("%1 s").arg(theirs.seconds, 0, 'f', 1), QString::number(uploadRatio, 'f', 2),
       QStringLiteral("<= 0.60"), uploadRatio <= 0.6},
      {QStringLiteral("upload: time / curl -T (each conn.)"), QStringLiteral("%1 s").arg(oursEach.seconds, 0, 'f', 1),
       QStringLiteral("%1 s").arg(theirsEach.seconds, 0, 'f', 1), QString::number(eachRatio, 'f', 2),
       QStringLiteral("<= 0.60"), eachRatio <= 0.6},
      {QStringLiteral("upload: peak memory"), QStringLiteral("%1 MB").arg(peakMb, 0, 'f', 1),
       QStringLiteral("%1 MB").arg(theirs.peak_kb / 1024.0, 0, 'f', 1), QStringLiteral("%1 MB").arg(peakMb, 0, 'f', 1),
       QStringLiteral("< 128 MB"), peakMb < 128},
  };
  std::printf("\n%lld MB archive over a link of %d ms each way and %d Mbit/s (ours against curl)\n",
              static_cast<long long>(mb), delayMs, mbit);
  std::printf("%-36s %10s %10s %10s %9s  %s\n", "figure", "ours", "curl", "value", "target", "verdict");
  for (const Row& r : rows)
    std::printf("%-36s %10s %10s %10s %9s  %s\n", qPrintable(r.what), qPrintable(r.ours), qPrintable(r.theirs),
                qPrintable(r.figure), qPrintable(r.target), Verdict(r.met));
  return 0;
}
