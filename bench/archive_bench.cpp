// Archive building against Info-ZIP, 7-Zip and tar | pigz, and with AES-256, on two trees: a tree of real files with
// little media (the C headers, the translation catalogues and an icon theme every Debian system
// holds, copied once) and a generated mixed tree with much media; then the incremental decision
// over many unchanged small files against find. Every contender runs as its own process, in turn,
// several rounds; medians of wall time, output size and peak memory are reported as ratios.
//
//   hk_archive_bench [--size-mb N] [--files N] [--rounds N] [--workdir DIR] [--only system|mixed|incremental]

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive/zip_archiver.h"
#include "bench_processes.h"
#include "bench_task_run.h"
#include "bench_text.h"
#include "shared/codes.h"
#include "store/schema.h"

using bench::Contender;
using bench::MakeSystemTree;
using bench::Measure;
using bench::Median;
using bench::RunInTurns;
using bench::RunProcess;
using bench::Text;
using bench::WriteFile;

namespace {

QByteArray Noise(std::mt19937& rng, qint64 size) {
  QByteArray b(size, Qt::Uninitialized);
  auto* p = reinterpret_cast<uint32_t*>(b.data());
  for (qint64 i = 0; i < size / 4; ++i) p[i] = rng();
  return b;
}

// About 40 % text and code, 45 % already-compressed media, 15 % many small files.
void MakeMixedTree(const QString& root, qint64 totalMb) {
  std::mt19937 rng(42);
  const qint64 total = totalMb << 20;
  QDir().mkpath(root + "/docs");
  QDir().mkpath(root + "/media");
  qint64 made = 0;
  for (int i = 0; made < total * 40 / 100; ++i) {
    const qint64 size = (64 << 10) + rng() % (4 << 20);
    QDir().mkpath(root + QStringLiteral("/docs/d%1").arg(i % 20));
    WriteFile(root + QStringLiteral("/docs/d%1/file%2.%3").arg(i % 20).arg(i).arg(i % 3 ? "txt" : "cpp"),
              Text(rng, size));
    made += size;
  }
  const char* mediaExt[] = {"jpg", "mp4", "zip", "png", "mp3"};
  for (int i = 0; made < total * 85 / 100; ++i) {
    const qint64 size = (256 << 10) + rng() % (16 << 20);
    WriteFile(root + QStringLiteral("/media/m%1.%2").arg(i).arg(mediaExt[i % 5]), Noise(rng, size));
    made += size;
  }
  for (int i = 0; made < total; ++i) {
    const qint64 size = 512 + rng() % 16384;
    const QString dir = root + QStringLiteral("/small/s%1/t%2").arg(i % 50).arg(i % 7);
    if (i < 350) QDir().mkpath(dir);
    WriteFile(dir + QStringLiteral("/n%1.%2").arg(i).arg(i % 2 ? "txt" : "json"),
              i % 4 ? Text(rng, size) : Noise(rng, size));
    made += size;
  }
}

void MakeSmallFiles(const QString& root, int count) {
  std::mt19937 rng(7);
  for (int i = 0; i < count; ++i) {
    const QString dir = root + QStringLiteral("/d%1/e%2").arg(i % 100).arg(i % 10);
    if (i < 1000) QDir().mkpath(dir);
    WriteFile(dir + QStringLiteral("/f%1.txt").arg(i), Text(rng, 100 + rng() % 400));
  }
}

// One run of the program's own archiving of a tree, level 4 with the default stored types; with
// aes, encrypted with AES-256 as a task with a password and that choice is.
int PackWithEngine(const QString& dir, const QString& out, bool aes = false) {
  return bench::PackTree(dir, out, aes ? QStringLiteral("bench password") : QString(), false);
}

// Every contender on one tree, in turns; prints the table and returns false when one failed.
bool Compare(const char* title, const QString& tree, const QString& out, const std::string& self, int rounds,
             bool targets) {
  const std::string treeS = tree.toStdString();
  const QFileInfo ti(tree);
  const std::string parent = ti.absolutePath().toStdString(), base = ti.fileName().toStdString();
  // Info-ZIP's -n with the stored types a task has by default.
  std::string suffixes;
  for (const QString& ext : kDefaultNoCompress.split(QLatin1Char(',')))
    suffixes += (suffixes.empty() ? "." : ":.") + ext.toStdString();
  const std::string z = (out + "/bench.zip").toStdString();
  std::vector<Contender> cs = {
      {"hoardkeep (level 4)", {self, "pack", treeS, z}, z},
      {"zip -r -4", {"zip", "-q", "-r", "-4", z, treeS}, z},
      {"zip -r -4 -n (stored types)", {"zip", "-q", "-r", "-4", "-n", suffixes, z, treeS}, z},
      {"7zz -tzip -mx=3 -mmt=2", {"7zz", "a", "-bd", "-tzip", "-mx=3", "-mmt=2", z, treeS}, z},
      {"tar | pigz -4 -p 2",
       {"/bin/sh", "-c", "tar -cf - -C \"$1\" \"$2\" | pigz -4 -p 2 > \"$3\"", "sh", parent, base, z},
       z},
      // AES derives a key for every entry (PBKDF2), which small files feel; 7-Zip has to do the same.
      {"7zz -tzip -mx=3 -mmt=2 AES-256",
       {"7zz", "a", "-bd", "-tzip", "-mx=3", "-mmt=2", "-mem=AES256", "-pbench", z, treeS},
       z},
      {"hoardkeep AES-256 (level 4)", {self, "pack-aes", treeS, z}, z},
  };
  if (!RunInTurns(cs, QString(), rounds)) return false;
  const double ours = Median(cs[0].secs), oursCpu = Median(cs[0].cpu);
  std::printf("\n%s, median of %d rounds\n", title, rounds);
  std::printf("%-30s %8s %8s %10s %8s %10s %10s %10s\n", "contender", "wall s", "cpu s", "output MB", "peak MB",
              "wall ratio", "cpu ratio", "size ratio");
  for (const Contender& c : cs)
    std::printf("%-30s %8.2f %8.2f %10.1f %8.1f %10.2f %10.2f %10.3f\n", c.name, Median(c.secs), Median(c.cpu),
                c.size / 1048576.0, Median(c.peak) / 1024.0, ours / Median(c.secs), oursCpu / Median(c.cpu),
                double(cs[0].size) / c.size);
  std::printf("(ratio = hoardkeep / contender; cpu = user + system time of the process and its children)\n");
  const double aes = Median(cs.back().secs) / ours - 1, aes7z = Median(cs[cs.size() - 2].secs) / Median(cs[3].secs) - 1;
  std::printf("AES-256 costs %+.1f %% of the archive time (target <= 15 %%: %s); 7-Zip's costs it %+.1f %%\n",
              aes * 100, aes <= 0.15 ? "met" : "MISSED", aes7z * 100);
  if (targets) {
    const double vsZip = ours / Median(cs[1].secs), vs7z = ours / Median(cs[3].secs);
    const double size = double(cs[0].size) / cs[1].size;
    const double peak = Median(cs[0].peak) / 1024.0;
    std::printf(
        "targets: time vs zip -4 %.2f (<= 0.50 %s), vs 7zz %.2f (<= 0.80 %s), output vs zip -4 %.3f (<= 1 %s), "
        "peak %.1f MB (< 64 %s)\n",
        vsZip, vsZip <= 0.5 ? "met" : "MISSED", vs7z, vs7z <= 0.8 ? "met" : "MISSED", size,
        size <= 1.0 ? "met" : "MISSED", peak, peak < 64 ? "met" : "MISSED");
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each table line as it comes, also into a file
  const QStringList a = app.arguments();
  if (a.size() >= 4 && a[1] == QLatin1String("pack")) return PackWithEngine(a[2], a[3]);
  if (a.size() >= 4 && a[1] == QLatin1String("pack-aes")) return PackWithEngine(a[2], a[3], true);
  if (a.size() >= 5 && a[1] == QLatin1String("incremental"))
    return bench::ArchiveStepRun(a[2], a[3], a[4], BACKUP_INCREMENTAL, false);

  const int sizeMb = bench::Option(a, "--size-mb", 600), files = bench::Option(a, "--files", 100000),
            rounds = bench::Option(a, "--rounds", 3);
  const QString work = bench::Option(a, "--workdir", QDir::tempPath()), only = bench::Option(a, "--only", QString());
  QTemporaryDir tmp(work + QStringLiteral("/hk-archive-bench-XXXXXX"));
  const QString out = tmp.path() + "/out";
  QDir().mkpath(out);
  const std::string self = QCoreApplication::applicationFilePath().toStdString();

  if (only.isEmpty() || only == QLatin1String("system")) {
    const QString tree = tmp.path() + "/system";
    std::printf("Copying the system tree (C headers, translations, icons)...\n");
    if (!MakeSystemTree(tree)) return 1;
    if (!Compare("Archive of real system files with little media", tree, out, self, rounds, true)) return 1;
    QDir(tree).removeRecursively();
  }
  if (only.isEmpty() || only == QLatin1String("mixed")) {
    const QString tree = tmp.path() + "/tree";
    std::printf("\nMaking a mixed tree of %d MB...\n", sizeMb);
    MakeMixedTree(tree, sizeMb);
    if (!Compare("Archive of a generated mixed tree (45 % media)", tree, out, self, rounds, false)) return 1;
    QDir(tree).removeRecursively();
  }
  if (!only.isEmpty() && only != QLatin1String("incremental")) return 0;

  // Incremental decision speed.
  const QString many = tmp.path() + "/many", prog = tmp.path() + "/program";
  QDir().mkpath(prog);
  std::printf("\nMaking %d small files...\n", files);
  MakeSmallFiles(many, files);
  const std::string manyS = many.toStdString(), progS = prog.toStdString(), outS = out.toStdString();
  // The first run records everything; the second one decides that nothing changed.
  const Measure first = RunProcess({self, "incremental", progS, manyS, outS});
  if (first.status != 0) return 1;
  const std::string stamp = (tmp.path() + "/stamp").toStdString();
  WriteFile(QString::fromStdString(stamp), "x");
  std::vector<double> inc, find;
  long incPeak = 0;
  for (int r = 0; r < rounds; ++r) {
    const Measure m = RunProcess({self, "incremental", progS, manyS, outS});
    if (m.status != 0) return 1;
    inc.push_back(m.seconds);
    incPeak = std::max(incPeak, m.peak_kb);
    find.push_back(RunProcess({"find", manyS, "-type", "f", "-newer", stamp}).seconds);
  }
  std::printf("\nFirst (full) incremental run over %d new files: %.3f s, peak %.1f MB\n", files, first.seconds,
              first.peak_kb / 1024.0);
  std::printf("Second incremental run over %d unchanged files, median of %d rounds\n", files, rounds);
  std::printf("%-40s %9.3f s (peak %.1f MB)\n", "hoardkeep incremental run (whole step)", Median(inc),
              incPeak / 1024.0);
  std::printf("%-40s %9.3f s\n", "find -type f -newer STAMP", Median(find));
  std::printf("ratio %.2f x find (target <= 2: %s)\n", Median(inc) / Median(find),
              Median(inc) / Median(find) <= 2 ? "met" : "MISSED");
  return 0;
}
