#pragma once
// A small S3 client over libcurl for the upload, the removal of old backups and the restore:
// path-style requests signed with AWS Signature V4 by libcurl, each one driven by our own loop,
// so the caller's event pump runs between packets and Stop takes effect at once. The keys go
// only to libcurl's signer: no text of ours or of libcurl's carries the secret.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "delivery/ftp_client.h"
#include "delivery/s3_address.h"
#include "settings/ui_texts.h"

class QFile;
class QIODevice;

// Archives of this size and more go up in parts of this size; smaller ones in one request.
inline constexpr std::int64_t kS3PartBytes = 64 * 1024 * 1024;
// The parts of one upload in flight at once.
inline constexpr int kPartsInFlight = 4;

class S3Client {
 public:
  // What one request came to.
  struct Reply {
    bool ok = false;        // a 2xx answer that holds no error
    bool answered = false;  // the server answered at all
    long status = 0;        // the HTTP status
    bool timed_out = false;
    bool stopped = false;
    QString code;              // S3's error code ("SignatureDoesNotMatch"), if it gave one
    QString error;             // S3's code and message, or libcurl's word; never a key
    QByteArray body;           // the answer, when it was not written to a file
    QString etag;              // the ETag header, quotes included
    std::int64_t length = -1;  // Content-Length of a HEAD
    int retry_after_s = 0;     // the server's Retry-After, in seconds
    bool dropped = false;      // the connection broke off in the middle
    // The keys were refused: the same as a wrong FTP password.
    bool Refused() const { return status == 401 || status == 403; }
  };
  struct Object {
    QString key;
    std::int64_t size = 0;
  };
  // A part of a multipart upload that the server holds.
  struct Part {
    int number = 0;
    QString etag;
    std::int64_t size = 0;
  };

  S3Client(const S3Address& address, const QString& accessKey, const QString& secretKey);
  ~S3Client();
  S3Client(const S3Client&) = delete;
  S3Client& operator=(const S3Client&) = delete;

  // Events: pump between packets, progress (bytes moved in this request) may end it.
  Reply CheckBucket(const FtpClient::Events& events);
  Reply Put(const QString& key, const QString& localPath, const FtpClient::Events& events);
  Reply Head(const QString& key, const FtpClient::Events& events);
  Reply Get(const QString& key, QIODevice& out, const FtpClient::Events& events);
  // length bytes of the object from offset (an HTTP Range); ok only when the server answered
  // the range itself.
  Reply GetRange(const QString& key, std::int64_t offset, std::int64_t length, QIODevice& out,
                 const FtpClient::Events& events);
  Reply Delete(const QString& key, const FtpClient::Events& events);
  // Every object under prefix, following the listing's continuation; nullopt with *failure
  // when it cannot be listed.
  std::optional<std::vector<Object>> List(const QString& prefix, const FtpClient::Events& events,
                                          Reply* failure = nullptr);

  Reply CreateMultipart(const QString& key, QString* uploadId, const FtpClient::Events& events);
  // Sends length bytes of file from offset as part number (from 1); its ETag in the reply.
  Reply UploadPart(const QString& key, const QString& uploadId, int number, QFile& file, std::int64_t offset,
                   std::int64_t length, const FtpClient::Events& events);
  Reply CompleteMultipart(const QString& key, const QString& uploadId, const QStringList& etags,
                          const FtpClient::Events& events);
  // Runs even after Abort(): what was begun is taken back, within a short limit.
  Reply AbortMultipart(const QString& key, const QString& uploadId);
  // The multipart uploads begun under prefix and not finished: key and upload id.
  std::optional<std::vector<std::pair<QString, QString>>> ListMultipart(const QString& prefix,
                                                                        const FtpClient::Events& events);

  // The parts the server holds of an upload begun; nullopt when it cannot list them.
  std::optional<std::vector<Part>> ListParts(const QString& key, const QString& uploadId,
                                             const FtpClient::Events& events);

  // Uploads localPath as key: one request below partBytes, parts of partBytes (each tried twice,
  // up to kPartsInFlight at once) from there, the object visible only once whole. An upload of
  // the key begun before and cut off goes on with the parts the server holds of it, when they are
  // this file's; the task's other unfinished uploads are taken back. A cut link leaves the upload
  // begun for the next attempt; any other failure takes it back. Ok only when a HEAD of the
  // object shows the file's size. The phase tells where it stopped: Connect (no answer, or the
  // keys were refused), Folder (no such bucket), Transfer.
  FtpClient::Result Upload(const QString& key, const QString& localPath, std::int64_t partBytes,
                           const FtpClient::Events& events);

  // Ends the running request and every later one (AbortMultipart excepted). Safe from a callback.
  void Abort() { abort_ = true; }
  bool AbortRequested() const { return abort_; }
  // Asked between packets besides Abort(); may be empty.
  void StopWhen(std::function<bool()> stop) { stop_ = std::move(stop); }
  // Where an upload says that it resumed, or what it took back; may be empty. The texts of the
  // lines; null: the English ones.
  void LogTo(std::function<void(const QString&)> log, const UiTexts* texts = nullptr) {
    log_ = std::move(log);
    texts_ = texts;
  }
  // The most bytes a second each later request moves each way; 0: no cap.
  void SetSpeedCap(std::int64_t bytesPerSecond);

  // The request's path and query as signed and sent: each key segment and query value
  // percent-encoded (RFC 3986), the query sorted by name.
  static QByteArray EncodeKey(const QString& key);
  static QByteArray Query(std::vector<std::pair<QString, QString>> items);

  struct Impl;

 private:
  QString UnfinishedUpload(const QString& key, const FtpClient::Events& events);
  Reply SendParts(const QString& key, const QString& uploadId, const QString& localPath, std::int64_t size,
                  std::int64_t partBytes, std::vector<QString>& etags, const FtpClient::Events& events);
  QString Said(QString UiTexts::*line) const;
  void Say(const QString& line) const;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> abort_{false};  // set by Stop from another thread
  std::function<bool()> stop_;
  std::function<void(const QString&)> log_;
  const UiTexts* texts_ = nullptr;
};
