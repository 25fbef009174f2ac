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
  // Why a rewritable disc is or is not erased to make room; %1 names the files kept nowhere else.
  QString lng_disc_no_room = QStringLiteral("The backup does not fit in the space left on the CD/DVD");
  QString lng_disc_too_large = QStringLiteral("The backup is larger than the whole CD/DVD");
  QString lng_disc_not_erased = QStringLiteral(
      "The backup does not fit in the space left on the CD/DVD, and the CD/DVD is not erased: these files on it "
      "are kept nowhere else: %1");
  QString lng_disc_erase_for_room = QStringLiteral(
      "The backup does not fit in the space left on the CD/DVD, and every file on it is kept elsewhere as well: the "
      "CD/DVD is erased");
  // Captions of the editor's schedule choices (once, daily, weekly, monthly, at start-up).
  QStringList schedule_captions{QStringLiteral("Once"), QStringLiteral("Daily"), QStringLiteral("Weekly"),
                                QStringLiteral("Monthly"), QStringLiteral("At program startup")};
};
