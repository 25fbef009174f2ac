#pragma once
// The FTP stage of a run: uploads the run's archive to the task's server and folder with its log
// lines, progress, Stop and the watchdog for a final reply that never comes, and writes the
// stage's line of the e-mail report.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "delivery/ftp_client_slot.h"
#include "shared/clock.h"
#include "shared/stage_ports.h"
#include "shared/ui_ports.h"

class EventLog;
struct RunContext;
struct UiTexts;

// Once the last byte of a store has gone out, the server's final reply is awaited while the
// server's copy grows: the store is given up when the copy has not grown for this long, and
// taken as done when the copy has been whole this long without the reply.
inline constexpr int kFtpWatchdogSeconds = 10;
// How often the server's copy is measured meanwhile.
inline constexpr int kFtpProbeSeconds = 2;

class FtpUploadStage final : public IFtpStage {
 public:
  // The server, the archive, the stop flags and the upload's progress are in run; log lines go to
  // log (may be null); progress to view (may be null); the watchdog reads the clock. texts: those
  // of the lines an upload adds; null: the English ones.
  FtpUploadStage(RunContext& run, EventLog* log, IRunView* view, const IClock& clock, const UiTexts* texts = nullptr);
  ~FtpUploadStage() override;

  void CreateFtpClient() override;
  // While the client is working this only ends its operation; it is freed once that returns.
  void DestroyFtpClient() override;
  bool HasClient() const override { return static_cast<bool>(client_); }
  FtpResult UploadArchive() override;
  void AbortTransfer() override;
  QString ReportLineFtp(FtpResult result, const QString& time) override;

  // On every packet: pumps events, shows the percentage, and ends the transfer (false) when the
  // archive has vanished or the watchdog has run out.
  bool UploadProgress(std::int64_t bytesSent);
  // The store's data has all gone out: the watchdog starts (not while the update dialog uses FTP).
  void TransferStopped();

  // The name an attempt stores under until it is confirmed: the archive's name, a token of the
  // attempt and ".hkpart".
  static QString AttemptName(const QString& archiveFile);
  // Whether a remote name is what an attempt of this task left behind.
  static bool IsLeftover(const QString& archiveFile, const QString& remoteName);

 private:
  const UiTexts* const texts_;
  void Log(const QString& text);
  bool StopSet() const;
  // A client of its own, beside the one storing: measures, renames and tidies.
  FtpClient& Side();
  std::optional<std::int64_t> ServerCopySize();
  // The store went out but its final reply never came: the attempt's file gets the archive's
  // name only when the server holds all of it.
  bool ConfirmWithoutReply();
  void RemoveLeftovers();
  // The bytes an earlier attempt of this very archive left on the server, when they are the
  // archive's first ones: the store then goes on under that attempt's name from there. 0: none;
  // -1 when the server refused the login, with how far it came in *refused.
  std::int64_t ResumePoint(FtpClient::Result* refused);
  // Whether the held bytes of the attempt file name are the archive's first ones: by the server's
  // checksum where it offers one, else by its first and last bytes fetched.
  bool HeldBytesMatch(const QString& name, std::int64_t held);
  // The server's checksum of its copy against the archive's, where it offers one (the log says
  // when it does not); false when they differ.
  bool ContentMatches();

  RunContext& run_;
  EventLog* log_;
  IRunView* view_;
  const IClock& clock_;
  FtpClientSlot client_;
  std::unique_ptr<FtpClient> side_;
  FtpClient::Server server_;
  QStringList folders_;
  QString attempt_name_;
  std::int64_t resume_from_ = 0;
  QDateTime watchdog_start_, last_probe_, last_growth_, whole_since_;
  std::int64_t server_bytes_ = -1;
  std::int64_t archive_bytes_ = 0;
  int shown_percent_ = -1;
};
