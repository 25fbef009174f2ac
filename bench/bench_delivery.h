#pragma once
// What the delivery benchmarks share: a finished archive that does not compress, and the main
// window's part in a stage less the painting (events handled between chunks).
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <cstdint>

#include "shared/ui_ports.h"

namespace bench {

class PumpingView : public IRunView {
 public:
  void SetTrayHint(const QString& hint) override { hint_ = hint; }
  void SetRowCaption(int, const QString& caption) override { caption_ = caption; }
  void SetProgress(int position, int) override { position_ = position; }
  void PumpEvents() override { QCoreApplication::processEvents(); }

 private:
  QString hint_, caption_;
  int position_ = 0;
};

// bytes of a simple generator, not zeros: an archive does not compress.
inline bool WriteArchive(const QString& path, std::int64_t bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block(8 << 20, Qt::Uninitialized);
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::int64_t written = 0; written < bytes; written += block.size()) {
    auto* words = reinterpret_cast<std::uint64_t*>(block.data());
    for (qsizetype i = 0; i < block.size() / 8; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      words[i] = x;
    }
    if (f.write(block) != block.size()) return false;
  }
  return f.flush();
}

}  // namespace bench
