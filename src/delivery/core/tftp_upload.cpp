/*
 * Runs the FTP stage over the shared TDATA_PROGRAM fields. UploadArchive resets the progress state
 * and wires TFtpClient events to log lines, progress and the watchdog. It stores the archive in at
 * most two attempts, then maps the result to a stage code. UploadProgress runs on each packet. It
 * updates the shared percent fields and ends the transfer when the archive vanishes or the
 * watchdog expires; TransferStopped arms the watchdog. When the final reply is lost, a separate
 * probe client compares the server's file size with the archive's to decide success.
 */
#include "delivery/core/tftp_upload.h"

#include <QFileInfo>

#include "config/core/tdata_program.h"
#include "platform/system_info.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "shared/run_progress.h"

TFtpUpload::TFtpUpload(TDATA_PROGRAM& data, IRunView* view, const IClock& clock)
    : data_(data), view_(view), clock_(clock) {}

TFtpUpload::~TFtpUpload() = default;

void TFtpUpload::Log(const QString& text) {
  if (data_.log) data_.log->LogEvent(text);
}

// Either the task's stop or the stop of all tasks counts.
bool TFtpUpload::StopSet() const { return data_.stop_requested || data_.stop_all_requested; }

void TFtpUpload::CreateFtpClient() { client_.Create(); }

void TFtpUpload::DestroyFtpClient() { client_.Destroy(); }

void TFtpUpload::AbortTransfer() { client_.Abort(); }

// Records the moment the data ran out; each later UploadProgress call measures the watchdog from
// it.
void TFtpUpload::TransferStopped() {
  if (!data_.update_dialog_open) watchdog_start_ = clock_.Now();
}

bool TFtpUpload::UploadProgress(std::int64_t bytesSent) {
  if (view_) view_->PumpEvents();
  // A negative count gives -1; 5242880 bytes gives 5.0 MB.
  data_.ftp_mb_sent = bytesSent >= 0 ? double(bytesSent) / 1024 / 1024 : -1;
  if (data_.ftp_mb_sent >= data_.ftp_mb_sent_prev) {
    data_.ftp_mb_sent_prev = data_.ftp_mb_sent;
  } else {
    // The count started again from a lower value: what it covered before is carried over.
    data_.ftp_percent_base += data_.ftp_percent;
    data_.ftp_mb_sent_prev = data_.ftp_mb_sent;
  }
  // ftp_archive_size is in MB, taken when the transfer starts; 5 MB sent of 20 MB gives 25, and a
  // zero size gives 0.
  const double percent = data_.ftp_archive_size > 0 ? data_.ftp_mb_sent / data_.ftp_archive_size * 100 : 0;
  // Values outside (0, 1e6) give 0; others are truncated, so 25.9 gives 25.
  data_.ftp_percent = percent > 0 && percent < 1e6 ? int(percent) : 0;
  const int n = data_.ftp_percent_base + data_.ftp_percent;
  // The view is touched only when the shown number changes, not on every packet.
  if (view_ && n != shown_percent_) {
    shown_percent_ = n;
    view_->SetProgress(n, 100);
    view_->SetTrayHint(QStringLiteral("Task: ") + data_.run_task_name + QStringLiteral("\rcopying on FTP: ") +
                       QString::number(n) + QLatin1Char('%'));
    view_->SetRowCaption(data_.task_item, ProgressRowCaption(n, data_.run_task_name));
  }
  // An archive deleted during the upload ends the transfer with the done flag cleared.
  if (!QFileInfo::exists(data_.run_archive_path)) {
    data_.ftp_transfer_done = false;
    return false;
  }
  // The watchdog is disarmed, and the done flag is set as the mark that it ended the transfer;
  // UploadArchive reads that mark as watchdogEnded.
  if (watchdog_start_.isValid() && watchdog_start_.secsTo(clock_.Now()) >= kFtpWatchdogSeconds) {
    watchdog_start_ = QDateTime();
    data_.ftp_transfer_done = true;
    return false;
  }
  return true;
}

bool TFtpUpload::ServerHoldsWholeFile(const TFtpClient::Server& server, const QStringList& folders) {
  // A fresh client makes its own connection, apart from the stage's client.
  TFtpClient probe;
  TFtpClient::Events events;
  if (view_) events.pump = [this] { view_->PumpEvents(); };
  const std::optional<std::int64_t> size = probe.RemoteSize(server, folders, data_.run_archive_file, events);
  // A size the server cannot report, or any byte count but the exact one recorded at transfer
  // start, counts as not held.
  return size && *size == archive_bytes_;
}

int TFtpUpload::UploadArchive() {
  if (!client_) CreateFtpClient();
  if (view_) {
    // The tray animation is switched off and then on again.
    view_->SetTrayRunAnimation(false);
    view_->SetTrayRunAnimation(true);
  }
  data_.ftp_mb_sent = data_.ftp_mb_sent_prev = 0;
  data_.ftp_percent = data_.ftp_percent_base = 0;
  // -1 makes the first packet draw the progress.
  shown_percent_ = -1;
  watchdog_start_ = QDateTime();

  const QString& address = data_.ftp_address;
  // The folder list begins with "..", so the client first moves up one level from the login folder
  // and then into the task's folder.
  QStringList folders{QStringLiteral("..")};
  if (!data_.ftp_folder.isEmpty()) folders << data_.ftp_folder;

  TFtpClient::Events events;
  // The callbacks capture locals by reference; these outlive them, since Store returns before the
  // function ends.
  events.logged_in = [&] {
    Log(QStringLiteral("Connection with the FTP server: ") + address + QStringLiteral(" is established"));
  };
  // A folder of several levels is made one level at a time: it is told once.
  bool folderTold = false;
  events.folder_created = [&](const QString&) {
    if (folderTold) return;
    folderTold = true;
    Log(QStringLiteral("The directory: ") + data_.ftp_folder +
        QStringLiteral(" has been successfully created on the FTP server: ") + address);
  };
  events.transfer_starting = [&] {
    // The size is measured when the transfer starts: in MB for the percentage and in bytes for the
    // later size check.
    data_.ftp_archive_size = platform::FileSizeMb(data_.run_archive_path);
    archive_bytes_ = QFileInfo(data_.run_archive_path).size();
    data_.ftp_transfer_done = false;
    if (view_) view_->SetProgress(0, 100);
    // Each attempt's transfer starts with the watchdog disarmed.
    watchdog_start_ = QDateTime();
    Log(QStringLiteral("Copying to the FTP  server: ") + address + QStringLiteral("..."));
  };
  events.progress = [this](std::int64_t bytes) { return UploadProgress(bytes); };
  events.transaction_stopped = [this] { TransferStopped(); };
  if (view_) events.pump = [this] { view_->PumpEvents(); };

  TFtpClient::Server server{address, kFtpDefaultPort, data_.ftp_login, data_.ftp_password};
  bool portIsNumber = false;
  // The port text is trimmed before parsing: " 2121 " gives 2121, while "" or "abc" is no number.
  const int port = data_.ftp_port.trimmed().toInt(&portIsNumber);
  TFtpClient::Result r;
  // Two connection attempts. A port that is no number fails the first before the port is
  // taken; the second then uses the client's default port.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // With a non-numeric port only attempt 1 runs, on the default port. A numeric port is set once
    // and kept for both attempts.
    if (attempt == 0 && !portIsNumber) continue;
    if (attempt == 0) server.port = port;
    r = client_->Store(server, folders, data_.run_archive_path, data_.run_archive_file, events);
    // Only a connect-phase failure without a stop or abort is retried; folder and transfer
    // failures end at the first attempt.
    if (r.ok || r.phase != TFtpClient::Phase::Connect || StopSet() || client_->AbortRequested()) break;
  }
  // The flag is read before the lines below overwrite it.
  const bool watchdogEnded = data_.ftp_transfer_done;
  // Frees the client here if DestroyFtpClient was called while Store ran.
  client_.FreeIfAsked();

  // A stop ends the stage with its own code whatever step it reached, and logs nothing here.
  if (!r.ok && StopSet()) return FTP_STOPPED;
  if (r.phase == TFtpClient::Phase::Connect) {
    Log(QStringLiteral("Cannot connect to the FTP server: ") + address +
        QStringLiteral(", make sure that the settings are correct to perform this operation"));
    return FTP_CONNECT_ERROR;
  }
  if (r.phase == TFtpClient::Phase::Folder) {
    Log(QStringLiteral("Cannot execute the task or change the directory: ") + data_.ftp_folder +
        QStringLiteral(", make sure the settings are specified correctly"));
    return FTP_FOLDER_ERROR;
  }
  const QString completed = QStringLiteral("The process of copying to the FTP server: ") + address +
                            QStringLiteral(" has been successfully completed");
  if (r.ok) {
    Log(completed);
    return FTP_OK;
  }
  // The final reply never came: the upload counts only when the server holds the whole file.
  const bool replyLost = watchdogEnded || (r.timed_out && r.transaction_stopped);
  if (replyLost && QFileInfo::exists(data_.run_archive_path) && ServerHoldsWholeFile(server, folders)) {
    data_.ftp_transfer_done = true;
    Log(completed);
    return FTP_OK;
  }
  // A cleared flag marks the stage as failed.
  data_.ftp_transfer_done = false;
  Log(QStringLiteral("Cannot copy the results of executing the task: ") + data_.run_task_name +
      QStringLiteral(" на FTP сервер: ") + address);
  return FTP_COPY_ERROR;
}

// An unknown code gives an empty line; the two stopped lines name the current system user.
QString TFtpUpload::ReportLineFtp(unsigned char code, const QString& time) {
  const QString& a = data_.ftp_address;
  const QString t = QStringLiteral(". Time: ") + time;
  switch (code) {
    case FTP_CONNECT_ERROR:
      return QStringLiteral(" - An error occurred while connecting to the FTP server: '") + a + QLatin1Char('\'') + t;
    case FTP_FOLDER_ERROR:
      return QStringLiteral(" - An error occurred while changing or creating a directory on the FTP server: '") + a +
             QLatin1Char('\'') + t;
    case FTP_COPY_ERROR:
      return QStringLiteral(" - An error occurred while copying to the FTP server: '") + a + QLatin1Char('\'') + t;
    case FTP_OK:
      return QStringLiteral(" - Copying data to the '") + a +
             QStringLiteral("' FTP server has been successfully completed") + t;
    case FTP_STOPPED:
      return QStringLiteral(" - Copying data to the '") + a +
             QStringLiteral("' FTP server has been interrupted by the user '") + platform::UserName() +
             QLatin1Char('\'') + t;
    case FTP_ARCHIVE_STOPPED_BYTE:
      return QStringLiteral(" - Preparing data for copying to the '") + a +
             QStringLiteral("' FTP server has been interrupted by the user '") + platform::UserName() +
             QLatin1Char('\'') + t;
    case FTP_ARCHIVE_ERROR_BYTE:
      return QStringLiteral(" - An error occurred while preparing data for copying to the FTP server: '") + a +
             QLatin1Char('\'') + t;
    default: return QString();
  }
}
