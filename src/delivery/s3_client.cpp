#include "delivery/s3_client.h"

#include <curl/curl.h>

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "delivery/curl_transfer.h"
#include "shared/archive_names.h"

namespace {

constexpr long kUploadBufferBytes = 512 * 1024;
constexpr int kPollMs = 50;
constexpr std::int64_t kProgressStepBytes = 256 * 1024;
// A listing page or an error answer larger than this is not ours to read through.
constexpr qsizetype kAnswerMaxBytes = 16 * 1024 * 1024;
// Joining the parts may take the server a while; a small request ends after this whatever happens.
constexpr int kCompleteStallMs = 120000;
constexpr int kAbortTotalMs = 15000;
// Tries of one request, the first wait between them, the longest, and what all waits of a
// request without a limit of its own may come to.
constexpr int kMostTries = 6;
constexpr long long kFirstWaitMs = 250, kLongestWaitMs = 20000, kRetryWaitsMs = 60000;
const QByteArray kEmptyHash = QCryptographicHash::hash(QByteArray(), QCryptographicHash::Sha256).toHex();

QString XmlText(const QByteArray& xml, const QString& element) {
  QXmlStreamReader r(xml);
  while (!r.atEnd())
    if (r.readNext() == QXmlStreamReader::StartElement && r.name() == element) return r.readElementText();
  return QString();
}

}  // namespace

struct S3Client::Impl {
  S3Address address;
  QByteArray access, secret;
  delivery::CurlTransfer transfer;

  // The running request.
  const FtpClient::Events* events = nullptr;
  Reply* reply = nullptr;
  QFile* source = nullptr;
  std::int64_t remaining = 0;
  QIODevice* sink = nullptr;
  bool sink_failed = false;
  bool upload = false;
  bool counted = false;  // the request moves a file's bytes: its progress is passed on
  std::int64_t reported = -1;

  static size_t Read(char* buffer, size_t size, size_t count, void* user) {
    auto* s = static_cast<Impl*>(user);
    const qint64 want = std::min<qint64>(qint64(size * count), s->remaining);
    if (want <= 0) return 0;
    const qint64 n = s->source->read(buffer, want);
    if (n <= 0) return CURL_READFUNC_ABORT;  // the file shrank under us
    s->remaining -= n;
    return size_t(n);
  }

  static size_t Write(char* buffer, size_t size, size_t count, void* user) {
    auto* s = static_cast<Impl*>(user);
    const qsizetype n = qsizetype(size * count);
    // An error answer is never written into the file: it is read as an error.
    if (s->sink && s->Status() / 100 == 2) {
      if (s->sink->write(buffer, n) != n) {
        s->sink_failed = true;
        return 0;
      }
      return size_t(n);
    }
    if (s->reply->body.size() + n > kAnswerMaxBytes) return 0;
    s->reply->body.append(buffer, n);
    return size_t(n);
  }

  static size_t Header(char* buffer, size_t size, size_t count, void* user) {
    auto* s = static_cast<Impl*>(user);
    const QByteArray line = QByteArray(buffer, qsizetype(size * count)).trimmed();
    const int colon = line.indexOf(':');
    const QByteArray name = colon > 0 ? line.left(colon).trimmed().toLower() : QByteArray();
    if (name == "etag") s->reply->etag = QString::fromLatin1(line.mid(colon + 1).trimmed());
    // Seconds; the date form is not ours to read against a clock.
    if (name == "retry-after") s->reply->retry_after_s = line.mid(colon + 1).trimmed().toInt();
    return size * count;
  }

  long Status() const {
    long status = 0;
    curl_easy_getinfo(transfer.Handle(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  bool Progress(curl_off_t down, curl_off_t up) {
    const std::int64_t bytes = upload ? up : down;
    if (!counted || !events || !events->progress) return true;
    if (reported >= 0 && bytes - reported < kProgressStepBytes && bytes != reported) return true;
    reported = bytes;
    return events->progress(bytes);
  }
};

S3Client::S3Client(const S3Address& address, const QString& accessKey, const QString& secretKey)
    : impl_(std::make_unique<Impl>()) {
  impl_->address = address;
  impl_->access = accessKey.toUtf8();
  impl_->secret = secretKey.toUtf8();
  impl_->transfer.WatchProgress([s = impl_.get()](curl_off_t down, curl_off_t up) { return s->Progress(down, up); });
}

S3Client::~S3Client() = default;

void S3Client::SetSpeedCap(std::int64_t bytesPerSecond) { impl_->transfer.SetSpeedCap(bytesPerSecond); }

QByteArray S3Client::EncodeKey(const QString& key) {
  QByteArray out;
  const QStringList segments = key.split(QLatin1Char('/'));
  for (int i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += QUrl::toPercentEncoding(segments[i]);
  }
  return out;
}

QByteArray S3Client::Query(std::vector<std::pair<QString, QString>> items) {
  std::sort(items.begin(), items.end());
  QByteArray out;
  for (const auto& [name, value] : items) {
    if (!out.isEmpty()) out += '&';
    // A name without a value is signed as "name=", and sent so too.
    out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  return out;
}

namespace {

enum class Method { Get, Head, Put, Post, Delete };

struct Request {
  Method method = Method::Get;
  QString key;  // empty: the bucket itself
  std::vector<std::pair<QString, QString>> query;
  QByteArray body;        // a POST's
  QFile* file = nullptr;  // a PUT's, from offset for length bytes
  std::int64_t offset = 0, length = 0;
  QIODevice* sink = nullptr;  // a GET's
  QByteArray range;           // a GET's "FIRST-LAST", empty for the whole object
  int total_ms = 60000;       // 0: no limit, the stall limit watches
  int stall_ms = kFtpTimeoutMs;
  bool ignore_stop = false;
  QByteArray md5;  // a PUT's body's MD5: sent as Content-MD5, and the ETag must agree with it
};

// The MD5 of length bytes of file from offset; empty when they cannot all be read.
QByteArray Md5Of(QFile& file, std::int64_t offset, std::int64_t length) {
  QCryptographicHash md5(QCryptographicHash::Md5);
  if (!file.seek(offset)) return {};
  QByteArray buffer(1 << 20, Qt::Uninitialized);
  while (length > 0) {
    const qint64 n = file.read(buffer.data(), std::min<std::int64_t>(length, buffer.size()));
    if (n <= 0) return {};
    md5.addData(QByteArrayView(buffer.constData(), n));
    length -= n;
  }
  return md5.result();
}

// An ETag without its quotes, as the header or a listing gives it.
QString Unquoted(QString etag) {
  etag.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
  etag = etag.trimmed();
  if (etag.size() >= 2 && etag.startsWith(QLatin1Char('"')) && etag.endsWith(QLatin1Char('"')))
    etag = etag.mid(1, etag.size() - 2);
  return etag.toLower();
}

// A server's ETag that is an MD5 (plain, or of parts with "-N") but not the expected one. A tag
// of another form says nothing about the content and is not held against it.
bool EtagDisagrees(const QString& etag, const QString& expected) {
  static const QRegularExpression md5Form(QStringLiteral("^[0-9a-f]{32}(-[0-9]+)?$"));
  const QString tag = Unquoted(etag);
  return md5Form.match(tag).hasMatch() && tag != expected;
}

}  // namespace

// One signed request, driven until it ends.
static S3Client::Reply SendOnce(S3Client::Impl& s, const Request& q, const FtpClient::Events& events,
                                const std::atomic<bool>& abort, const std::function<bool()>& stop) {
  S3Client::Reply reply;
  if ((abort && !q.ignore_stop) || !s.transfer.Valid()) {
    reply.stopped = true;
    reply.error = QStringLiteral("stopped");
    return reply;
  }
  s.events = &events;
  s.reply = &reply;
  s.source = q.file;
  s.remaining = q.length;
  s.sink = q.sink;
  s.sink_failed = false;
  s.upload = q.method == Method::Put;
  s.counted = q.file || q.sink;
  s.reported = -1;

  s.transfer.Reset();
  CURL* e = s.transfer.Handle();
  QByteArray url = s.address.BucketUrl().toUtf8();
  if (!q.key.isEmpty()) url += '/' + S3Client::EncodeKey(q.key);
  if (!q.query.empty()) url += '?' + S3Client::Query(q.query);
  curl_easy_setopt(e, CURLOPT_URL, url.constData());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, s.address.secure ? "https" : "http");
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  const QByteArray sigv4 = "aws:amz:" + s.address.region.toUtf8() + ":s3";
  curl_easy_setopt(e, CURLOPT_AWS_SIGV4, sigv4.constData());
  curl_easy_setopt(e, CURLOPT_USERNAME, s.access.constData());
  curl_easy_setopt(e, CURLOPT_PASSWORD, s.secret.constData());
  s.transfer.SetTimeouts({kFtpTimeoutMs, q.total_ms, 0, q.stall_ms});
  if (s.address.secure) s.transfer.SetTls({false, QString::fromLocal8Bit(qgetenv("HOARDKEEP_CA_FILE"))});

  // The body's hash is signed with the rest: computed for what we hold, not for a file streamed.
  QByteArray hash = q.method == Method::Put ? QByteArray("UNSIGNED-PAYLOAD")
                                            : QCryptographicHash::hash(q.body, QCryptographicHash::Sha256).toHex();
  if (q.body.isEmpty() && q.method != Method::Put) hash = kEmptyHash;
  curl_slist* headers = curl_slist_append(nullptr, ("x-amz-content-sha256: " + hash).constData());
  if (q.method == Method::Post) headers = curl_slist_append(headers, "Content-Type: application/xml");
  // Said where an object begins: a put whole, or the start of one in parts.
  const bool begins = (q.method == Method::Put && q.query.empty()) ||
                      (q.method == Method::Post && !q.query.empty() && q.query[0].first == QLatin1String("uploads"));
  if (begins && !s.address.storage_class.isEmpty())
    headers = curl_slist_append(headers, ("x-amz-storage-class: " + s.address.storage_class.toUtf8()).constData());
  // Every S3 server checks it: a byte changed on the way is refused there.
  if (!q.md5.isEmpty()) headers = curl_slist_append(headers, ("Content-MD5: " + q.md5.toBase64()).constData());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &S3Client::Impl::Write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &S3Client::Impl::Header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
  switch (q.method) {
    case Method::Get:
      if (!q.range.isEmpty()) curl_easy_setopt(e, CURLOPT_RANGE, q.range.constData());
      break;
    case Method::Head: curl_easy_setopt(e, CURLOPT_NOBODY, 1L); break;
    case Method::Put:
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &S3Client::Impl::Read);
      curl_easy_setopt(e, CURLOPT_READDATA, &s);
      curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(q.length));
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
      break;
    case Method::Post:
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(q.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, q.body.constData());
      break;
    case Method::Delete: curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "DELETE"); break;
  }
  if (q.file && !q.file->seek(q.offset)) {
    curl_slist_free_all(headers);
    reply.error = q.file->errorString();
    return reply;
  }

  const delivery::CurlTransfer::Outcome o = s.transfer.Perform(
      kPollMs, [&] { return !q.ignore_stop && (abort || (stop && stop())); }, events.pump);
  curl_slist_free_all(headers);
  s.events = nullptr;
  reply.status = s.Status();
  reply.answered = reply.status > 0;
  reply.timed_out = o.code == CURLE_OPERATION_TIMEDOUT;
  reply.dropped = o.code == CURLE_SEND_ERROR || o.code == CURLE_RECV_ERROR || o.code == CURLE_GOT_NOTHING ||
                  o.code == CURLE_PARTIAL_FILE;
  reply.stopped = o.stopped || (o.code == CURLE_ABORTED_BY_CALLBACK && (abort || (stop && stop())));
  if (q.method == Method::Head) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) reply.length = length;
  }
  const bool transferred = o.done && o.code == CURLE_OK && !s.sink_failed;
  // S3 may answer 200 to a joining of parts and still hold an error in the body.
  const bool errorBody = reply.body.contains("<Error>");
  reply.ok = transferred && reply.status / 100 == 2 && !errorBody;
  if (!reply.ok) {
    reply.code = XmlText(reply.body, QStringLiteral("Code"));
    if (!transferred)
      reply.error = s.sink_failed && q.sink ? q.sink->errorString() : s.transfer.ErrorText(o.code);
    else if (!reply.code.isEmpty())
      reply.error = reply.code + QStringLiteral(": ") + XmlText(reply.body, QStringLiteral("Message"));
    else
      reply.error = QStringLiteral("HTTP status %1").arg(reply.status);
  } else if (!q.md5.isEmpty() && EtagDisagrees(reply.etag, QString::fromLatin1(q.md5.toHex()))) {
    // The server stored something else than was sent.
    reply.ok = false;
    reply.code = QStringLiteral("ETagMismatch");
    reply.error = QStringLiteral("the server's ETag %1 is not the MD5 of what was sent (%2)")
                      .arg(Unquoted(reply.etag), QString::fromLatin1(q.md5.toHex()));
  }
  return reply;
}

namespace {

// A server that is busy or failing (500, 503 "SlowDown") or a connection that dropped is asked
// again after a wait that doubles each time, with jitter so that many clients do not come back
// together, and never sooner than the server's Retry-After; all within the request's own limit.
bool WorthAnotherTry(const S3Client::Reply& r, const Request& q, qint64 sinkAt) {
  if (r.ok || r.stopped || r.timed_out || r.Refused()) return false;
  if (r.status == 500 || r.status == 503) return true;
  // Dropped: only when nothing of the answer was kept, or it would be kept twice.
  return r.dropped && (!q.sink || q.sink->pos() == sinkAt);
}

}  // namespace

static S3Client::Reply Send(S3Client::Impl& s, const Request& q, const FtpClient::Events& events,
                            const std::atomic<bool>& abort, const std::function<bool()>& stop) {
  const qint64 sinkAt = q.sink ? q.sink->pos() : 0;
  long long waited = 0;
  for (int attempt = 0;; ++attempt) {
    S3Client::Reply r = SendOnce(s, q, events, abort, stop);
    if (attempt + 1 >= kMostTries || !WorthAnotherTry(r, q, sinkAt)) return r;
    long long wait = std::min<long long>(kFirstWaitMs << attempt, kLongestWaitMs);
    wait = wait / 2 + static_cast<long long>(QRandomGenerator::global()->bounded(static_cast<int>(wait / 2 + 1)));
    if (r.retry_after_s > 0) wait = std::max<long long>(wait, r.retry_after_s * 1000LL);
    const long long limit = q.total_ms > 0 ? q.total_ms : kRetryWaitsMs;
    if (waited + wait > limit) return r;
    waited += wait;
    if (!s.transfer.Wait(
            static_cast<int>(wait), kPollMs, [&] { return !q.ignore_stop && (abort || (stop && stop())); },
            events.pump))
      return r;
  }
}

S3Client::Reply S3Client::CheckBucket(const FtpClient::Events& events) {
  Request q;
  q.method = Method::Head;
  return Send(*impl_, q, events, abort_, stop_);
}

S3Client::Reply S3Client::Put(const QString& key, const QString& localPath, const FtpClient::Events& events) {
  QFile file(localPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    Reply r;
    r.error = file.errorString();
    return r;
  }
  Request q;
  q.method = Method::Put;
  q.key = key;
  q.file = &file;
  q.length = file.size();
  q.total_ms = 0;
  q.md5 = Md5Of(file, 0, q.length);
  if (q.md5.isEmpty()) {
    Reply r;
    r.error = file.errorString();
    return r;
  }
  return Send(*impl_, q, events, abort_, stop_);
}

S3Client::Reply S3Client::Head(const QString& key, const FtpClient::Events& events) {
  Request q;
  q.method = Method::Head;
  q.key = key;
  return Send(*impl_, q, events, abort_, stop_);
}

S3Client::Reply S3Client::Get(const QString& key, QIODevice& out, const FtpClient::Events& events) {
  Request q;
  q.key = key;
  q.sink = &out;
  q.total_ms = 0;
  return Send(*impl_, q, events, abort_, stop_);
}

S3Client::Reply S3Client::GetRange(const QString& key, std::int64_t offset, std::int64_t length, QIODevice& out,
                                   const FtpClient::Events& events) {
  Request q;
  q.key = key;
  q.sink = &out;
  q.total_ms = 0;
  q.range = QByteArray::number(offset) + '-' + QByteArray::number(offset + length - 1);
  Reply r = Send(*impl_, q, events, abort_, stop_);
  // A server that ignores the range answers the whole object: right only from its start.
  if (r.ok && r.status != 206 && offset != 0) {
    r.ok = false;
    r.error = QStringLiteral("the server does not answer ranges");
  }
  return r;
}

S3Client::Reply S3Client::Delete(const QString& key, const FtpClient::Events& events) {
  Request q;
  q.method = Method::Delete;
  q.key = key;
  return Send(*impl_, q, events, abort_, stop_);
}

std::optional<std::vector<S3Client::Object>> S3Client::List(const QString& prefix, const FtpClient::Events& events,
                                                            Reply* failure) {
  std::vector<Object> objects;
  QString token;
  // A server that keeps saying there is more, with a token it gave before, is not followed for ever.
  constexpr int kMaxPages = 10000;
  std::set<QString> seen;
  for (int page = 0;; ++page) {
    if (page == kMaxPages || (!token.isEmpty() && !seen.insert(token).second)) {
      if (failure) {
        *failure = Reply();
        failure->error = page == kMaxPages ? QStringLiteral("the listing goes on past %1 pages").arg(kMaxPages)
                                           : QStringLiteral("the listing repeats itself");
      }
      return std::nullopt;
    }
    Request q;
    q.query = {{QStringLiteral("list-type"), QStringLiteral("2")}, {QStringLiteral("prefix"), prefix}};
    if (!token.isEmpty()) q.query.emplace_back(QStringLiteral("continuation-token"), token);
    const Reply r = Send(*impl_, q, events, abort_, stop_);
    if (!r.ok) {
      if (failure) *failure = r;
      return std::nullopt;
    }
    QXmlStreamReader x(r.body);
    bool truncated = false;
    token.clear();
    Object o;
    while (!x.atEnd()) {
      if (x.readNext() != QXmlStreamReader::StartElement) continue;
      if (x.name() == QLatin1String("Contents")) {
        o = Object();
      } else if (x.name() == QLatin1String("Key")) {
        o.key = x.readElementText();
      } else if (x.name() == QLatin1String("Size")) {
        o.size = x.readElementText().toLongLong();
        objects.push_back(o);
      } else if (x.name() == QLatin1String("IsTruncated")) {
        truncated = x.readElementText() == QLatin1String("true");
      } else if (x.name() == QLatin1String("NextContinuationToken")) {
        token = x.readElementText();
      }
    }
    if (x.hasError()) {
      if (failure) *failure = r, failure->ok = false, failure->error = QStringLiteral("the listing cannot be read");
      return std::nullopt;
    }
    if (!truncated || token.isEmpty()) return objects;
  }
}

S3Client::Reply S3Client::CreateMultipart(const QString& key, QString* uploadId, const FtpClient::Events& events) {
  Request q;
  q.method = Method::Post;
  q.key = key;
  q.query = {{QStringLiteral("uploads"), QString()}};
  Reply r = Send(*impl_, q, events, abort_, stop_);
  if (r.ok) *uploadId = XmlText(r.body, QStringLiteral("UploadId"));
  if (r.ok && uploadId->isEmpty()) {
    r.ok = false;
    r.error = QStringLiteral("the server gave no upload id");
  }
  return r;
}

S3Client::Reply S3Client::UploadPart(const QString& key, const QString& uploadId, int number, QFile& file,
                                     std::int64_t offset, std::int64_t length, const FtpClient::Events& events) {
  Request q;
  q.method = Method::Put;
  q.key = key;
  q.query = {{QStringLiteral("partNumber"), QString::number(number)}, {QStringLiteral("uploadId"), uploadId}};
  q.file = &file;
  q.offset = offset;
  q.length = length;
  q.total_ms = 0;
  q.md5 = Md5Of(file, offset, length);
  if (q.md5.isEmpty()) {
    Reply r;
    r.error = file.errorString();
    return r;
  }
  return Send(*impl_, q, events, abort_, stop_);
}

S3Client::Reply S3Client::CompleteMultipart(const QString& key, const QString& uploadId, const QStringList& etags,
                                            const FtpClient::Events& events) {
  Request q;
  q.method = Method::Post;
  q.key = key;
  q.query = {{QStringLiteral("uploadId"), uploadId}};
  q.body = "<CompleteMultipartUpload>";
  for (int i = 0; i < etags.size(); ++i)
    q.body += "<Part><PartNumber>" + QByteArray::number(i + 1) + "</PartNumber><ETag>" +
              etags[i].toHtmlEscaped().toUtf8() + "</ETag></Part>";
  q.body += "</CompleteMultipartUpload>";
  q.total_ms = 0;
  q.stall_ms = kCompleteStallMs;
  return Send(*impl_, q, events, abort_, stop_);
}

S3Client::Reply S3Client::AbortMultipart(const QString& key, const QString& uploadId) {
  Request q;
  q.method = Method::Delete;
  q.key = key;
  q.query = {{QStringLiteral("uploadId"), uploadId}};
  q.total_ms = kAbortTotalMs;
  q.ignore_stop = true;
  return Send(*impl_, q, {}, abort_, nullptr);
}

std::optional<std::vector<std::pair<QString, QString>>> S3Client::ListMultipart(const QString& prefix,
                                                                                const FtpClient::Events& events) {
  Request q;
  q.query = {{QStringLiteral("uploads"), QString()}, {QStringLiteral("prefix"), prefix}};
  const Reply r = Send(*impl_, q, events, abort_, stop_);
  if (!r.ok) return std::nullopt;
  std::vector<std::pair<QString, QString>> uploads;
  QXmlStreamReader x(r.body);
  QString key;
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement) continue;
    if (x.name() == QLatin1String("Key")) key = x.readElementText();
    if (x.name() == QLatin1String("UploadId")) uploads.emplace_back(key, x.readElementText());
  }
  return uploads;
}

std::optional<std::vector<S3Client::Part>> S3Client::ListParts(const QString& key, const QString& uploadId,
                                                               const FtpClient::Events& events) {
  std::vector<Part> parts;
  QString marker;
  for (int page = 0; page < 100; ++page) {
    Request q;
    q.key = key;
    q.query = {{QStringLiteral("uploadId"), uploadId}};
    if (!marker.isEmpty()) q.query.emplace_back(QStringLiteral("part-number-marker"), marker);
    const Reply r = Send(*impl_, q, events, abort_, stop_);
    if (!r.ok) return std::nullopt;
    QXmlStreamReader x(r.body);
    Part part;
    bool truncated = false;
    marker.clear();
    while (!x.atEnd()) {
      if (x.readNext() != QXmlStreamReader::StartElement) continue;
      if (x.name() == QLatin1String("Part")) part = Part();
      if (x.name() == QLatin1String("PartNumber")) part.number = x.readElementText().toInt();
      if (x.name() == QLatin1String("ETag")) part.etag = x.readElementText();
      if (x.name() == QLatin1String("Size")) {
        part.size = x.readElementText().toLongLong();
        parts.push_back(part);
      }
      if (x.name() == QLatin1String("IsTruncated")) truncated = x.readElementText() == QLatin1String("true");
      if (x.name() == QLatin1String("NextPartNumberMarker")) marker = x.readElementText();
    }
    if (x.hasError()) return std::nullopt;
    if (!truncated || marker.isEmpty()) return parts;
  }
  return std::nullopt;
}

QString S3Client::Said(QString UiTexts::*line) const {
  static const UiTexts kEnglish;
  return (texts_ ? *texts_ : kEnglish).*line;
}

void S3Client::Say(const QString& line) const {
  if (log_) log_(line);
}

// What was begun for key and not finished: the upload to go on with, when one of this archive
// is there; every other one of the task's archives is taken back (a killed run's, which the
// server would otherwise keep for ever).
QString S3Client::UnfinishedUpload(const QString& key, const FtpClient::Events& events) {
  const int slash = static_cast<int>(key.lastIndexOf(QLatin1Char('/')));
  const QString folder = key.left(slash + 1), task = TaskOfArchiveName(key.mid(slash + 1));
  if (task.isEmpty()) return QString();
  const auto uploads = ListMultipart(folder + task, events);
  if (!uploads) return QString();
  QString resumed;
  for (const auto& [k, id] : *uploads) {
    const QString name = k.mid(folder.size());
    if (!k.startsWith(folder) || name.contains(QLatin1Char('/')) || TaskOfArchiveName(name) != task) continue;
    if (k == key && resumed.isEmpty()) {
      resumed = id;
      continue;
    }
    const Reply r = AbortMultipart(k, id);
    Say(r.ok ? Said(&UiTexts::lng_upload_left_aborted).arg(name)
             : Said(&UiTexts::lng_upload_abort_failed).arg(name, r.error));
  }
  return resumed;
}

FtpClient::Result S3Client::Upload(const QString& key, const QString& localPath, std::int64_t partBytes,
                                   const FtpClient::Events& events) {
  FtpClient::Result result;
  auto fail = [&](const Reply& r) {
    result.ok = false;
    result.timed_out = r.timed_out;
    result.error = r.error;
    return result;
  };
  const Reply bucket = CheckBucket(events);
  // No answer or the keys refused: as an FTP login that failed. Any other answer has passed the
  // signature: as a folder that cannot be reached.
  if (bucket.ok || (bucket.answered && !bucket.Refused() && !bucket.stopped)) {
    result.phase = FtpClient::Phase::Folder;
    if (events.logged_in) events.logged_in();
  }
  if (!bucket.ok) return fail(bucket);
  result.phase = FtpClient::Phase::Transfer;
  QFile file(localPath);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    result.error = file.errorString();
    return result;
  }
  const std::int64_t size = file.size();
  if (events.transfer_starting) events.transfer_starting();
  // A store takes at most 10000 pieces: a very large archive gets larger ones.
  partBytes = std::max(partBytes > 0 ? partBytes : kS3PartBytes, (size + 9999) / 10000);
  const QString name = key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
  if (size < partBytes) {
    // The count the caller sees only grows: a body sent again is not counted twice.
    std::int64_t shown = 0;
    FtpClient::Events once = events;
    once.progress = [&](std::int64_t bytes) {
      if (bytes <= shown && bytes != 0) return !abort_;
      shown = bytes;
      return events.progress ? events.progress(shown) : true;
    };
    Reply r;
    for (int attempt = 0; attempt < 2; ++attempt) {
      r = Put(key, localPath, once);
      // What the server stored is not what was sent: it must not stand under the archive's name.
      if (r.code == QLatin1String("ETagMismatch")) Delete(key, events);
      if (r.ok || r.stopped || r.Refused()) break;
    }
    if (!r.ok) return fail(r);
  } else {
    const int count = static_cast<int>((size + partBytes - 1) / partBytes);
    std::vector<QString> etags(static_cast<size_t>(count));
    std::vector<QByteArray> md5s(static_cast<size_t>(count));
    auto md5Of = [&](int i) {
      if (md5s[size_t(i)].isEmpty()) {
        QFile again(localPath);
        const std::int64_t offset = std::int64_t(i) * partBytes;
        if (again.open(QIODevice::ReadOnly)) md5s[size_t(i)] = Md5Of(again, offset, std::min(partBytes, size - offset));
      }
      return md5s[size_t(i)];
    };
    QString uploadId = UnfinishedUpload(key, events);
    if (!uploadId.isEmpty()) {
      // The server's parts that are ours, byte for byte, stay; the others are sent again.
      const auto held = ListParts(key, uploadId, events);
      int kept = 0;
      for (const Part& part : held.value_or(std::vector<Part>())) {
        const int i = part.number - 1;
        if (i < 0 || i >= count || part.size != std::min(partBytes, size - std::int64_t(i) * partBytes)) continue;
        if (!EtagDisagrees(part.etag, QString::fromLatin1(md5Of(i).toHex())) && !md5Of(i).isEmpty()) {
          etags[size_t(i)] = QLatin1Char('"') + Unquoted(part.etag) + QLatin1Char('"');
          ++kept;
        }
      }
      if (!held) {
        const Reply r = AbortMultipart(key, uploadId);
        if (!r.ok) Say(Said(&UiTexts::lng_upload_abort_failed).arg(name, r.error));
        uploadId.clear();
      } else {
        Say(Said(&UiTexts::lng_upload_resumed).arg(name).arg(kept).arg(count));
      }
    }
    if (uploadId.isEmpty()) {
      const Reply created = CreateMultipart(key, &uploadId, events);
      if (!created.ok) return fail(created);
    }
    Reply r = SendParts(key, uploadId, localPath, size, partBytes, etags, events);
    if (r.ok) {
      QStringList tags;
      QByteArray partMd5s;  // the parts' MD5s, of which the object's ETag is the MD5
      for (int i = 0; i < count; ++i) {
        tags << etags[size_t(i)];
        partMd5s += md5Of(i);
      }
      r = CompleteMultipart(key, uploadId, tags, events);
      const QString expected =
          QString::fromLatin1(QCryptographicHash::hash(partMd5s, QCryptographicHash::Md5).toHex()) +
          QStringLiteral("-%1").arg(count);
      const QString joined = XmlText(r.body, QStringLiteral("ETag"));
      // Some servers give the joined object the plain MD5 of its bytes instead.
      const bool plainAgrees = !Unquoted(joined).contains(QLatin1Char('-')) && [&] {
        QFile whole(localPath);
        return whole.open(QIODevice::ReadOnly) &&
               Unquoted(joined) == QString::fromLatin1(Md5Of(whole, 0, size).toHex());
      }();
      if (r.ok && !plainAgrees && EtagDisagrees(joined, expected)) {
        Delete(key, events);
        r.ok = false;
        r.error =
            QStringLiteral("the server's ETag %1 is not that of the parts sent (%2)").arg(Unquoted(joined), expected);
      }
    }
    if (!r.ok) {
      // A cut link keeps what was sent for the next attempt, which goes on from there. Anything
      // else is taken back: left begun, the parts would be kept (and billed) for nothing.
      const bool cut = !r.stopped && !abort_ && (!r.answered || r.timed_out || r.dropped);
      if (!cut) {
        const Reply aborted = AbortMultipart(key, uploadId);
        if (!aborted.ok) Say(Said(&UiTexts::lng_upload_abort_failed).arg(name, aborted.error));
      }
      return fail(r);
    }
  }
  // Claimed only when the server shows the object whole.
  const Reply head = Head(key, events);
  if (!head.ok) return fail(head);
  if (head.length != size) {
    result.error = QStringLiteral("the server holds %1 bytes of %2").arg(head.length).arg(size);
    return result;
  }
  if (events.progress) events.progress(size);
  result.ok = true;
  return result;
}

// The parts without an ETag yet go up side by side, each lane a client of its own (its own
// connection) that reads its part from the file at the part's offset, so memory stays what one
// buffer per lane is. This thread keeps the caller's pump and stop, and adds up the progress.
S3Client::Reply S3Client::SendParts(const QString& key, const QString& uploadId, const QString& localPath,
                                    std::int64_t size, std::int64_t partBytes, std::vector<QString>& etags,
                                    const FtpClient::Events& events) {
  const int count = static_cast<int>(etags.size());
  std::vector<int> left;
  std::int64_t done = 0;
  for (int i = 0; i < count; ++i) {
    if (etags[size_t(i)].isEmpty())
      left.push_back(i);
    else
      done += std::min(partBytes, size - std::int64_t(i) * partBytes);
  }
  const int lanes = std::min<int>(kPartsInFlight, static_cast<int>(left.size()));
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;
  int running = lanes;
  Reply failure;
  failure.ok = true;
  std::atomic<bool> cancel{false};
  std::vector<std::atomic<std::int64_t>> moving(static_cast<size_t>(std::max(lanes, 1)));
  auto lane = [&](int n) {
    S3Client client(impl_->address, QString::fromUtf8(impl_->access), QString::fromUtf8(impl_->secret));
    client.SetSpeedCap(impl_->transfer.SpeedCap() / std::max(lanes, 1));
    client.StopWhen([&cancel] { return cancel.load(); });
    QFile file(localPath);
    const bool opened = file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    FtpClient::Events own;
    own.progress = [&moving, n](std::int64_t bytes) {
      moving[size_t(n)] = bytes;
      return true;
    };
    for (;;) {
      int i = -1;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (next < left.size() && failure.ok) i = left[next++];
      }
      if (i < 0 || cancel) break;
      const std::int64_t offset = std::int64_t(i) * partBytes, length = std::min(partBytes, size - offset);
      Reply r;
      if (!opened) {
        r.error = file.errorString();
      } else {
        for (int attempt = 0; attempt < 2; ++attempt) {
          r = client.UploadPart(key, uploadId, i + 1, file, offset, length, own);
          if (r.ok || r.stopped || r.Refused() || cancel) break;
        }
      }
      moving[size_t(n)] = 0;
      const std::lock_guard<std::mutex> lock(mutex);
      if (r.ok && !r.etag.isEmpty()) {
        etags[size_t(i)] = r.etag;
        done += length;
      } else if (failure.ok) {
        failure = r;
        if (r.ok) failure.ok = false, failure.error = QStringLiteral("the server gave no ETag for a part");
      }
      changed.notify_all();
    }
    const std::lock_guard<std::mutex> lock(mutex);
    --running;
    changed.notify_all();
  };
  std::vector<std::thread> threads;
  for (int n = 0; n < lanes; ++n) threads.emplace_back(lane, n);
  std::int64_t shown = 0;
  for (;;) {
    std::int64_t now = 0;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, std::chrono::milliseconds(kPollMs));
      if (running == 0) break;
      now = done;
    }
    for (const auto& m : moving) now += m.load();
    if (now > shown) {
      shown = now;
      if (events.progress && !events.progress(shown)) cancel = true;
    }
    if (events.pump) events.pump();
    if (abort_ || (stop_ && stop_())) cancel = true;
  }
  for (std::thread& t : threads) t.join();
  if (cancel && failure.ok) {
    failure.ok = false;
    failure.stopped = true;
    failure.error = QStringLiteral("stopped");
  }
  if (failure.stopped || cancel) failure.stopped = true;
  return failure;
}
