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
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// The connect and per-reply time-out of every operation, and how long a transfer may stall.
inline constexpr int kFtpTimeoutMs = 10000;
// A transfer of a small file (version text, a size query) ends after this whatever happens.
inline constexpr int kFtpSmallTransferTotalMs = 60000;
inline constexpr int kFtpDefaultPort = 21;

class TFtpClient {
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

  TFtpClient();
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  // Logs in and sets binary type; the connection stays open for the next operation.
  Result Connect(const Server& server, const Events& events);
  // Changes to each folder in turn (creating one that is missing) and stores the local file.
  Result Store(const Server& server, const QStringList& folders, const QString& localPath, const QString& remoteName,
               const Events& events);
  // Changes to each folder in turn and fetches a remote file into out.
  Result Fetch(const Server& server, const QStringList& folders, const QString& remoteName, QIODevice& out,
               const Events& events);
  // The size the server reports for a remote file; nullopt when it cannot say.
  std::optional<std::int64_t> RemoteSize(const Server& server, const QStringList& folders, const QString& remoteName,
                                         const Events& events);

  // Ends the running operation and every later one of this client. Safe from a callback.
  void Abort() { abort_ = true; }
  bool AbortRequested() const { return abort_; }
  bool Busy() const { return busy_; }

  // The transfer URL for an address, folders and name (no user or password in it).
  static QString MakeUrl(const Server& server, const QStringList& folders, const QString& remoteName);

  struct Impl;

 private:
  Result Run(const Server& server, const QString& url, const Events& events, int totalMs,
             const std::function<void(void*)>& setup);
  std::unique_ptr<Impl> impl_;
  bool abort_ = false;
  bool busy_ = false;
};
