#include "delivery/s3_client.h"

#include <curl/curl.h>

#include <QCryptographicHash>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <set>

#include "delivery/curl_transfer.h"

namespace {

constexpr long kUploadBufferBytes = 512 * 1024;
constexpr int kPollMs = 50;
constexpr std::int64_t kProgressStepBytes = 256 * 1024;
// A listing page or an error answer larger than this is not ours to read through.
constexpr qsizetype kAnswerMaxBytes = 16 * 1024 * 1024;
// Joining the parts may take the server a while; a small request ends after this whatever happens.
constexpr int kCompleteStallMs = 120000;
constexpr int kAbortTotalMs = 15000;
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
    if (colon > 0 && line.left(colon).trimmed().toLower() == "etag")
      s->reply->etag = QString::fromLatin1(line.mid(colon + 1).trimmed());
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
  impl_->transfer.progress = [s = impl_.get()](curl_off_t down, curl_off_t up) { return s->Progress(down, up); };
}

S3Client::~S3Client() = default;

void S3Client::SetSpeedCap(std::int64_t bytesPerSecond) { impl_->transfer.speed_cap = bytesPerSecond; }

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
static S3Client::Reply Send(S3Client::Impl& s, const Request& q, const FtpClient::Events& events,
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
  // Every S3 server checks it: a byte changed on the way is refused there.
  if (!q.md5.isEmpty()) headers = curl_slist_append(headers, ("Content-MD5: " + q.md5.toBase64()).constData());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &S3Client::Impl::Write);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &S3Client::Impl::Header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
  switch (q.method) {
    case Method::Get: break;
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

S3Client::Reply S3Client::CheckBucket(const FtpClient::Events& events) {
  Request q;
  q.method = Method::Head;
  return Send(*impl_, q, events, abort_, stop);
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
  return Send(*impl_, q, events, abort_, stop);
}

S3Client::Reply S3Client::Head(const QString& key, const FtpClient::Events& events) {
  Request q;
  q.method = Method::Head;
  q.key = key;
  return Send(*impl_, q, events, abort_, stop);
}

S3Client::Reply S3Client::Get(const QString& key, QIODevice& out, const FtpClient::Events& events) {
  Request q;
  q.key = key;
  q.sink = &out;
  q.total_ms = 0;
  return Send(*impl_, q, events, abort_, stop);
}

S3Client::Reply S3Client::Delete(const QString& key, const FtpClient::Events& events) {
  Request q;
  q.method = Method::Delete;
  q.key = key;
  return Send(*impl_, q, events, abort_, stop);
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
    const Reply r = Send(*impl_, q, events, abort_, stop);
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
  Reply r = Send(*impl_, q, events, abort_, stop);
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
  return Send(*impl_, q, events, abort_, stop);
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
  return Send(*impl_, q, events, abort_, stop);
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
  const Reply r = Send(*impl_, q, events, abort_, stop);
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
  // The count the caller sees only grows: a part sent again is not counted twice.
  std::int64_t base = 0, shown = 0;
  FtpClient::Events part = events;
  part.progress = [&](std::int64_t bytes) {
    if (base + bytes <= shown && bytes != 0) return !abort_;
    shown = std::max(shown, base + bytes);
    return events.progress ? events.progress(shown) : true;
  };
  // A store takes at most 10000 pieces: a very large archive gets larger ones.
  partBytes = std::max(partBytes > 0 ? partBytes : kS3PartBytes, (size + 9999) / 10000);
  if (size < partBytes) {
    Reply r;
    for (int attempt = 0; attempt < 2; ++attempt) {
      r = Put(key, localPath, part);
      // What the server stored is not what was sent: it must not stand under the archive's name.
      if (r.code == QLatin1String("ETagMismatch")) Delete(key, events);
      if (r.ok || r.stopped || r.Refused()) break;
    }
    if (!r.ok) return fail(r);
  } else {
    QString uploadId;
    const Reply created = CreateMultipart(key, &uploadId, events);
    if (!created.ok) return fail(created);
    QStringList etags;
    QByteArray partMd5s;  // the parts' MD5s, of which the object's ETag is the MD5
    Reply r;
    for (std::int64_t offset = 0; offset < size; offset += partBytes) {
      const std::int64_t length = std::min(partBytes, size - offset);
      base = offset;
      for (int attempt = 0; attempt < 2; ++attempt) {
        r = UploadPart(key, uploadId, int(etags.size() + 1), file, offset, length, part);
        if (r.ok || r.stopped || r.Refused()) break;
      }
      if (!r.ok || r.etag.isEmpty()) break;
      etags << r.etag;
      QFile again(localPath);
      if (again.open(QIODevice::ReadOnly)) partMd5s += Md5Of(again, offset, length);
    }
    if (r.ok && !r.etag.isEmpty()) {
      r = CompleteMultipart(key, uploadId, etags, events);
      const QString expected =
          QString::fromLatin1(QCryptographicHash::hash(partMd5s, QCryptographicHash::Md5).toHex()) +
          QStringLiteral("-%1").arg(etags.size());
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
      // Left begun, the parts would be kept (and billed) with no object to show for them.
      AbortMultipart(key, uploadId);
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
