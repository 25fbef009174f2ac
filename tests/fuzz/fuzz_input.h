#pragma once
// Each fuzz input is written to one file that lives for the whole run; on tmpfs when there is
// one, since the code under test syncs what it writes.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline QString WriteFuzzInput(const char* fileName, const uint8_t* data, size_t size) {
  static QTemporaryDir dir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/hkfuzz-XXXXXX")
                                                     : QDir::tempPath() + "/hkfuzz-XXXXXX");
  const QString path = dir.path() + "/" + QLatin1String(fileName);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  return path;
}
