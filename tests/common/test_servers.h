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

// A self-signed certificate for 127.0.0.1 and localhost; false when openssl failed.
bool MakeTestCertificate(const QString& folder, QString* cert, QString* key);

}  // namespace hktest
