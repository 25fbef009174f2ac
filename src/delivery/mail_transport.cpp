#include "delivery/mail_transport.h"

#include <curl/curl.h>

#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/socket_stop.h"

namespace delivery {

namespace {

constexpr char kScriptPath[] = "/soft/send_mail.php";
// How long one wait for the network lasts before the caller's events are pumped again.
constexpr int kPollIntervalMs = 100;

// CURL and CURLM are both void: one deleter each.
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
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

// Whether the transfer is to end, and the connection to cut when it is. libcurl runs on a
// thread of its own: it waits inside one call for some replies (the one to the message's data),
// where neither our loop nor its progress call runs; cutting the connection ends that wait.
struct StopCheck {
  std::atomic<bool> aborted{false};
  std::mutex mutex;
  curl_socket_t socket = CURL_SOCKET_BAD;

  void Cut() {
    aborted = true;
    const std::lock_guard<std::mutex> lock(mutex);
    if (socket != CURL_SOCKET_BAD) platform::ShutdownSocket(int(socket));
  }
};

int AbortWhenAsked(void* check, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<StopCheck*>(check)->aborted ? 1 : 0;
}

int KeepSocket(void* check, curl_socket_t fd, curlsocktype) {
  auto* s = static_cast<StopCheck*>(check);
  const std::lock_guard<std::mutex> lock(s->mutex);
  s->socket = fd;
  return CURL_SOCKOPT_OK;
}

// Closed under the lock, so a cut never reaches a descriptor that has been given to another.
int CloseSocket(void* check, curl_socket_t fd) {
  auto* s = static_cast<StopCheck*>(check);
  const std::lock_guard<std::mutex> lock(s->mutex);
  if (s->socket == fd) s->socket = CURL_SOCKET_BAD;
  return platform::CloseSocket(int(fd));
}

bool AppendAll(curl_slist** list, std::initializer_list<const char*> lines) {
  for (const char* line : lines) {
    curl_slist* grown = curl_slist_append(*list, line);
    if (!grown) return false;
    *list = grown;
  }
  return true;
}

// What every transfer of ours sets: no proxy (it would change the request line and see the
// password), no signals, the time-outs, the certificates, the stop check.
void CommonOptions(CURL* c, const TransferLimits& limits, char* error, StopCheck* stop) {
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.total_ms);
  // libcurl's own wait for an SMTP reply is longer than the total.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, limits.response_ms / 1000));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!limits.ca_file.isEmpty()) curl_easy_setopt(c, CURLOPT_CAINFO, limits.ca_file.toLocal8Bit().constData());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AbortWhenAsked);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, stop);
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, KeepSocket);
  curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, stop);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
  curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, stop);
}

// Runs the transfer on a thread of its own while this one polls the caller.
TransferResult Perform(CURL* c, const TransferPoll& poll, const char* error, StopCheck* stop) {
  TransferResult result;
  CURLcode code = CURLE_OK;
  bool started = true, finished = false;
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  std::thread worker([&] {
    MultiPtr multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) {
      started = false;
    } else {
      int running = 1;
      while (running && !stop->aborted) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
          code = CURLE_FAILED_INIT;
          break;
        }
        if (running) curl_multi_poll(multi.get(), nullptr, 0, kPollIntervalMs, nullptr);
      }
      int left = 0;
      while (CURLMsg* m = curl_multi_info_read(multi.get(), &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == c) code = m->data.result;
      curl_multi_remove_handle(multi.get(), c);
    }
    const std::lock_guard<std::mutex> lock(doneMutex);
    finished = true;
    doneSignal.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(doneMutex);
    while (!doneSignal.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs), [&] { return finished; })) {
      lock.unlock();
      if (!stop->aborted && poll && poll()) stop->Cut();
      lock.lock();
    }
  }
  worker.join();
  if (!started) {
    result.error = QStringLiteral("the network library could not start");
  } else if (stop->aborted) {
    result.status = TransferStatus::Aborted;
  } else if (code == CURLE_OK) {
    result.status = TransferStatus::Done;
  } else {
    result.error = QString::fromUtf8(error[0] ? error : curl_easy_strerror(code));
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
  EasyPtr c(curl_easy_init());
  if (!c) return failed;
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
  char error[CURL_ERROR_SIZE] = {};
  StopCheck stop;
  QByteArray reply;
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, KeepReply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
  CommonOptions(h, limits, error, &stop);
  TransferResult result = Perform(h, poll, error, &stop);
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
  EasyPtr c(curl_easy_init());
  if (!c) return failed;
  const QByteArray from = "<" + job.from + ">", to = "<" + job.to + ">";
  curl_slist* raw = nullptr;
  const bool listed = AppendAll(&raw, {to.constData()});
  ListPtr recipients(raw);
  if (!listed) return failed;
  const QByteArray url = SmtpUrl(job.host, job.port, job.ssl);
  const QByteArray user = job.user.toUtf8(), password = job.password.toUtf8();
  char error[CURL_ERROR_SIZE] = {};
  StopCheck stop;
  Source source{&job.message};
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // SSL on: the whole session is encrypted or nothing is sent.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(job.ssl ? CURLUSESSL_ALL : CURLUSESSL_NONE));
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
  CommonOptions(h, limits, error, &stop);
  Dialogue dialogue;
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, TraceDialogue);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &dialogue);
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  TransferResult result = Perform(h, poll, error, &stop);
  // 4xx or 5xx to RCPT: this address is refused, the server and the session were fine.
  if (result.status == TransferStatus::Failed && dialogue.refused == "RCPT") {
    result.recipient_refused = true;
    result.error = QString::fromUtf8(dialogue.reply);
  }
  return result;
}

}  // namespace delivery
