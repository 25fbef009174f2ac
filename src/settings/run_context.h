#pragma once
// The state of the run under way, shared by the stages of a run: which task, its archive, how far
// the upload has come and whether to stop.
#include <QString>
#include <QStringList>
#include <atomic>

#include "settings/ui_texts.h"
#include "shared/run_progress.h"
#include "store/task_record.h"

struct RunContext {
  // Read by the window while the run's worker works; Stop sets the stop flags from the window.
  std::atomic<bool> active{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> stop_all_requested{false};
  bool ftp_in_progress = false;
  int task_id = 0;
  int task_row = -1;  // its row in the task list
  // The task the run serves, read once as the run begins.
  TaskRecord task;
  QString archive_path;
  QString archive_file;
  bool archive_has_files = false;
  QString report;

  // The most bytes a second an upload moves (the task's cap, else the program's); 0: no cap.
  long long speed_cap = 0;
  // The update dialog has the FTP events meanwhile.
  std::atomic<bool> update_dialog_open{false};

  // The upload's progress.
  float ftp_archive_size = 0;
  double ftp_mb_sent = 0, ftp_mb_sent_prev = 0;
  int ftp_percent = 0, ftp_percent_base = 0;
  bool ftp_transfer_done = false;
};

// The running task as the progress displays name it.
inline RunSubject RunningTask(const RunContext& run, const UiTexts& texts) {
  return {run.task_row, run.task.name, texts.lng_warning_task};
}
