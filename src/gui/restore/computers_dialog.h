#pragma once
// The Computers window: every computer's tasks that write their status where this one's backups
// go (or any source as --restore-from takes it), worst first, read on a worker thread when asked;
// and the restore window on a chosen computer's task, reading its archives at its prefix.
#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "gui/restore/computers_model.h"
#include "settings/restore_texts.h"
#include "shared/clock.h"

namespace Ui {
class ComputersDialog;
}

class ComputersDialog : public QDialog {
  Q_OBJECT
 public:
  // source: the text the source field starts with; password: its password or secret key.
  // The clock says how old each status is.
  ComputersDialog(const QString& source, const QString& password, const RestoreTexts& texts, const IClock& clock,
                  QWidget* parent = nullptr);
  ~ComputersDialog() override;

  ComputersModel& Model() { return model_; }
  bool Busy() const { return worker_.joinable(); }
  // Opens the restore window on the chosen row's task; tests put their own here.
  void OpenRestoreWith(std::function<void(const FleetRow& row)> open) { open_restore_ = std::move(open); }
  // A line for the program's event log, as the restore window writes them.
  void LogTo(std::function<void(const QString&)> log) { log_event_ = std::move(log); }

  void onRefresh();
  void onRestore();

 public:
  void reject() override;

 private:
  void onScanned(std::shared_ptr<std::vector<FleetRow>> rows, const QString& error);
  void UpdateButtons();
  void Join();

  std::unique_ptr<Ui::ComputersDialog> ui_;
  ComputersModel model_;
  RestoreTexts texts_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::function<void(const FleetRow& row)> open_restore_;
  std::function<void(const QString&)> log_event_;
  const IClock& clock_;
};
