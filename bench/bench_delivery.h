#pragma once
// What the delivery benchmarks share: a finished archive that does not compress, and the main
// window's part in a stage less the painting.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "shared/ui_ports.h"

namespace bench {

class QuietView : public IRunView {
 public:
  void SetTrayHint(const QString& hint) override { hint_ = hint; }
  void SetRowCaption(int, const QString& caption) override { caption_ = caption; }
  void SetProgress(int position, int) override { position_ = position; }

 private:
  QString hint_, caption_;
  int position_ = 0;
};

// A positive whole number from the environment, else fallback.
inline int EnvInt(const char* name, int fallback) {
  const int v = qEnvironmentVariableIntValue(name);
  return v > 0 ? v : fallback;
}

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

// Our upload and theirs in turns, pairs times, each pair starting with the other one; prepare runs
// before every leg. Prints each pair and the median of their time over ours; false when one failed.
inline bool InTurns(int pairs, std::int64_t mb, const char* theirs, const std::function<void()>& prepare,
                    const std::function<double()>& timeOurs, const std::function<double()>& timeTheirs) {
  std::vector<double> ratios;
  for (int pair = 0; pair < pairs; ++pair) {
    double ours = -1, other = -1;
    for (int leg = 0; leg < 2; ++leg) {
      prepare();
      if ((leg == 0) == (pair % 2 == 0))
        ours = timeOurs();
      else
        other = timeTheirs();
    }
    if (ours <= 0 || other <= 0) {
      std::fprintf(stderr, "an upload failed\n");
      return false;
    }
    ratios.push_back(other / ours);
    std::printf("pair %d: ours %.0f MB/s, %s %.0f MB/s, ratio %.2f\n", pair + 1, double(mb) / ours, theirs,
                double(mb) / other, other / ours);
    std::fflush(stdout);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median ratio (%s time / our time) over %d pairs of %lld MB: %.2f\n", theirs, pairs,
              static_cast<long long>(mb), ratios[ratios.size() / 2]);
  return true;
}

}  // namespace bench
