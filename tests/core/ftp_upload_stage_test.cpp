// The FTP stage against a real FTP server on 127.0.0.1: the commands on the wire for each kind
// of folder, the file that arrives, the log lines and codes, the watchdog for a final reply that
// never comes, Stop and a vanished archive during a slow transfer, and the pipeline's retry.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <functional>

#include "common/fake_clock.h"
#include "common/fake_ui_ports.h"
#include "common/ftp_test_server.h"
#include "common/program_values.h"
#include "common/result_printers.h"
#include "common/task_sources.h"
#include "common/test_util.h"
#include "delivery/ftp_upload_stage.h"
#include "engine/app_core.h"
#include "engine/headless_host.h"
#include "platform/rtf.h"
#include "platform/system_info.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "store/task_store.h"

using namespace hktest;

namespace {

const QString kPassword = QStringLiteral("s3cretPw");

struct FtpStageFixture {
  TempDir dir;
  FakeClock clock;
  EventLog log{clock};
  hktest::ProgramValues data;
  FakeRunView view;
  QString home = dir.Path() + QStringLiteral("/ftproot");
  QString serverLog = dir.Path() + QStringLiteral("/commands.log");

  FtpStageFixture() {
    data.run.task.name = QStringLiteral("Docs");
    data.run.task_row = 0;
    data.run.task.ftp_address = QStringLiteral("127.0.0.1");
    data.run.task.ftp_login = QStringLiteral("backup");
    data.run.task.ftp_password = kPassword;
  }

  // A run's archive of the given size.
  QByteArray MakeArchive(int size, const QString& name = QStringLiteral("Docs_2026-04-30_09-00-00.zip")) {
    data.run.archive_file = name;
    data.run.archive_path = dir.Path() + QStringLiteral("/") + data.run.archive_file;
    const QByteArray bytes = Noise(size);
    WriteAll(data.run.archive_path, bytes);
    return bytes;
  }

  FtpResult Upload(int port) {
    data.run.task.ftp_port = port;
    FtpUploadStage stage(data.run, &log, &view, clock);
    stage.CreateFtpClient();
    const FtpResult code = stage.UploadArchive();
    stage.DestroyFtpClient();
    return code;
  }

  // The log lines without their time stamps.
  QStringList Lines() const { return LogTexts(log.Lines()); }
};

// The folder commands of the connection that stores (the upload first looks for an earlier
// attempt on a connection of its own).
QStringList FolderCommands(const QStringList& commands) {
  QStringList out;
  for (const QString& c : commands) {
    if (c.startsWith(QStringLiteral("STOR"))) break;
    if (c.startsWith(QStringLiteral("USER"))) out.clear();
    if (c.startsWith(QStringLiteral("CWD")) || c.startsWith(QStringLiteral("MKD"))) out << c;
  }
  return out;
}

TEST(FtpUpload, EachKindOfFolderOnTheWireAndTheFileArrivesWhole) {
  FtpStageFixture f;
  QDir().mkpath(f.home + QStringLiteral("/have"));
  QDir().mkpath(f.home + QStringLiteral("/abs"));
  FtpTestServer server(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home},
                                     {QStringLiteral("nomkd"), kPassword, f.home, QStringLiteral("elrw")}});
  ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
  const QString established = QStringLiteral("Connection with the FTP server: 127.0.0.1 is established");
  const QString copying = QStringLiteral("Copying to the FTP server: 127.0.0.1...");
  const QString completed =
      QStringLiteral("The process of copying to the FTP server: 127.0.0.1 has been successfully completed");
  // The test server offers no checksum command.
  const QString unchecked = QStringLiteral(
      "The server offers no checksum of its copy of Docs_2026-04-30_09-00-00.zip: its size was checked, its content "
      "was not");
  struct Case {
    const char *login, *folder;
    QStringList wire;
    FtpResult code;
    const char* landsIn;  // below the server root; null: nothing stored
    QStringList lines;
  } cases[] = {
      // A relative folder is below the login folder.
      {"backup", "", {}, FtpResult::Ok, "", {established, copying, unchecked, completed}},
      {"backup", "have", {"CWD have"}, FtpResult::Ok, "/have", {established, copying, unchecked, completed}},
      {"backup",
       "fresh",
       {"CWD fresh", "MKD fresh", "CWD fresh"},
       FtpResult::Ok,
       "/fresh",
       {established, QStringLiteral("The directory: fresh has been successfully created on the FTP server: 127.0.0.1"),
        copying, unchecked, completed}},
      {"backup", "/abs", {"CWD /", "CWD abs"}, FtpResult::Ok, "/abs", {established, copying, unchecked, completed}},
      {"nomkd",
       "other",
       {"CWD other", "MKD other"},
       FtpResult::FolderError,
       nullptr,
       {established,
        QStringLiteral(
            "Cannot execute the task or change the directory: other, make sure the settings are specified correctly")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    f.log.Clear();
    f.view.captions.clear();
    const qsizetype seen = server.Commands().size();
    f.data.run.task.ftp_login = QString::fromLatin1(c.login);
    f.data.run.task.ftp_folder = QString::fromLatin1(c.folder);
    const QByteArray bytes = f.MakeArchive(700 * 1024 + 13);
    EXPECT_EQ(f.Upload(server.Port()), c.code);
    const QStringList commands = server.Commands().mid(seen);
    EXPECT_EQ(FolderCommands(commands), c.wire) << commands.join('\n').toStdString();
    EXPECT_EQ(f.Lines(), c.lines);
    if (c.landsIn) {
      EXPECT_EQ(ReadAll(f.home + QString::fromLatin1(c.landsIn) + QLatin1Char('/') + f.data.run.archive_file), bytes);
      EXPECT_TRUE(commands.contains(QStringLiteral("TYPE I")));
      EXPECT_TRUE(commands.contains(QStringLiteral("PASV")));
      ASSERT_FALSE(f.view.captions.isEmpty());
      EXPECT_EQ(f.view.captions.first(), QStringLiteral("   [0%] Docs"));
      EXPECT_EQ(f.view.captions.last(), QStringLiteral("   [100%] Docs"));
    }
  }
}

// The server is asked for one level at a time; the user is told once.
TEST(FtpUpload, AFolderOfSeveralLevelsIsToldCreatedOnce) {
  FtpStageFixture f;
  FtpTestServer server(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}});
  ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
  f.data.run.task.ftp_folder = QStringLiteral("site/nightly/docs");
  const QByteArray bytes = f.MakeArchive(64 * 1024);
  EXPECT_EQ(f.Upload(server.Port()), FtpResult::Ok);
  EXPECT_EQ(server.Commands().filter(QRegularExpression(QStringLiteral("^MKD "))).size(), 3);
  EXPECT_EQ(f.Lines().count(QStringLiteral(
                "The directory: site/nightly/docs has been successfully created on the FTP server: 127.0.0.1")),
            1)
      << f.Lines().join('\n').toStdString();
  EXPECT_EQ(ReadAll(f.home + QStringLiteral("/site/nightly/docs/") + f.data.run.archive_file), bytes);
}

// Debian's own server, which leaves users in their home folder without locking them in: a
// relative folder is below the login folder, never beside it, and an absolute one is that path.
TEST(FtpUpload, VsftpdTakesRelativeFoldersFromTheLoginFolder) {
  FtpStageFixture f;
  const QString login = f.dir.Path() + QStringLiteral("/users/anon"), absolute = f.dir.Path() + QStringLiteral("/abs");
  QDir().mkpath(absolute);
  const auto server = FtpTestServer::Vsftpd(login, f.dir.Path() + QStringLiteral("/vsftpd.conf"));
  ASSERT_GT(server->Port(), 0) << server->Stderr().toStdString();
  f.data.run.task.ftp_login = QStringLiteral("anonymous");
  const struct {
    QString folder, landsIn;
  } cases[] = {
      {QString(), login},
      {QStringLiteral("backups"), login + QStringLiteral("/backups")},
      {QStringLiteral("backups/nightly"), login + QStringLiteral("/backups/nightly")},
      {absolute, absolute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    f.log.Clear();
    f.data.run.task.ftp_folder = c.folder;
    const QByteArray bytes = f.MakeArchive(300 * 1024 + 5);
    EXPECT_EQ(f.Upload(server->Port()), FtpResult::Ok) << f.Lines().join('\n').toStdString();
    EXPECT_EQ(ReadAll(c.landsIn + QLatin1Char('/') + f.data.run.archive_file), bytes);
    EXPECT_TRUE(QDir(c.landsIn).entryList({QStringLiteral("*.hkpart")}, QDir::Files).isEmpty());
  }
  // Nothing beside the login folder.
  EXPECT_EQ(QDir(f.dir.Path() + QStringLiteral("/users")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("anon")});
}

TEST(FtpUpload, FinalReplyNeverComesCountsOnlyWhenTheServerHoldsTheWholeFile) {
  struct Case {
    const char* keep;  // bytes the server keeps of the stored file
    FtpResult code;
    const char* lastLine;
  } cases[] = {
      {"-1", FtpResult::Ok, "The process of copying to the FTP server: 127.0.0.1 has been successfully completed"},
      {"1000", FtpResult::CopyError,
       "Cannot copy the results of executing the task: Docs to the FTP server: 127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keep);
    FtpStageFixture f;
    FtpTestServer server(
        f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}},
        {QStringLiteral("--no-final-reply"), QStringLiteral("--truncate-stored"), QString::fromLatin1(c.keep)});
    ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
    f.MakeArchive(300 * 1024);
    // The watchdog reads the test's clock: each reading lets a few seconds pass.
    f.clock.on_read = [](QDateTime& t) { t = t.addSecs(3); };
    EXPECT_EQ(f.Upload(server.Port()), c.code);
    EXPECT_TRUE(server.Commands().contains(QStringLiteral("(final reply withheld)")));
    // The size of the attempt's own file was asked on a connection of its own.
    EXPECT_FALSE(server.Commands().filter(QStringLiteral("SIZE ") + f.data.run.archive_file + '.').isEmpty());
    EXPECT_EQ(f.Lines().last(), QString::fromUtf8(c.lastLine));
    EXPECT_EQ(f.data.run.ftp_transfer_done, c.code == FtpResult::Ok);
    EXPECT_EQ(QFileInfo::exists(f.home + '/' + f.data.run.archive_file), c.code == FtpResult::Ok);
  }
}

// A store is written under a name of the attempt's own; the archive's name appears only once the
// server has all of it, however long the server takes after the data has gone out, and what an
// attempt left behind is removed by the next upload of the task.
TEST(FtpUpload, TheArchiveNameAppearsOnlyWithTheWholeFile) {
  FtpStageFixture f;
  f.data.run.task.ftp_folder = QStringLiteral("nightly");
  const QString folder = f.home + QStringLiteral("/nightly");
  const auto names = [&] { return QDir(folder).entryList(QDir::Files, QDir::Name); };
  const QString completed =
      QStringLiteral("The process of copying to the FTP server: 127.0.0.1 has been successfully completed");
  // The watchdog reads the test's clock: each reading lets a few seconds pass.
  f.clock.on_read = [](QDateTime& t) { t = t.addSecs(3); };

  // The server dies part way: nothing under the archive's name, no success.
  f.MakeArchive(3 * 1024 * 1024);
  {
    FtpTestServer dying(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}},
                        {QStringLiteral("--die-after"), QStringLiteral("1048576")});
    ASSERT_GT(dying.Port(), 0) << dying.Stderr().toStdString();
    EXPECT_NE(f.Upload(dying.Port()), FtpResult::Ok);
  }
  EXPECT_FALSE(f.Lines().contains(completed));
  const QStringList left = names();
  ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
  EXPECT_TRUE(left[0].startsWith(f.data.run.archive_file + '.') && left[0].endsWith(QStringLiteral(".hkpart")))
      << left[0].toStdString();
  // Pieces of another task and a file of the user's are not this task's to remove.
  const QStringList others{QStringLiteral("Docs-notes.zip.0123abcd.hkpart"),
                           QStringLiteral("Other_2026-04-29_09-00-00.zip.0123abcd.hkpart")};
  for (const QString& o : others) WriteAll(folder + '/' + o, "kept");

  // The next run, on a server that writes the file out long after the data has all gone out:
  // the upload waits while the copy grows, and only the whole file takes the archive's name.
  f.log.Clear();
  const QByteArray bytes = f.MakeArchive(2 * 1024 * 1024, QStringLiteral("Docs_2026-05-01_09-00-00.zip"));
  FtpTestServer lingering(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}},
                          {QStringLiteral("--linger"), QStringLiteral("262144")});
  ASSERT_GT(lingering.Port(), 0) << lingering.Stderr().toStdString();
  EXPECT_EQ(f.Upload(lingering.Port()), FtpResult::Ok);
  EXPECT_EQ(f.Lines().last(), completed);
  EXPECT_EQ(ReadAll(folder + '/' + f.data.run.archive_file), bytes);
  QStringList kept = QStringList(others) << f.data.run.archive_file;
  kept.sort();
  EXPECT_EQ(names(), kept);
}

TEST(FtpUpload, StopDeletionAndFreeingTheClientDuringASlowTransfer) {
  enum class Act { Stop, DeleteArchive, DestroyClient };
  struct Case {
    Act act;
    FtpResult code;
  } cases[] = {{Act::Stop, FtpResult::Stopped},
               {Act::DeleteArchive, FtpResult::CopyError},
               {Act::DestroyClient, FtpResult::CopyError}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.act));
    FtpStageFixture f;
    FtpTestServer server(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}},
                         {QStringLiteral("--throttle"), QStringLiteral("65536")});
    ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
    f.MakeArchive(4 * 1024 * 1024);
    f.data.run.task.ftp_port = server.Port();
    FtpUploadStage stage(f.data.run, &f.log, &f.view, f.clock);
    bool acted = false;
    f.view.on_show = [&](int) {
      if (acted || f.view.progress < 2) return;
      acted = true;
      switch (c.act) {
        case Act::Stop:  // as the Stop command does: the flag first, then the abort
          f.data.run.stop_requested = true;
          stage.AbortTransfer();
          break;
        case Act::DeleteArchive: QFile::remove(f.data.run.archive_path); break;
        case Act::DestroyClient: stage.DestroyFtpClient(); break;
      }
    };
    stage.CreateFtpClient();
    EXPECT_EQ(stage.UploadArchive(), c.code);
    EXPECT_TRUE(acted);
    EXPECT_LT(f.view.progress, 100);
    const bool failureLogged = f.Lines().contains(
        QStringLiteral("Cannot copy the results of executing the task: Docs to the FTP server: 127.0.0.1"));
    EXPECT_EQ(failureLogged, c.code == FtpResult::CopyError);
    EXPECT_EQ(stage.HasClient(), c.act != Act::DestroyClient);
    if (c.act == Act::Stop) {
      EXPECT_EQ(stage.ReportLineFtp(FtpResult::Stopped, QStringLiteral("T")),
                QStringLiteral(" - Copying data to the '127.0.0.1' FTP server has been interrupted by the user '") +
                    platform::UserName() + QStringLiteral("'. Time: T"));
    }
  }
}

// "ftps://" and "sftp://" addresses go through the same stage: the same codes and lines, the
// server's certificate or host key checked.
// A server that offers HASH is asked for its copy's checksum: the right one confirms the upload
// without the "not checked" line; a wrong one fails it, and the copy under the archive's name goes.
// A server that goes away part way leaves the attempt's file; the next upload of the same archive
// goes on from its end with APPE when the bytes there are the archive's first ones (by the
// server's checksum, or by the first and last of them fetched), and starts afresh when they are
// not. Either way the archive arrives whole and the attempt's file goes.
TEST(FtpUpload, AnAttemptCutOffGoesOnWhereTheServerHoldsTheArchivesFirstBytes) {
  struct Case {
    const char* what;
    const char* hash;  // the servers' HASH answer; null: none offered
    int cut;           // bytes the first server writes before it goes
    qint64 changed;    // a byte of the held file changed before the next upload; -1: none
    bool resumed;
  } cases[] = {
      {"no checksum: the first and last bytes agree", nullptr, 1 << 20, -1, true},
      {"the server's checksum agrees", "right", 2 << 20, -1, true},
      {"no checksum: the first bytes differ", nullptr, 1 << 20, 0, false},
      {"no checksum: the last bytes differ", nullptr, 1 << 20, (1 << 20) - 10, false},
      {"the server's checksum differs", "right", 2 << 20, 700 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FtpStageFixture f;
    f.data.run.task.ftp_folder = QStringLiteral("nightly");
    const QString folder = f.home + QStringLiteral("/nightly");
    const auto names = [&] { return QDir(folder).entryList(QDir::Files, QDir::Name); };
    f.clock.on_read = [](QDateTime& t) { t = t.addSecs(3); };
    QStringList options;
    if (c.hash) options << QStringLiteral("--hash") << QLatin1String(c.hash);
    const QByteArray bytes = f.MakeArchive(3 * 1024 * 1024 + 77);
    {
      FtpTestServer dying(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}},
                          QStringList{QStringLiteral("--die-after"), QString::number(c.cut)} + options);
      ASSERT_GT(dying.Port(), 0) << dying.Stderr().toStdString();
      EXPECT_NE(f.Upload(dying.Port()), FtpResult::Ok);
    }
    const QStringList left = names();
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    const QString attempt = left[0];
    const qint64 held = QFileInfo(folder + '/' + attempt).size();
    ASSERT_GT(held, 0);
    ASSERT_LT(held, bytes.size());
    if (c.changed >= 0) {
      QByteArray kept = ReadAll(folder + '/' + attempt);
      ASSERT_LT(c.changed, kept.size());
      kept[c.changed] = static_cast<char>(kept[c.changed] ^ 0x5a);
      WriteAll(folder + '/' + attempt, kept);
    }

    f.log.Clear();
    QFile::remove(f.serverLog);
    FtpTestServer again(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}}, options);
    ASSERT_GT(again.Port(), 0) << again.Stderr().toStdString();
    EXPECT_EQ(f.Upload(again.Port()), FtpResult::Ok);
    EXPECT_EQ(ReadAll(folder + '/' + f.data.run.archive_file), bytes);
    EXPECT_EQ(names(), QStringList{f.data.run.archive_file});
    const QStringList commands = again.Commands();
    EXPECT_EQ(commands.contains(QStringLiteral("APPE ") + attempt), c.resumed) << commands.join('\n').toStdString();
    EXPECT_EQ(commands.filter(QRegularExpression(QStringLiteral("^STOR "))).isEmpty(), c.resumed);
    const QString said =
        QStringLiteral("The upload of %1 goes on where it was cut off: the server holds %2 MB of its 3.0 MB already")
            .arg(f.data.run.archive_file, QString::number(double(held) / 1048576, 'f', 1));
    EXPECT_EQ(f.Lines().contains(said), c.resumed) << f.Lines().join('\n').toStdString();
  }
}

TEST(FtpUpload, AServersChecksumConfirmsOrRefusesItsCopy) {
  for (const char* answer : {"right", "wrong"}) {
    SCOPED_TRACE(answer);
    FtpStageFixture f;
    FtpTestServer server(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}},
                         {QStringLiteral("--hash"), QLatin1String(answer)});
    ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
    f.MakeArchive(300 * 1024 + 5);
    const bool right = qstrcmp(answer, "right") == 0;
    EXPECT_EQ(f.Upload(server.Port()), right ? FtpResult::Ok : FtpResult::CopyError);
    EXPECT_TRUE(server.Commands().contains(QStringLiteral("HASH ") + f.data.run.archive_file));
    EXPECT_FALSE(f.Lines().join('\n').contains(QStringLiteral("its content was not")));
    EXPECT_EQ(f.Lines().join('\n').contains(QStringLiteral("does not match the archive (SHA-256 differs)")), !right);
    EXPECT_EQ(QFileInfo::exists(f.home + QLatin1Char('/') + f.data.run.archive_file), right);
  }
}

TEST(FtpUpload, SecureAddressesVerifyTheServerAndUploadTheSame) {
  FtpStageFixture f;
  const QString cert = f.dir.Path() + QStringLiteral("/cert.pem"), key = f.dir.Path() + QStringLiteral("/key.pem");
  QProcess openssl;
  openssl.start(QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj",
                 "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  ASSERT_TRUE(openssl.waitForFinished(60000));
  ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();
  FtpTestServer ftps(f.serverLog, {{QStringLiteral("backup"), kPassword, f.home}},
                     {QStringLiteral("--tls"), cert, key});
  ASSERT_GT(ftps.Port(), 0) << ftps.Stderr().toStdString();
  const QString knownHosts = f.dir.Path() + QStringLiteral("/known_hosts"),
                sftpRoot = f.dir.Path() + QStringLiteral("/sftproot");
  const auto sftp = FtpTestServer::Sftp(f.dir.Path() + QStringLiteral("/sftp.log"),
                                        {QStringLiteral("backup"), kPassword, sftpRoot}, knownHosts);
  ASSERT_GT(sftp->Port(), 0) << sftp->Stderr().toStdString();
  // The folder is there already: the lines are the same for both protocols.
  QDir().mkpath(f.home + QStringLiteral("/nightly"));
  QDir().mkpath(sftpRoot + QStringLiteral("/nightly"));
  const QString strangers = f.dir.Path() + QStringLiteral("/empty_known_hosts");
  WriteAll(strangers, "");
  // A piece an earlier attempt left on each: gone after the next upload.
  const QString piece = QStringLiteral("/nightly/Docs_2026-04-29_09-00-00.zip.0123abcd.hkpart");
  for (const QString& r : {f.home, sftpRoot}) WriteAll(r + piece, "piece");

  struct Case {
    const char* what;
    QString address;
    int port;
    QString password, caFile, knownHostsFile;
    FtpResult code;
    QString landsIn;
  } cases[] = {
      {"ftps", "ftps://127.0.0.1", ftps.Port(), kPassword, cert, knownHosts, FtpResult::Ok, f.home + "/nightly"},
      {"ftps, certificate not trusted",
       "ftps://127.0.0.1",
       ftps.Port(),
       kPassword,
       QString(),
       knownHosts,
       FtpResult::ConnectError,
       {}},
      {"plain FTP to a server that wants TLS",
       "127.0.0.1",
       ftps.Port(),
       kPassword,
       cert,
       knownHosts,
       FtpResult::ConnectError,
       {}},
      {"sftp", "sftp://127.0.0.1", sftp->Port(), kPassword, cert, knownHosts, FtpResult::Ok, sftpRoot + "/nightly"},
      {"sftp, unknown host key",
       "sftp://127.0.0.1",
       sftp->Port(),
       kPassword,
       cert,
       strangers,
       FtpResult::ConnectError,
       {}},
      {"sftp, wrong password",
       "sftp://127.0.0.1",
       sftp->Port(),
       "wrong",
       cert,
       knownHosts,
       FtpResult::ConnectError,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvGuard ca("HOARDKEEP_CA_FILE", c.caFile);
    EnvGuard hosts("HOARDKEEP_SSH_KNOWN_HOSTS", c.knownHostsFile);
    f.log.Clear();
    f.data.run.task.ftp_address = c.address;
    f.data.run.task.ftp_password = c.password;
    f.data.run.task.ftp_folder = QStringLiteral("nightly");
    const QByteArray bytes = f.MakeArchive(200 * 1024 + 7);
    EXPECT_EQ(f.Upload(c.port), c.code);
    if (c.code == FtpResult::Ok) {
      EXPECT_EQ(ReadAll(c.landsIn + QLatin1Char('/') + f.data.run.archive_file), bytes);
      // Neither test server offers a checksum (SFTP has no command for one).
      EXPECT_EQ(f.Lines(), (QStringList{"Connection with the FTP server: " + c.address + " is established",
                                        "Copying to the FTP server: " + c.address + "...",
                                        "The server offers no checksum of its copy of " + f.data.run.archive_file +
                                            ": its size was checked, its content was not",
                                        "The process of copying to the FTP server: " + c.address +
                                            " has been successfully completed"}));
    } else {
      EXPECT_EQ(f.Lines().last(), "Cannot connect to the FTP server: " + c.address +
                                      ", make sure that the settings are correct to perform this operation");
    }
  }
  for (const QString& r : {f.home, sftpRoot}) EXPECT_FALSE(QFileInfo::exists(r + piece)) << r.toStdString();
  EXPECT_TRUE(QDir(sftpRoot + QStringLiteral("/nightly")).entryList({QStringLiteral("*.hkpart")}).isEmpty());
  EXPECT_TRUE(ftps.Commands().contains(QStringLiteral("AUTH TLS")));
  EXPECT_TRUE(ftps.Commands().contains(QStringLiteral("PROT P")));
}

TEST(FtpUpload, TransferUrls) {
  const struct {
    const char* address;
    int port;
    QStringList folders;
    const char* url;
  } cases[] = {
      {"127.0.0.1", 2121, {".."}, "ftp://127.0.0.1:2121/../Docs%20A.zip"},
      {"ftp://host/ignored/path", 21, {"..", "a b/c"}, "ftp://host:21/../a%20b/c/Docs%20A.zip"},
      {"ftps://host", 990, {"..", "/abs/x"}, "ftp://host:990//abs/x/Docs%20A.zip"},
      {"::1", 21, {".."}, "ftp://[::1]:21/../Docs%20A.zip"},
      {"sftp://host", 21, {"..", "n"}, "sftp://host:22/~/../n/Docs%20A.zip"},
      {"SFTP://host", 2222, {"..", "/srv"}, "sftp://host:2222/srv/Docs%20A.zip"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        FtpClient::MakeUrl({QString::fromLatin1(c.address), c.port, "u", "p"}, c.folders, QStringLiteral("Docs A.zip")),
        QString::fromLatin1(c.url));
}

TEST(FtpUpload, ReportLines) {
  FtpStageFixture f;
  FtpUploadStage stage(f.data.run, &f.log, nullptr, f.clock);
  const QString user = platform::UserName();
  const struct {
    FtpResult code;
    QString line;
  } cases[] = {
      {FtpResult::ConnectError, " - An error occurred while connecting to the FTP server: '127.0.0.1'. Time: T"},
      {FtpResult::FolderError,
       " - An error occurred while changing or creating a directory on the FTP server: '127.0.0.1'. Time: T"},
      {FtpResult::CopyError, " - An error occurred while copying to the FTP server: '127.0.0.1'. Time: T"},
      {FtpResult::Ok, " - Copying data to the '127.0.0.1' FTP server has been successfully completed. Time: T"},
      {FtpResult::Stopped,
       " - Copying data to the '127.0.0.1' FTP server has been interrupted by the user '" + user + "'. Time: T"},
      {FtpResult::PreparationStopped,
       " - Preparing data for copying to the '127.0.0.1' FTP server has been interrupted by the user '" + user +
           "'. Time: T"},
      {FtpResult::PreparationFailed,
       " - An error occurred while preparing data for copying to the FTP server: '127.0.0.1'. Time: T"},
      {FtpResult::NotRun, ""},
      {static_cast<FtpResult>(6), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stage.ReportLineFtp(c.code, QStringLiteral("T")), c.line) << c.code;
}

// The whole program without a window, as --run-task runs it: the stage is wired in, a wrong
// password gives two attempts twice with "Repeat the operation" between, the right one uploads,
// and the password shows nowhere.
TEST(FtpUpload, RunTaskRetriesOnceAndNeverShowsThePassword) {
  static int argc = 1;
  static char name[] = "hk_core_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  TempDir dir;
  const QString program = dir.Path() + QStringLiteral("/home/"), src = dir.Path() + QStringLiteral("/src"),
                root = dir.Path() + QStringLiteral("/ftproot");
  QDir().mkpath(src);
  WriteAll(src + QStringLiteral("/report.txt"), "quarterly figures");
  QString error;
  ASSERT_TRUE(SeedProgramFolder(program, &error)) << error.toStdString();
  WriteAll(program + QStringLiteral("setting.ini"), "[start]\nstart_view_zastavka=0\n");
  FtpTestServer server(dir.Path() + QStringLiteral("/commands.log"), {{QStringLiteral("backup"), kPassword, root}});
  ASSERT_GT(server.Port(), 0) << server.Stderr().toStdString();
  {
    hktest::ProgramValues data;
    FakeClock clock;
    EventLog log(clock);
    data.paths.program = program;
    TaskStore db(program, log, clock);
    for (const char* task : {"Wrong", "Right"}) {
      TaskRecord r;
      r.name = QString::fromLatin1(task);
      r.schedule_type = SCHEDULE_DAILY;
      r.schedule_time = QStringLiteral("10:00:00");
      r.destinations.ftp = true;
      r.ftp_address = QStringLiteral("127.0.0.1");
      r.ftp_port = server.Port();
      r.ftp_login = QStringLiteral("backup");
      r.ftp_password = r.name == QStringLiteral("Right") ? kPassword : kPassword + QStringLiteral("x");
      r.ftp_folder = QStringLiteral("nightly");
      r.no_compress_types = kDefaultNoCompress;
      ASSERT_EQ(db.InsertTask(hktest::WithSources(r, {src + QStringLiteral("/*.*p")}, {})), 0);
    }
  }
  FakeClock clock{QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0))};
  QStringList printed;
  HeadlessOutput output{[&](const QString& l) { printed << l; }, [&](const QString& l) { printed << l; }};

  EXPECT_EQ(RunOneTask(program, QStringLiteral("Wrong"), clock, output), EXIT_RUN_FAILED);
  QStringList lines;
  for (const QString& l : printed)
    if (l.contains(QStringLiteral("FTP")) || l.contains(QStringLiteral("Repeat"))) lines << LogText(l);
  const QString failed = QStringLiteral(
      "Cannot connect to the FTP server: 127.0.0.1, make sure that the settings are correct to perform this operation");
  EXPECT_EQ(lines, (QStringList{failed, QStringLiteral("Repeat the operation"), failed}));
  // Two attempts of two logins each, and the task's status object, refused as well.
  EXPECT_EQ(server.Commands().filter(QStringLiteral("USER backup")).size(), 5);
  EXPECT_TRUE(server.Commands().filter(QStringLiteral("STOR")).isEmpty());

  EXPECT_EQ(RunOneTask(program, QStringLiteral("Right"), clock, output), EXIT_RUN_COMPLETE);
  const QString uploaded = root + QStringLiteral("/nightly/Right_2026-04-30_10-00-00.zip");
  ASSERT_TRUE(QFileInfo::exists(uploaded));
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"),
              {QStringLiteral("-p"), uploaded, QStringLiteral("-x"), hktest::kRestoreIndexName});
  ASSERT_TRUE(unzip.waitForFinished(30000));
  EXPECT_EQ(unzip.readAllStandardOutput(), QByteArray("quarterly figures"));

  // The password is in the task table and nowhere else the program writes or prints.
  QStringList saved;
  platform::RtfRead(ReadAll(program + QStringLiteral("logs.txt")), &saved);
  for (const QString& text :
       {printed.join('\n'), saved.join('\n'), QString::fromUtf8(ReadAll(program + "setting.ini"))})
    EXPECT_FALSE(text.contains(kPassword)) << text.toStdString();
}

}  // namespace
