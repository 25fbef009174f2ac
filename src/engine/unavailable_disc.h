#pragma once
// The disc stage of a host that has none: a task that asks for a burn is told so in the log and
// fails honestly.
#include <QString>

#include "shared/event_log.h"
#include "shared/stage_ports.h"

class UnavailableDisc : public IDiscStage {
 public:
  explicit UnavailableDisc(EventLog& log) : log_(log) {}
  void SetArchive(const QString&) override {}
  void SetMayLose(DiscMayLose) override {}
  DiscResult BurnArchive(const QString&) override {
    log_.LogEvent(QStringLiteral("Burning CD/DVD is not available in this version of the program"));
    return DiscResult::NoDevice;
  }
  DiscResult BurnState() override { return DiscResult::NoDevice; }
  void AbortBurn() override {}
  QString ReportLineDisc(DiscResult, const QString&) override { return QString(); }

 private:
  EventLog& log_;
};
