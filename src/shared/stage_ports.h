#pragma once
// The stages a run hands its finished archive to, and what one run reports. The run pipeline
// drives them; delivery implements them.
#include <QString>
#include <functional>

#include "shared/codes.h"
#include "shared/run_outcome.h"

// The FTP upload of one run.
class IFtpStage {
 public:
  virtual ~IFtpStage() = default;
  virtual void CreateFtpClient() = 0;
  virtual void DestroyFtpClient() = 0;
  virtual bool HasClient() const = 0;
  virtual FtpResult UploadArchive() = 0;
  virtual void AbortTransfer() = 0;
  virtual QString ReportLineFtp(FtpResult result, const QString& time) = 0;
};

// Whether a file on a rewritable disc may be lost when the disc must be erased to take the new
// backup: its path below the disc's root ("/" between folders) and its size in bytes. It is asked
// on the burn's own thread, so it reads only what it holds itself.
using DiscMayLose = std::function<bool(const QString& fileName, long long bytes)>;

// The disc burner.
class IDiscStage {
 public:
  virtual ~IDiscStage() = default;
  virtual void SetArchive(const QString& path) = 0;
  // What the next burn may lose of the disc's files; without a rule it loses nothing.
  virtual void SetMayLose(DiscMayLose mayLose) = 0;
  // DetectError or NoDevice: cannot start; InProgress: burning.
  virtual DiscResult BurnArchive(const QString& device) = 0;
  // Done, WriteError, Stopped, or InProgress while working.
  virtual DiscResult BurnState() = 0;
  virtual void AbortBurn() = 0;
  virtual QString ReportLineDisc(DiscResult result, const QString& time) = 0;
  // A count that moves whenever the drive gets on with the burn; the run gives up on a drive
  // whose count stands still too long.
  virtual long long DriveProgress() { return 0; }
};

// The report-line operations of the save-folder, FTP and disc stages: a result and a time text
// give one line of the report or an empty text.
struct StageReportLines {
  std::function<QString(ArchiveResult, const QString&)> saveFolder;
  std::function<QString(FtpResult, const QString&)> ftp;
  std::function<QString(DiscResult, const QString&)> disc;
};

// The e-mail report.
class IReportStage {
 public:
  virtual ~IReportStage() = default;
  virtual bool Enabled() const = 0;
  virtual QString ComposeReport(const RunOutcome& outcome, const StageReportLines& lines) = 0;
  virtual void SendReport(const QString& report) = 0;
  // Stop and Stop all: a report being sent ends; the remaining addresses get nothing.
  virtual void AbortSending() = 0;
};
