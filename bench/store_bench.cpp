// The task store with 1,000 tasks: the due-task scan (run every second by the timer), the task
// list rebuild, and a raw read of the task table to put both in proportion.
// The scan must stay under 1 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "platform/dbf_table.h"
#include "settings/ui_texts.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"

namespace {

constexpr int kTasks = 1000;
constexpr int kDueAtNoon = 5;  // daily tasks at 12:00:00

// Writes the tasks straight into the tables: saving 1,000 tasks one by one through the journal
// would take minutes and measure nothing of interest here.
bool FillTables(const QString& dir) {
  QString error;
  if (!store::SeedTables(dir, &error)) return false;
  platform::DbfTable bdz;
  if (!bdz.Open(platform::DbfTable::FindTableFile(dir, QStringLiteral("BDZ")), true, &error)) return false;
  auto f = [&](const char* name) { return bdz.FieldIndex(QLatin1String(name)); };
  bool ok = bdz.WriteInt(0, f("ID"), kTasks + 1, &error);
  for (int i = 1; ok && i <= kTasks; ++i) {
    const int rec = bdz.AppendRecord(&error);
    const bool noon = i % (kTasks / kDueAtNoon) == 0;
    const int type = noon ? 2 : 1 + i % 5;
    const QString time = noon ? QStringLiteral("12:00:00")
                              : QStringLiteral("%1:%2:00")
                                    .arg(i % 24 == 12 ? 13 : i % 24, 2, 10, QLatin1Char('0'))
                                    .arg(i % 60, 2, 10, QLatin1Char('0'));
    const QString date = type == 1   ? QStringLiteral("15.03.2024")
                         : type == 3 ? QString::number(1 + i % 7)
                         : type == 4 ? QString::number(1 + i % 28)
                                     : QString();
    ok = rec >= 0 && bdz.WriteInt(rec, f("ID"), i, &error) &&
         bdz.WriteText(rec, f("NAME_ZAD"), QStringLiteral("Задание номер %1").arg(i), &error) &&
         bdz.WriteInt(rec, f("TYPE_ZAD"), type, &error) && bdz.WriteInt(rec, f("STATUS"), 0, &error) &&
         bdz.WriteText(rec, f("DATE_ZAD"), date, &error) && bdz.WriteText(rec, f("TIME_ZAD"), time, &error) &&
         bdz.WriteText(rec, f("MESTO"), QStringLiteral("/srv/backup/task%1/").arg(i), &error) &&
         bdz.WriteInt(rec, f("TAG_FIL"), 0, &error) && bdz.WriteInt(rec, f("PORT_FTP"), 21, &error) &&
         bdz.WriteInt(rec, f("HDD_SAVE"), 1, &error) && bdz.WriteInt(rec, f("FTP_SAVE"), i % 2, &error) &&
         bdz.WriteInt(rec, f("CD_SAVE"), 0, &error) && bdz.WriteInt(rec, f("LAN_SAVE"), i % 3 == 0, &error) &&
         bdz.WriteText(rec, f("NO_COMPRES"), kDefaultNoCompress, &error) &&
         bdz.WriteInt(rec, f("COLOR_CUB"), 41 + i % 4, &error);
  }
  return ok && bdz.Close(&error);
}

struct Store {
  QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/hkbench-XXXXXX")};
  QString program;
  const UiTexts texts;
  const SystemClock clock;
  EventLog log{clock};
  std::unique_ptr<TaskStore> db;
  QDateTime moment;  // of the scans
  bool ok = false;

  Store() {
    ok = dir.isValid() && FillTables(dir.path());
    program = dir.path() + QLatin1Char('/');
    // The scheduler runs in the process that holds the lock.
    db = std::make_unique<TaskStore>(program, log, clock, TaskStore::Role::LockHolder);
    ok = ok && db->ReopenTaskList() == 0 && db->CountTasks() == kTasks;
  }

  void SetClock(const char* time) {
    moment = QDateTime(QDate(2024, 3, 15), QTime::fromString(QLatin1String(time), QStringLiteral("hh:mm:ss")));
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

void Scan(benchmark::State& state, const char* time, int expectedDue) {
  Store& s = TheStore();
  if (!s.ok) return state.SkipWithError("cannot build the tables");
  s.SetClock(time);
  s.db->FindDueTasks(s.moment, false);  // the first scan reads the table; the timer's later scans are what count
  size_t due = 0;
  for (auto _ : state) {
    const auto found = s.db->FindDueTasks(s.moment, false);
    due = found ? found->size() : 0;
    benchmark::DoNotOptimize(due);
  }
  if (due < static_cast<size_t>(expectedDue)) state.SkipWithError("fewer tasks due than planned");
}

void BM_ScanNothingDue(benchmark::State& state) { Scan(state, "03:33:33", 0); }
void BM_ScanSomeDue(benchmark::State& state) { Scan(state, "12:00:00", kDueAtNoon); }

void BM_ReopenAndFill(benchmark::State& state) {
  Store& s = TheStore();
  if (!s.ok) return state.SkipWithError("cannot build the tables");
  size_t rows = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.db->ReopenTaskList());
    rows = s.db->TaskListRows(s.texts.schedule_captions).size();
    benchmark::DoNotOptimize(rows);
  }
  if (rows != kTasks) state.SkipWithError("the list lost tasks");
}

// The first scan after the table changed reads it again; the timer pays this once per save.
void BM_ScanAfterChange(benchmark::State& state) {
  Store& s = TheStore();
  if (!s.ok) return state.SkipWithError("cannot build the tables");
  s.SetClock("12:00:00");
  for (auto _ : state) {
    s.db->CloseAll();  // what a new file stamp does to the cached table
    benchmark::DoNotOptimize(s.db->FindDueTasks(s.moment, false));
  }
}

// Open the table and read every field of every record: the floor for anything that reads it.
void BM_RawRead(benchmark::State& state) {
  Store& s = TheStore();
  if (!s.ok) return state.SkipWithError("cannot build the tables");
  const QString path = platform::DbfTable::FindTableFile(s.dir.path(), QStringLiteral("BDZ"));
  for (auto _ : state) {
    platform::DbfTable t;
    if (!t.Open(path, false, nullptr)) return state.SkipWithError("cannot open the table");
    const int fields = t.FieldCount();
    std::vector<platform::FieldKind> kinds;
    for (int f = 0; f < fields; ++f) kinds.push_back(t.Field(f).kind);
    for (int rec = 0; rec < t.RecordCount(); ++rec) {
      benchmark::DoNotOptimize(t.IsDeleted(rec));
      for (int f = 0; f < fields; ++f) {
        if (kinds[size_t(f)] == platform::FieldKind::Integer)
          benchmark::DoNotOptimize(t.ReadInt(rec, f));
        else
          benchmark::DoNotOptimize(t.ReadText(rec, f));
      }
    }
  }
}

// Medians of many short repetitions: robust against the other work on a shared machine.
void Configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMicrosecond)->MinTime(0.05)->Repetitions(15)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_ScanNothingDue)->Apply(Configure);
BENCHMARK(BM_ScanSomeDue)->Apply(Configure);
BENCHMARK(BM_ScanAfterChange)->Apply(Configure);
BENCHMARK(BM_ReopenAndFill)->Apply(Configure);
BENCHMARK(BM_RawRead)->Apply(Configure);

// Shows the usual table and keeps each benchmark's median for the summary.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal: the output often ends up in a log.
  MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians[r.run_name.function_name] = r.GetAdjustedRealTime();  // in the benchmark's unit (us)
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
  // The tables hold dates and times in these formats, as a program on such a desktop writes them.
  setenv("HOARDKEEP_SHORT_DATE", "dd.MM.yyyy", 1);
  setenv("HOARDKEEP_LONG_TIME", "HH:mm:ss", 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto& m = reporter.medians;
  auto has = [&](const char* n) { return m.count(n) != 0 && m[n] > 0; };
  std::printf("\nMedians over %d tasks (microseconds):\n", kTasks);
  for (const auto& [name, us] : m) std::printf("  %-20s %12.2f\n", name.c_str(), us);
  if (has("BM_RawRead")) {
    for (const char* scan : {"BM_ScanNothingDue", "BM_ScanSomeDue", "BM_ScanAfterChange", "BM_ReopenAndFill"})
      if (has(scan)) std::printf("  %s / BM_RawRead = %.4f\n", scan, m[scan] / m["BM_RawRead"]);
  }
  bool fast = true;
  for (const char* scan : {"BM_ScanNothingDue", "BM_ScanSomeDue"})
    if (has(scan) && m[scan] >= 1000.0) {
      std::printf("  %s takes %.0f us: over the 1 ms budget\n", scan, m[scan]);
      fast = false;
    }
  return fast ? 0 : 1;
}
