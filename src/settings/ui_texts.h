#pragma once
// The interface texts the code shows itself (messages, titles, the editor's schedule choices),
// filled from the language file. Empty until a language file is read.
#include <QString>
#include <QStringList>

struct UiTexts {
  QString lng_caption_bar, lng_start, lng_end, lng_create_archive, lng_Break_Current, lng_All_files, lng_RunStopAll,
      lng_warning_select_edit, lng_warning_select_delete, lng_warning_add_task, lng_warning_edit_task,
      lng_warning_delete_task, lng_warning_run_task, lng_warning_error_add_task, lng_warning_error_save_task,
      lng_warning_error_run_task, lng_warning_error_delete_task, lng_warning_error_task_name_taken,
      lng_warning_select_run_task, lng_warning_task, lng_warning_error_date, lng_date_run, lng_time_run, lng_dayofweek,
      lng_dayofmonth, lng_add_task_button, lng_edit_task_button, lng_title_add, lng_title_edit;
  // Optional keys: a file without one leaves the English text.
  QString lng_own_record_first_run = QStringLiteral(
      "This task has no record yet of the files it has backed up (a new or renamed task, or its first run since "
      "each task keeps its own record): this backup takes every file");
  // %1 the archive a removal rule wanted, %2 the newest kept point's archive that needs it.
  QString lng_removal_kept_for_point =
      QStringLiteral("The previous backup: %1 is kept: the backup %2 still needs it to be restored");
  QString lng_new_chain_for_removal = QStringLiteral(
      "The removal rule would take the full backup that this task's later backups build on: this backup takes every "
      "file and starts a new chain, so that the old one can go");
  // %1 the task's number of runs.
  QString lng_new_chain_every =
      QStringLiteral("This task starts a new full backup every %1 runs: this backup takes every file");
  // %1 the archive, %2 the destination.
  QString lng_delivered_late = QStringLiteral("The backup %1 was delivered late to %2");
  QString lng_delivery_gap = QStringLiteral(
      "The backup %1 is missing from %2 and no copy of it is left to deliver: the later points cannot be restored "
      "from there alone");
  // %1 the archive, %2 the task.
  QString lng_unrecorded_backup = QStringLiteral(
      "The backup %1 was not in the history of the task \"%2\" (the program was ended while recording it); it has "
      "been recorded, so that the removal of previous backups sees it");
  // %1 the task, %2 the missed time, %3 when it runs.
  QString lng_catch_up_cut =
      QStringLiteral("The run of the task \"%1\" in place of its run due at %2 was cut short; it runs again at %3");
  // %1 the archive; %2 the parts the server holds of it, %3 the parts in all.
  QString lng_upload_resumed =
      QStringLiteral("The upload of %1 goes on where it was cut off: the server holds %2 of its %3 parts already");
  // %1 the archive; %2 the megabytes an earlier attempt left on the server, %3 the archive's.
  QString lng_ftp_upload_resumed =
      QStringLiteral("The upload of %1 goes on where it was cut off: the server holds %2 MB of its %3 MB already");
  // %1 the archive, %2 why.
  QString lng_upload_abort_failed = QStringLiteral(
      "The unfinished upload of %1 could not be taken back (%2); the server keeps its parts until it is");
  // %1 the archive.
  QString lng_upload_left_aborted =
      QStringLiteral("An unfinished upload of %1 that an earlier run left on the server has been taken back");
  // Why a rewritable disc is or is not erased to make room; %1 names the files kept nowhere else.
  QString lng_disc_no_room = QStringLiteral("The backup does not fit in the space left on the CD/DVD");
  QString lng_disc_too_large = QStringLiteral("The backup is larger than the whole CD/DVD");
  QString lng_disc_not_erased = QStringLiteral(
      "The backup does not fit in the space left on the CD/DVD, and the CD/DVD is not erased: these files on it "
      "are kept nowhere else: %1");
  QString lng_disc_erase_for_room = QStringLiteral(
      "The backup does not fit in the space left on the CD/DVD, and every file on it is kept elsewhere as well: the "
      "CD/DVD is erased");
  // %1 the archive, %2 where the copy is.
  QString lng_check_copy_sound = QStringLiteral("The copy of %1 in %2 was read again and is sound");
  // %1 the archive, %2 where the copy is, %3 why.
  QString lng_check_copy_damaged = QStringLiteral("The copy of %1 in %2 is damaged or cannot be read: %3");
  // %1 the task, %2 its number of days.
  QString lng_task_stale =
      QStringLiteral("The task \"%1\" has made no complete and checked backup for more than %2 days");
  // The task list's status of a stale task; %1 its number of days.
  QString lng_task_stale_list = QStringLiteral("No complete backup for %1 days");
  // %1 the task, %2 where, %3 why.
  QString lng_status_not_written = QStringLiteral("The status of the task \"%1\" could not be written to %2: %3");
  // %1 the command line.
  QString lng_command_before = QStringLiteral("The command before the run: %1");
  QString lng_command_after = QStringLiteral("The command after the run: %1");
  // %1 its exit code.
  QString lng_command_failed = QStringLiteral("The command ended with the code %1");
  // %1 the time limit in seconds.
  QString lng_command_timed_out = QStringLiteral("The command did not end within %1 seconds and has been ended");
  QString lng_command_stopped = QStringLiteral("The command has been ended by the user");
  // %1 why.
  QString lng_command_not_started = QStringLiteral("The command cannot be started: %1");
  // %1 the task.
  QString lng_command_needed = QStringLiteral("The task \"%1\" is not run: it needs the command before it to succeed");
  // %1 the task, %2 the latest time it waits for.
  QString lng_power_wait_battery = QStringLiteral(
      "The task \"%1\" waits while the computer runs on battery; it runs on mains power, or at %2 at the latest");
  QString lng_power_wait_metered = QStringLiteral(
      "The task \"%1\" waits while the connection is metered; it runs on an unmetered one, or at %2 at the latest");
  // %1 the task, %2 since when.
  QString lng_power_wait_over = QStringLiteral("The task \"%1\" has waited since %2 and runs now");
  // Captions of the editor's schedule choices (once, daily, weekly, monthly, at start-up).
  QStringList schedule_captions{QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Weekly"),
                                QStringLiteral("Monthly"), QStringLiteral("At program startup")};
};
