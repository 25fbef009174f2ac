#pragma once
// The network side of the e-mail report: a form post to a report script and a message to an SMTP
// server, both through libcurl, both with connect and total time-outs. While one waits, the
// caller's poll runs every few tenths of a second (to pump events) and may end it.
#include <QByteArray>
#include <QString>
#include <functional>

namespace delivery {

// A mail server or script that accepts the connection and never answers holds a run no longer
// than these.
inline constexpr long kMailConnectTimeoutMs = 15000;
inline constexpr long kMailTotalTimeoutMs = 60000;
// A server that has taken the connection and then stops answering (after DATA, say) is given up
// after this long without a reply, within the total.
inline constexpr long kMailResponseTimeoutMs = 30000;

struct TransferLimits {
  long connect_ms = kMailConnectTimeoutMs;
  long total_ms = kMailTotalTimeoutMs;
  long response_ms = kMailResponseTimeoutMs;
  QString ca_file;  // certificates to trust instead of the system's; empty: the system's
};

// Called while a transfer waits; true ends the transfer (Stop).
using TransferPoll = std::function<bool()>;

enum class TransferStatus { Done, Failed, Aborted };

struct TransferResult {
  TransferStatus status = TransferStatus::Failed;
  QByteArray reply;  // the body of the script's reply
  QString error;     // why it failed, as libcurl says it; never holds a credential
  // The server itself refused the recipient; error then holds its reply. The connection was
  // good, so further recipients may still be tried.
  bool recipient_refused = false;
};

// A form value with "%", "&", "+", "=", CR and LF written as %XX, every other byte as it is: the
// script reads them back exactly, and a value cannot end itself or start another field.
QByteArray EncodeFormValue(const QString& value);

// The address to post the report to: scheme, host and port of the script's base address and
// the script's own path. Empty when the base is not https (http only to this computer), with the
// reason in *why.
QByteArray ReportScriptUrl(const QString& base, QString* why);

// Posts the body lines as HTTP/1.0 with the header lines the script has always received. Done
// only with a reply status of 200 to 299.
TransferResult PostForm(const QByteArray& url, const QByteArray& body, const TransferLimits& limits,
                        const TransferPoll& poll);

// Where libcurl reaches the SMTP server: implicit TLS on port 465 when SSL is on, else plain
// SMTP (with STARTTLS demanded when SSL is on).
QByteArray SmtpUrl(const QString& host, int port, bool ssl);

struct SmtpJob {
  QString host;
  int port = 25;
  bool ssl = false;
  bool auth = false;
  QString user, password;
  QByteArray from, to;  // envelope addresses
  QByteArray message;   // the whole message, header and body, CR LF lines
};

// Sends one message to one recipient. Done once the server has accepted it.
TransferResult SendSmtp(const SmtpJob& job, const TransferLimits& limits, const TransferPoll& poll);

}  // namespace delivery
