#pragma once
// Servers of the tests' own, run by Debian's python3 on a free port of 127.0.0.1: the raw HTTP
// capture server and the SMTP server of tests/common, and a throw-away certificate for their TLS.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "common/test_util.h"

namespace hktest {

class PyServer {
 public:
  // script: a file name in tests/common. The records folder is passed as the first argument.
  PyServer(const QString& script, const QStringList& args);
  ~PyServer();
  PyServer(const PyServer&) = delete;
  PyServer& operator=(const PyServer&) = delete;

  int Port() const { return port_; }  // 0 when the server did not start
  // The record files whose names start with prefix and end with suffix, in the order received.
  QList<QByteArray> Records(const QString& prefix, const QString& suffix) const;
  QString RecordFile(const QString& name) const { return records_.File(name); }

 private:
  TempDir records_;
  QProcess process_;
  int port_ = 0;
};

// "http_capture.py" answering every request with this body.
QStringList HttpReply(const QByteArray& body);

// "s3_server.py": an S3-compatible server that checks every request's signature with botocore's
// own signer, holding one bucket ("backups") that these keys reach.
inline const QString kS3Access = QStringLiteral("HKTESTACCESS"), kS3Secret = QStringLiteral("hk/test+Secret=key");
class S3TestServer : public PyServer {
 public:
  // options: as s3_server.py takes them ("--page", "2", "--fail-part", "2").
  explicit S3TestServer(const QStringList& options = {});
  // "s3+http://127.0.0.1:PORT/backups".
  QString Address() const;
  // The requests received, "METHOD PATH?QUERY STATUS" each, in order.
  QStringList Requests() const;
  // The bytes of objects the server has sent (whole or by ranges).
  long long BytesSent() const;
};

// s3rver, an S3 server written apart from ours (installed from npm by `scripts/hk test`): its own
// reading of requests, listings, multipart uploads, ETags and Content-MD5. It knows one key, but
// does not check a version 4 signature (s3_server.py does). One bucket, "backups".
inline const QString kS3rverAccess = QStringLiteral("S3RVER"), kS3rverSecret = QStringLiteral("S3RVER");
class S3rverServer {
 public:
  S3rverServer();
  ~S3rverServer();
  S3rverServer(const S3rverServer&) = delete;
  S3rverServer& operator=(const S3rverServer&) = delete;

  int Port() const { return port_; }  // 0 when it did not start; Missing() says why
  // "s3+http://127.0.0.1:PORT/backups".
  QString Address() const;
  // Where the program is looked for, and a hint when it is not there.
  static QString Program();
  static QString Missing();

 private:
  TempDir data_, log_;
  QProcess process_;
  int port_ = 0;
};

// A self-signed certificate for 127.0.0.1 and localhost; false when openssl failed.
bool MakeTestCertificate(const QString& folder, QString* cert, QString* key);

}  // namespace hktest
