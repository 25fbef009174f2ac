#include "common/test_util.h"

#include <QDir>
#include <QFile>
#include <QProcess>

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

int RunTool(const QString& program, const QStringList& args, QByteArray* out) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(120000)) return -1;
  if (out) *out = p.readAll();
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray Noise(qsizetype size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  quint32 x = 2463534242u + seed;  // xorshift32
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

QString LogText(const QString& line) {
  const qsizetype arrow = line.startsWith(QLatin1Char('[')) ? line.indexOf(QStringLiteral("] -> ")) : -1;
  return arrow < 0 ? line : line.mid(arrow + 5);
}

QStringList LogTexts(const QStringList& lines) {
  QStringList out;
  for (const QString& line : lines) out << LogText(line);
  return out;
}

}  // namespace hktest
