#include "delivery/ftp_upload_stage.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "delivery/bucket_upload.h"
#include "delivery/s3_address.h"
#include "platform/system_info.h"
#include "settings/run_context.h"
#include "settings/ui_texts.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "shared/run_progress.h"

namespace {

QCryptographicHash::Algorithm HashOf(const FtpClient::Digest& d) {
  return d.algorithm == QLatin1String("SHA-256") ? QCryptographicHash::Sha256
         : d.algorithm == QLatin1String("SHA-1") ? QCryptographicHash::Sha1
                                                 : QCryptographicHash::Md5;
}

}  // namespace

FtpUploadStage::FtpUploadStage(RunContext& run, EventLog* log, IRunView* view, const IClock& clock,
                               const UiTexts* texts)
    : texts_(texts), run_(run), log_(log), view_(view), clock_(clock) {}

FtpUploadStage::~FtpUploadStage() = default;

void FtpUploadStage::Log(const QString& text) {
  if (log_) log_->LogEvent(text);
}

bool FtpUploadStage::StopSet() const { return run_.stop_requested || run_.stop_all_requested; }

void FtpUploadStage::CreateFtpClient() { client_.Create(); }

void FtpUploadStage::DestroyFtpClient() { client_.Destroy(); }

void FtpUploadStage::AbortTransfer() { client_.Abort(); }

void FtpUploadStage::TransferStopped() {
  if (run_.update_dialog_open) return;
  watchdog_start_ = last_growth_ = clock_.Now();
  last_probe_ = whole_since_ = QDateTime();
  server_bytes_ = -1;
}

QString FtpUploadStage::AttemptName(const QString& archiveFile) {
  return archiveFile + QLatin1Char('.') +
         QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')) +
         QStringLiteral(".hkpart");
}

namespace {
// What AttemptName puts after the archive's name, as a pattern.
const QString kAttemptTail = QStringLiteral(R"(\.[0-9a-f]{8}\.hkpart$)");
}  // namespace

bool FtpUploadStage::IsLeftover(const QString& archiveFile, const QString& remoteName) {
  // An archive named as the runs name them matches any run of its task; another name only
  // itself.
  static const QRegularExpression stamp(QStringLiteral(R"(_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.zip$)"));
  const QRegularExpressionMatch m = stamp.match(archiveFile);
  const QString archive = m.hasMatch() ? QRegularExpression::escape(archiveFile.left(m.capturedStart())) +
                                             QStringLiteral(R"(_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d+)?\.zip)")
                                       : QRegularExpression::escape(archiveFile);
  const QRegularExpression leftover(QLatin1Char('^') + archive + kAttemptTail);
  return leftover.match(remoteName).hasMatch();
}

FtpClient& FtpUploadStage::Side() {
  if (!side_) side_ = std::make_unique<FtpClient>();
  return *side_;
}

std::optional<std::int64_t> FtpUploadStage::ServerCopySize() {
  // No pumping here: the measurement is short, and the store it watches is waiting.
  return Side().RemoteSize(server_, folders_, attempt_name_, {});
}

bool FtpUploadStage::UploadProgress(std::int64_t bytesSent) {
  run_.ftp_mb_sent = bytesSent >= 0 ? double(bytesSent) / 1024 / 1024 : -1;
  if (run_.ftp_mb_sent >= run_.ftp_mb_sent_prev) {
    run_.ftp_mb_sent_prev = run_.ftp_mb_sent;
  } else {
    // The count started again from a lower value: what it covered before is carried over.
    run_.ftp_percent_base += run_.ftp_percent;
    run_.ftp_mb_sent_prev = run_.ftp_mb_sent;
  }
  const double percent = run_.ftp_archive_size > 0 ? run_.ftp_mb_sent / run_.ftp_archive_size * 100 : 0;
  run_.ftp_percent = percent > 0 && percent < 1e6 ? int(percent) : 0;
  const int n = run_.ftp_percent_base + run_.ftp_percent;
  if (view_ && n != shown_percent_) {
    shown_percent_ = n;
    view_->SetProgress(n, 100);
    view_->SetTrayHint(QStringLiteral("Task: ") + run_.task.name + QStringLiteral("\rcopying on FTP: ") +
                       QString::number(n) + QLatin1Char('%'));
    view_->SetRowCaption(run_.task_row, ProgressRowCaption(n, run_.task.name));
  }
  if (!QFileInfo::exists(run_.archive_path)) {
    run_.ftp_transfer_done = false;
    return false;
  }
  if (!watchdog_start_.isValid()) return true;
  // The data has all gone out and the server is still at work: its copy, under this attempt's
  // own name, tells whether it gets anywhere.
  const QDateTime now = clock_.Now();
  if (!last_probe_.isValid() || last_probe_.secsTo(now) >= kFtpProbeSeconds) {
    last_probe_ = now;
    const std::optional<std::int64_t> size = ServerCopySize();
    if (size && *size != server_bytes_) {
      server_bytes_ = *size;
      last_growth_ = now;
    }
    if (size && *size == archive_bytes_ && !whole_since_.isValid()) whole_since_ = now;
  }
  if (whole_since_.isValid() ? whole_since_.secsTo(now) >= kFtpWatchdogSeconds
                             : last_growth_.secsTo(now) >= kFtpWatchdogSeconds) {
    watchdog_start_ = QDateTime();
    run_.ftp_transfer_done = whole_since_.isValid();
    return false;
  }
  return true;
}

bool FtpUploadStage::ConfirmWithoutReply() {
  const std::optional<std::int64_t> size = ServerCopySize();
  if (!size || *size != archive_bytes_) return false;
  FtpClient::Events events;
  return Side().Rename(server_, folders_, attempt_name_, run_.archive_file, events).ok;
}

bool FtpUploadStage::ContentMatches() {
  FtpClient::Events events;
  const std::optional<FtpClient::Digest> remote = Side().RemoteDigest(server_, folders_, run_.archive_file, events);
  if (!remote) {
    Log(QStringLiteral("The server offers no checksum of its copy of ") + run_.archive_file +
        QStringLiteral(": its size was checked, its content was not"));
    return true;
  }
  QFile file(run_.archive_path);
  QCryptographicHash local(HashOf(*remote));
  if (!file.open(QIODevice::ReadOnly) || !local.addData(&file)) return true;  // the archive was checked as written
  if (local.result().toHex() == remote->hex) return true;
  Log(QStringLiteral("The copy of ") + run_.archive_file + QStringLiteral(" on the FTP server: ") +
      run_.task.ftp_address + QStringLiteral(" does not match the archive (") + remote->algorithm +
      QStringLiteral(" differs); it has been removed"));
  return false;
}

void FtpUploadStage::RemoveLeftovers() {
  // Earlier attempts of this task that never got their name, this run's included.
  FtpClient::Events events;
  FtpClient& client = client_ ? *client_ : Side();
  const std::optional<QStringList> names = client.List(server_, folders_, events);
  if (!names) return;
  QStringList leftovers;
  for (const QString& n : *names)
    if (IsLeftover(run_.archive_file, n)) leftovers << n;
  if (!leftovers.isEmpty()) client.Delete(server_, folders_, leftovers, events);
}

bool FtpUploadStage::HeldBytesMatch(const QString& name, std::int64_t held) {
  FtpClient::Events quiet;
  QFile file(run_.archive_path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  if (const std::optional<FtpClient::Digest> remote = Side().RemoteDigest(server_, folders_, name, quiet)) {
    QCryptographicHash local(HashOf(*remote));
    QByteArray block;
    for (std::int64_t left = held; left > 0; left -= block.size()) {
      block = file.read(std::min<std::int64_t>(left, 1 << 20));
      if (block.isEmpty()) return false;
      local.addData(block);
    }
    return local.result().toHex() == remote->hex;
  }
  // The whole file is checked again once it is complete; these catch an attempt of another archive
  // under the same name, or one the server wrote out of order.
  constexpr std::int64_t kProbe = 64 * 1024;
  for (const std::int64_t at : {std::int64_t(0), std::max<std::int64_t>(0, held - kProbe)}) {
    const std::int64_t n = std::min(kProbe, held - at);
    QBuffer theirs;
    theirs.open(QIODevice::WriteOnly);
    Side().Fetch(server_, folders_, name, theirs, quiet, n, at);
    if (!file.seek(at) || theirs.data() != file.read(n)) return false;
  }
  return true;
}

std::int64_t FtpUploadStage::ResumePoint(FtpClient::Result* refused) {
  resume_from_ = 0;
  // SFTP stores whole files only here; a bucket resumes by its parts.
  if (run_.task.ftp_address.startsWith(QLatin1String("sftp://"), Qt::CaseInsensitive)) return 0;
  FtpClient::Events quiet;
  const std::optional<QStringList> names = Side().List(server_, folders_, quiet, refused);
  // No second login where the first was refused: the store would only be refused the same way.
  if (!names) return refused->phase == FtpClient::Phase::Connect ? -1 : 0;
  const QRegularExpression mine(QLatin1Char('^') + QRegularExpression::escape(run_.archive_file) + kAttemptTail);
  const std::int64_t whole = QFileInfo(run_.archive_path).size();
  for (const QString& n : *names) {
    if (!mine.match(n).hasMatch()) continue;
    const std::optional<std::int64_t> held = Side().RemoteSize(server_, folders_, n, quiet);
    if (!held || *held <= resume_from_ || *held >= whole || !HeldBytesMatch(n, *held)) continue;
    resume_from_ = *held;
    attempt_name_ = n;
  }
  if (resume_from_ > 0) {
    static const UiTexts kEnglish;
    const auto mb = [](std::int64_t bytes) { return QString::number(double(bytes) / 1048576, 'f', 1); };
    Log((texts_ ? *texts_ : kEnglish).lng_ftp_upload_resumed.arg(run_.archive_file, mb(resume_from_), mb(whole)));
  }
  return resume_from_;
}

FtpResult FtpUploadStage::UploadArchive() {
  if (!client_) CreateFtpClient();
  if (view_) {
    view_->SetTrayRunAnimation(false);
    view_->SetTrayRunAnimation(true);
  }
  run_.ftp_mb_sent = run_.ftp_mb_sent_prev = 0;
  run_.ftp_percent = run_.ftp_percent_base = 0;
  shown_percent_ = -1;
  watchdog_start_ = QDateTime();
  side_.reset();

  const QString& address = run_.task.ftp_address;
  // A relative folder starts at the login folder, an absolute one at the root.
  QStringList folders;
  if (!run_.task.ftp_folder.isEmpty()) folders << run_.task.ftp_folder;
  folders_ = folders;
  // Each attempt writes a name of its own: an abandoned one still being written can never
  // overwrite the archive, nor the copy of the attempt after it.
  attempt_name_ = AttemptName(run_.archive_file);

  FtpClient::Events events;
  events.logged_in = [&] {
    Log(QStringLiteral("Connection with the FTP server: ") + address + QStringLiteral(" is established"));
  };
  // A folder of several levels is made one level at a time: it is told once.
  bool folderTold = false;
  events.folder_created = [&](const QString&) {
    if (folderTold) return;
    folderTold = true;
    Log(QStringLiteral("The directory: ") + run_.task.ftp_folder +
        QStringLiteral(" has been successfully created on the FTP server: ") + address);
  };
  events.transfer_starting = [&] {
    run_.ftp_archive_size = platform::FileSizeMb(run_.archive_path);
    archive_bytes_ = QFileInfo(run_.archive_path).size();
    run_.ftp_transfer_done = false;
    if (view_) view_->SetProgress(0, 100);
    watchdog_start_ = QDateTime();
    Log(QStringLiteral("Copying to the FTP server: ") + address + QStringLiteral("..."));
  };
  // A store that goes on from where an earlier one was cut counts what the server held.
  events.progress = [this](std::int64_t bytes) { return UploadProgress(bytes + resume_from_); };
  events.transaction_stopped = [this] { TransferStopped(); };

  const FtpClient::Server server{address, run_.task.ftp_port, run_.task.ftp_login, run_.task.ftp_password};
  FtpClient::Result r;
  // Two connection attempts.
  for (int attempt = 0; attempt < 2; ++attempt) {
    server_ = server;
    client_->SetSpeedCap(run_.speed_cap);
    if (S3Address::Matches(address))
      r = BucketUpload::Run(
          run_, events, [this] { return StopSet() || !client_ || client_->AbortRequested(); },
          [this](const QString& text) { Log(text); }, texts_);
    else {
      FtpClient::Result refused;
      r = ResumePoint(&refused) < 0 ? refused
                                    : client_->Store(server, folders, run_.archive_path, attempt_name_, events,
                                                     run_.archive_file, resume_from_);
    }
    if (r.ok || r.phase != FtpClient::Phase::Connect || StopSet() || !client_ || client_->AbortRequested()) break;
  }
  const bool watchdogEnded = run_.ftp_transfer_done;
  client_.FreeIfAsked();

  // A stop ends the stage with its own code whatever step it reached, and logs nothing here.
  if (!r.ok && StopSet()) return FtpResult::Stopped;
  if (r.phase == FtpClient::Phase::Connect) {
    Log(QStringLiteral("Cannot connect to the FTP server: ") + address +
        QStringLiteral(", make sure that the settings are correct to perform this operation"));
    return FtpResult::ConnectError;
  }
  if (r.phase == FtpClient::Phase::Folder) {
    Log(QStringLiteral("Cannot execute the task or change the directory: ") + run_.task.ftp_folder +
        QStringLiteral(", make sure the settings are specified correctly"));
    return FtpResult::FolderError;
  }
  const QString completed = QStringLiteral("The process of copying to the FTP server: ") + address +
                            QStringLiteral(" has been successfully completed");
  // Confirmed: the server's final reply came and the file then took the archive's name.
  bool stored = r.ok;
  // The final reply never came: the upload counts only when the server holds the whole file.
  const bool replyLost = watchdogEnded || (r.timed_out && r.transaction_stopped);
  if (!stored && replyLost && QFileInfo::exists(run_.archive_path)) stored = ConfirmWithoutReply();
  // A bucket checked the content as it took it; a server is asked for its checksum where it offers one.
  if (stored && !S3Address::Matches(address) && !ContentMatches()) {
    stored = false;
    FtpClient::Events quiet;
    Side().Delete(server_, folders_, {run_.archive_file}, quiet);
  }
  if (stored) {
    run_.ftp_transfer_done = !r.ok;
    if (!S3Address::Matches(address)) RemoveLeftovers();  // a bucket keeps no half objects
    Log(completed);
    return FtpResult::Ok;
  }
  run_.ftp_transfer_done = false;
  Log(QStringLiteral("Cannot copy the results of executing the task: ") + run_.task.name +
      QStringLiteral(" to the FTP server: ") + address);
  return FtpResult::CopyError;
}

QString FtpUploadStage::ReportLineFtp(FtpResult result, const QString& time) {
  // The line goes into the HTML report.
  const QString a = run_.task.ftp_address.toHtmlEscaped();
  const QString t = QStringLiteral(". Time: ") + time;
  switch (result) {
    case FtpResult::ConnectError:
      return QStringLiteral(" - An error occurred while connecting to the FTP server: '") + a + QLatin1Char('\'') + t;
    case FtpResult::FolderError:
      return QStringLiteral(" - An error occurred while changing or creating a directory on the FTP server: '") + a +
             QLatin1Char('\'') + t;
    case FtpResult::CopyError:
      return QStringLiteral(" - An error occurred while copying to the FTP server: '") + a + QLatin1Char('\'') + t;
    case FtpResult::Ok:
      return QStringLiteral(" - Copying data to the '") + a +
             QStringLiteral("' FTP server has been successfully completed") + t;
    case FtpResult::Stopped:
      return QStringLiteral(" - Copying data to the '") + a +
             QStringLiteral("' FTP server has been interrupted by the user '") + platform::UserName().toHtmlEscaped() +
             QLatin1Char('\'') + t;
    case FtpResult::PreparationStopped:
      return QStringLiteral(" - Preparing data for copying to the '") + a +
             QStringLiteral("' FTP server has been interrupted by the user '") + platform::UserName().toHtmlEscaped() +
             QLatin1Char('\'') + t;
    case FtpResult::PreparationFailed:
      return QStringLiteral(" - An error occurred while preparing data for copying to the FTP server: '") + a +
             QLatin1Char('\'') + t;
    case FtpResult::NotRun: break;
  }
  return QString();
}
