// The e-mail report: its text, the post to a report script as a capture server of the test's own
// receives it byte for byte, the replies and failures, time-outs and Stop, the script address
// kept in setting.ini, and the messages a real SMTP server takes. The password is checked never
// to reach the log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <functional>

#include "common/result_printers.h"
#include "common/test_servers.h"
#include "core/store_fixture.h"
#include "delivery/folder_copier.h"
#include "delivery/ftp_upload_stage.h"
#include "delivery/mail_transport.h"
#include "delivery/report_mailer.h"
#include "engine/task_runner.h"
#include "engine/unavailable_disc.h"
#include "engine/unavailable_ftp.h"
#include "platform/ini_file.h"
#include "platform/regional.h"
#include "platform/system_info.h"
#include "settings/mail_settings.h"
#include "shared/codes.h"

using namespace hktest;

namespace {

// A password holding every character the form encoding must carry through.
const QString kPassword = QStringLiteral("p&ss+w=rd%50");
// The percent-encoded form of kPassword: each '&', '+', '=' and '%' becomes %26, %2B, %3D and %25,
// and the letters and digits stay, so "p&ss" becomes "p%26ss". The tests look for this text in
// captured requests and use its length to correct Content-Length.
const QByteArray kPasswordEncoded = "p%26ss%2Bw%3Drd%2550";

// A port of 127.0.0.1 where nothing listens: a server started and stopped again.
int ClosedPort() {
  // The capture server binds a free loopback port, and Port is read before the probe's destructor
  // ends the server, so the number returned belongs to a port that has just closed.
  PyServer probe(QStringLiteral("http_capture.py"), {QStringLiteral("silent")});
  return probe.Port();
}

// The fixture's mail, runView and report are declared after the StoreFixture base, so data.run,
// log and clock already exist when report is built with references to them, and mail is
// constructed before report binds it.
struct ReportFixture : StoreFixture {
  MailSettings mail;
  FakeRunView runView;
  ReportMailer report{data.run, mail, log, clock};

  // Changes the report's time-outs or trusted certificates.
  template <typename Change>
  void Limit(Change change) {
    // Limits is copied, changed and written back, so a change leaves the other fields as they were
    // and successive calls add up; the silent-server test sets both time-outs high this way and
    // then lowers one of them.
    delivery::TransferLimits limits = report.Limits();
    change(limits);
    report.SetLimits(limits);
  }

  ReportFixture() {
    // A fixed clock makes the composed report time and the SMTP Date header predictable, so both
    // can be compared exactly.
    clock.now = QDateTime(QDate(2026, 4, 30), QTime(10, 0, 0));
    data.run.task.name = QStringLiteral("Docs");
    // Reports, authorization and SSL are all on, with port 465 and two recipients; tests that need
    // something else change these fields after construction and before the report sends anything.
    mail.email_check = 1;
    mail.email_autorization = 1;
    mail.email_smtp_ssl = 1;
    mail.email_smtp_server_address = QStringLiteral("smtp.example.org");
    mail.email_smtp_port = QStringLiteral("465");
    mail.email_login = QStringLiteral("backup@example.org");
    mail.email_smtp_password = kPassword;
    mail.recipients = {QStringLiteral("first@example.org"), QStringLiteral("second@example.org")};
  }
  // This runs after every test body, including the ones that failed early. Because the check only
  // asks whether the text is contained, a failure prints a boolean and never the joined log.
  ~ReportFixture() {
    // Whatever the test did, the password never reached the log. (No values printed.)
    EXPECT_FALSE(log.Lines().join(QLatin1Char('\n')).contains(kPassword));
  }

  // The texts of the log lines, without their time stamps.
  QStringList Logged() const { return LogTexts(log.Lines()); }
  // These helpers build the exact log texts the mailer writes, so the tests compare whole lines
  // rather than fragments.
  QString Sending(const QString& r) const { return QStringLiteral("Sending the message to the e-mail address: ") + r; }
  QString Sent(const QString& r) const {
    return QStringLiteral("The message has been successfully sent to the e-mail address: ") + r;
  }
  QString Failure() const {
    return QStringLiteral(
        "Cannot connect to the outgoing mail server: smtp.example.org, make sure the settings are correct and you "
        "have access to the Internet");
  }
  // The user name comes from platform::UserName, so the expected line matches whichever account
  // runs the tests.
  QString Interrupted() const {
    return QStringLiteral("Sending the e-mail report has been interrupted by the user '") + platform::UserName() +
           QStringLiteral("'");
  }
  void UseScript(const PyServer& server) {
    mail.email_script_url = QStringLiteral("http://127.0.0.1:%1").arg(server.Port());
  }
};

// The request as the script has always received it.
QByteArray ExpectedRequest(int port, const QByteArray& body) {
  // The headers come in a fixed order, and Content-Length counts the bytes of the body that
  // follows the blank line. Because the whole request is compared byte for byte, a changed header
  // order or casing fails the test.
  return "POST /soft/send_mail.php HTTP/1.0\r\n"
         "Host: 127.0.0.1:" +
         QByteArray::number(port) +
         "\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         QByteArray::number(body.size()) +
         "\r\n"
         "Accept: text/html, */*\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
         "\r\n" +
         body;
}

// A request with the password replaced, so that a failing comparison never prints it.
QByteArray WithoutPassword(QByteArray request) {
  // The check fails when the encoded password is missing, for example when it was sent unencoded,
  // and replace substitutes every occurrence of it.
  EXPECT_TRUE(request.contains(kPasswordEncoded));
  return request.replace(kPasswordEncoded, "<password>");
}

}  // namespace

// A stage line is included only when its destination is chosen and its builder returns text, and
// lines keep the order save folder, FTP, CD, then the folders report.
TEST(Report, ComposeTakesTheLinesOfTheChosenDestinationsInOrder) {
  ReportFixture f;
  // The head is built the same way the mailer builds it: the task name, then the computer name
  // from platform::ComputerName.
  const QString head = QStringLiteral(
                           "<h1>REPORT ON COMPLETED TASKS</h1><br/><br/><strong>Task: </strong>Docs;<br/><strong>"
                           "Computer: </strong>") +
                       platform::ComputerName() + QStringLiteral(";<br><br>");
  // The time the empty-archive line carries comes from the fixed clock, formatted with the
  // regional short date and long time.
  const QString now =
      platform::FormatShortDate(QDate(2026, 4, 30)) + QLatin1Char(' ') + platform::FormatLongTime(QTime(10, 0, 0));
  // Each stage line names its code and time; -3 gives none, as a stage that did not run.
  auto line = [](const char* what) {
    // For code -3 the builder returns an empty string, and otherwise text such as "FTP 4 at t2".
    // The bodies below show that the composer adds "<br/>" after each line that is not empty.
    return [what](auto result, const QString& time) {
      const int code = static_cast<int>(result);
      return code == -3 ? QString() : QStringLiteral("%1 %2 at %3").arg(QLatin1String(what)).arg(code).arg(time);
    };
  };
  // The three builders fill the save-folder, FTP and CD slots of StageReportLines, in that order.
  const StageReportLines lines{line("HDD"), line("FTP"), line("CD")};
  struct Case {
    const char* name;
    // Any value other than zero chooses a destination, in the order save folder, FTP, CD, folders;
    // the values 1 to 4 are only there for readability.
    std::array<int, 4> targets;
    int archive, ftp, cd;
    QString lan;
    QString body;
  };
  // For example, in "every destination" the codes 0, 4 and 5 with times t1, t2 and t3 give three
  // lines, and the folders text "L1<br/>L2<br/>" is added unchanged. When no chosen destination
  // gives a line and the archive code is -3 or -4, the body is only the empty-archive line with
  // the current time.
  const Case cases[] = {
      {"save folder only", {1, 0, 0, 0}, 0, -3, -3, {}, "HDD 0 at t1<br/>"},
      {"every destination, in order",
       {1, 2, 3, 4},
       0,
       4,
       5,
       "L1<br/>L2<br/>",
       "HDD 0 at t1<br/>FTP 4 at t2<br/>CD 5 at t3<br/>L1<br/>L2<br/>"},
      {"lines of destinations not chosen stay out", {0, 2, 0, 0}, 0, 4, 5, "L1<br/>", "FTP 4 at t2<br/>"},
      {"an empty line is left out", {0, 2, 3, 0}, 0, -3, 6, {}, "CD 6 at t3<br/>"},
      {"a failed preparing reaches the FTP line", {0, 2, 0, 0}, -1, -1, -3, {}, "FTP -1 at t2<br/>"},
      {"nothing to say: the empty archive",
       {1, 0, 0, 0},
       -3,
       -3,
       -3,
       {},
       "- Archive is empty and is removed. Time: " + now},
      {"folders without lines: the empty archive",
       {0, 0, 0, 4},
       -4,
       -3,
       -3,
       {},
       "- Archive is empty and is removed. Time: " + now},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOutcome o;
    o.destinations = {c.targets[0] != 0, c.targets[1] != 0, c.targets[2] != 0, c.targets[3] != 0};
    // The raw integers are cast to the enum types so that the cases can use codes such as -3 that
    // are not named here.
    o.archiveResult = static_cast<ArchiveResult>(c.archive);
    o.ftpResult = static_cast<FtpResult>(c.ftp);
    o.discResult = static_cast<DiscResult>(c.cd);
    o.saveFolderTime = QStringLiteral("t1");
    o.ftpTime = QStringLiteral("t2");
    o.discTime = QStringLiteral("t3");
    o.foldersReport = c.lan;
    // The expected report is the head followed directly by the body, with no separator between
    // them.
    EXPECT_EQ(f.report.ComposeReport(o, lines), head + c.body);
  }
}

// Each recipient gets its own POST. Field values are form-encoded but the fields themselves are
// joined with CRLF and '&', so the body is not plain form encoding.
TEST(Report, ScriptPostIsTheExactRequestOncePerRecipient) {
  ReportFixture f;
  PyServer server(QStringLiteral("http_capture.py"), HttpReply("SEND_OK"));
  ASSERT_NE(server.Port(), 0);
  f.UseScript(server);
  // Cyrillic goes as UTF-8 bytes; the field separators a value holds are encoded, so a task
  // name cannot start a field of its own.
  const QString message = QStringLiteral("<strong>Task: </strong>Документы &smtp_host=evil.example;<br/>");
  f.report.SendReport(message);
  // The field order is smtp_host, password_user, port, name_user, send_message, is_auth, is_ssl,
  // and email_send is added for each recipient. Every field ends in CRLF and each one after the
  // first starts with '&'.
  const QByteArray fields =
      "smtp_host=smtp.example.org\r\n"
      "&password_user=<password>\r\n"
      "&port=465\r\n"
      "&name_user=backup@example.org\r\n"
      "&send_message=<strong>Task: </strong>" +
      QStringLiteral("Документы").toUtf8() +
      " %26smtp_host%3Devil.example;<br/>\r\n"
      "&is_auth=true\r\n"
      "&is_ssl=true\r\n";
  // The server keeps one record per request, numbered in the order they arrived.
  const QList<QByteArray> requests = server.Records(QStringLiteral("request-"), QStringLiteral(".bin"));
  ASSERT_EQ(requests.size(), 2);
  // Content-Length counts the real bytes: the password is encoded to its own length.
  const int grow = static_cast<int>(kPasswordEncoded.size()) - static_cast<int>(QByteArray("<password>").size());
  auto expected = [&](const char* r) {
    QByteArray e = ExpectedRequest(server.Port(), fields + "&email_send=" + r + "\r\n");
    // The body length is measured on the placeholder version, and grow is added so the length
    // matches what the real request declared before WithoutPassword edited its body.
    const QByteArray body = e.mid(e.indexOf("\r\n\r\n") + 4);
    return e.replace("Content-Length: " + QByteArray::number(body.size()),
                     "Content-Length: " + QByteArray::number(body.size() + grow));
  };
  // The comparison is made as std::string so that a failure prints readable bytes, and the
  // password has already been replaced in them.
  EXPECT_EQ(WithoutPassword(requests[0]).toStdString(), expected("first@example.org").toStdString());
  EXPECT_EQ(WithoutPassword(requests[1]).toStdString(), expected("second@example.org").toStdString());
  EXPECT_EQ(f.Logged(), (QStringList{f.Sending("first@example.org"), f.Sent("first@example.org"),
                                     f.Sending("second@example.org"), f.Sent("second@example.org")}));
}

// With the flags at 0, is_auth and is_ssl are left out of the body entirely rather than sent as
// false, while the login and password fields are still sent.
TEST(Report, FlagsOffLeaveTheirLinesOut) {
  ReportFixture f;
  PyServer server(QStringLiteral("http_capture.py"), HttpReply("SEND_OK"));
  f.UseScript(server);
  f.mail.email_autorization = 0;
  f.mail.email_smtp_ssl = 0;
  f.mail.recipients = {QStringLiteral("first@example.org")};
  f.report.SendReport(QStringLiteral("r"));
  const QList<QByteArray> requests = server.Records(QStringLiteral("request-"), QStringLiteral(".bin"));
  ASSERT_EQ(requests.size(), 1);
  // The body offset is taken from the original request but applied to the copy, which is sound
  // because the password only occurs after the headers.
  const QByteArray body = WithoutPassword(requests[0]).mid(requests[0].indexOf("\r\n\r\n") + 4);
  EXPECT_EQ(body.toStdString(),
            "smtp_host=smtp.example.org\r\n&password_user=<password>\r\n&port=465\r\n&name_user=backup@example.org\r\n"
            "&send_message=r\r\n&email_send=first@example.org\r\n");
}

// A reply is logged with its last two characters cut off, so "Authentication failed\r\n" becomes
// "Authentication failed", while the one-character "?" is logged whole. In the first case, SEND_OK
// followed by a line break is logged like any other reply instead of as the Sent line.
TEST(Report, RepliesOtherThanSendOkAreLoggedLessTheirLastTwoCharacters) {
  struct Case {
    QByteArray reply;
    QString logged;
  };
  // The echoed password is logged as eight asterisks whatever its length, which here is twelve
  // characters.
  const Case cases[] = {
      {"SEND_OK\r\n", QStringLiteral("SEND_OK")},
      {"Authentication failed\r\n", QStringLiteral("Authentication failed")},
      // A script that echoes what it got does not put the password into the log.
      {"Wrong password " + kPassword.toUtf8() + "\r\n", QStringLiteral("Wrong password ********")},
      {"?", QStringLiteral("?")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged.toStdString());
    // A new fixture and server for each case keep the logs and the request records of the cases
    // apart.
    ReportFixture f;
    PyServer server(QStringLiteral("http_capture.py"), HttpReply(c.reply));
    f.UseScript(server);
    f.report.SendReport(QStringLiteral("r"));
    // Not taken as a failure: the next recipient is tried.
    EXPECT_EQ(f.Logged(),
              (QStringList{f.Sending("first@example.org"), c.logged, f.Sending("second@example.org"), c.logged}));
  }
}

// A refused connection and an HTTP 500 both end the sending after the first recipient with a
// single Failure line, and the second recipient is never tried.
TEST(Report, NoConnectionOrAnErrorStatusEndsTheSendingWithOneLine) {
  PyServer errors(QStringLiteral("http_capture.py"), {QStringLiteral("status:500")});
  const std::pair<const char*, int> servers[] = {{"nothing listens", ClosedPort()}, {"HTTP 500", errors.Port()}};
  for (const auto& [what, port] : servers) {
    SCOPED_TRACE(what);
    ReportFixture f;
    // A localhost URL with its own path and query still reaches the server, which shows that this
    // address is not refused up front.
    f.mail.email_script_url = QStringLiteral("http://localhost:%1/anything?x=1").arg(port);
    f.report.SendReport(QStringLiteral("r"));
    EXPECT_EQ(f.Logged(), (QStringList{f.Sending("first@example.org"), f.Failure()}));
  }
  // The 500 server received exactly one post, so the mailer neither retries nor goes on to the
  // second recipient.
  EXPECT_EQ(errors.Records(QStringLiteral("request-"), QStringLiteral(".bin")).size(), 1);
}

// With an empty recipient list the mailer writes one line and opens no connection at all.
TEST(Report, NoRecipientsMeansOneLineAndNoPost) {
  ReportFixture f;
  PyServer server(QStringLiteral("http_capture.py"), HttpReply("SEND_OK"));
  f.UseScript(server);
  f.mail.recipients.clear();
  f.report.SendReport(QStringLiteral("r"));
  EXPECT_EQ(f.Logged(), QStringList{QStringLiteral("No list of e-mail addresses to send mail to")});
  EXPECT_TRUE(server.Records(QStringLiteral("request-"), QStringLiteral(".bin")).isEmpty());
}

// The report script is reached over https only with a certificate that verifies, or over plain
// http only on 127.0.0.1. Any other URL is refused before any connection, with a single log line.
TEST(Report, ThePasswordGoesOverHttpsWithAVerifiedCertificateOrToThisComputerOnly) {
  TempDir certs;
  QString cert, key;
  // MakeTestCertificate writes a certificate and key into the temporary folder and fills in both
  // paths.
  ASSERT_TRUE(MakeTestCertificate(certs.Path(), &cert, &key));
  // The reply argument that HttpReply gives is kept, and --tls with the certificate and key is
  // added so the capture server speaks TLS.
  PyServer tls(QStringLiteral("http_capture.py"), {HttpReply("SEND_OK").front(), QStringLiteral("--tls"), cert, key});
  ASSERT_NE(tls.Port(), 0);
  {
    SCOPED_TRACE("https, certificate trusted");
    ReportFixture f;
    // Setting ca_file to the test certificate is what lets verification succeed against the
    // self-made certificate.
    f.Limit([&](delivery::TransferLimits& l) { l.ca_file = cert; });
    f.mail.recipients = {QStringLiteral("first@example.org")};
    f.mail.email_script_url = QStringLiteral("https://127.0.0.1:%1").arg(tls.Port());
    f.report.SendReport(QStringLiteral("r"));
    EXPECT_EQ(f.Logged(), (QStringList{f.Sending("first@example.org"), f.Sent("first@example.org")}));
    const QList<QByteArray> requests = tls.Records(QStringLiteral("request-"), QStringLiteral(".bin"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].startsWith("POST /soft/send_mail.php HTTP/1.0\r\nHost: 127.0.0.1:"));
  }
  {
    // Without ca_file the handshake fails, so the server records no new request beyond the one
    // from the block above.
    SCOPED_TRACE("https, certificate unknown");
    ReportFixture f;
    f.mail.recipients = {QStringLiteral("first@example.org")};
    f.mail.email_script_url = QStringLiteral("https://127.0.0.1:%1").arg(tls.Port());
    f.report.SendReport(QStringLiteral("r"));
    EXPECT_EQ(f.Logged(), (QStringList{f.Sending("first@example.org"), f.Failure()}));
    EXPECT_EQ(tls.Records(QStringLiteral("request-"), QStringLiteral(".bin")).size(), 1);  // nothing more got there
  }
  for (const char* url : {"http://192.0.2.1", "http://report.example.org:8080", "ftp://127.0.0.1", "127.0.0.1"}) {
    SCOPED_TRACE(url);
    ReportFixture f;
    f.mail.email_script_url = QString::fromLatin1(url);
    f.report.SendReport(QStringLiteral("r"));
    const QStringList logged = f.Logged();
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith(QStringLiteral("The e-mail report is not sent to the report script: ")));
  }
}

// Only '&', '=', '+', '%', CR and LF are percent-encoded; everything else, Cyrillic included,
// passes through as UTF-8 bytes. "%26" becomes "%2526", so text that is already encoded is never
// decoded, and an empty value stays empty.
TEST(Report, FormValuesEncodeExactlyTheSeparatorsAndLineBreaks) {
  const std::pair<QString, QByteArray> cases[] = {
      {QStringLiteral("a&b=c+d%e"), "a%26b%3Dc%2Bd%25e"},
      {QStringLiteral("line\r\nnext\n"), "line%0D%0Anext%0A"},
      {QStringLiteral("Пароль <b>'\"?#;/: ~"), QStringLiteral("Пароль <b>'\"?#;/: ~").toUtf8()},
      {QStringLiteral("%26"), "%2526"},
      {QString(), QByteArray()},
  };
  for (const auto& [value, encoded] : cases) EXPECT_EQ(delivery::EncodeFormValue(value), encoded);
}

// With total_ms at 1500, the silent server holds the post until the time-out runs out. It still
// recorded the post, so the request did get there before the wait was given up.
TEST(Report, AServerThatNeverAnswersIsGivenUpAfterTheTimeOut) {
  ReportFixture f;
  PyServer silent(QStringLiteral("http_capture.py"), {QStringLiteral("silent")});
  f.UseScript(silent);
  f.Limit([&](delivery::TransferLimits& l) { l.total_ms = 1500; });
  f.report.SendReport(QStringLiteral("r"));
  EXPECT_EQ(f.Logged(), (QStringList{f.Sending("first@example.org"), f.Failure()}));
  EXPECT_EQ(silent.Records(QStringLiteral("request-"), QStringLiteral(".bin")).size(), 1);
}

// A run with the report on, through the runner the window and the service use: the report holds
// the save-folder line, and Stop pressed while the report waits for a silent script ends it.
TEST(Report, TheRunSendsItsReportAndStopEndsTheSending) {
  // The host is shared by both passes, so the check of run_warnings at 0 covers both runs
  // together.
  FakeRunHost host;
  // In the first pass the script answers SEND_OK to both recipients; in the second it never
  // answers, and only Stop ends the wait.
  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "Stop while sending" : "sent");
    ReportFixture f;
    PyServer server(QStringLiteral("http_capture.py"),
                    stop ? QStringList{QStringLiteral("silent")} : HttpReply("SEND_OK"));
    f.UseScript(server);
    // The source holds one file and the output folder serves as the task's save folder.
    const QString src = f.Dir() + QStringLiteral("/src"), out = f.Dir() + QStringLiteral("/out");
    QDir().mkpath(src);
    QDir().mkpath(out);
    WriteAll(src + QStringLiteral("/a.txt"), "alpha");
    TaskRecord r = SampleTask(QStringLiteral("Docs"));
    r.save_folder = out;
    r.password.clear();
    // Insert returns an id greater than 0 on success; otherwise the store's last error is printed.
    const int id = f.Insert(r, {src + QStringLiteral("/*.*p")});
    ASSERT_GT(id, 0) << f.db->LastError().toStdString();
    // Fill reads the stored tasks into f.view, and the final status check calls it again after the
    // run.
    f.Fill();
    f.data.settings.temp_folder = f.Dir() + QStringLiteral("/tmp/");
    FolderCopier lan(f.data.run, &f.log, nullptr, f.db.get());
    UnavailableFtp noFtp(f.log);
    UnavailableDisc noDisc(f.log);
    // The Wiring passes &f.report, so the runner composes and sends through the fixture's mailer
    // and settings.
    TaskRunner runner(f.data.run, f.data.texts, f.data.paths, f.data.settings, *f.tasks, f.log, lan, host, &f.runView,
                      f.clock, TaskRunner::Wiring{.ftp = noFtp, .disc = noDisc, .report = &f.report});
    // Stop comes once the silent script holds the first post.
    std::unique_ptr<ActWhen> press;
    // The condition becomes true once the silent server has written its first request, and then
    // runner.Stop is called; Join waits for that, and Acted tells whether Stop was actually
    // called.
    if (stop)
      press = std::make_unique<ActWhen>(
          [&] { return QFile::exists(server.RecordFile(QStringLiteral("request-0.bin"))); }, [&] { runner.Stop(); });
    // The checks that follow read run.report and the server's records, so they rely on ManualRun
    // having finished both the run and its report before it returns.
    runner.ManualRun(id, 0);
    if (press) {
      press->Join();
      EXPECT_TRUE(press->Acted());
    }
    EXPECT_EQ(host.run_warnings, 0);
    const QList<QByteArray> requests = server.Records(QStringLiteral("request-"), QStringLiteral(".bin"));
    // Two posts are expected when the report is sent and one when Stop ends it during the first;
    // the log is printed if the count differs.
    ASSERT_EQ(requests.size(), 1 + !stop) << f.Logged().join(QLatin1Char('\n')).toStdString();
    // The save-folder stage line travels inside the send_message field of the first post.
    EXPECT_TRUE(requests[0].contains(" - Copying data to HDD/USB/LAN has been successfully completed. Time: "));
    // The composed HTML is kept in run.report even after the sending has been stopped.
    EXPECT_EQ(f.data.run.report.contains(QStringLiteral("successfully completed")), true);
    const QStringList logged = f.Logged();
    if (stop) {
      // After the run's own stop line, the report's.
      EXPECT_GT(logged.indexOf(f.Interrupted()), logged.indexOf(f.Sending("first@example.org")));
      EXPECT_FALSE(logged.contains(f.Failure()));
      EXPECT_FALSE(logged.contains(f.Sending("second@example.org")));
    } else {
      EXPECT_TRUE(logged.contains(f.Sent("second@example.org")));
    }
    f.Fill();
    // The status is Complete in both passes, so a stopped report does not change how the run is
    // graded.
    EXPECT_EQ(f.view.rows.front().status, TaskStatus::Complete);  // the report does not grade the run
  }
}

// Names and paths are text in the report's markup, not markup of their own.
TEST(Report, TaskNamesFoldersAndAddressesAreEscapedInTheHtml) {
  // Names are escaped to entities in the report, so a task name or folder path can never add
  // markup of its own.
  FakeRunHost host;
  ReportFixture f;
  // With no recipients the report is still composed and kept, but only the "No list" line is
  // logged and nothing is posted.
  f.mail.recipients.clear();  // composed and kept, nothing posted
  const QString src = f.Dir() + QStringLiteral("/src"), out = f.Dir() + QStringLiteral("/out");
  // The folder name already contains "&amp;", so escaping turns its '&' into "&amp;amp;", which
  // shows that the text is escaped exactly once.
  const QString extra = f.Dir() + QStringLiteral("/copy <b>&amp; \"x\"");
  for (const QString& d : {src, out, extra}) QDir().mkpath(d);
  WriteAll(src + QStringLiteral("/a.txt"), "alpha");
  TaskRecord r = SampleTask(QStringLiteral("Rep<i>&x"));
  r.save_folder = out;
  r.password.clear();
  // With folders chosen, the extra path given to Insert becomes a copy target, and its completed
  // line names the path.
  r.destinations.folders = true;
  const int id = f.Insert(r, {src + QStringLiteral("/*.*p")}, {extra});
  ASSERT_GT(id, 0) << f.db->LastError().toStdString();
  f.Fill();
  f.data.settings.temp_folder = f.Dir() + QStringLiteral("/tmp/");
  FolderCopier lan(f.data.run, &f.log, nullptr, f.db.get());
  UnavailableFtp noFtp(f.log);
  UnavailableDisc noDisc(f.log);
  TaskRunner runner(f.data.run, f.data.texts, f.data.paths, f.data.settings, *f.tasks, f.log, lan, host, &f.runView,
                    f.clock, TaskRunner::Wiring{.ftp = noFtp, .disc = noDisc, .report = &f.report});
  runner.ManualRun(id, 0);
  const QString html = f.data.run.report;
  // The characters <, > and & of the task name appear as &lt;, &gt; and &amp; in the Task field.
  EXPECT_TRUE(html.contains(QStringLiteral("<strong>Task: </strong>Rep&lt;i&gt;&amp;x;"))) << html.toStdString();
  EXPECT_TRUE(html.contains(QStringLiteral("/copy &lt;b&gt;&amp;amp; &quot;x&quot;' has been successfully completed")))
      << html.toStdString();
  EXPECT_FALSE(html.contains(QStringLiteral("<i>")));
  EXPECT_FALSE(html.contains(QStringLiteral("<b>")));

  // The FTP stage line is built directly here, without a run, to show that the server address is
  // escaped too.
  FtpUploadStage ftp(f.data.run, &f.log, nullptr, f.clock);
  f.data.run.task.ftp_address = QStringLiteral("ftp.<b>&.lan");
  EXPECT_EQ(
      ftp.ReportLineFtp(FtpResult::ConnectError, QStringLiteral("t")),
      QStringLiteral(" - An error occurred while connecting to the FTP server: 'ftp.&lt;b&gt;&amp;.lan'. Time: t"));
}

// Loading and saving the settings keep email_script_url, and an unrelated section of the file
// survives the rewrite.
TEST(Report, TheScriptAddressIsKeptInSettingIni) {
  TempDir dir;
  FakeMessages messages;
  MailSettings mail;
  hktest::ProgramValues data;
  // SettingsPath is derived from paths.program, which must end in a slash.
  data.paths.program = dir.Path() + QLatin1Char('/');
  data.paths.temp_root = dir.Path() + QStringLiteral("/win");
  // The [mine] section belongs to no settings type, so it shows that Write leaves sections it does
  // not manage alone.
  const QByteArray file =
      "[email]\r\nemail_check=1\r\nemail_script_url=https://reports.example.org\r\n[mine]\r\nkept=yes\r\n";
  ASSERT_TRUE(WriteAll(data.paths.SettingsPath(), file));
  ASSERT_TRUE(data.settings_file.Load(data.settings, &mail, &messages));
  EXPECT_EQ(mail.email_script_url, QStringLiteral("https://reports.example.org"));
  mail.email_smtp_server_address = QStringLiteral("smtp.example.org");
  // Write rewrites the file, and reading it back with IniFile shows the key and the unrelated
  // section are both still there.
  ASSERT_TRUE(data.settings_file.Write(data.settings, &mail, &messages));
  platform::IniFile ini(data.paths.SettingsPath());
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadString(QStringLiteral("email"), QStringLiteral("email_script_url"), QString()),
            QStringLiteral("https://reports.example.org"));
  EXPECT_EQ(ini.ReadString(QStringLiteral("mine"), QStringLiteral("kept"), QString()), QStringLiteral("yes"));
  // A file without the key does not grow one.
  TempDir other;
  MailSettings mail2;
  hktest::ProgramValues fresh;
  fresh.paths.program = other.Path() + QLatin1Char('/');
  fresh.paths.temp_root = other.Path() + QStringLiteral("/win");
  ASSERT_TRUE(fresh.settings_file.Load(fresh.settings, &mail2, &messages));
  EXPECT_TRUE(mail2.email_script_url.isEmpty());
  EXPECT_FALSE(ReadAll(fresh.paths.SettingsPath()).contains("email_script_url"));
}

namespace {

// The messages an SMTP server of the test took, as Python's email parser reads them.
QList<QJsonObject> Received(const PyServer& server) {
  // Records are read in the order they were numbered; a record that is not valid JSON parses to an
  // empty object.
  QList<QJsonObject> out;
  for (const QByteArray& bytes : server.Records(QStringLiteral("message-"), QStringLiteral(".json")))
    out << QJsonDocument::fromJson(bytes).object();
  return out;
}

struct SmtpFixture : ReportFixture {
  TempDir certs;
  QString cert, key;
  SmtpFixture() {
    mail.email_autorization = 0;
    mail.email_smtp_ssl = 0;
    mail.email_smtp_server_address = QStringLiteral("127.0.0.1");
    data.run.task.name = QStringLiteral("Документы");
  }
  QString Failure() const {
    return QStringLiteral(
        "Cannot connect to the outgoing mail server: 127.0.0.1, make sure the settings are correct and you have "
        "access to the Internet");
  }
  bool Certificate() { return MakeTestCertificate(certs.Path(), &cert, &key); }
  void Use(const PyServer& server) { mail.email_smtp_port = QString::number(server.Port()); }
  // A finished run with the save folder: its report, composed and sent as the runner does.
  QString Run() {
    // Only the save folder is chosen with archive Ok, and the FTP and CD builders are left empty.
    // The text is returned so a test can find it inside the message body.
    RunOutcome o;
    o.destinations.saveFolder = true;
    o.archiveResult = ArchiveResult::Ok;
    o.saveFolderTime = QStringLiteral("t1");
    const QString text = report.ComposeReport(
        o, {[](ArchiveResult, const QString& t) { return QStringLiteral(" - Saved, жёлтый. Time: ") + t; }, {}, {}});
    report.SendReport(text);
    return text;
  }
  // The server writes one line per authentication attempt, and empty lines are skipped, so the
  // size is the number of attempts.
  QStringList AuthAttempts(const PyServer& server) const {
    return QString::fromUtf8(ReadAll(server.RecordFile(QStringLiteral("auth-attempts.txt"))))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
};

}  // namespace

// Each recipient gets a separate message of its own over plain SMTP, and every message is checked
// for its envelope, headers, subject and body.
TEST(ReportSmtp, EachRecipientGetsAnHtmlMessageNamingTaskComputerAndStatus) {
  SmtpFixture f;
  PyServer server(QStringLiteral("smtp_server.py"), {});
  ASSERT_NE(server.Port(), 0);
  f.Use(server);
  const QString text = f.Run();
  EXPECT_EQ(f.Logged(), (QStringList{f.Sending("first@example.org"), f.Sent("first@example.org"),
                                     f.Sending("second@example.org"), f.Sent("second@example.org")}));
  const QList<QJsonObject> got = Received(server);
  ASSERT_EQ(got.size(), 2);
  const QString recipients[] = {QStringLiteral("first@example.org"), QStringLiteral("second@example.org")};
  QSet<QString> ids;
  // The messages arrive in the order of the recipients, one for each.
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const QJsonObject m = got[k];
    const QJsonObject h = m[QStringLiteral("headers")].toObject();
    // Without authentication the sender is this computer's own.
    EXPECT_TRUE(m[QStringLiteral("mail_from")].toString().startsWith(QStringLiteral("hoardkeep@")));
    EXPECT_EQ(h[QStringLiteral("From")].toString(), m[QStringLiteral("mail_from")].toString());
    // Each envelope holds only its own recipient, so no recipient sees the other addresses.
    EXPECT_EQ(m[QStringLiteral("rcpt_tos")].toArray(), QJsonArray{recipients[k]});
    EXPECT_EQ(h[QStringLiteral("To")].toString(), recipients[k]);
    EXPECT_TRUE(m[QStringLiteral("auth_user")].isNull());
    // The subject carries the task name in quotes, the computer name and the completion status.
    EXPECT_EQ(m[QStringLiteral("subject")].toString(), QStringLiteral("Vorbex report: task \"Документы\" on ") +
                                                           platform::ComputerName() +
                                                           QStringLiteral(" - completely executed"));
    EXPECT_EQ(m[QStringLiteral("content_type")].toString(), QStringLiteral("text/html"));
    EXPECT_EQ(m[QStringLiteral("charset")].toString(), QStringLiteral("utf-8"));
    EXPECT_TRUE(m[QStringLiteral("body")].toString().contains(text));
    EXPECT_EQ(h[QStringLiteral("MIME-Version")].toString(), QStringLiteral("1.0"));
    // Python reads the date; the clock of the test set it.
    EXPECT_TRUE(h[QStringLiteral("Date")].toString().startsWith(QStringLiteral("Thu, 30 Apr 2026 10:00:00")));
    ids.insert(h[QStringLiteral("Message-ID")].toString());
  }
  // Two distinct IDs in the set show that each message got its own Message-ID.
  EXPECT_EQ(ids.size(), 2);  // one Message-ID each
}

TEST(ReportSmtp, AuthenticationOverStartTlsWithTheSettingsUser) {
  SmtpFixture f;
  ASSERT_TRUE(f.Certificate());
  PyServer server(QStringLiteral("smtp_server.py"), {QStringLiteral("--auth"), QStringLiteral("backup@example.org"),
                                                     kPassword, QStringLiteral("--starttls"), f.cert, f.key});
  ASSERT_NE(server.Port(), 0);
  f.Use(server);
  f.mail.email_autorization = 1;
  f.mail.email_smtp_ssl = 1;
  f.Limit([&](delivery::TransferLimits& l) { l.ca_file = f.cert; });
  f.Run();
  EXPECT_EQ(f.Logged(), (QStringList{f.Sending("first@example.org"), f.Sent("first@example.org"),
                                     f.Sending("second@example.org"), f.Sent("second@example.org")}));
  const QList<QJsonObject> got = Received(server);
  ASSERT_EQ(got.size(), 2);
  // After authenticating, the sender is the login, both in the envelope and in the From header.
  for (const QJsonObject& m : got) {
    EXPECT_EQ(m[QStringLiteral("auth_user")].toString(), QStringLiteral("backup@example.org"));
    EXPECT_TRUE(m[QStringLiteral("tls")].toBool());
    EXPECT_EQ(m[QStringLiteral("mail_from")].toString(), QStringLiteral("backup@example.org"));
    EXPECT_EQ(m[QStringLiteral("headers")].toObject()[QStringLiteral("From")].toString(),
              QStringLiteral("backup@example.org"));
  }
}

// Whatever stops the first message, the remaining recipients are not tried, and the password is
// not given to a server that is not the one the settings trust.
TEST(ReportSmtp, AFailureEndsTheSendingAndKeepsThePasswordFromUntrustedServers) {
  // A failure on the first message logs Sending, Failure and a reason line, and then sending ends.
  // Where TLS cannot be set up, the credentials never reach the server.
  TempDir certs;
  QString cert, key;
  ASSERT_TRUE(MakeTestCertificate(certs.Path(), &cert, &key));
  struct Case {
    const char* name;
    QStringList server;
    bool ssl;
    // The count is 1 when the password was refused, meaning one login reached the server before
    // sending ended, and 0 when TLS failed before any login.
    int authAttempts;  // what reached the server
  };
  const Case cases[] = {
      {"the password refused",
       {QStringLiteral("--auth"), QStringLiteral("backup@example.org"), QStringLiteral("other")},
       false,
       1},
      {"SSL on, the server offers no STARTTLS",
       {QStringLiteral("--auth"), QStringLiteral("backup@example.org"), kPassword},
       true,
       0},
      {"STARTTLS with a certificate nobody vouches for",
       {QStringLiteral("--auth"), QStringLiteral("backup@example.org"), kPassword, QStringLiteral("--starttls"), cert,
        key},
       true,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpFixture f;
    PyServer server(QStringLiteral("smtp_server.py"), c.server);
    ASSERT_NE(server.Port(), 0);
    f.Use(server);
    f.mail.email_autorization = 1;
    // The bool is stored in the int setting as 0 or 1.
    f.mail.email_smtp_ssl = c.ssl;
    f.Run();
    const QStringList logged = f.Logged();
    // Three lines: Sending, the Failure line and a line starting with "The reason: ".
    ASSERT_EQ(logged.size(), 3);
    EXPECT_EQ(logged.first(2), (QStringList{f.Sending("first@example.org"), f.Failure()}));
    EXPECT_TRUE(logged[2].startsWith(QStringLiteral("The reason: ")));
    EXPECT_TRUE(Received(server).isEmpty());
    EXPECT_EQ(f.AuthAttempts(server).size(), c.authAttempts);
  }
}

// A recipient the server refuses is logged with the server's answer and the next one still gets
// the report; only a failed connection (above) ends the sending.
TEST(ReportSmtp, ARefusedRecipientDoesNotKeepTheReportFromTheNext) {
  SmtpFixture f;
  // The server answers the first address with 550. That refusal is logged with the server's
  // answer, and sending goes on to the next recipient.
  PyServer server(QStringLiteral("smtp_server.py"), {QStringLiteral("--refuse"), QStringLiteral("first@example.org")});
  ASSERT_NE(server.Port(), 0);
  f.Use(server);
  f.mail.recipients << QStringLiteral("third@example.org");
  f.Run();
  EXPECT_EQ(f.Logged(),
            (QStringList{f.Sending("first@example.org"),
                         QStringLiteral("The outgoing mail server has refused the e-mail address: first@example.org. "
                                        "The server's answer: 550 5.1.1 <first@example.org>: no such mailbox"),
                         f.Sending("second@example.org"), f.Sent("second@example.org"), f.Sending("third@example.org"),
                         f.Sent("third@example.org")}));
  const QList<QJsonObject> got = Received(server);
  ASSERT_EQ(got.size(), 2);
  EXPECT_EQ(got[0][QStringLiteral("rcpt_tos")].toArray(), QJsonArray{QStringLiteral("second@example.org")});
  EXPECT_EQ(got[1][QStringLiteral("rcpt_tos")].toArray(), QJsonArray{QStringLiteral("third@example.org")});
}

TEST(ReportSmtp, ASilentServerTimesOutAndStopEndsTheWait) {
  // TotalTimeOut and ReplyTimeOut come from the limits, Stop calls AbortSending during the wait,
  // and Exit calls EndForExit before the report starts.
  enum class End { TotalTimeOut, ReplyTimeOut, Stop, Exit };
  const struct {
    const char* what;
    bool afterData;  // silent only once the message is in, else from the start
    End end;
  } cases[] = {
      {"silent, total time-out", false, End::TotalTimeOut},
      {"silent, Stop", false, End::Stop},
      // The total is far off: the missing reply to the message ends it.
      {"silent after DATA, reply time-out", true, End::ReplyTimeOut},
      {"silent after DATA, Stop", true, End::Stop},
      // The program ending before the report starts: it ends at once all the same.
      {"program ending", true, End::Exit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpFixture f;
    // When silent from the start, the capture server never sends the SMTP greeting. When silent
    // after DATA, the SMTP server stores the message as data-0.eml and never replies to it.
    PyServer silent(
        c.afterData ? QStringLiteral("smtp_server.py") : QStringLiteral("http_capture.py"),
        c.afterData ? QStringList{QStringLiteral("--silent-after-data")} : QStringList{QStringLiteral("silent")});
    ASSERT_NE(silent.Port(), 0);
    f.Use(silent);
    // Far beyond what the test waits for: only the end each case names can end the wait.
    f.Limit([&](delivery::TransferLimits& l) { l.total_ms = 600000; });
    f.Limit([&](delivery::TransferLimits& l) { l.response_ms = 600000; });
    std::unique_ptr<ActWhen> press;
    switch (c.end) {
      case End::TotalTimeOut: f.Limit([&](delivery::TransferLimits& l) { l.total_ms = 1500; }); break;
      // The response time-out of 1000 ms ends the wait while the total time-out is still far off.
      case End::ReplyTimeOut: f.Limit([&](delivery::TransferLimits& l) { l.response_ms = 1000; }); break;
      case End::Stop:
        // Stop once the sending has begun (and, after DATA, the server holds the message).
        press = std::make_unique<ActWhen>(
            [&] {
              // Stop waits for the Sending line in the silent-from-start case, or for the stored
              // message in the after-DATA case, so the abort always lands during a wait.
              return !c.afterData ? f.Logged().contains(f.Sending("first@example.org"))
                                  : QFile::exists(silent.RecordFile(QStringLiteral("data-0.eml")));
            },
            [&] { f.report.AbortSending(); });
        break;
      // EndForExit comes before Run, so the report logs only the interrupted line, without even a
      // Sending line.
      case End::Exit: f.report.EndForExit(); break;
    }
    f.Run();
    if (press) {
      press->Join();
      EXPECT_TRUE(press->Acted());
    }
    const QStringList logged = f.Logged();
    // The Exit case needs one line and the others need two; the whole log is printed when there
    // are fewer.
    ASSERT_GE(logged.size(), c.end == End::Exit ? 1 : 2) << logged.join('\n').toStdString();
    const bool stopped = c.end == End::Stop || c.end == End::Exit;
    if (c.end == End::Exit)
      EXPECT_EQ(logged, QStringList{f.Interrupted()});
    else
      EXPECT_EQ(logged.first(2),
                (QStringList{f.Sending("first@example.org"), stopped ? f.Interrupted() : f.Failure()}));
    // No case goes on to the second recipient once the first has ended.
    EXPECT_FALSE(logged.contains(f.Sending("second@example.org")));
  }
}

TEST(ReportSmtp, ServerPortAndSslChooseHowTheServerIsReached) {
  struct Case {
    const char* host;
    int port;
    bool ssl;
    QByteArray url;
  };
  const Case cases[] = {
      {"smtp.example.org", 465, true, "smtps://smtp.example.org:465"},
      {"smtp.example.org", 587, true, "smtp://smtp.example.org:587"},  // STARTTLS demanded
      {"smtp.example.org", 465, false, "smtp://smtp.example.org:465"},
      {" mail.example.org ", 25, false, "smtp://mail.example.org:25"},
  };
  for (const Case& c : cases) EXPECT_EQ(delivery::SmtpUrl(QString::fromLatin1(c.host), c.port, c.ssl), c.url);
  // A port that is no number is a failure of the settings, said as one.
  SmtpFixture f;
  // A port that does not parse fails before any connection, and the reason line quotes the text
  // exactly as it was typed.
  f.mail.email_smtp_port = QStringLiteral("25a");
  f.Run();
  const QStringList logged = f.Logged();
  ASSERT_EQ(logged.size(), 3);
  EXPECT_EQ(logged[1], f.Failure());
  EXPECT_EQ(logged[2], QStringLiteral("The reason: the port \"25a\" is not a port number"));
}

// "Send a test message" of the settings dialog: the settings as the dialog holds them, saved or
// not, and the outcome as text to show.
TEST(ReportTestMessage, GoesAtOnceWithTheGivenSettingsAndTellsTheOutcome) {
  // SendTestMessage uses the settings passed to it and returns the log lines joined with '\n'. It
  // works even when reports are off and leaves the fixture's saved settings untouched.
  SmtpFixture f;
  PyServer server(QStringLiteral("smtp_server.py"),
                  {QStringLiteral("--auth"), QStringLiteral("backup@example.org"), kPassword});
  ASSERT_NE(server.Port(), 0);
  // The saved port is closed and reports are off, so a message that arrives can only have used the
  // typed settings.
  f.mail.email_smtp_port = QString::number(ClosedPort());  // the saved settings lead nowhere
  f.mail.email_check = 0;                                  // and reports are off
  const MailSettings saved = f.mail;
  MailSettings typed = f.mail;
  // The typed settings have the live port, authentication with the password the server accepts,
  // and one recipient.
  typed.email_smtp_port = QString::number(server.Port());
  typed.email_autorization = 1;
  typed.recipients = {QStringLiteral("me@example.org")};

  bool allSent = false;
  EXPECT_EQ(f.report.SendTestMessage(typed, &allSent),
            f.Sending("me@example.org") + QLatin1Char('\n') + f.Sent("me@example.org"));
  EXPECT_TRUE(allSent);
  const QList<QJsonObject> got = Received(server);
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0][QStringLiteral("subject")].toString(),
            QStringLiteral("Vorbex test message from ") + platform::ComputerName());
  EXPECT_EQ(got[0][QStringLiteral("rcpt_tos")].toArray(), QJsonArray{QStringLiteral("me@example.org")});
  EXPECT_TRUE(got[0][QStringLiteral("body")].toString().contains(QStringLiteral("<h1>TEST MESSAGE</h1>")));
  // Comparing with the copy of the settings shows that none of the typed values were written into
  // the mailer's own settings.
  EXPECT_EQ(f.mail.email_smtp_port, saved.email_smtp_port);  // nothing of the typed settings kept
  EXPECT_EQ(f.mail.recipients, saved.recipients);
  EXPECT_TRUE(f.Logged().contains(f.Sent("me@example.org")));  // the log has it too

  // A refused password and an empty list: the lines to show say so, without the password.
  typed.email_smtp_password = QStringLiteral("wrong ") + kPassword;
  const QStringList refused = f.report.SendTestMessage(typed, &allSent).split(QLatin1Char('\n'));
  EXPECT_FALSE(allSent);
  // Three lines: Sending, the Failure line and the reason line.
  ASSERT_EQ(refused.size(), 3);
  EXPECT_EQ(refused[1], f.Failure());
  EXPECT_FALSE(refused.join(QLatin1Char(' ')).contains(kPassword));
  typed.recipients.clear();
  // allSent is set to true first, which proves the call sets it to false for an empty list.
  allSent = true;
  EXPECT_EQ(f.report.SendTestMessage(typed, &allSent), QStringLiteral("No list of e-mail addresses to send mail to"));
  EXPECT_FALSE(allSent);
  // Only the first message ever arrived: the refused login and the empty list sent nothing.
  EXPECT_EQ(Received(server).size(), 1);
}
