#pragma once
// A small FTP client over libcurl for the upload and the update check: log in, change to (or
// create) a remote folder, store or fetch one file in passive binary mode, ask a file's size.
// Each operation is one libcurl transfer driven by our own loop, so the caller's event pump runs
// between packets and an abort takes effect within a fraction of a second.
//
// An address may carry a scheme: "ftps://host" is FTP with explicit TLS (AUTH TLS, certificate
// and host name verified), "sftp://host" is SFTP (host key checked against known_hosts); a plain
// host or "ftp://host" is plain FTP.
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// The connect and per-reply time-out of every operation, and how long a transfer may stall.
inline constexpr int kFtpTimeoutMs = 10000;
// A transfer of a small file (version text, a size query) ends after this whatever happens.
inline constexpr int kFtpSmallTransferTotalMs = 60000;
// Once a store's data has all gone out, the server's final reply is awaited this long at most;
// whether the server is still getting anywhere is the caller's to judge meanwhile.
inline constexpr int kFtpFinalReplyLimitMs = 3600 * 1000;
inline constexpr int kFtpDefaultPort = 21;

class FtpClient {
 public:
  struct Server {
    QString address;  // host, [v6], or scheme://host
    int port = kFtpDefaultPort;
    QString login, password;
  };
  // How far an operation came before it ended.
  enum class Phase { Connect, Folder, Transfer };
  struct Result {
    bool ok = false;
    Phase phase = Phase::Connect;
    bool timed_out = false;
    bool transaction_stopped = false;  // a store's data had all gone out
    bool capped = false;               // a fetch reached its byte limit and was ended there
    QString error;                     // libcurl's message; never holds the password
  };
  // What the caller hears during an operation. Each may be empty. None may throw.
  struct Events {
    std::function<void()> logged_in;
    std::function<void(const QString& folder)> folder_created;
    std::function<void()> transfer_starting;
    // Bytes moved on the data connection so far. False ends the transfer.
    std::function<bool(std::int64_t bytes)> progress;
    // The data of a store has all been handed to the connection; the final reply is awaited.
    std::function<void()> transaction_stopped;
    // Called between packets to keep the window alive.
    std::function<void()> pump;
  };

  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // Logs in and sets binary type; the connection stays open for the next operation.
  Result Connect(const Server& server, const Events& events);
  // Changes to each folder in turn (creating one that is missing) and stores the local file.
  // With a finalName, the file is renamed to it once the server has confirmed the whole store;
  // a store that fails or is never confirmed leaves it under remoteName.
  // From a byte from > 0 on (FTP and FTPS), the rest of the local file is appended (APPE) to the
  // remote file, which holds the bytes before it; progress counts what this store sends.
  Result Store(const Server& server, const QStringList& folders, const QString& localPath, const QString& remoteName,
               const Events& events, const QString& finalName = QString(), std::int64_t from = 0);
  // Changes to each folder in turn and fetches a remote file into out. With maxBytes >= 0 no
  // more than that is taken: the transfer ends there with capped set. From offset on: REST on
  // FTP, a positioned read on SFTP.
  Result Fetch(const Server& server, const QStringList& folders, const QString& remoteName, QIODevice& out,
               const Events& events, std::int64_t maxBytes = -1, std::int64_t offset = 0);
  // The names in a remote folder; nullopt when it cannot be listed (how far it came in *outcome).
  std::optional<QStringList> List(const Server& server, const QStringList& folders, const Events& events,
                                  Result* outcome = nullptr);
  // Renames a file within a remote folder.
  Result Rename(const Server& server, const QStringList& folders, const QString& from, const QString& to,
                const Events& events);
  // Deletes files of a remote folder; one that cannot be deleted is passed over.
  Result Delete(const Server& server, const QStringList& folders, const QStringList& names, const Events& events);
  // The size the server reports for a remote file; nullopt when it cannot say.
  std::optional<std::int64_t> RemoteSize(const Server& server, const QStringList& folders, const QString& remoteName,
                                         const Events& events);

  // A checksum the server computed of one of its files.
  struct Digest {
    QString algorithm;  // "SHA-256", "SHA-1" or "MD5", as QCryptographicHash names them
    QByteArray hex;     // lower case
  };
  // The server's checksum of a remote file, when it offers HASH, XSHA256, XSHA1 or XMD5 (FTP and
  // FTPS only); nullopt when it offers none or does not answer.
  std::optional<Digest> RemoteDigest(const Server& server, const QStringList& folders, const QString& remoteName,
                                     const Events& events);

  // Ends the running operation and every later one of this client. Safe from a callback.
  void Abort() { abort_ = true; }
  bool AbortRequested() const { return abort_; }
  bool Busy() const { return busy_; }
  // The most bytes a second each later transfer moves each way; 0: no cap.
  void SetSpeedCap(std::int64_t bytesPerSecond);

  // The transfer URL for an address, folders and name (no user or password in it).
  static QString MakeUrl(const Server& server, const QStringList& folders, const QString& remoteName);

  struct Impl;

 private:
  Result Run(const Server& server, const QString& url, const Events& events, int totalMs,
             const std::function<void(void*)>& setup);
  // Commands sent after the folder has been reached (FTP) or with whole paths (SFTP).
  Result Commands(const Server& server, const QStringList& folders, const QStringList& ftp, const QStringList& sftp,
                  const Events& events);
  // The path of a remote file as SFTP commands take it.
  static QByteArray SftpPath(const Server& server, const QStringList& folders, const QString& name);
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> abort_{false};  // set by Stop from another thread
  bool busy_ = false;
};
