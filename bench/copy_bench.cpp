// Copy of a 1 GB archive into an additional folder against cp of the same file on the same file
// system, in turns (ours first in one repetition, cp first in the next), the page cache cleaned
// of dirty data before each timed copy. Each pair reports both throughputs, their ratio (cp's time
// over ours: above 1 is faster than cp) and the same ratio of processor time; quote the medians.
// The copy must reach at least 0.9 of cp while showing progress.
//
//   durable_vs_cp_sync  the program's copy (written out to the device before it takes its name)
//                       against cp followed by sync of the copied file: the same guarantee
//   durable_vs_cp       the same copy against cp alone, which leaves the data in the page cache
//   cached_vs_cp        the copy without the write-out against cp alone: the copy loop itself
//
// HK_COPY_BENCH_MB sets another size; the file lives in a temporary folder ($TMPDIR) and goes
// when the benchmark ends.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "bench_delivery.h"
#include "delivery/folder_copier.h"
#include "settings/run_context.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"

using bench::QuietView;

namespace {

std::int64_t ArchiveBytes() { return std::int64_t{bench::EnvInt("HK_COPY_BENCH_MB", 1024)} << 20; }

struct Setup {
  QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/hkcopybench-XXXXXX")};
  QString archive, ours, theirs;
  QString program;
  RunContext run;
  const SystemClock clock;
  EventLog log{clock};
  std::unique_ptr<TaskStore> db;
  QuietView view;
  bool ok = false;

  Setup() {
    if (!dir.isValid()) return;
    archive = dir.filePath(QStringLiteral("Nightly_2024-03-15_10-00-00.zip"));
    ours = dir.filePath(QStringLiteral("ours"));
    theirs = dir.filePath(QStringLiteral("theirs"));
    QDir(dir.path()).mkpath(QStringLiteral("ours"));
    QDir(dir.path()).mkpath(QStringLiteral("theirs"));
    QDir(dir.path()).mkpath(QStringLiteral("program"));
    // An archive does not compress: bytes of a simple generator, not zeros.
    QFile f(archive);
    if (!f.open(QIODevice::WriteOnly)) return;
    QByteArray block(8 << 20, Qt::Uninitialized);
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::int64_t written = 0; written < ArchiveBytes(); written += block.size()) {
      auto* words = reinterpret_cast<std::uint64_t*>(block.data());
      for (qsizetype i = 0; i < block.size() / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        words[i] = x;
      }
      if (f.write(block) != block.size()) return;
    }
    f.close();

    program = dir.filePath(QStringLiteral("program")) + QLatin1Char('/');
    run.task.name = QStringLiteral("Nightly");
    run.task_id = 1;
    if (!store::SeedTables(dir.filePath(QStringLiteral("program")), nullptr)) return;
    db = std::make_unique<TaskStore>(program, log, clock);
    ok = true;
  }
};

// Made on first use, removed (with the archive) before the program ends.
std::unique_ptr<Setup> g_setup;

Setup& Fixture() {
  if (!g_setup) g_setup = std::make_unique<Setup>();
  return *g_setup;
}

// Writes out every dirty page, so no copy pays for the one before it.
void Settle() { QProcess::execute(QStringLiteral("sync"), {}); }

// Wall and processor seconds of one copy. The processor time holds up when the shared machine is
// busy; the wall time is what the user waits.
struct Timing {
  double wall = -1, cpu = -1;
};

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Timing TimeCp(const QString& source, const QString& folder, bool thenSync) {
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  QElapsedTimer t;
  t.start();
  QProcess::execute(QStringLiteral("cp"), {source, folder + QLatin1Char('/')});
  if (thenSync) QProcess::execute(QStringLiteral("sync"), {folder + QLatin1Char('/') + QFileInfo(source).fileName()});
  return {t.nsecsElapsed() / 1e9, CpuSeconds(RUSAGE_CHILDREN) - cpu};
}

Timing TimeOurs(Setup& s, bool durable) {
  platform::CopyOptions options;
  options.durable = durable;
  FolderCopier copier(s.run, &s.log, &s.view, s.db.get(), options);
  const double cpu = CpuSeconds(RUSAGE_SELF);
  QElapsedTimer t;
  t.start();
  const int rc = copier.CopyToFolder(s.archive, s.ours);
  const Timing done{t.nsecsElapsed() / 1e9, CpuSeconds(RUSAGE_SELF) - cpu};
  return rc == FOLDER_COPY_DONE ? done : Timing{};
}

enum Variant { kDurableVsCpSync, kDurableVsCp, kCachedVsCp };

void BM_CopyVsCp(benchmark::State& state, Variant variant) {
  Setup& s = Fixture();
  if (!s.ok) {
    state.SkipWithError("cannot write the archive");
    return;
  }
  static int turn = 0;
  const double mb = static_cast<double>(ArchiveBytes()) / (1 << 20);
  const QString name = QFileInfo(s.archive).fileName();
  for (auto _ : state) {
    Timing ours, cp;
    const bool oursFirst = turn++ % 2 == 0;
    for (int leg = 0; leg < 2; ++leg) {
      QFile::remove(s.ours + QLatin1Char('/') + name);
      QFile::remove(s.theirs + QLatin1Char('/') + name);
      Settle();
      if ((leg == 0) == oursFirst)
        ours = TimeOurs(s, variant != kCachedVsCp);
      else
        cp = TimeCp(s.archive, s.theirs, variant == kDurableVsCpSync);
    }
    if (ours.wall <= 0) {
      state.SkipWithError("the copy failed");
      return;
    }
    state.SetIterationTime(ours.wall);
    state.counters["ours_MBps"] = mb / ours.wall;
    state.counters["cp_MBps"] = mb / cp.wall;
    state.counters["ratio"] = cp.wall / ours.wall;
    state.counters["cpu_ratio"] = cp.cpu / ours.cpu;
  }
}
#define HK_COPY_BENCH(name, variant) \
  BENCHMARK_CAPTURE(BM_CopyVsCp, name, variant)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond)
HK_COPY_BENCH(durable_vs_cp_sync, kDurableVsCpSync);
HK_COPY_BENCH(durable_vs_cp, kDurableVsCp);
HK_COPY_BENCH(cached_vs_cp, kCachedVsCp);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Nine pairs and only their statistics unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=9";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions, aggregates});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_setup.reset();
  return 0;
}
