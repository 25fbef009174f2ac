#pragma once
// The upload stage of a host that has none: a task that asks for an upload is told so in the log
// and fails honestly.
#include <QString>

#include "shared/event_log.h"
#include "shared/stage_ports.h"

class UnavailableFtp : public IFtpStage {
 public:
  explicit UnavailableFtp(EventLog& log) : log_(log) {}
  void CreateFtpClient() override { client_ = true; }
  void DestroyFtpClient() override { client_ = false; }
  bool HasClient() const override { return client_; }
  FtpResult UploadArchive() override {
    log_.LogEvent(QStringLiteral("Uploading to an FTP server is not available in this version of the program"));
    return FtpResult::ConnectError;
  }
  void AbortTransfer() override {}
  QString ReportLineFtp(FtpResult, const QString&) override { return QString(); }

 private:
  EventLog& log_;
  bool client_ = false;
};
