// What AES-256 costs an archive and its restore, against 7-Zip doing the same in the same run:
// on a generated tree of small documents (where the key derivation each entry needs counts most)
// and on the tree of real system files. The program archives a tree plain and with AES, 7-Zip
// likewise at its ZIP level 3 on two threads; then the program restores its AES archive and 7-Zip
// extracts the same archive. Every contender runs as its own process, in turns, several rounds;
// medians are compared as ratios.
//
//   hk_aes_bench [--rounds N] [--documents N] [--workdir DIR] [--only documents|system]
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_step.h"
#include "archive/zip_archiver.h"
#include "bench_processes.h"
#include "bench_task_run.h"
#include "bench_text.h"
#include "restore/restore_catalog.h"
#include "restore/restore_job.h"
#include "store/schema.h"

using bench::Contender;
using bench::Measure;
using bench::Median;
using bench::RunInTurns;
using bench::RunProcess;
using bench::Verdict;

namespace {

const char kPassword[] = "bench password";
// The name a run of the task "Bench" gives its archive, so that the restore finds it.
const char kArchiveName[] = "Bench_2024-05-01_12-00-00.zip";

// Documents of 1 to 40 KB in a hundred folders, the same on every run.
qint64 MakeDocuments(const QString& root, int count) {
  std::mt19937 rng(44);
  qint64 total = 0;
  for (int i = 0; i < count; ++i) {
    const QString dir = root + QStringLiteral("/f%1").arg(i % 100);
    if (i < 100) QDir().mkpath(dir);
    const qint64 size = 1024 + rng() % (39 * 1024 + 1);
    bench::WriteFile(dir + QStringLiteral("/doc%1.%2").arg(i).arg(i % 3 ? "txt" : "md"), bench::Text(rng, size));
    total += size;
  }
  return total;
}

// With the restore index last, as a task's archive is.
int Pack(const QString& dir, const QString& out, bool aes) {
  return bench::PackTree(dir, out, aes ? QString::fromLatin1(kPassword) : QString(), true);
}

// The point in folder restored under to with the password; 0 when every file came back.
int Restore(const QString& folder, const QString& to) {
  RestoreCatalog catalog(QStringLiteral("Bench"));
  catalog.Scan(folder);
  const std::vector<RestorePoint> points = catalog.Points();
  if (points.empty()) return 2;
  RestoreOptions options;
  options.to = to;
  options.existing = RestoreOptions::Existing::Overwrite;
  options.password = kPassword;
  RestoreJob job;
  const RestoreSummary sum = job.Run(catalog, points.back(), options);
  return sum.failed == 0 && sum.missing == 0 && sum.restored > 0 ? 0 : 1;
}

// Archives the tree four ways and restores the AES archive two ways, all in turns; prints the
// table and the ratios. False when a contender failed.
bool Compare(const char* title, const QString& tree, const QString& work, const std::string& self, int rounds) {
  const std::string treeS = tree.toStdString();
  const QString aesFolder = work + QStringLiteral("/aes"), to = work + QStringLiteral("/to");
  QDir().mkpath(aesFolder);
  const std::string plain = (work + QStringLiteral("/plain.zip")).toStdString();
  const std::string ours = (aesFolder + QLatin1Char('/') + QLatin1String(kArchiveName)).toStdString();
  const std::string theirs = (work + QStringLiteral("/7z-aes.zip")).toStdString();
  const std::string plain7z = (work + QStringLiteral("/7z-plain.zip")).toStdString();
  const std::string password = std::string("-p") + kPassword, toS = to.toStdString();
  enum { kPlain, kPlain7z, kAes, kAes7z, kRestore, kRestore7z };
  std::vector<Contender> cs = {
      {"hoardkeep (level 4)", {self, "pack", treeS, plain}, plain},
      {"7zz -tzip -mx=3 -mmt=2", {"7zz", "a", "-bd", "-tzip", "-mx=3", "-mmt=2", plain7z, treeS}, plain7z},
      {"hoardkeep AES-256 (level 4)", {self, "pack-aes", treeS, ours}, ours},
      {"7zz -tzip -mx=3 -mmt=2 AES-256",
       {"7zz", "a", "-bd", "-tzip", "-mx=3", "-mmt=2", "-mem=AES256", password, theirs, treeS},
       theirs},
      {"hoardkeep restore (AES-256)", {self, "restore", aesFolder.toStdString(), toS}, {}},
      // The same archive, the program's own: what each reader costs, not each writer.
      {"7zz x -mmt=2 (the same archive)", {"7zz", "x", "-bd", "-y", "-mmt=2", password, "-o" + toS, ours}, {}},
  };
  if (!RunInTurns(cs, to, rounds)) return false;
  std::printf("\n%s, median of %d rounds\n", title, rounds);
  std::printf("%-34s %8s %8s %10s\n", "contender", "wall s", "cpu s", "output MB");
  for (const Contender& c : cs)
    std::printf("%-34s %8.2f %8.2f %10.1f\n", c.name, c.Wall(), c.Cpu(), c.size / 1048576.0);
  std::printf("(cpu = user + system time of the process and its children)\n");

  const double wall = cs[kAes].Wall() / cs[kAes7z].Wall(), cpu = cs[kAes].Cpu() / cs[kAes7z].Cpu();
  std::printf("AES archive vs 7-Zip's: wall %.2f, cpu %.2f (target <= 1.00: %s)\n", wall, cpu,
              Verdict(wall <= 1.0 && cpu <= 1.0));
  const double addWall = cs[kAes].Wall() - cs[kPlain].Wall(), addWall7z = cs[kAes7z].Wall() - cs[kPlain7z].Wall();
  const double addCpu = cs[kAes].Cpu() - cs[kPlain].Cpu(), addCpu7z = cs[kAes7z].Cpu() - cs[kPlain7z].Cpu();
  // Against nothing or less, a ratio means nothing: then only the seconds are shown.
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf(
      "AES adds %.2f s wall, %.2f s cpu; to 7-Zip it adds %.2f s wall, %.2f s cpu: ratio wall %.2f, cpu %.2f "
      "(target <= 1.00: %s)\n",
      addWall, addCpu, addWall7z, addCpu7z, ratio(addWall, addWall7z), ratio(addCpu, addCpu7z),
      Verdict(addWall <= addWall7z && addCpu <= addCpu7z));
  const double restore = cs[kRestore].Wall() / cs[kRestore7z].Wall();
  std::printf("restore of the AES archive vs 7zz x: wall %.2f, cpu %.2f (target <= 0.60: %s)\n", restore,
              cs[kRestore].Cpu() / cs[kRestore7z].Cpu(), Verdict(restore <= 0.6));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const QStringList a = app.arguments();
  if (a.size() >= 4 && a[1] == QLatin1String("pack")) return Pack(a[2], a[3], false);
  if (a.size() >= 4 && a[1] == QLatin1String("pack-aes")) return Pack(a[2], a[3], true);
  if (a.size() >= 4 && a[1] == QLatin1String("restore")) return Restore(a[2], a[3]);

  const int rounds = bench::Option(a, "--rounds", 3), documents = bench::Option(a, "--documents", 5000);
  const QString work = bench::Option(a, "--workdir", QDir::tempPath()), only = bench::Option(a, "--only", QString());
  QTemporaryDir tmp(work + QStringLiteral("/hk-aes-bench-XXXXXX"));
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const QString out = tmp.path() + QStringLiteral("/out");

  if (only.isEmpty() || only == QLatin1String("documents")) {
    const QString tree = tmp.path() + QStringLiteral("/documents");
    const qint64 bytes = MakeDocuments(tree, documents);
    const std::string title =
        "AES-256 on " + std::to_string(documents) + " documents of 1-40 KB (" + std::to_string(bytes >> 20) + " MB)";
    if (!Compare(title.c_str(), tree, out, self, rounds)) return 1;
    QDir(tree).removeRecursively();
    QDir(out).removeRecursively();
  }
  if (only.isEmpty() || only == QLatin1String("system")) {
    const QString tree = tmp.path() + QStringLiteral("/system");
    std::printf("\nCopying the system tree (C headers, translations, icons)...\n");
    if (!bench::MakeSystemTree(tree)) return 1;
    if (!Compare("AES-256 on real system files with little media", tree, out, self, rounds)) return 1;
  }
  return 0;
}
