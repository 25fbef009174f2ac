#include "delivery/mail_transport.h"

#include <curl/curl.h>

#include <QUrl>
#include <algorithm>
#include <cstring>
#include <memory>

#include "delivery/curl_transfer.h"

namespace delivery {

namespace {

constexpr char kScriptPath[] = "/soft/send_mail.php";
// How long one wait for the network lasts before the caller's events are pumped again.
constexpr int kPollIntervalMs = 100;

struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;

size_t KeepReply(char* data, size_t size, size_t count, void* target) {
  static_cast<QByteArray*>(target)->append(data, static_cast<qsizetype>(size * count));
  return size * count;
}

struct Source {
  const QByteArray* bytes;
  qsizetype offset = 0;
};

size_t ReadSource(char* buffer, size_t size, size_t count, void* from) {
  Source& s = *static_cast<Source*>(from);
  const qsizetype n = std::min<qsizetype>(static_cast<qsizetype>(size * count), s.bytes->size() - s.offset);
  std::memcpy(buffer, s.bytes->constData() + s.offset, static_cast<size_t>(n));
  s.offset += n;
  return static_cast<size_t>(n);
}

bool AppendAll(curl_slist** list, std::initializer_list<const char*> lines) {
  for (const char* line : lines) {
    curl_slist* grown = curl_slist_append(*list, line);
    if (!grown) return false;
    *list = grown;
  }
  return true;
}

// What every transfer of ours sets besides the transfer's own: no proxy (it would change the
// request line and see the password), the time-outs, the certificates.
void CommonOptions(CurlTransfer& transfer, const TransferLimits& limits, bool tlsRequired) {
  curl_easy_setopt(transfer.Handle(), CURLOPT_PROXY, "");
  // libcurl's own wait for an SMTP reply is longer than the total.
  transfer.SetTimeouts({limits.connect_ms, limits.total_ms, limits.response_ms, 0});
  transfer.SetTls({tlsRequired, limits.ca_file});
}

TransferResult Perform(CurlTransfer& transfer, const TransferPoll& poll) {
  TransferResult result;
  const CurlTransfer::Outcome o = transfer.PerformAside(kPollIntervalMs, poll);
  if (!o.started) {
    result.error = QStringLiteral("the network library could not start");
  } else if (o.stopped) {
    result.status = TransferStatus::Aborted;
  } else if (o.code == CURLE_OK) {
    result.status = TransferStatus::Done;
  } else {
    result.error = transfer.ErrorText(o.code);
  }
  return result;
}

bool IsThisComputer(const QString& host) {
  return host == u"127.0.0.1" || host == u"::1" || host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

}  // namespace

QByteArray EncodeFormValue(const QString& value) {
  const QByteArray utf8 = value.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  for (char ch : utf8) {
    switch (ch) {
      case '%': out += "%25"; break;
      case '&': out += "%26"; break;
      case '+': out += "%2B"; break;
      case '=': out += "%3D"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += ch;
    }
  }
  return out;
}

QByteArray ReportScriptUrl(const QString& base, QString* why) {
  QUrl url(base.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || url.host().isEmpty() || (scheme != u"https" && scheme != u"http")) {
    *why = QStringLiteral("it is not an http or https address");
    return {};
  }
  // The post carries the SMTP password: in the clear only to this computer.
  if (scheme == u"http" && !IsThisComputer(url.host())) {
    *why = QStringLiteral("the report carries the mail password, so it is posted over https only");
    return {};
  }
  // Only scheme, host and port are the setting's; the path is the script's own.
  url = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
  return url.toEncoded() + kScriptPath;
}

TransferResult PostForm(const QByteArray& url, const QByteArray& body, const TransferLimits& limits,
                        const TransferPoll& poll) {
  TransferResult failed;
  CurlTransfer transfer;
  if (!transfer.Valid()) return failed;
  // Our own header lines replace curl's Accept, Content-Type and Content-Length, in the order the
  // script has always seen; curl writes Host first. "Expect:" keeps a long body from waiting
  // for a "100 Continue".
  const QByteArray length = "Content-Length: " + QByteArray::number(body.size());
  curl_slist* raw = nullptr;
  const bool listed =
      AppendAll(&raw, {"Content-Type: application/x-www-form-urlencoded", length.constData(), "Accept: text/html, */*",
                       "User-Agent: Mozilla/3.0 (compatible; Indy Library)", "Expect:"});
  ListPtr headers(raw);
  if (!listed) return failed;
  QByteArray reply;
  transfer.Reset();
  CURL* h = transfer.Handle();
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, KeepReply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  CommonOptions(transfer, limits, false);
  TransferResult result = Perform(transfer, poll);
  if (result.status != TransferStatus::Done) return result;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    result.status = TransferStatus::Failed;
    result.error = QStringLiteral("the script answered with the HTTP status %1").arg(status);
    return result;
  }
  result.reply = reply;
  return result;
}

QByteArray SmtpUrl(const QString& host, int port, bool ssl) {
  constexpr int kImplicitTlsPort = 465;
  QUrl url;
  url.setScheme(ssl && port == kImplicitTlsPort ? QStringLiteral("smtps") : QStringLiteral("smtp"));
  url.setHost(host.trimmed());
  url.setPort(port);
  return url.toEncoded();
}

namespace {

// The command the server last refused and its reply line, from libcurl's trace: they tell a
// recipient the server refused from a connection that failed (QUIT follows either way). Only the
// command word is kept, never its arguments (AUTH carries the password).
struct Dialogue {
  QByteArray command;
  QByteArray refused;
  QByteArray reply;
};

int TraceDialogue(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* d = static_cast<Dialogue*>(user);
  QByteArray text(data, static_cast<qsizetype>(size));
  while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
  if (type == CURLINFO_HEADER_OUT) {
    qsizetype end = 0;
    while (end < text.size() && text[end] != ' ' && text[end] != ':') ++end;
    d->command = text.left(end).toUpper();
  } else if (type == CURLINFO_HEADER_IN && (text.startsWith('4') || text.startsWith('5'))) {
    d->refused = d->command;
    d->reply = text;
  }
  return 0;
}

}  // namespace

TransferResult SendSmtp(const SmtpJob& job, const TransferLimits& limits, const TransferPoll& poll) {
  TransferResult failed;
  CurlTransfer transfer;
  if (!transfer.Valid()) return failed;
  const QByteArray from = "<" + job.from + ">", to = "<" + job.to + ">";
  curl_slist* raw = nullptr;
  const bool listed = AppendAll(&raw, {to.constData()});
  ListPtr recipients(raw);
  if (!listed) return failed;
  const QByteArray url = SmtpUrl(job.host, job.port, job.ssl);
  const QByteArray user = job.user.toUtf8(), password = job.password.toUtf8();
  Source source{&job.message};
  transfer.Reset();
  CURL* h = transfer.Handle();
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  if (job.auth) {
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, ReadSource);
  curl_easy_setopt(h, CURLOPT_READDATA, &source);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(job.message.size()));
  // SSL on: the whole session is encrypted or nothing is sent.
  CommonOptions(transfer, limits, job.ssl);
  Dialogue dialogue;
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, TraceDialogue);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &dialogue);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  TransferResult result = Perform(transfer, poll);
  // 4xx or 5xx to RCPT: this address is refused, the server and the session were fine.
  if (result.status == TransferStatus::Failed && dialogue.refused == "RCPT") {
    result.recipient_refused = true;
    result.error = QString::fromUtf8(dialogue.reply);
  }
  return result;
}

}  // namespace delivery
