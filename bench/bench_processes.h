#pragma once
// What the benchmarks share: a contender run as its own process with its wall time, processor
// time and peak memory; medians; the tree of real system files with little media.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Measure {
  double seconds = 0;
  double cpu = 0;  // user + system seconds: what a loaded machine disturbs least
  long peak_kb = 0;
  int status = -1;
};

// Peak memory comes from /usr/bin/time: a child spawned straight from this (large) process
// would report this process's memory as its own.
inline Measure RunProcess(const std::vector<std::string>& argv) {
  static const std::string report = QDir::tempPath().toStdString() + "/hk-bench-time-" + std::to_string(getpid());
  std::vector<std::string> full{"/usr/bin/time", "-f", "%M %U %S", "-o", report};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  QElapsedTimer t;
  t.start();
  pid_t pid = 0;
  Measure m;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return m;
  int status = 0;
  waitpid(pid, &status, 0);
  m.seconds = t.nsecsElapsed() / 1e9;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  posix_spawn_file_actions_destroy(&fa);
  QFile f(QString::fromStdString(report));
  if (f.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> v = f.readAll().trimmed().split('\n').last().split(' ');
    if (v.size() == 3) {
      m.peak_kb = v[0].toLong();
      m.cpu = v[1].toDouble() + v[2].toDouble();
    }
  }
  return m;
}

// The value after "--name" among the arguments' pairs (the last one given), else fallback.
inline QString Option(const QStringList& args, const char* name, const QString& fallback) {
  QString value = fallback;
  for (int i = 1; i + 1 < args.size(); i += 2)
    if (args[i] == QLatin1String(name)) value = args[i + 1];
  return value;
}
inline int Option(const QStringList& args, const char* name, int fallback) {
  return Option(args, name, QString::number(fallback)).toInt();
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One program of a comparison, and what its rounds measured.
struct Contender {
  Contender(const char* n, std::vector<std::string> a, std::string o = {})
      : name(n), argv(std::move(a)), output(std::move(o)) {}
  const char* name;
  std::vector<std::string> argv;
  std::string output;  // a file it makes, removed before each run; empty: none
  std::vector<double> secs, cpu;
  std::vector<long> peak;
  qint64 size = 0;  // of output after its last run
  double Wall() const { return Median(secs); }
  double Cpu() const { return Median(cpu); }
};

// Each contender in turn, rounds times; its output and what it wrote under to (when given) are
// removed between runs, outside the time. False (said on stderr) when one fails.
inline bool RunInTurns(std::vector<Contender>& cs, const QString& to, int rounds) {
  for (int r = 0; r < rounds; ++r)
    for (Contender& c : cs) {
      if (!c.output.empty()) QFile::remove(QString::fromStdString(c.output));
      if (!to.isEmpty()) {
        QDir(to).removeRecursively();
        QDir().mkpath(to);
      }
      const Measure m = RunProcess(c.argv);
      if (m.status != 0) {
        std::fprintf(stderr, "%s failed (%d)\n", c.name, m.status);
        return false;
      }
      c.secs.push_back(m.seconds);
      c.cpu.push_back(m.cpu);
      c.peak.push_back(m.peak_kb);
      if (!c.output.empty()) c.size = QFileInfo(QString::fromStdString(c.output)).size();
    }
  if (!to.isEmpty()) QDir(to).removeRecursively();
  return true;
}

inline const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// Copies what every Debian system holds into root, links followed, so that every contender
// sees the same plain files: C headers, translation catalogues, an icon theme.
inline bool MakeSystemTree(const QString& root) {
  QDir().mkpath(root);
  std::vector<std::string> argv{"/bin/cp", "-rL"};
  for (const char* d : {"/usr/include", "/usr/share/locale", "/usr/share/icons/Adwaita", "/usr/share/icons/hicolor"})
    if (QFileInfo::exists(QString::fromLatin1(d))) argv.push_back(d);
  argv.push_back(root.toStdString());
  RunProcess(argv);  // a dangling link makes cp complain; the rest is copied
  return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= 2;
}

}  // namespace bench
