#pragma once
// The state of the run under way, shared by the stages of a run: what the task asks, how far the
// upload has come and whether to stop.
#include <QString>
#include <QStringList>
#include <atomic>

#include "settings/ui_texts.h"
#include "shared/run_progress.h"
#include "store/schema.h"

// The weeks or days of an age rule that could not be read from the task: such a rule removes
// nothing rather than guess an age.
inline constexpr int kRemovalCountUnreadable = -1;

struct RunContext {
  // Read by the window while the run's worker works; Stop sets the stop flags from the window.
  std::atomic<bool> active{false};
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> stop_all_requested{false};
  bool ftp_in_progress = false;
  QString task_name;
  int task_id = 0;
  int task_row = -1;  // its row in the task list
  QString archive_path;
  QString archive_file;
  int archive_type = 0;
  QStringList extra_folders;
  QString burn_device;
  int delete_mode = 0;
  QString delete_date;
  // kRemovalCountUnreadable when the task's text has no number before its first blank.
  int delete_weeks = 0;
  int delete_days = 0;
  double delete_free_space = 0;
  int compress_level = 0, store_paths = 0, add_read_only = 0, add_hidden = 0, add_system = 0, auto_delete = 0;
  QString no_compress_types = kDefaultNoCompress;
  bool archive_has_files = false;
  QString report;

  // The FTP server of the task, for the upload.
  QString ftp_address, ftp_port = QStringLiteral("0"), ftp_login, ftp_password, ftp_folder;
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
  return {run.task_row, run.task_name, texts.lng_warning_task};
}
