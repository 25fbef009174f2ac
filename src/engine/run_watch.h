#pragma once
// The desktop around a run: logind holds sleep back while a task runs, and a scheduled run
// that did not complete is told in a desktop notification, since nobody may be watching the
// window (or there is none: the service).
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/logind.h"
#include "platform/notification_clicks.h"
#include "shared/environment_port.h"
#include "shared/stage_ports.h"

// What did not succeed in a run, in words for the user; empty for a complete run.
QStringList FailedParts(const RunOutcome& outcome);

// Holds sleep back during each run; after a scheduled run that ended partially or failed, a
// notification names the task and what failed; without a notification service, fallback tells it.
class RunWatch : public IRunWatch {
 public:
  // Told the notification when no notification service answers (the window shows it by its tray icon).
  void ShowWhereNoNotification(std::function<void(const QString& summary, const QString& body)> fallback) {
    fallback_ = std::move(fallback);
  }
  // Where a click on the notification leads (the window shows its log); none: nothing to open.
  void OpenOnClick(std::function<void()> opened) { opened_ = std::move(opened); }

  void RunStarted(const QString& task) override;
  void RunEnded(const QString& task, bool scheduled, TaskStatus status, const QStringList& failed) override;
  void TaskStale(const QString& text) override;
  bool SleepHeld() const { return inhibitor_.Held(); }

 private:
  platform::SleepInhibitor inhibitor_;
  platform::NotificationClicks clicks_;
  std::function<void(const QString& summary, const QString& body)> fallback_;
  std::function<void()> opened_;
};
