#include "common/test_util.h"

#include <QDir>
#include <QFile>

namespace hktest {

TempDir::TempDir() : dir_(QDir::tempPath() + "/hktest-XXXXXX") {}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return f.write(bytes) == bytes.size();
}

}  // namespace hktest
