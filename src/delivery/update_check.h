#pragma once
// The update check: the newest version number from the update server's "version.txt", and the
// distribution archive "vorbex.zip" fetched into a folder the user chose. Nothing fetched is
// ever opened or run; the user installs it.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "delivery/ftp_client_slot.h"
#include "shared/version.h"

struct Settings;

inline const QString kUpdateVersionFile = QStringLiteral("version.txt");
inline const QString kUpdateArchiveFile = QStringLiteral("vorbex.zip");
// update_result when the information was not obtained, and when there is nothing newer.
inline const QString kUpdateUnavailable = QStringLiteral("-1");
inline const QString kUpdateNone = QStringLiteral("0");
// The most of "version.txt" that is read; its first line is all that counts.
inline constexpr std::int64_t kUpdateVersionMaxBytes = 64 * 1024;

// a < b: negative, a == b: 0, a > b: positive, compared number by number ("2.10" > "2.9",
// "2.6" == "2.6.0"); nullopt when either is not a dotted version number.
std::optional<int> CompareVersions(const QString& a, const QString& b);

class UpdateCheck {
 public:
  // The server comes from the settings (update_host ... update_folder).
  // programVersion: the version this program is; the build's own unless a test says otherwise.
  explicit UpdateCheck(const Settings& settings, const QString& programVersion = QLatin1String(kProgramVersion));
  ~UpdateCheck();

  void CreateFtpClient();
  // While the client works this only ends its operation; it is freed once that returns.
  void DestroyFtpClient();
  bool HasClient() const { return static_cast<bool>(client_); }
  // Ends the running operation (Escape).
  void Abort();

  // Logs in (two attempts) and sets binary type.
  bool ConnectUpdateServer();
  // "-1", "0", or the newer version the server offers.
  QString FetchLatestVersion();
  // Fetches the archive into path (through a partial name, renamed when whole). 0 or -1.
  int DownloadUpdate(const QString& path);

 private:
  FtpClient::Server Server() const;

  const Settings& settings_;
  FtpClientSlot client_;
  const QString program_version_;
};
