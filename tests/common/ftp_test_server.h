#pragma once
// The test's own FTP server (tests/common/ftp_server.py under Debian's python3 with pyftpdlib),
// SFTP server (sftp_server.py, paramiko) or Debian's vsftpd (vsftpd_server.py), on 127.0.0.1 and
// a free port, with the command log it keeps (none for vsftpd).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

#include "common/test_util.h"

namespace hktest {

// Beside the test data folder (which need not exist).
inline QString TestCommonDir() { return QFileInfo(QStringLiteral(HK_TEST_DATA)).path() + QStringLiteral("/common"); }

class FtpTestServer {
 public:
  struct User {
    QString name, password, home;
    QString permissions = QStringLiteral("elradfmwMT");  // pyftpdlib's letters
  };
  // Starts the server; Port() is 0 when it did not come up.
  FtpTestServer(const QString& logPath, const QList<User>& users, const QStringList& options = {}) : log_(logPath) {
    QStringList args{QStringLiteral("--log"), logPath};
    for (const User& u : users) {
      QDir().mkpath(u.home);
      args << QStringLiteral("--user")
           << u.name + QLatin1Char(':') + u.password + QLatin1Char(':') + u.home + QLatin1Char(':') + u.permissions;
    }
    Start(QStringLiteral("ftp_server.py"), args + options);
  }
  // The SFTP server: one user, files under root, its fresh host key's line written to knownHosts.
  static std::unique_ptr<FtpTestServer> Sftp(const QString& logPath, const User& user, const QString& knownHosts) {
    std::unique_ptr<FtpTestServer> s(new FtpTestServer(logPath));
    QDir().mkpath(user.home);
    s->Start(QStringLiteral("sftp_server.py"),
             {QStringLiteral("--log"), logPath, QStringLiteral("--root"), user.home, QStringLiteral("--user"),
              user.name + QLatin1Char(':') + user.password, QStringLiteral("--known-hosts"), knownHosts});
    return s;
  }
  // vsftpd: anonymous logins (any password) land in root, not locked in there; its
  // configuration is written to conf.
  static std::unique_ptr<FtpTestServer> Vsftpd(const QString& root, const QString& conf) {
    std::unique_ptr<FtpTestServer> s(new FtpTestServer(QString()));
    s->Start(QStringLiteral("vsftpd_server.py"), {QStringLiteral("--root"), root, QStringLiteral("--conf"), conf});
    return s;
  }
  ~FtpTestServer() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  int Port() const { return port_; }
  // The commands the server received, one per line ("PASS ****" for the password).
  QStringList Commands() const { return QString::fromUtf8(ReadAll(log_)).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
  QString Stderr() { return QString::fromUtf8(process_.readAllStandardError()); }

 private:
  explicit FtpTestServer(const QString& logPath) : log_(logPath) {}
  void Start(const QString& script, const QStringList& args) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(QStringLiteral("/usr/bin/python3"), QStringList{TestCommonDir() + QLatin1Char('/') + script} + args);
    if (!process_.waitForStarted(10000)) return;
    while (!process_.canReadLine() && process_.waitForReadyRead(30000)) {}
    port_ = QString::fromLatin1(process_.readLine()).trimmed().toInt();
  }
  QString log_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace hktest
