/*
 * Builds the run's HTML report and its subject, then sends it to each recipient in turn, one
 * message each. It goes either as a form post to the report script or as a MIME message through
 * the SMTP server. ComposeReport must run first to set subject_, which SendReport uses. Both
 * senders share SendToEach, which polls cancel_flag_ between and during transfers. A per-sender
 * Heard callback logs each outcome and decides whether later recipients are still tried. Every
 * server or script text passes through WithoutPassword before it reaches the log.
 */
#include "delivery/report_mailer.h"

#include <QLocale>
#include <QUuid>

#include "platform/system_info.h"
#include "settings/mail_settings.h"
#include "settings/run_context.h"
#include "shared/codes.h"
#include "shared/event_log.h"

namespace {

constexpr int kDefaultSmtpPort = 25;
constexpr int kDefaultSmtpsPort = 465;
constexpr int kMaxPort = 65535;
// UTF-8 bytes per encoded word of the subject: 45 bytes give 60 base64 characters, within the
// 75 a word may have.
constexpr qsizetype kSubjectChunkBytes = 45;
// Base64 body lines are cut at this length, the longest a MIME line may be.
constexpr qsizetype kBase64LineLength = 76;

const QString kSending = QStringLiteral("Sending the message to the e-mail address: ");
const QString kSent = QStringLiteral("The message has been successfully sent to the e-mail address: ");
const QString kNoRecipients = QStringLiteral("No list of e-mail addresses to send mail to");

QString ConnectionFailure(const MailSettings& m) {
  return QStringLiteral("Cannot connect to the outgoing mail server: ") + m.email_smtp_server_address +
         QStringLiteral(", make sure the settings are correct and you have access to the Internet");
}

QString Interrupted() {
  return QStringLiteral("Sending the e-mail report has been interrupted by the user '") + platform::UserName() +
         QStringLiteral("'");
}

// A host name fit for a mail address or a Message-ID.
QByteArray MailDomain() {
  // Keeps only ASCII letters, digits, '-' and '.', so "My PC_1" becomes "MyPC1". A name with none
  // of them gives "localhost".
  QByteArray out;
  for (char ch : platform::ComputerName().toUtf8())
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.')
      out += ch;
  return out.isEmpty() ? QByteArray("localhost") : out;
}

// An address as one header value and one envelope address: no line break may start another.
QByteArray OneLine(const QString& text) {
  QByteArray out = text.trimmed().toUtf8();
  // "a@b\r\nBcc: x" becomes one line, "a@bBcc: x", so it cannot add a header.
  out.replace('\r', "").replace('\n', "");
  return out;
}

// RFC 2047 encoded words, folded, cut only between whole characters.
QByteArray EncodedSubject(const QString& subject) {
  const QByteArray utf8 = subject.toUtf8();
  QByteArray out;
  qsizetype start = 0;
  while (start < utf8.size()) {
    // Backs off while the byte at the cut is a UTF-8 continuation byte (10xxxxxx). With 30
    // two-byte letters (60 bytes), the first cut at 45 lands inside letter 22, so it moves to 44
    // and the word holds 22 whole letters.
    qsizetype end = std::min(start + kSubjectChunkBytes, utf8.size());
    while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    // Each later word goes on a folded line: CR LF and then a space.
    if (!out.isEmpty()) out += "\r\n ";
    out += "=?UTF-8?B?" + utf8.mid(start, end - start).toBase64() + "?=";
    start = end;
  }
  return out;
}

// What a server says may echo what it was sent: the password never reaches the log.
QString WithoutPassword(QString text, const MailSettings& m) {
  // Only a set password is masked.
  if (!m.email_smtp_password.isEmpty()) text.replace(m.email_smtp_password, QStringLiteral("********"));
  return text;
}

// Any grade other than Complete or Partial reads as unexecuted.
QString StatusText(const RunOutcome& o) {
  switch (o.Grade()) {
    case TaskStatus::Complete: return QStringLiteral("completely executed");
    case TaskStatus::Partial: return QStringLiteral("partially executed");
    default: return QStringLiteral("completely unexecuted");
  }
}

}  // namespace

// Only references are held: the run, the settings, the log and the clock must outlive the mailer.
ReportMailer::ReportMailer(const RunContext& run, MailSettings& mail, EventLog& log, const IClock& clock)
    : run_(run), mail_(mail), log_(log), clock_(clock) {}

bool ReportMailer::Enabled() const { return mail_.email_check != 0; }

QString ReportMailer::Now() const { return LogTimeStamp(clock_.Now()); }

// A stage's line appears only when the run used that destination and a line function is given. add
// drops empty lines. Names are HTML-escaped in the body but not in subject_, which is not markup.
// The subject is stored here for SendReport.
QString ReportMailer::ComposeReport(const RunOutcome& o, const StageReportLines& lines) {
  const QString computer = platform::ComputerName();
  // Names go into markup: "Rep<i>&x" must read as itself.
  const QString head = QStringLiteral("<h1>REPORT ON COMPLETED TASKS</h1><br/><br/><strong>Task: </strong>") +
                       run_.task.name.toHtmlEscaped() + QStringLiteral(";<br/><strong>Computer: </strong>") +
                       computer.toHtmlEscaped() + QStringLiteral(";<br><br>");
  QString body;
  auto add = [&](const QString& line) {
    if (!line.isEmpty()) body += line + QStringLiteral("<br/>");
  };
  if (o.destinations.saveFolder && lines.saveFolder) add(lines.saveFolder(o.archiveResult, o.saveFolderTime));
  if (o.destinations.ftp && lines.ftp) add(lines.ftp(o.ftpResult, o.ftpTime));
  if (o.destinations.disc && lines.disc) add(lines.disc(o.discResult, o.discTime));
  if (o.destinations.folders) body += o.foldersReport;
  for (const QString& copy : o.damagedCopies)
    add(QStringLiteral(" - The check of the copy %1 failed: it is damaged or cannot be read. Time: ")
            .arg(copy.toHtmlEscaped()) +
        Now());
  for (const QString& warning : o.warnings) add(QStringLiteral(" - ") + warning.toHtmlEscaped());
  subject_ = QStringLiteral("Vorbex report: task \"%1\" on %2 - %3").arg(run_.task.name, computer, StatusText(o));
  if (!body.isEmpty()) return head + body;
  // Nothing to report, not even a warning, gives the empty-archive line.
  return head + QStringLiteral("- Archive is empty and is removed. Time: ") + Now();
}

// True once AbortSending or EndForExit has set the flag.
bool ReportMailer::PollStop() { return cancel_flag_.load() != 0; }

void ReportMailer::SendReport(const QString& report) {
  // Clears any Stop left from earlier stages, unless EndForExit ran, in which case the report is
  // ended at once.
  cancel_flag_.store(exiting_ ? 1 : 0);
  // Covers a SendReport with no ComposeReport before it.
  const QString subject = subject_.isEmpty() ? QStringLiteral("Vorbex report") : subject_;
  Deliver(mail_, report, subject, [this](const QString& line) { log_.LogEvent(line); });
}

// Uses the given settings rather than mail_, and the same delivery path as a real report.
QString ReportMailer::SendTestMessage(const MailSettings& settings, bool* allSent) {
  cancel_flag_.store(0);
  const QString computer = platform::ComputerName();
  const QString html = QStringLiteral("<h1>TEST MESSAGE</h1><br/><br/><strong>Computer: </strong>") +
                       computer.toHtmlEscaped() +
                       QStringLiteral(
                           ";<br><br>- This test message shows that the e-mail reports of Vorbex reach "
                           "this address. Time: ") +
                       Now();
  QStringList said;
  qsizetype sent = 0;
  Deliver(settings, html, QStringLiteral("Vorbex test message from ") + computer, [&](const QString& line) {
    log_.LogEvent(line);
    said << line;
    // Counts only success lines. With 3 recipients and 2 such lines, *allSent is false.
    if (line.startsWith(kSent)) ++sent;
  });
  // An empty list is never "all sent".
  if (allSent) *allSent = !settings.recipients.isEmpty() && sent == settings.recipients.size();
  return said.join(QLatin1Char('\n'));
}

void ReportMailer::Deliver(const MailSettings& m, const QString& html, const QString& subject, const Say& say) {
  if (m.recipients.isEmpty()) {
    say(kNoRecipients);
    return;
  }
  // A non-blank script address wins; otherwise the SMTP server is used.
  if (!m.email_script_url.trimmed().isEmpty())
    DeliverByScript(m, html, say);
  else
    DeliverBySmtp(m, html, subject, say);
}

void ReportMailer::DeliverByScript(const MailSettings& m, const QString& html, const Say& say) {
  QString why;
  const QByteArray url = delivery::ReportScriptUrl(m.email_script_url, &why);
  // With no usable script address, nothing is sent and the reason is logged once.
  if (url.isEmpty()) {
    say(QStringLiteral("The e-mail report is not sent to the report script: ") + why);
    return;
  }
  using delivery::EncodeFormValue;
  // Each field is on its own CR LF line. EncodeFormValue keeps CR, LF, '&' and '=' inside a value
  // from ending the field. The common fields are built once, and each recipient's address is
  // appended per post.
  QByteArray fields = "smtp_host=" + EncodeFormValue(m.email_smtp_server_address) + "\r\n" +
                      "&password_user=" + EncodeFormValue(m.email_smtp_password) + "\r\n" +
                      "&port=" + EncodeFormValue(m.email_smtp_port) + "\r\n" +
                      "&name_user=" + EncodeFormValue(m.email_login) + "\r\n" +
                      "&send_message=" + EncodeFormValue(html) + "\r\n";
  // The flags are sent only when set to 1; otherwise they are left out.
  if (m.email_autorization == 1) fields += "&is_auth=true\r\n";
  if (m.email_smtp_ssl == 1) fields += "&is_ssl=true\r\n";
  SendToEach(
      m, say,
      [&](const QString& r) {
        return delivery::PostForm(url, fields + "&email_send=" + EncodeFormValue(r) + "\r\n", limits_,
                                  [this] { return PollStop(); });
      },
      [&](const QString& r, const delivery::TransferResult& result) {
        // A failed or unanswered post ends the sending for all remaining recipients.
        if (result.status != delivery::TransferStatus::Done) {
          say(ConnectionFailure(m));
          return false;
        }
        QString reply = QString::fromUtf8(result.reply);
        // Only the exact reply SEND_OK counts as sent. Any other reply is logged with its last two
        // characters cut off and the password masked, and the next recipient is still tried.
        if (reply == u"SEND_OK") {
          say(kSent + r);
        } else {
          if (reply.size() >= 2) reply.chop(2);
          say(WithoutPassword(reply, m));
        }
        return true;
      });
}

void ReportMailer::DeliverBySmtp(const MailSettings& m, const QString& html, const QString& subject, const Say& say) {
  delivery::SmtpJob job;
  job.host = m.email_smtp_server_address.trimmed();
  job.ssl = m.email_smtp_ssl == 1;
  job.auth = m.email_autorization == 1;
  job.user = m.email_login.trimmed();
  job.password = m.email_smtp_password;
  const QString portText = m.email_smtp_port.trimmed();
  bool portOk = true;
  // A blank port gives 465 with SSL, else 25. "abc" parses as 0 and "70000" is above 65535; both
  // mark the port unusable.
  job.port = portText.isEmpty() ? (job.ssl ? kDefaultSmtpsPort : kDefaultSmtpPort) : portText.toInt(&portOk);
  if (job.port < 1 || job.port > kMaxPort) portOk = false;
  // The login is the envelope sender only when authenticating; otherwise a fixed local part at
  // this computer's MailDomain is used.
  job.from = job.auth && !job.user.isEmpty() ? OneLine(job.user) : "hoardkeep@" + MailDomain();
  SendToEach(
      m, say,
      [&](const QString& r) {
        delivery::TransferResult result;
        // Bad settings still go through SendToEach: the first recipient gets a Failed result with
        // the reason. The Heard callback then logs it and ends the sending.
        if (!portOk || job.host.isEmpty()) {
          result.error = job.host.isEmpty() ? QStringLiteral("no outgoing mail server is set")
                                            : QStringLiteral("the port \"%1\" is not a port number").arg(portText);
        } else {
          // Rebuilt for each recipient, so each message carries its own To, Date and Message-ID.
          job.to = OneLine(r);
          job.message = MimeMessage(job.from, job.to, subject, html);
          result = delivery::SendSmtp(job, limits_, [this] { return PollStop(); });
        }
        return result;
      },
      [&](const QString& r, const delivery::TransferResult& result) {
        // A refused address is logged with the server's answer, and the next recipient is still
        // tried.
        if (result.recipient_refused) {
          say(QStringLiteral("The outgoing mail server has refused the e-mail address: ") + r +
              QStringLiteral(". The server's answer: ") + WithoutPassword(result.error, m));
          return true;
        }
        // Any other failure ends the sending, and libcurl's reason is logged when it gave one.
        if (result.status != delivery::TransferStatus::Done) {
          say(ConnectionFailure(m));
          if (!result.error.isEmpty()) say(QStringLiteral("The reason: ") + WithoutPassword(result.error, m));
          return false;
        }
        say(kSent + r);
        return true;
      });
}

// Stop is checked before each recipient. An Aborted transfer ends the sending with the interrupted
// line and is not passed to heard.
void ReportMailer::SendToEach(const MailSettings& m, const Say& say, const SendOne& send, const Heard& heard) {
  for (const QString& r : m.recipients) {
    if (PollStop()) {
      say(Interrupted());
      return;
    }
    say(kSending + r);
    const delivery::TransferResult result = send(r);
    if (result.status == delivery::TransferStatus::Aborted) {
      say(Interrupted());
      return;
    }
    if (!heard(r, result)) return;
  }
}

QByteArray ReportMailer::MimeMessage(const QByteArray& from, const QByteArray& to, const QString& subject,
                                     const QString& html) const {
  const QDateTime now = clock_.Now();
  // Seconds to minutes: UTC+5:30 is 19800 s, which gives 330 and then "+0530"; -210 gives "-0330".
  const int offset = now.offsetFromUtc() / 60;
  const QByteArray zone = (offset < 0 ? "-" : "+") + QByteArray::number(std::abs(offset) / 60).rightJustified(2, '0') +
                          QByteArray::number(std::abs(offset) % 60).rightJustified(2, '0');
  // The C locale keeps the English day and month names the Date header needs.
  const QByteArray date = QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() + zone;
  const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + MailDomain();
  // The meta charset and the UTF-8 bytes match the header's charset.
  const QByteArray body = ("<html><head><meta charset=\"UTF-8\"></head><body>" + html + "</body></html>").toUtf8();
  QByteArray out = "Date: " + date + "\r\n" +                        //
                   "Message-ID: <" + id + ">\r\n" +                  //
                   "From: " + from + "\r\n" +                        //
                   "To: " + to + "\r\n" +                            //
                   "Subject: " + EncodedSubject(subject) + "\r\n" +  //
                   "MIME-Version: 1.0\r\n" +                         //
                   "Content-Type: text/html; charset=UTF-8\r\n" +    //
                   "Content-Transfer-Encoding: base64\r\n" +         //
                   "\r\n";
  const QByteArray encoded = body.toBase64();
  for (qsizetype i = 0; i < encoded.size(); i += kBase64LineLength) out += encoded.mid(i, kBase64LineLength) + "\r\n";
  return out;
}
