#pragma once
// Fakes of the stages a run hands its archive to (shared/stage_ports.h): they answer with what
// the test lines up and record what the run asked of them.
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <vector>

#include "shared/codes.h"
#include "shared/stage_ports.h"

namespace hktest {

// An FTP server that answers with the codes the test lines up, one per upload; the last one
// repeats. `archive` points at the run's archive path, read at each upload.
class FakeFtpStage : public IFtpStage {
 public:
  void CreateFtpClient() override { client = true; }
  void DestroyFtpClient() override { client = false; }
  bool HasClient() const override { return client; }
  FtpResult UploadArchive() override {
    uploaded << QFileInfo(*archive).fileName();
    exists_at_upload = QFile::exists(*archive);
    return results.empty() ? FtpResult::Ok : results[std::min<size_t>(uploaded.size() - 1, results.size() - 1)];
  }
  void AbortTransfer() override { ++aborts; }
  QString ReportLineFtp(FtpResult, const QString&) override { return QString(); }
  const QString* archive = nullptr;
  std::vector<FtpResult> results;
  QStringList uploaded;
  bool client = false, exists_at_upload = false;
  int aborts = 0;
};

// A burn that starts with `start` and ends with `end` after `finish_after` looks (DiscResult::Stopped
// once aborted). The drive's count moves at each look while `moving`; on_poll runs at each look,
// which is how a test lets its clock run during a burn.
class FakeDiscStage : public IDiscStage {
 public:
  void SetArchive(const QString& path) override { archive = path; }
  void SetMayLose(DiscMayLose rule) override { may_lose = std::move(rule); }
  DiscResult BurnArchive(const QString&) override { return start; }
  DiscResult BurnState() override {
    if (on_poll) on_poll();
    if (moving) ++progress;
    return ++polls >= finish_after ? end : DiscResult::InProgress;
  }
  void AbortBurn() override {
    ++aborts;
    end = DiscResult::Stopped;
  }
  QString ReportLineDisc(DiscResult, const QString&) override { return QString(); }
  long long DriveProgress() override { return progress; }
  QString archive;
  DiscMayLose may_lose;  // what the run said the burn may lose
  DiscResult start = DiscResult::InProgress, end = DiscResult::Done;
  int finish_after = 3, polls = 0, aborts = 0;
  bool moving = false;
  long long progress = 0;
  std::function<void()> on_poll;
};

}  // namespace hktest
