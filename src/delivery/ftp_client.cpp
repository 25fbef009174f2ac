#include "delivery/ftp_client.h"

#include <curl/curl.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <cctype>

#include "delivery/curl_transfer.h"

namespace {

// Bytes libcurl reads from the archive at a time: large enough that a local transfer is not
// held back by the per-packet work, small enough that progress moves often.
constexpr long kUploadBufferBytes = 512 * 1024;
constexpr int kSshDefaultPort = 22;
// The least movement of the byte count that is passed on as progress.
constexpr std::int64_t kProgressStepBytes = 256 * 1024;
// How long the loop waits for the sockets before it pumps the caller's events again.
constexpr int kPollMs = 50;
// A folder listing larger than this is not ours to read through.
constexpr std::int64_t kListingMaxBytes = 4 * 1024 * 1024;

enum class Scheme { Ftp, Ftps, Sftp };

struct ParsedAddress {
  Scheme scheme = Scheme::Ftp;
  QString host;
};

ParsedAddress ParseAddress(const QString& address) {
  ParsedAddress p;
  QString rest = address.trimmed();
  const struct {
    const char* prefix;
    Scheme scheme;
  } schemes[] = {{"ftps://", Scheme::Ftps}, {"sftp://", Scheme::Sftp}, {"ftp://", Scheme::Ftp}};
  for (const auto& s : schemes) {
    if (rest.startsWith(QLatin1String(s.prefix), Qt::CaseInsensitive)) {
      p.scheme = s.scheme;
      rest = rest.mid(int(qstrlen(s.prefix)));
      break;
    }
  }
  // A path after the host is not ours to follow: the folder comes from the task.
  const int slash = rest.indexOf(QLatin1Char('/'));
  if (slash >= 0) rest.truncate(slash);
  if (rest.contains(QLatin1Char(':')) && !rest.startsWith(QLatin1Char('['))) rest = QLatin1Char('[') + rest + ']';
  p.host = rest;
  return p;
}

void AppendSegments(QString& path, const QString& folder) {
  for (const QString& seg : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    path += QString::fromLatin1(QUrl::toPercentEncoding(seg)) + QLatin1Char('/');
}

QString EnvOr(const char* name, const QString& fallback) {
  const QByteArray v = qgetenv(name);
  return v.isEmpty() ? fallback : QString::fromLocal8Bit(v);
}

}  // namespace

struct FtpClient::Impl {
  delivery::CurlTransfer transfer;

  // State of the running operation.
  const Events* events = nullptr;
  const std::atomic<bool>* abort = nullptr;
  Scheme scheme = Scheme::Ftp;
  Phase phase = Phase::Connect;
  bool logged_in = false;
  bool transfer_started = false;
  bool upload = false;
  bool eof = false;
  bool transaction_stopped = false;
  bool long_final_wait = false;  // the final reply of a store may take as long as the server keeps working
  bool capped = false;
  std::int64_t max_bytes = -1;
  std::int64_t taken = 0;
  CURL* handle = nullptr;
  std::int64_t upload_size = 0;
  std::int64_t reported = -1;  // bytes at the last progress event
  QByteArray last_command, last_argument;
  QFile* source = nullptr;
  QIODevice* sink = nullptr;

  void Reset(const Events& e, const std::atomic<bool>& abortFlag, Scheme s) {
    events = &e;
    abort = &abortFlag;
    scheme = s;
    phase = Phase::Connect;
    logged_in = transfer_started = upload = eof = transaction_stopped = long_final_wait = capped = false;
    max_bytes = -1;
    taken = 0;
    upload_size = 0;
    reported = -1;
    last_command.clear();
    last_argument.clear();
    source = nullptr;
    sink = nullptr;
  }

  void LoggedIn() {
    if (logged_in) return;
    logged_in = true;
    if (phase == Phase::Connect) phase = Phase::Folder;
    if (events->logged_in) events->logged_in();
  }
  void TransferStarting() {
    if (transfer_started) return;
    LoggedIn();
    transfer_started = true;
    phase = Phase::Transfer;
    if (events->transfer_starting) events->transfer_starting();
  }

  // A command we sent (the password line is never kept).
  void OnCommand(const QByteArray& line) {
    const int space = line.indexOf(' ');
    last_command = (space < 0 ? line : line.left(space)).toUpper();
    last_argument = space < 0 ? QByteArray() : line.mid(space + 1);
    if (last_command == "PASS") last_argument.clear();
    if (!logged_in) return;
    static const char* const transfer[] = {"PASV", "EPSV", "TYPE", "STOR", "APPE",
                                           "RETR", "SIZE", "REST", "LIST", "NLST"};
    for (const char* c : transfer)
      if (last_command == c) TransferStarting();
  }

  void OnReply(int code) {
    if ((last_command == "USER" || last_command == "PASS") && code == 230) LoggedIn();
    if (last_command == "MKD" && code == 257 && events->folder_created)
      events->folder_created(QString::fromUtf8(last_argument));
  }

  static int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    try {
      auto* s = static_cast<Impl*>(user);
      if (s->scheme == Scheme::Sftp) return 0;
      if (type != CURLINFO_HEADER_OUT && type != CURLINFO_HEADER_IN) return 0;
      const QList<QByteArray> lines = QByteArray(data, qsizetype(size)).split('\n');
      for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        if (type == CURLINFO_HEADER_OUT) {
          s->OnCommand(line);
        } else if (line.size() >= 4 && line[3] == ' ') {
          bool ok = false;
          const int code = line.left(3).toInt(&ok);
          if (ok) s->OnReply(code);
        }
      }
    } catch (...) {}
    return 0;
  }

  // What libcurl would otherwise print on standard output (a size query's header lines).
  static size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

  static size_t Read(char* buffer, size_t size, size_t count, void* user) {
    try {
      auto* s = static_cast<Impl*>(user);
      if (*s->abort) return CURL_READFUNC_ABORT;
      s->TransferStarting();
      const qint64 n = s->source->read(buffer, qint64(size * count));
      if (n < 0) return CURL_READFUNC_ABORT;
      if (n == 0) s->eof = true;
      return size_t(n);
    } catch (...) {
      return CURL_READFUNC_ABORT;
    }
  }

  static size_t Write(char* buffer, size_t size, size_t count, void* user) {
    try {
      auto* s = static_cast<Impl*>(user);
      if (*s->abort) return 0;
      s->TransferStarting();
      qint64 want = qint64(size * count);
      if (s->max_bytes >= 0 && s->taken + want > s->max_bytes) {
        // Past the limit nothing more is read: what fits is kept and the transfer ends.
        want = s->max_bytes - s->taken;
        s->capped = true;
      }
      const qint64 n = want > 0 ? s->sink->write(buffer, want) : 0;
      if (n < 0) return 0;
      s->taken += n;
      return s->capped ? 0 : size_t(n);
    } catch (...) {
      return 0;
    }
  }

  // False ends the transfer.
  bool Progress(curl_off_t dlnow, curl_off_t ulnow) {
    if (*abort) return false;
    // libcurl stops reading once it has the announced size, so the count tells the end.
    if (upload && transfer_started && !transaction_stopped && (eof || ulnow >= upload_size)) {
      transaction_stopped = true;
      // libcurl reads the reply time-out afresh on each wait: from here on the caller, which
      // watches the server's copy grow, decides when the final reply is given up.
      if (long_final_wait)
        curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(kFtpFinalReplyLimitMs / 1000));
      if (events->transaction_stopped) events->transaction_stopped();
    }
    // Every packet while data moves is more often than anyone can see: the caller hears of the
    // start, a step of kProgressStepBytes, the end, and every pause (where the watchdog waits).
    const std::int64_t bytes = upload ? ulnow : dlnow;
    const bool step =
        reported < 0 || bytes - reported >= kProgressStepBytes || bytes == reported || (upload && bytes >= upload_size);
    if (transfer_started && events->progress && step) {
      reported = bytes;
      if (!events->progress(bytes)) return false;
    }
    return !*abort;
  }
};

FtpClient::FtpClient() : impl_(std::make_unique<Impl>()) {
  impl_->transfer.WatchProgress([s = impl_.get()](curl_off_t down, curl_off_t up) { return s->Progress(down, up); });
}

FtpClient::~FtpClient() = default;

void FtpClient::SetSpeedCap(std::int64_t bytesPerSecond) { impl_->transfer.SetSpeedCap(bytesPerSecond); }

QString FtpClient::MakeUrl(const Server& server, const QStringList& folders, const QString& remoteName) {
  const ParsedAddress a = ParseAddress(server.address);
  // The FTP port a task holds by default means SSH's own port for an sftp:// address.
  const int port = a.scheme == Scheme::Sftp && server.port == kFtpDefaultPort ? kSshDefaultPort : server.port;
  QString url = QLatin1String(a.scheme == Scheme::Sftp ? "sftp://" : "ftp://") + a.host + QLatin1Char(':') +
                QString::number(port);
  // An absolute folder makes the ones before it moot; libcurl sends "CWD /" for a leading "//".
  int first = 0;
  for (int i = 0; i < folders.size(); ++i)
    if (folders[i].startsWith(QLatin1Char('/'))) first = i;
  const bool absolute = !folders.isEmpty() && folders[first].startsWith(QLatin1Char('/'));
  QString path;
  if (a.scheme == Scheme::Sftp)
    path = absolute ? QStringLiteral("/") : QStringLiteral("/~/");  // SFTP paths start at the root
  else
    path = absolute ? QStringLiteral("//") : QStringLiteral("/");
  for (int i = first; i < folders.size(); ++i) AppendSegments(path, folders[i]);
  return url + path + QString::fromLatin1(QUrl::toPercentEncoding(remoteName));
}

FtpClient::Result FtpClient::Run(const Server& server, const QString& url, const Events& events, int totalMs,
                                 const std::function<void(void*)>& setup) {
  Result r;
  Impl& s = *impl_;
  const ParsedAddress a = ParseAddress(server.address);
  s.Reset(events, abort_, a.scheme);
  if (abort_ || !s.transfer.Valid()) return r;
  busy_ = true;
  CURL* e = s.transfer.Handle();
  s.handle = e;
  s.transfer.Reset();
  const QByteArray urlBytes = url.toUtf8(), user = server.login.toUtf8(), pass = server.password.toUtf8();
  curl_easy_setopt(e, CURLOPT_URL, urlBytes.constData());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp,ftps,sftp");
  curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
  curl_easy_setopt(e, CURLOPT_PASSWORD, pass.constData());
  s.transfer.SetTimeouts({kFtpTimeoutMs, totalMs, kFtpTimeoutMs, kFtpTimeoutMs});
  curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 0L);  // PASV, as the servers we serve expect
  curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_MULTICWD));
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  // The protocol trace feeds the phase and the log events; it is never printed.
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &Impl::Debug);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &s);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::Discard);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::Discard);
  QByteArray knownHosts;
  if (a.scheme == Scheme::Ftps) {
    s.transfer.SetTls({true, QString::fromLocal8Bit(qgetenv("HOARDKEEP_CA_FILE"))});
  } else if (a.scheme == Scheme::Sftp) {
    knownHosts = QFile::encodeName(
        EnvOr("HOARDKEEP_SSH_KNOWN_HOSTS", QString::fromLocal8Bit(qgetenv("HOME")) + "/.ssh/known_hosts"));
    curl_easy_setopt(e, CURLOPT_SSH_KNOWNHOSTS, knownHosts.constData());
    curl_easy_setopt(e, CURLOPT_SSH_AUTH_TYPES, long(CURLSSH_AUTH_PASSWORD | CURLSSH_AUTH_KEYBOARD));
  }
  setup(e);

  const delivery::CurlTransfer::Outcome o = s.transfer.Perform(
      kPollMs, [this] { return abort_.load(); }, events.pump);
  const CURLcode code = o.code;

  r.ok = o.done && code == CURLE_OK && !abort_;
  r.timed_out = code == CURLE_OPERATION_TIMEDOUT;
  r.transaction_stopped = s.transaction_stopped;
  r.capped = s.capped;
  r.error = s.transfer.ErrorText(code);
  if (a.scheme == Scheme::Sftp && !r.ok && !s.transfer_started) {
    // No command trace over SSH: what failed tells where it stopped.
    switch (code) {
      case CURLE_REMOTE_FILE_NOT_FOUND:
      case CURLE_REMOTE_ACCESS_DENIED:
      case CURLE_QUOTE_ERROR:
      case CURLE_REMOTE_DISK_FULL: s.LoggedIn(); break;
      default: break;
    }
  }
  if (r.ok && !s.logged_in) s.LoggedIn();
  r.phase = s.phase;
  busy_ = false;
  return r;
}

FtpClient::Result FtpClient::Connect(const Server& server, const Events& events) {
  const ParsedAddress a = ParseAddress(server.address);
  const QString url = MakeUrl(server, {}, QString());
  curl_slist* quote = a.scheme == Scheme::Sftp ? nullptr : curl_slist_append(nullptr, "TYPE I");
  Result r = Run(server, url, events, kFtpSmallTransferTotalMs, [&](void* e) {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    if (quote) curl_easy_setopt(e, CURLOPT_QUOTE, quote);
  });
  curl_slist_free_all(quote);
  return r;
}

FtpClient::Result FtpClient::Store(const Server& server, const QStringList& folders, const QString& localPath,
                                   const QString& remoteName, const Events& events, const QString& finalName,
                                   std::int64_t from) {
  QFile file(localPath);
  // libcurl has its own buffer; Qt's would only copy every byte once more.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    // Nothing to send: the transfer fails before it is tried.
    Result r;
    r.phase = Phase::Transfer;
    r.error = file.errorString();
    return r;
  }
  const bool sftp = ParseAddress(server.address).scheme == Scheme::Sftp;
  if (sftp || from < 0 || from > file.size() || !file.seek(from)) from = 0;
  const std::int64_t size = file.size() - from;
  Impl& s = *impl_;
  // Sent only after the server's final reply (FTP) or the last acknowledged write (SFTP).
  curl_slist* rename = nullptr;
  if (!finalName.isEmpty()) {
    if (sftp) {
      const QByteArray c =
          "rename " + SftpPath(server, folders, remoteName) + ' ' + SftpPath(server, folders, finalName);
      rename = curl_slist_append(nullptr, c.constData());
    } else {
      rename = curl_slist_append(nullptr, QByteArray("RNFR " + remoteName.toUtf8()).constData());
      rename = curl_slist_append(rename, QByteArray("RNTO " + finalName.toUtf8()).constData());
    }
  }
  Result r = Run(server, MakeUrl(server, folders, remoteName), events, 0, [&](void* e) {
    s.upload = true;
    s.long_final_wait = !sftp;
    s.upload_size = size;
    s.source = &file;
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, &Impl::Read);
    curl_easy_setopt(e, CURLOPT_READDATA, &s);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, long(CURLFTP_CREATE_DIR));
    if (from > 0) curl_easy_setopt(e, CURLOPT_APPEND, 1L);
    if (rename) curl_easy_setopt(e, CURLOPT_POSTQUOTE, rename);
  });
  curl_slist_free_all(rename);
  return r;
}

FtpClient::Result FtpClient::Fetch(const Server& server, const QStringList& folders, const QString& remoteName,
                                   QIODevice& out, const Events& events, std::int64_t maxBytes, std::int64_t offset) {
  Impl& s = *impl_;
  return Run(server, MakeUrl(server, folders, remoteName), events, 0, [&](void* e) {
    s.sink = &out;
    s.max_bytes = maxBytes;
    if (offset > 0) curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, curl_off_t(offset));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  });
}

std::optional<QStringList> FtpClient::List(const Server& server, const QStringList& folders, const Events& events,
                                           Result* outcome) {
  Impl& s = *impl_;
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  const Result r = Run(server, MakeUrl(server, folders, QString()), events, kFtpSmallTransferTotalMs, [&](void* e) {
    s.sink = &out;
    s.max_bytes = kListingMaxBytes;
    curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::Write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);
  });
  if (outcome) *outcome = r;
  if (!r.ok) return std::nullopt;
  QStringList names;
  for (QByteArray line : bytes.split('\n')) {
    line = line.trimmed();
    // Some servers answer NLST with the folder in front.
    const int slash = line.lastIndexOf('/');
    if (slash >= 0) line = line.mid(slash + 1);
    if (!line.isEmpty()) names << QString::fromUtf8(line);
  }
  return names;
}

QByteArray FtpClient::SftpPath(const Server& server, const QStringList& folders, const QString& name) {
  // The URL's own path, unescaped, in quotes; the home folder's "/~/" becomes a relative path,
  // which SFTP servers take from the home folder.
  const QString url = MakeUrl(server, folders, name);
  QString path = QUrl::fromPercentEncoding(
      url.mid(url.indexOf(QLatin1Char('/'), url.indexOf(QStringLiteral("://")) + 3)).toLatin1());
  if (path.startsWith(QStringLiteral("/~/"))) path = path.mid(3);
  return '"' + path.toUtf8() + '"';
}

FtpClient::Result FtpClient::Commands(const Server& server, const QStringList& folders, const QStringList& ftp,
                                      const QStringList& sftp, const Events& events) {
  const bool isSftp = ParseAddress(server.address).scheme == Scheme::Sftp;
  curl_slist* list = nullptr;
  for (const QString& c : isSftp ? sftp : ftp) list = curl_slist_append(list, c.toUtf8().constData());
  // FTP: after the folder is reached, so names are the folder's own; SFTP has no current folder.
  Result r = Run(server, MakeUrl(server, isSftp ? QStringList() : folders, QString()), events, kFtpSmallTransferTotalMs,
                 [&](void* e) {
                   curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
                   curl_easy_setopt(e, isSftp ? CURLOPT_QUOTE : CURLOPT_POSTQUOTE, list);
                 });
  curl_slist_free_all(list);
  return r;
}

namespace {

size_t KeepReplies(char* data, size_t size, size_t count, void* user) {
  static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * count));
  return size * count;
}

// The first token of the reply lines that is a hex digest of length chars.
QByteArray HexToken(const QByteArray& replies, int length) {
  for (const QByteArray& line : replies.split('\n'))
    for (const QByteArray& word : line.trimmed().split(' ')) {
      if (word.size() != length) continue;
      if (std::all_of(word.begin(), word.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return word.toLower();
    }
  return {};
}

}  // namespace

std::optional<FtpClient::Digest> FtpClient::RemoteDigest(const Server& server, const QStringList& folders,
                                                         const QString& remoteName, const Events& events) {
  if (ParseAddress(server.address).scheme == Scheme::Sftp) return std::nullopt;
  // What the server offers, then the one command it offers; "*": an error reply ends nothing.
  auto ask = [&](const QString& command) -> std::optional<QByteArray> {
    QByteArray replies;
    curl_slist* list = curl_slist_append(nullptr, (QStringLiteral("*") + command).toUtf8().constData());
    const Result r = Run(server, MakeUrl(server, folders, QString()), events, kFtpSmallTransferTotalMs, [&](void* e) {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      curl_easy_setopt(e, CURLOPT_POSTQUOTE, list);
      curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &KeepReplies);
      curl_easy_setopt(e, CURLOPT_HEADERDATA, &replies);
    });
    curl_slist_free_all(list);
    if (!r.ok) return std::nullopt;
    return replies;
  };
  const std::optional<QByteArray> features = ask(QStringLiteral("FEAT"));
  if (!features) return std::nullopt;
  QSet<QByteArray> offered;
  QByteArray hashDefault;
  for (const QByteArray& raw : features->split('\n')) {
    const QByteArray line = raw.trimmed().toUpper();
    if (line.startsWith("HASH ")) {
      // "HASH SHA-256*;SHA-1;MD5": the starred one is what a plain HASH computes.
      for (const QByteArray& a : line.mid(5).split(';'))
        if (a.endsWith('*')) hashDefault = a.chopped(1);
    } else {
      offered.insert(line);
    }
  }
  struct Way {
    QByteArray command, algorithm;
    int length;
  };
  std::vector<Way> ways;
  if (hashDefault == "SHA-256" || hashDefault == "SHA-1" || hashDefault == "MD5")
    ways.push_back({"HASH", hashDefault, hashDefault == "SHA-256" ? 64 : hashDefault == "SHA-1" ? 40 : 32});
  ways.push_back({"XSHA256", "SHA-256", 64});
  ways.push_back({"XSHA1", "SHA-1", 40});
  ways.push_back({"XMD5", "MD5", 32});
  for (const Way& w : ways) {
    if (w.command != "HASH" && !offered.contains(w.command)) continue;
    const std::optional<QByteArray> reply = ask(QString::fromLatin1(w.command) + QLatin1Char(' ') + remoteName);
    if (!reply) return std::nullopt;
    const QByteArray hex = HexToken(*reply, w.length);
    if (hex.isEmpty()) return std::nullopt;
    return Digest{QString::fromLatin1(w.algorithm), hex};
  }
  return std::nullopt;
}

FtpClient::Result FtpClient::Rename(const Server& server, const QStringList& folders, const QString& from,
                                    const QString& to, const Events& events) {
  return Commands(
      server, folders, {QStringLiteral("RNFR ") + from, QStringLiteral("RNTO ") + to},
      {QString::fromUtf8("rename " + SftpPath(server, folders, from) + ' ' + SftpPath(server, folders, to))}, events);
}

FtpClient::Result FtpClient::Delete(const Server& server, const QStringList& folders, const QStringList& names,
                                    const Events& events) {
  // "*": a file that cannot be deleted does not end the others.
  QStringList ftp, sftp;
  for (const QString& n : names) {
    ftp << QStringLiteral("*DELE ") + n;
    sftp << QStringLiteral("*rm ") + QString::fromUtf8(SftpPath(server, folders, n));
  }
  return Commands(server, folders, ftp, sftp, events);
}

std::optional<std::int64_t> FtpClient::RemoteSize(const Server& server, const QStringList& folders,
                                                  const QString& remoteName, const Events& events) {
  const Result r = Run(server, MakeUrl(server, folders, remoteName), events, kFtpSmallTransferTotalMs,
                       [](void* e) { curl_easy_setopt(e, CURLOPT_NOBODY, 1L); });
  if (!r.ok) return std::nullopt;
  curl_off_t size = -1;
  if (curl_easy_getinfo(impl_->transfer.Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK || size < 0)
    return std::nullopt;
  return std::int64_t(size);
}
