// The program run from the command line against a folder others can write into or read from:
// a planted table journal, a link planted by a second user, and backups of private files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include "common/task_sources.h"
#include "common/test_util.h"
#include "core/store_fixture.h"
#include "gui/gui_fixture.h"
#include "platform/dbf_table.h"
#include "platform/rtf.h"
#include "platform/table_journal.h"
#include "store/schema.h"

namespace {

constexpr uid_t kNobody = 65534;

unsigned Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return ~0u;
  return st.st_mode & 07777;
}

struct Program {
  hktest::TempDir dir;
  QString home = dir.File("home");
  QString src = dir.File("src");
  QString out = dir.File("out");
  QString extra = dir.File("extra");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  Program() {
    for (const QString& d : {home, src, out, extra}) QDir().mkpath(d);
    hktest::WriteAll(home + "/setting.ini", "[start]\nstart_view_zastavka=0\n");
    store::SeedTables(home, nullptr);
    env.remove("HOARDKEEP_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
  }

  // A daily task saved through the store, as the editor saves it: the save folder, and the
  // additional folder when copies is set.
  void AddTask(const QStringList& sources, bool copies = false) {
    hktest::ProgramValues data;
    const SystemClock clock;
    EventLog log(clock);
    data.paths.program = home + "/";
    TaskStore db(data.paths.program, log, clock);
    TaskRecord r;
    r.name = "Docs";
    r.schedule_type = SCHEDULE_DAILY;
    r.schedule_time = "23:59:59";
    r.save_folder = out;
    r.destinations.saveFolder = true;
    r.destinations.folders = copies;
    r.no_compress_types = kDefaultNoCompress;
    ASSERT_EQ(db.InsertTask(hktest::WithSources(r, sources, copies ? QStringList{extra} : QStringList{})), 0);
  }

  int RunTask(QByteArray* text) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(HK_BINARY, {"--run-task", "Docs", "--program-folder", home});
    if (!p.waitForStarted(5000) || !p.waitForFinished(60000)) return -100;
    *text = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
  }

  QString Log() const {
    QStringList lines;
    platform::RtfRead(hktest::ReadAll(home + "/logs.txt"), &lines);
    return lines.join('\n');
  }
  QStringList Archives(const QString& folder) const { return QDir(folder).entryList({"*.zip"}, QDir::Files); }
};

QStringList TableNames() {
  QStringList names;
  for (int t = 0; t < store::kTableCount; ++t) names << store::TableName(store::Table(t));
  return names;
}

}  // namespace

// A journal planted in the program folder names files elsewhere: the run touches none of them
// and says so. A journal the program left behind is still put back, and said so. A task table
// or FTP list brought in open to everyone is made private on the way.
TEST(Security, APlantedJournalIsRefusedAndARealOneRecovered) {
  EnsureApp();
  Program p;
  hktest::WriteAll(p.src + "/report.txt", "figures");
  p.AddTask({p.src + "/*.*p"});
  const QString victim = p.dir.File("victim.txt"), doomed = p.dir.File("doomed.txt");
  hktest::WriteAll(victim, "victim");
  hktest::WriteAll(doomed, "doomed");
  const QString journal = p.home + "/.journal";
  QDir().mkpath(journal);
  hktest::WriteAll(journal + "/0.copy", "evil");
  hktest::WriteAll(journal + "/manifest", "hoardkeep table journal 1\npresent 4 " + QFile::encodeName(victim) +
                                              "\nabsent " + QFile::encodeName(doomed) + "\n");
  QByteArray text;
  EXPECT_EQ(p.RunTask(&text), 0) << text.toStdString();
  EXPECT_EQ(hktest::ReadAll(victim), QByteArray("victim"));
  EXPECT_EQ(hktest::ReadAll(doomed), QByteArray("doomed"));
  EXPECT_TRUE(p.Log().contains("Refused the table journal")) << p.Log().toStdString();

  // An interrupted save: the task table was being rewritten when the process died.
  const QString bdz = platform::DbfTable::FindTableFile(p.home, "BDZ");
  ASSERT_FALSE(bdz.isEmpty());
  hktest::WriteAll(p.home + "/ftp.ini", "[Office]\npassword=secret\n");
  for (const QString& secret : {bdz, p.home + "/ftp.ini"})
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0644), 0);
  {
    platform::TableJournal j(journal, TableNames());
    QString error;
    ASSERT_TRUE(j.Begin({bdz}, &error)) << error.toStdString();
    hktest::WriteAll(bdz, "half a table");
  }
  EXPECT_EQ(p.RunTask(&text), 0) << text.toStdString();
  EXPECT_TRUE(p.Log().contains(QStringLiteral("An interrupted change of the tables in %1 was undone: %2 restored")
                                   .arg(QDir::cleanPath(p.home), QFileInfo(bdz).fileName())))
      << p.Log().toStdString();
  EXPECT_EQ(p.Archives(p.out).size(), 2);
  for (const QString& secret : {bdz, p.home + "/ftp.ini"}) {
    EXPECT_EQ(Mode(secret), 0600u) << secret.toStdString();
    EXPECT_TRUE(
        p.Log().contains(QFileInfo(secret).fileName() + "' holds passwords and was open to other users (mode 0644)"))
        << p.Log().toStdString();
  }
}

// Root backs up a folder a second user owns. That user's link to a root-only file must not put
// the file into the backup; a private file ends up in private archives in the save folder and
// the additional folder, whatever the umask.
TEST(Security, AnotherUsersLinkIsNotFollowedAndBackupsArePrivate) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: files are handed to nobody with chown";
  EnsureApp();
  Program p;
  const mode_t umaskBefore = ::umask(022);
  const QString rootOnly = p.dir.File("root-only.txt");
  hktest::WriteAll(rootOnly, "root's secret");
  ::chmod(QFile::encodeName(rootOnly).constData(), 0600);
  const QString theirs = p.dir.File("theirs");
  QDir().mkpath(theirs);
  hktest::WriteAll(theirs + "/own.txt", "their file");
  ASSERT_EQ(::symlink(QFile::encodeName(rootOnly).constData(), QFile::encodeName(theirs + "/grab.txt").constData()), 0);
  for (const QString& path : {theirs, theirs + "/own.txt", theirs + "/grab.txt"})
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
  hktest::WriteAll(p.src + "/private.txt", "mine alone");
  ::chmod(QFile::encodeName(p.src + "/private.txt").constData(), 0600);
  ::chmod(QFile::encodeName(p.src).constData(), 0700);
  p.AddTask({p.src + "/*.*p", theirs + "/*.*p"}, true);

  QByteArray text;
  const int rc = p.RunTask(&text);
  ::umask(umaskBefore);
  EXPECT_EQ(rc, 0) << text.toStdString();
  EXPECT_TRUE(p.Log().contains("grab.txt' is a link to a file of another user; it is not archived"))
      << p.Log().toStdString();
  for (const QString& folder : {p.out, p.extra}) {
    SCOPED_TRACE(folder.toStdString());
    const QStringList zips = p.Archives(folder);
    ASSERT_EQ(zips.size(), 1);
    const QString zip = folder + "/" + zips[0];
    EXPECT_EQ(Mode(zip), 0600u);
    QProcess unzip;
    unzip.start("unzip", {"-Z1", zip, "-x", hktest::kRestoreIndexName});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QStringList names = QString::fromUtf8(unzip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(names.size(), 2) << names.join(' ').toStdString();
    EXPECT_FALSE(names.join(' ').contains("grab.txt"));
    unzip.start("unzip", {"-p", zip, "-x", hktest::kRestoreIndexName});
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QByteArray data = unzip.readAllStandardOutput();
    EXPECT_TRUE(data.contains("mine alone"));
    EXPECT_FALSE(data.contains("root's secret"));
  }
}
