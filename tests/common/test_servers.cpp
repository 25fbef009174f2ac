/*
 * Starts local test servers as child processes, learns each one's port from the first thing it
 * prints, and kills any still running in the destructors. PyServer runs a script from the common
 * test folder and gives it a records folder as its first argument; the script writes files there,
 * which Records, Requests and BytesSent read back afterwards. S3TestServer is a PyServer with
 * fixed keys and a bucket named "backups". S3rverServer runs the installed s3rver on a port it
 * picks itself. HttpReply and MakeTestCertificate prepare a reply argument and a self-signed
 * certificate.
 */
#include "common/test_servers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace hktest {

namespace {
// One limit serves several waits: the process start, its first output, the exit after a kill, and
// openssl's run.
constexpr int kStartMs = 20000;  // python3 and aiosmtpd on a loaded machine
}

PyServer::PyServer(const QString& script, const QStringList& args) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(HK_TEST_COMMON "/") + script, records_.Path()} + args);
  if (!process_.waitForStarted(kStartMs)) return;
  // Waits until a whole line has arrived, or until a wait for output fails; port_ is set only when
  // that line starts with "PORT ".
  while (!process_.canReadLine() && process_.waitForReadyRead(kStartMs)) {}
  const QByteArray line = process_.readLine().trimmed();
  // "PORT 41235" yields 41235.
  if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
}

PyServer::~PyServer() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(kStartMs);
  }
}

// Reads prefix0suffix, prefix1suffix and so on, stopping at the first file that cannot be opened,
// so a gap in the numbers ends the list there.
QList<QByteArray> PyServer::Records(const QString& prefix, const QString& suffix) const {
  QList<QByteArray> out;
  for (int k = 0;; ++k) {
    QFile f(records_.File(prefix + QString::number(k) + suffix));
    if (!f.open(QIODevice::ReadOnly)) return out;
    out << f.readAll();
  }
}

S3TestServer::S3TestServer(const QStringList& options)
    : PyServer(QStringLiteral("s3_server.py"),
               QStringList{kS3Access, kS3Secret, QStringLiteral("--bucket"), QStringLiteral("backups")} + options) {}

QString S3TestServer::Address() const { return QStringLiteral("s3+http://127.0.0.1:%1/backups").arg(Port()); }

QStringList S3TestServer::Requests() const {
  QFile f(RecordFile(QStringLiteral("requests.log")));
  // No log file yet gives an empty list.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

long long S3TestServer::BytesSent() const {
  QFile f(RecordFile(QStringLiteral("sent")));
  // A missing file counts as 0 bytes sent.
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

S3rverServer::S3rverServer() {
  // When s3rver is not installed nothing is started.
  if (!Missing().isEmpty()) return;
  // Its output goes to a file, read here for the port; a pipe nobody reads would stall it.
  const QString said = log_.File(QStringLiteral("s3rver.log"));
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.setStandardOutputFile(said);
  // "-p 0" lets s3rver choose a free port, which is why the port is read back from its log.
  process_.start(Program(), {QStringLiteral("-d"), data_.Path(), QStringLiteral("-a"), QStringLiteral("127.0.0.1"),
                             QStringLiteral("-p"), QStringLiteral("0"), QStringLiteral("--configure-bucket"),
                             QStringLiteral("backups")});
  if (!process_.waitForStarted(kStartMs)) return;
  // It says "S3rver listening on 127.0.0.1:PORT" once the bucket is made.
  const QByteArray mark("listening on 127.0.0.1:");
  QElapsedTimer waited;
  waited.start();
  // Polls the log every 50 ms until the time limit runs out or the process exits.
  while (waited.elapsed() < kStartMs && process_.state() == QProcess::Running) {
    QFile f(said);
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray text = f.readAll();
      const qsizetype at = text.indexOf(mark), end = text.indexOf('\n', at);
      if (at >= 0 && end > at) {
        port_ = text.mid(at + mark.size(), end - at - mark.size()).trimmed().toInt();
        return;
      }
    }
    QThread::msleep(50);
  }
}

S3rverServer::~S3rverServer() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(kStartMs);
  }
}

QString S3rverServer::Address() const { return QStringLiteral("s3+http://127.0.0.1:%1/backups").arg(port_); }

QString S3rverServer::Program() { return QStringLiteral(HK_S3RVER); }

QString S3rverServer::Missing() {
  return QFile::exists(Program()) ? QString() : QStringLiteral("s3rver is not installed; scripts/hk test installs it");
}

// Escapes CR and LF so the whole body stays one argument: "a\r\nb" becomes "reply:a\r\nb" with a
// literal backslash before each letter.
QStringList HttpReply(const QByteArray& body) {
  return {QStringLiteral("reply:") + QString::fromUtf8(body)
                                         .replace(QStringLiteral("\r"), QStringLiteral("\\r"))
                                         .replace(QStringLiteral("\n"), QStringLiteral("\\n"))};
}

bool MakeTestCertificate(const QString& folder, QString* cert, QString* key) {
  *cert = folder + QStringLiteral("/cert.pem");
  *key = folder + QStringLiteral("/key.pem");
  QProcess p;
  p.start(QStringLiteral("openssl"),
          {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
           QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
           QStringLiteral("-keyout"), *key, QStringLiteral("-out"), *cert, QStringLiteral("-days"), QStringLiteral("2"),
           QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
           QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
  return p.waitForFinished(kStartMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
         QFile::exists(*cert);
}

}  // namespace hktest
