// The built program, run from the command line against FTP and mail servers of the test's own:
// an upload is named as the archive only once the server holds all of it, and the program's end
// is not held by a mail server that has stopped answering.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include "common/ftp_test_server.h"
#include "common/program_values.h"
#include "common/task_sources.h"
#include "common/test_servers.h"
#include "common/test_util.h"
#include "gui/gui_fixture.h"
#include "platform/rtf.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"

namespace {

const QString kPassword = QStringLiteral("s3cretPw");

struct Program {
  hktest::TempDir dir;
  QString home = dir.Path() + QStringLiteral("/home/"), src = dir.Path() + QStringLiteral("/src"),
          root = dir.Path() + QStringLiteral("/ftproot");

  Program() {
    for (const QString& d : {home, src}) QDir().mkpath(d);
    store::SeedTables(home, nullptr);
    // Data that does not shrink: the archive is as large as the source.
    hktest::WriteAll(src + QStringLiteral("/big.dat"), hktest::Noise(3 << 20, 7));
  }
  QByteArray output;  // of the last run
  void Settings(const QByteArray& text) { hktest::WriteAll(home + QStringLiteral("setting.ini"), text); }
  void AddFtpTask(const QString& name, int port) {
    hktest::ProgramValues data;
    const SystemClock clock;
    EventLog log(clock);
    data.paths.program = home;
    TaskStore db(home, log, clock);
    TaskRecord r;
    r.name = name;
    r.schedule_type = SCHEDULE_DAILY;
    r.schedule_time = QStringLiteral("23:59:59");
    r.destinations.ftp = true;
    r.ftp_address = QStringLiteral("127.0.0.1");
    r.ftp_port = port;
    r.ftp_login = QStringLiteral("backup");
    r.ftp_password = kPassword;
    r.ftp_folder = QStringLiteral("nightly");
    r.no_compress_types = kDefaultNoCompress;
    ASSERT_EQ(db.InsertTask(hktest::WithSources(r, {src + QStringLiteral("/*.*p")}, {})), 0);
  }
  void Start(QProcess& p, const QString& task) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("HOARDKEEP_HOME"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HK_BINARY), {QStringLiteral("--run-task"), task, QStringLiteral("--program-folder"), home});
    ASSERT_TRUE(p.waitForStarted(5000));
  }
  // A hang guard only: far beyond what a run here takes.
  int Run(const QString& task) {
    QProcess p;
    Start(p, task);
    if (!p.waitForFinished(240000)) return -100;
    output = p.readAllStandardOutput() + p.readAllStandardError();
    return p.exitCode();
  }
  QStringList LogLines() const {
    QStringList lines;
    platform::RtfRead(hktest::ReadAll(home + QStringLiteral("logs.txt")), &lines);
    return lines;
  }
  QStringList Uploaded(const QString& pattern) const {
    return QDir(root + QStringLiteral("/nightly")).entryList({pattern}, QDir::Files);
  }
};

bool ZipHoldsWhole(const QString& zip, const QString& original) {
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("-x"), hktest::kRestoreIndexName});
  if (!unzip.waitForFinished(60000) || unzip.exitCode() != 0) return false;
  return unzip.readAllStandardOutput() == hktest::ReadAll(original);
}

}  // namespace

// A server that dies part way, then, on the same port, one that writes the file out long after
// the data has all gone out (longer than any fixed wait for its final reply).
TEST(DeliveryProcess, AnUploadIsNamedAsTheArchiveOnlyWhenTheServerHoldsAllOfIt) {
  EnsureApp();
  Program prog;
  prog.Settings("[start]\nstart_view_zastavka=0\n");
  const QString completed =
      QStringLiteral("The process of copying to the FTP server: 127.0.0.1 has been successfully completed");
  int port = 0;
  {
    hktest::FtpTestServer dying(prog.dir.Path() + QStringLiteral("/dying.log"),
                                {{QStringLiteral("backup"), kPassword, prog.root}},
                                {QStringLiteral("--die-after"), QStringLiteral("1048576")});
    ASSERT_GT(dying.Port(), 0) << dying.Stderr().toStdString();
    port = dying.Port();
    prog.AddFtpTask(QStringLiteral("Nightly"), port);
    EXPECT_EQ(prog.Run(QStringLiteral("Nightly")), 4) << prog.output.toStdString();
  }
  for (const QString& line : prog.LogLines()) EXPECT_FALSE(line.contains(completed)) << line.toStdString();
  EXPECT_TRUE(prog.Uploaded(QStringLiteral("*.zip")).isEmpty()) << prog.Uploaded("*").join(' ').toStdString();
  EXPECT_FALSE(prog.Uploaded(QStringLiteral("Nightly_*.zip.*.hkpart")).isEmpty());

  hktest::FtpTestServer lingering(
      prog.dir.Path() + QStringLiteral("/lingering.log"), {{QStringLiteral("backup"), kPassword, prog.root}},
      {QStringLiteral("--linger"), QStringLiteral("196608"), QStringLiteral("--port"), QString::number(port)});
  ASSERT_EQ(lingering.Port(), port) << lingering.Stderr().toStdString();
  EXPECT_EQ(prog.Run(QStringLiteral("Nightly")), 0) << prog.output.toStdString();
  EXPECT_EQ(prog.LogLines().filter(completed).size(), 1) << prog.LogLines().join('\n').toStdString();
  const QStringList zips = prog.Uploaded(QStringLiteral("*.zip"));
  ASSERT_EQ(zips.size(), 1);
  EXPECT_TRUE(ZipHoldsWhole(prog.root + QStringLiteral("/nightly/") + zips[0], prog.src + QStringLiteral("/big.dat")));
  // The dead server's piece is gone with the next upload.
  EXPECT_TRUE(prog.Uploaded(QStringLiteral("*.hkpart")).isEmpty()) << prog.Uploaded("*").join(' ').toStdString();
}

// SIGTERM while the upload runs: the run stops, and its report, which would go to a mail server
// that takes the message and then never answers, is not waited for.
TEST(DeliveryProcess, SigtermBeforeTheReportEndsTheProgramWithoutWaitingForTheMailServer) {
  EnsureApp();
  Program prog;
  hktest::PyServer smtp(QStringLiteral("smtp_server.py"), {QStringLiteral("--silent-after-data")});
  ASSERT_GT(smtp.Port(), 0);
  prog.Settings(
      "[start]\nstart_view_zastavka=0\n[email]\nemail_check=1\nemail_smtp_server_address=127.0.0.1\n"
      "email_smtp_port=" +
      QByteArray::number(smtp.Port()) + "\n[list_email]\nmail_send0=first@example.org\n");
  const QString ftpLog = prog.dir.Path() + QStringLiteral("/slow.log");
  hktest::FtpTestServer slow(ftpLog, {{QStringLiteral("backup"), kPassword, prog.root}},
                             {QStringLiteral("--throttle"), QStringLiteral("65536")});
  ASSERT_GT(slow.Port(), 0) << slow.Stderr().toStdString();
  prog.AddFtpTask(QStringLiteral("Nightly"), slow.Port());
  QProcess p;
  prog.Start(p, QStringLiteral("Nightly"));
  // Once the store has begun.
  for (int i = 0; i < 2400 && !slow.Commands().filter(QStringLiteral("STOR ")).size(); ++i) QThread::msleep(50);
  ASSERT_FALSE(slow.Commands().filter(QStringLiteral("STOR ")).isEmpty());
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(240000));  // a hang guard only
  const QStringList lines = prog.LogLines();
  EXPECT_FALSE(lines.filter(QStringLiteral("Sending the e-mail report has been interrupted by the user")).isEmpty())
      << lines.join('\n').toStdString();
  EXPECT_TRUE(lines.filter(QStringLiteral("Cannot connect to the outgoing mail server")).isEmpty());
  EXPECT_FALSE(QFile::exists(smtp.RecordFile(QStringLiteral("data-0.eml"))));
}
