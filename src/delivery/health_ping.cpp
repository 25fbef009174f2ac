/*
 * Pings a health-check address on a background thread and keeps the latest failure for the caller.
 * Send checks and builds the address, joins any earlier ping's thread, then starts a thread that
 * makes one libcurl request and discards the body. Any failure is written to problems_ under the
 * mutex, and TakeProblems hands it over. The destructor joins the thread so it never outlives the
 * object it writes to.
 */
#include "delivery/health_ping.h"

#include <curl/curl.h>
#include <QUrl>

#include "delivery/curl_transfer.h"

namespace {

constexpr int kWaitMs = 100;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

HealthPing::~HealthPing() { Wait(); }

QByteArray HealthPing::Address(const QString& base, Event event, QString* why) {
  const QUrl url(base.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower(), host = url.host().toLower();
  const bool local = host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost");
  if (!url.isValid() || host.isEmpty() ||
      (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && local))) {
    *why = QStringLiteral("the health check address must start with https:// (http:// only to this computer)");
    return {};
  }
  QString path = url.path();
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  if (event == Event::Start) path += QStringLiteral("/start");
  if (event == Event::Failure) path += QStringLiteral("/fail");
  QUrl out = url;
  out.setPath(path);
  return out.toEncoded();
}

void HealthPing::Wait() {
  if (thread_.joinable()) thread_.join();
}

void HealthPing::Send(const QString& base, Event event) {
  // Joining first means thread_ is never assigned while it holds a joinable thread, which would
  // terminate the program.
  Wait();
  QString why;
  const QByteArray address = Address(base, event, &why);
  if (address.isEmpty()) {
    const std::lock_guard<std::mutex> lock(mutex_);
    problems_ = why;
    return;
  }
  // The thread owns copies of the address and limits.
  thread_ = std::thread([this, address, limits = limits_] {
    QString problem;
    delivery::CurlTransfer transfer;
    if (!transfer.Valid()) {
      problem = QStringLiteral("the network library could not start");
    } else {
      transfer.Reset();
      CURL* h = transfer.Handle();
      curl_easy_setopt(h, CURLOPT_URL, address.constData());
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(h, CURLOPT_PROXY, "");
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
      transfer.SetTimeouts({limits.connect_ms, limits.total_ms, limits.response_ms, 0});
      transfer.SetTls({false, limits.ca_file});
      const delivery::CurlTransfer::Outcome o = transfer.Perform(kWaitMs, {}, {});
      long status = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
      if (!o.started)
        problem = QStringLiteral("the network library could not start");
      else if (o.code != CURLE_OK)
        problem = transfer.ErrorText(o.code);
      else if (status < 200 || status > 299)
        problem = QStringLiteral("the server answered %1").arg(status);
    }
    // A successful ping leaves an earlier problem in place; a new problem replaces it.
    if (problem.isEmpty()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    problems_ = QString::fromUtf8(address) + QStringLiteral(": ") + problem;
  });
}

QString HealthPing::TakeProblems() {
  const std::lock_guard<std::mutex> lock(mutex_);
  QString out;
  // Swapping empties problems_, so each problem is reported once.
  out.swap(problems_);
  return out;
}
