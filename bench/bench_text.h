/*
 * Generates benchmark file contents: Text draws words from a fixed list with the caller's
 * generator until the size is reached, so one seed gives the same bytes each run; WriteFile stores
 * them or ends the process.
 */
#pragma once
// Generated files for the benchmarks: text that compresses like prose and source code does.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>

namespace bench {

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    // Exiting with status 2 stops a benchmark from timing a partial tree.
    std::exit(2);
  }
}

inline QByteArray Text(std::mt19937& rng, qint64 size) {
  static const char* const kWords[] = {
      "the",    "backup",  "int",   "return",  "archive",     "const",   "file",   "folder", "if", "else",
      "data",   "while",   "for",   "QString", "std::vector", "task",    "value",  "{",      "}",  ";",
      "monday", "invoice", "total", "2024",    "customer",    "address", "report", "=",      "+",  "\n"};
  QByteArray b;
  // The 16 spare bytes hold the last word and space, at most 12 bytes ("std::vector "), added
  // before the cut.
  b.reserve(size + 16);
  std::uniform_int_distribution<int> w(0, static_cast<int>(std::size(kWords)) - 1);
  while (b.size() < size) {
    b += kWords[w(rng)];
    b += ' ';
  }
  // Cuts the last word so the result is exactly size bytes: for size 10, "the backup " becomes
  // "the backup".
  b.truncate(size);
  return b;
}

}  // namespace bench
