#pragma once
// The FTP stage of a run: uploads the run's archive to the task's server and folder with its log
// lines, progress, Stop and the watchdog for a final reply that never comes, and writes the
// stage's line of the e-mail report.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>

#include "delivery/core/tftp_client_slot.h"
#include "shared/clock.h"
#include "shared/stage_ports.h"
#include "shared/ui_ports.h"

class TDATA_PROGRAM;

// How long after the last byte of a store has gone out the watchdog waits for the server's
// final reply before it asks the server how much of the file it holds.
inline constexpr int kFtpWatchdogSeconds = 10;
// Report-line codes of an archive step that was stopped (-2) or failed (-1), taken as a byte.
inline constexpr unsigned char FTP_ARCHIVE_STOPPED_BYTE = 254;
inline constexpr unsigned char FTP_ARCHIVE_ERROR_BYTE = 255;

class TFtpUpload final : public IFtpStage {
 public:
  // Log lines go to data.log; progress and the event pump to view (may be null); the watchdog
  // reads the clock.
  TFtpUpload(TDATA_PROGRAM& data, IRunView* view, const IClock& clock);
  ~TFtpUpload() override;

  void CreateFtpClient() override;
  // While the client is working this only ends its operation; it is freed once that returns.
  void DestroyFtpClient() override;
  bool HasClient() const override { return static_cast<bool>(client_); }
  int UploadArchive() override;
  void AbortTransfer() override;
  QString ReportLineFtp(unsigned char code, const QString& time) override;

  // On every packet: pumps events, shows the percentage, and ends the transfer (false) when the
  // archive has vanished or the watchdog has run out.
  bool UploadProgress(std::int64_t bytesSent);
  // The store's data has all gone out: the watchdog starts (not while the update dialog uses FTP).
  void TransferStopped();

 private:
  void Log(const QString& text);
  bool StopSet() const;
  // After the watchdog: done only when the server holds the whole file.
  bool ServerHoldsWholeFile(const TFtpClient::Server& server, const QStringList& folders);

  TDATA_PROGRAM& data_;
  IRunView* view_;
  const IClock& clock_;
  TFtpClientSlot client_;
  QDateTime watchdog_start_;
  std::int64_t archive_bytes_ = 0;
  int shown_percent_ = -1;
};
