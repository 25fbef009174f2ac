#pragma once
// A program folder the built program runs on without a window: a source folder, a save folder,
// tasks written through the store, and the program started there as a process.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "common/test_util.h"
#include "core/store_fixture.h"
#include "platform/rtf.h"
#include "store/schema.h"

struct Headless {
  hktest::TempDir dir;
  QString home = dir.Path() + QStringLiteral("/home");
  QString src = dir.Path() + QStringLiteral("/src");
  QString out = dir.Path() + QStringLiteral("/out");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  Headless() {
    for (const QString& d : {home, src, out}) QDir().mkpath(d);
    hktest::WriteAll(src + QStringLiteral("/report.txt"), "quarterly figures");
    hktest::WriteAll(home + QStringLiteral("/setting.ini"), "[start]\nstart_view_zastavka=0\n");
    store::SeedTables(home, nullptr);
    env.remove(QStringLiteral("HOARDKEEP_HOME"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  }

  // Writes a task straight through the store, as the editor would save it; from src unless
  // other sources ("folder/*.*p" for a folder) are given.
  void AddTask(const QString& name, const QString& time, bool hdd = true, bool ftp = false, int type = SCHEDULE_DAILY,
               const QStringList& sources = {}) {
    ASSERT_TRUE(hktest::SaveTask(home + QLatin1Char('/'), name, type, time, out, hdd, ftp,
                                 sources.isEmpty() ? QStringList{src + QStringLiteral("/*.*p")} : sources));
  }

  void Start(QProcess& p, QStringList args) {
    p.setProcessEnvironment(env);
    args << QStringLiteral("--program-folder") << home;
    p.start(QStringLiteral(HK_BINARY), args);
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  int Run(const QStringList& args, QByteArray* out = nullptr) {
    QProcess p;
    Start(p, args);
    if (!p.waitForFinished(60000)) return -100;
    if (out) *out = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
  }
  QStringList Archives() const { return QDir(out).entryList({QStringLiteral("*.zip")}, QDir::Files); }
  // A source file that does not compress, big enough that packing it takes a moment.
  void AddNoise(int megabytes, quint32 seed) {
    hktest::WriteAll(src + QStringLiteral("/big.dat"), hktest::Noise(qsizetype(megabytes) << 20, seed));
  }
  QStringList LogLines() const {
    QStringList lines;
    platform::RtfRead(hktest::ReadAll(home + QStringLiteral("/logs.txt")), &lines);
    return lines;
  }
  QString LogText() const { return LogLines().join(QLatin1Char('\n')); }
  // The names of the files in an archive of the save folder.
  QStringList Zipped(const QString& archive) const {
    QProcess p;
    p.start(QStringLiteral("unzip"),
            {QStringLiteral("-Z1"), out + QLatin1Char('/') + archive, QStringLiteral("-x"), hktest::kRestoreIndexName});
    if (!p.waitForFinished(60000)) return {};
    QStringList names;
    for (const QString& n : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
      if (!n.isEmpty() && !n.endsWith(QLatin1Char('/'))) names << QFileInfo(n).fileName();
    names.sort();
    return names;
  }
  // The last-result column of a task as --list-tasks prints it.
  QString Status(const QString& task) {
    QByteArray text;
    Run({QStringLiteral("--list-tasks")}, &text);
    for (const QString& line : QString::fromUtf8(text).split(QLatin1Char('\n')))
      if (line.startsWith(task + QLatin1Char('\t'))) return line.section(QLatin1Char('\t'), -1);
    return QString();
  }
};
