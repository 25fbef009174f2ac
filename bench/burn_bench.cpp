// What the read-back after a burn costs: an archive burned through the disc stage to an image
// file named as a recorder, timing the write (image built and written) apart from the read-back
// and comparison. The image lives on the same disk as the archive and the read-back may come from
// the page cache, so the figure is a floor: on a real drive the read-back runs at its read speed.
//
// HK_BURN_BENCH_MB sets the archive size (default 500), HK_BURN_BENCH_ROUNDS the rounds (3).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_delivery.h"
#include "delivery/disc_burner.h"
#include "settings/run_context.h"
#include "shared/clock.h"
#include "shared/codes.h"
#include "shared/event_log.h"

using bench::EnvInt;
using bench::WriteArchive;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int mb = EnvInt("HK_BURN_BENCH_MB", 500), rounds = EnvInt("HK_BURN_BENCH_ROUNDS", 3);
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  const QString archive = dir.filePath(QStringLiteral("Bench_2026-01-01_10-00-00.zip"));
  if (!WriteArchive(archive, qint64(mb) << 20)) {
    std::fprintf(stderr, "cannot write the archive\n");
    return 1;
  }
  std::vector<double> ratios;
  for (int round = 1; round <= rounds; ++round) {
    const QString image = dir.filePath(QStringLiteral("disc%1.iso").arg(round));
    qputenv("HOARDKEEP_EXTRA_DRIVES", (QStringLiteral("stdio:") + image).toLocal8Bit());
    const SystemClock clock;
    EventLog log(clock);
    const RunContext run;
    const UiTexts texts;
    DiscBurner burner(run, texts, &log);
    burner.ScanSystemDrives(false);
    QElapsedTimer timer;
    std::atomic<qint64> writeMs{0};
    burner.BeforeVerify([&] { writeMs = timer.elapsed(); });
    burner.SetArchive(archive);
    timer.start();
    DiscResult state = burner.BurnArchive(QString());
    while (state == DiscResult::InProgress) {
      QThread::msleep(5);
      state = burner.BurnState();
    }
    const qint64 total = timer.elapsed();
    if (state != DiscResult::Done || writeMs == 0) {
      std::fprintf(stderr, "round %d: the burn ended with %d\n", round, static_cast<int>(state));
      return 1;
    }
    const double write = writeMs / 1000.0, verify = (total - writeMs) / 1000.0;
    ratios.push_back(verify / write);
    std::printf("round %d: write %.2f s, read-back %.2f s, read-back / write %.2f\n", round, write, verify,
                verify / write);
    QFile::remove(image);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("median read-back / write over %d rounds of %d MB: %.2f\n", rounds, mb, ratios[ratios.size() / 2]);
  return 0;
}
