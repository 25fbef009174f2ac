// Restore and verify against Info-ZIP and 7-Zip on the same archive: the tree of real system
// files with little media, archived once by the program's own archive step; then peak memory of
// restore and verify over an archive of a million small files. Every contender runs as its own
// process, in turns, several rounds; medians are reported as ratios.
//
//   hk_restore_bench [--rounds N] [--million N] [--workdir DIR] [--only million]
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <random>

#include "bench_processes.h"
#include "bench_task_run.h"
#include "restore/archive_verifier.h"
#include "restore/restore_job.h"
#include "store/schema.h"

using bench::Contender;
using bench::Measure;
using bench::Median;
using bench::RunInTurns;
using bench::RunProcess;
using bench::Verdict;

namespace {

RestoreCatalog Catalog(const QString& folder) {
  RestoreCatalog catalog(QStringLiteral("Bench"));
  catalog.Scan(folder);
  return catalog;
}

// The newest point of the archives in folder, restored under to; 0 when all came back.
int Restore(const QString& folder, const QString& to) {
  const RestoreCatalog catalog = Catalog(folder);
  const std::vector<RestorePoint> points = catalog.Points();
  if (points.empty()) return 2;
  RestoreOptions options;
  options.to = to;
  options.existing = RestoreOptions::Existing::Overwrite;
  RestoreJob job;
  const RestoreSummary sum = job.Run(catalog, points.back(), options);
  std::fprintf(stderr, "%lld restored, %lld failed\n", sum.restored, sum.failed);
  return sum.failed == 0 && sum.missing == 0 ? 0 : 1;
}

int Verify(const QString& folder) {
  ArchiveVerifier verifier;
  const VerifyResult r = verifier.Run(Catalog(folder), QByteArray());
  return r.damaged == 0 && r.sound > 0 ? 0 : 1;
}

// The table of a comparison run in turns, with each one's ratios to the first.
bool Compare(const char* title, std::vector<Contender>& cs, const QString& to, int rounds) {
  if (!RunInTurns(cs, to, rounds)) return false;
  std::printf("\n%s, median of %d rounds\n", title, rounds);
  std::printf("%-34s %8s %8s %8s %10s %10s\n", "contender", "wall s", "cpu s", "peak MB", "wall ratio", "cpu ratio");
  for (const Contender& c : cs)
    std::printf("%-34s %8.2f %8.2f %8.1f %10.2f %10.2f\n", c.name, Median(c.secs), Median(c.cpu),
                Median(c.peak) / 1024.0, Median(cs[0].secs) / Median(c.secs), Median(cs[0].cpu) / Median(c.cpu));
  std::printf("(ratio = hoardkeep / contender)\n");
  return true;
}

// An archive of count small files made by Python's zipfile (making a million files on disk
// first would take longer than the restore).
bool MakeMillionArchive(const QString& zip, int count) {
  const std::string script = R"PY(
import sys, zipfile
n = int(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    for i in range(n):
        info = zipfile.ZipInfo("many/d%d/e%d/f%d.txt" % (i % 1000, i % 10, i), (2024, 5, 1, 12, 0, 0))
        info.external_attr = 0o100644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, "file %d of the million\n" % i)
)PY";
  return RunProcess({"/usr/bin/python3", "-c", script, zip.toStdString(), std::to_string(count)}).status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const QStringList a = app.arguments();
  if (a.size() >= 5 && a[1] == QLatin1String("archive"))
    return bench::ArchiveStepRun(a[2], a[3], a[4], BACKUP_FULL, true);
  if (a.size() >= 4 && a[1] == QLatin1String("restore")) return Restore(a[2], a[3]);
  if (a.size() >= 3 && a[1] == QLatin1String("verify")) return Verify(a[2]);

  const int rounds = bench::Option(a, "--rounds", 3), million = bench::Option(a, "--million", 1000000);
  const bool only_million = bench::Option(a, "--only", QString()) == QLatin1String("million");
  const QString work = bench::Option(a, "--workdir", QDir::tempPath());
  QTemporaryDir tmp(work + QStringLiteral("/hk-restore-bench-XXXXXX"));
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const QString tree = tmp.path() + "/system", out = tmp.path() + "/out", to = tmp.path() + "/to";
  const std::string toS = to.toStdString();
  if (!only_million) {
    std::printf("Copying the system tree (C headers, translations, icons)...\n");
    if (!bench::MakeSystemTree(tree)) return 1;
    QDir().mkpath(out);
    if (RunProcess({self, "archive", (tmp.path() + "/program").toStdString(), tree.toStdString(), out.toStdString()})
            .status != 0)
      return 1;
    QDir(tree).removeRecursively();
    const QStringList made = QDir(out).entryList({QStringLiteral("*.zip")});
    if (made.size() != 1) return 1;
    const std::string zip = (out + QLatin1Char('/') + made.first()).toStdString();
    std::printf("Archive: %s, %.1f MB\n", made.first().toUtf8().constData(),
                QFileInfo(out + '/' + made.first()).size() / 1048576.0);

    const std::string outS = out.toStdString();
    std::vector<Contender> restore = {
        {"hoardkeep restore", {self, "restore", outS, toS}},
        {"unzip -q -o", {"unzip", "-q", "-o", zip, "-d", toS}},
        {"7zz x -mmt=2", {"7zz", "x", "-bd", "-y", "-mmt=2", "-o" + toS, zip}},
    };
    if (!Compare("Restore of the archive of real system files", restore, to, rounds)) return 1;
    std::vector<Contender> verify = {
        {"hoardkeep verify", {self, "verify", outS}},
        {"unzip -tq", {"unzip", "-tq", zip}},
    };
    if (!Compare("Verify of the same archive", verify, to, rounds)) return 1;
    const double vsUnzip = Median(restore[0].secs) / Median(restore[1].secs);
    const double vs7z = Median(restore[0].secs) / Median(restore[2].secs);
    const double verifyRatio = Median(verify[0].secs) / Median(verify[1].secs);
    std::printf(
        "targets: restore vs unzip %.2f (<= 0.60 %s), vs 7zz %.2f (<= 1.00 %s), verify vs unzip -t %.2f "
        "(<= 0.60 %s)\n",
        vsUnzip, Verdict(vsUnzip <= 0.6), vs7z, Verdict(vs7z <= 1.0), verifyRatio, Verdict(verifyRatio <= 0.6));
    QDir(out).removeRecursively();
  }

  if (million <= 0) return 0;
  const QString many = tmp.path() + "/many";
  QDir().mkpath(many);
  std::printf("\nMaking an archive of %d small files...\n", million);
  if (!MakeMillionArchive(many + QStringLiteral("/Bench_2024-05-01_12-00-00.zip"), million)) return 1;
  // A million files are removed from memory in seconds, from a disk that discards in minutes.
  QTemporaryDir shm(QStringLiteral("/dev/shm/hk-restore-bench-XXXXXX"));
  const std::string manyTo = shm.isValid() ? shm.path().toStdString() + "/to" : toS;
  const Measure r = RunProcess({self, "restore", many.toStdString(), manyTo});
  QDir(QString::fromStdString(manyTo)).removeRecursively();
  const Measure v = RunProcess({self, "verify", many.toStdString()});
  std::printf("%d files: restore %.1f s, peak %.1f MB; verify %.1f s, peak %.1f MB (< 64: %s)\n", million, r.seconds,
              r.peak_kb / 1024.0, v.seconds, v.peak_kb / 1024.0,
              Verdict(r.status == 0 && v.status == 0 && std::max(r.peak_kb, v.peak_kb) < 64 * 1024));
  return 0;
}
