#pragma once
// Running tasks: the one-second scheduler tick, the manual run, and the stages of one run (the
// archive, the save folder, FTP, CD/DVD, additional folders, the report, the status). Core code:
// the window or the headless service is reached through IRunHost.
#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <memory>

#include "app/core/archive_builder.h"
#include "app/core/ui_interfaces.h"

class TDATA_PROGRAM;
class TDB;
class TEventLog;
class TLANCOPY;
class TSEND_MAIL;

inline constexpr int TASK_NOT_RUNNABLE = 5;
inline constexpr int TASK_RUNNABLE = 6;
inline constexpr int TASK_ACCESS_ERROR = 7;

inline constexpr int FTP_CONNECT_ERROR = 1;
inline constexpr int FTP_FOLDER_ERROR = 2;
inline constexpr int FTP_COPY_ERROR = 3;
inline constexpr int FTP_OK = 4;
inline constexpr int FTP_STOPPED = 5;

inline constexpr int CD_DETECT_ERROR = 0;
inline constexpr int CD_NO_DEVICE = 2;
inline constexpr int CD_DONE = 5;
inline constexpr int CD_WRITE_ERROR = 6;
inline constexpr int CD_IN_PROGRESS = 7;
inline constexpr int CD_STOPPED = 9;

// The FTP upload of one run.
class IFtpStage {
 public:
  virtual ~IFtpStage() = default;
  virtual void CreateFtpClient() = 0;
  virtual void DestroyFtpClient() = 0;
  virtual bool HasClient() const = 0;
  virtual int UploadArchive() = 0;  // FTP_ codes
  virtual void AbortTransfer() = 0;
  virtual QString ReportLineFtp(unsigned char code, const QString& time) = 0;
};

// The disc burner.
class IDiscStage {
 public:
  virtual ~IDiscStage() = default;
  virtual void SetArchive(const QString& path) = 0;
  virtual unsigned char BurnArchive(const QString& device) = 0;  // 0 or 2: cannot start; 7 running
  virtual int BurnState() = 0;                                    // 5, 6, 9, or 7 while working
  virtual void AbortBurn() = 0;
  virtual QString ReportLineCd(int code, const QString& time) = 0;
};

// What one run reports.
struct RunOutcome {
  std::array<int, 4> targets{};  // destination code or 0: save folder, FTP, disc, folders
  int archiveResult = -3, ftpResult = -3, cdResult = -3;
  float lanScore = -3.0f;
  QString hddTime, ftpTime, cdTime, lanTime, lanReport;
};

// The e-mail report.
class IReportStage {
 public:
  virtual ~IReportStage() = default;
  virtual bool Enabled() const = 0;
  virtual QString ComposeReport(const RunOutcome& outcome) = 0;
  virtual void SendReport(const QString& report) = 0;
};

// The window (or the service) around a run.
class IRunHost {
 public:
  virtual ~IRunHost() = default;
  virtual void SetBusyUi(bool on) = 0;
  virtual void SetSchedulerEnabled(bool on) = 0;
  virtual bool SchedulerEnabled() const = 0;
  virtual bool AnyDialogOpen() const = 0;
  virtual void EnableMainUi(bool anyTask) = 0;
  virtual QString RowCaption(int row) const = 0;
  virtual void SetRowImage(int row, int image) = 0;
  virtual void RestoreFromTray() = 0;
  virtual void ShowMessage(const QString& text, MessageIcon icon) = 0;
  virtual void ShowWarningRunTask() = 0;
  // The task list could not be reopened after a run: the program ends.
  virtual void ExitProgram() = 0;
};

class TTaskRunner {
 public:
  TTaskRunner(TDATA_PROGRAM& data, TDB& db, TEventLog& log, TLANCOPY& lan, IRunHost& host, IRunView* view);
  ~TTaskRunner();

  TArchiveBuilder builder;
  IFtpStage* ftp = nullptr;      // stages not given here report that they are not available
  IDiscStage* disc = nullptr;
  IReportStage* report = nullptr;
  std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

  // Scheduler state.
  int dueCount = 0;
  bool dueDeferred = false;
  bool burnStarted = false;
  bool windowsShuttingDown = false;

  // The one-second tick.
  void TimersTimer();
  // "Execute the task" for the selected task (task_row, task_id).
  void ManualRun();
  void Stop();
  void StopAll();

  int CheckTaskTargets(int id);
  void PrepareRun(int kind);
  void RunTaskStages(bool scheduled);
  QString ReportLineHdd(int archiveResult, const QString& time) const;

  const RunOutcome& LastOutcome() const { return outcome_; }
  // True once the task list could not be reopened; the program is ending.
  bool Fatal() const { return fatal_; }

 private:
  QString Now() const;
  void StopCommon(bool all);
  void ReopenList();

  TDATA_PROGRAM& data_;
  TDB& db_;
  TEventLog& log_;
  TLANCOPY& lan_;
  IRunHost& host_;
  IRunView* view_;
  std::unique_ptr<IFtpStage> no_ftp_;
  std::unique_ptr<IDiscStage> no_disc_;
  RunOutcome outcome_;
  bool fatal_ = false;
};
