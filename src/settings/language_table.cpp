/*
 * Maps the keys of a language INI file onto the program's texts. A table of readings ties each
 * section and key either to a control of a window (its caption, hint, column, list entry or window
 * title) or to a UiTexts member, and side tables add copies of menu texts and keys that a file may
 * lack. LanguageScreenTexts walks the readings in table order and builds one ordered list of
 * screen texts, splicing each side table in at a fixed point of the walk, while
 * ApplyLanguageMembers fills UiTexts from the member rows and the optional members.
 * LanguageFileName and LanguageCodePage choose the file and its encoding from the same index.
 */
#include "settings/language_table.h"

#include <algorithm>

#include "platform/ini_file.h"
#include "settings/restore_texts.h"

namespace {

using K = LanguageTarget;

// A text that repeats the text of a key: a hint or pop-up item shows a main-menu caption, a
// warning window's label a message text.
struct LanguageCopy {
  // The name of the window that holds the target, as a Latin-1 literal compared by the view.
  const char* window;
  // The control's name within the window; for WindowTitle entries it is the window's own name, as
  // with "TfrmRestore".
  const char* target;
  // Tells the view how to apply the text: as a caption, a hint, a list item, a column heading or a
  // window title.
  LanguageTarget kind;
  // The section and key the text is read from. Most copies reuse a key that the main table already
  // reads, so one translated string reaches two controls, such as a menu item and the toolbar hint
  // next to it.
  const char* section;
  const char* key;
  // Also the column number for Column entries; for example, col_where fills column 2 of ListPoints
  // and col_state fills column 3.
  int index = 0;  // the entry of a list (kind ListItem)
};

// Toolbar hints and the task list's pop-up menu, after the toolbar captions.
const LanguageCopy kToolbarCopies[] = {
    {"TfrmMain", "butNew", K::Hint, "file", "mfilenew"},
    {"TfrmMain", "butEdit", K::Hint, "file", "mfileedit"},
    {"TfrmMain", "butDelete", K::Hint, "file", "mfiledelete"},
    {"TfrmMain", "butRun", K::Hint, "zadanie", "mzadanierun"},
    {"TfrmMain", "butStop", K::Hint, "zadanie", "mzadanieStop"},
    {"TfrmMain", "butStopAll", K::Hint, "zadanie", "mzadanieStopAll"},
    {"TfrmMain", "butTools", K::Hint, "tools", "mToolsAll"},
    {"TfrmMain", "butSpravka", K::Hint, "spravka", "mspravka_help"},
    {"TfrmMain", "butUpdateProgram", K::Hint, "tools", "mUpdate"},
    {"TfrmMain", "mFileNewPop", K::Caption, "file", "mfilenew"},
    {"TfrmMain", "mFileEditPop", K::Caption, "file", "mfileedit"},
    {"TfrmMain", "mFileDeletePop", K::Caption, "file", "mfiledelete"},
    {"TfrmMain", "mFileRunPop", K::Caption, "zadanie", "mzadanierun"},
};

// The notification-area menu, after the log's pop-up item.
const LanguageCopy kTrayCopies[] = {
    {"TfrmMain", "mTrayAddZadanie", K::Caption, "file", "mfilenew"},
    {"TfrmMain", "mTrayStopAll", K::Caption, "zadanie", "mzadanieStopAll"},
    {"TfrmMain", "mTrayTools", K::Caption, "tools", "mToolsAll"},
    {"TfrmMain", "mTrayExit", K::Caption, "file", "mfileexit"},
    {"TfrmMain", "mTrayUpdateAP", K::Caption, "tools", "mUpdate"},
    {"TfrmMain", "mTrayAbout", K::Caption, "spravka", "moprogram"},
};

// The warning and error windows, last.
const LanguageCopy kWarningCopies[] = {
    {"TfrmWarningEdit", "lblWarningEdit", K::Caption, "show_message", "warning_select_edit"},
    {"TfrmWarningDelete", "lblWarningDelete", K::Caption, "show_message", "warning_select_delete"},
    {"TfrmWarningRunTask", "lblWarningRuntask", K::Caption, "show_message", "warning_select_run_task"},
    {"TfrmWarningErrorAddTask", "lblWarningErrorAddTask", K::Caption, "show_message", "warning_error_add_zadanie"},
    {"TfrmWarningErrorSaveTask", "lblWarningErrorSaveTask", K::Caption, "show_message", "warning_error_save_zadanie"},
    {"TfrmWarningErrorDeleteTask", "lblWarningErrorDeleteTask", K::Caption, "show_message",
     "warning_error_delete_zadanie"},
};

// Settings-dialog controls beyond the table above. Their keys are optional: a file without one
// (an older or edited file) leaves the built-in text, so adding them blanks nothing.
const LanguageCopy kToolsExtras[] = {
    {"TfrmTools", "checkStartServis", K::Caption, "window_tools", "checkStartServis"},
    {"TfrmTools", "checkStartServis", K::Hint, "window_tools", "checkStartServis_hint"},
    {"TfrmTools", "checkSendMail", K::Caption, "window_tools", "checkSendMail"},
    {"TfrmTools", "checkAutorization", K::Caption, "window_tools", "checkAutorization"},
    {"TfrmTools", "lblOtKogo", K::Caption, "window_tools", "lblOtKogo"},
    {"TfrmTools", "txtOtKogo", K::Hint, "window_tools", "txtOtKogo_hint"},
    {"TfrmTools", "lblPassword", K::Caption, "window_tools", "lblPassword"},
    {"TfrmTools", "txtPassword", K::Hint, "window_tools", "txtPassword_hint"},
    {"TfrmTools", "lblSMTP", K::Caption, "window_tools", "lblSMTP"},
    {"TfrmTools", "txtSMTP", K::Hint, "window_tools", "txtSMTP_hint"},
    {"TfrmTools", "lblPort", K::Caption, "window_tools", "lblPort"},
    {"TfrmTools", "txtPort", K::Hint, "window_tools", "txtPort_hint"},
    {"TfrmTools", "lblKomu", K::Caption, "window_tools", "lblKomu"},
    {"TfrmTools", "txtKomu", K::Hint, "window_tools", "txtKomu_hint"},
    {"TfrmTools", "cmbAddEMail", K::Hint, "window_tools", "cmbAddEMail_hint"},
    {"TfrmTools", "cmbDeleteEMail", K::Hint, "window_tools", "cmbDeleteEMail_hint"},
    {"TfrmTools", "butTestMail", K::Caption, "window_tools", "butTestMail"},
    {"TfrmTools", "Label3", K::Caption, "window_tools", "Label3"},
    {"TfrmTools", "SpeedButton1", K::Hint, "window_tools", "SpeedButton1_hint"},
    {"TfrmTools", "lblSpeedLimit", K::Caption, "window_tools", "lblSpeedLimit"},
};

// Task-editor controls beyond the table above, optional in the same way. The lists' entries are
// named by position (compression from Low to High); the editor reads the chosen position or the
// entry's stored value, never the text.
const LanguageCopy kEditorExtras[] = {
    {"TfrmNewEdit", "CmbAddDataArchive", K::ListItem, "windows_add_edit", "CmbAddDataArchive_full"},
    {"TfrmNewEdit", "CmbAddDataArchive", K::ListItem, "windows_add_edit", "CmbAddDataArchive_incremental", 1},
    {"TfrmNewEdit", "CmbAddDataArchive", K::ListItem, "windows_add_edit", "CmbAddDataArchive_differential", 2},
    {"TfrmNewEdit", "cmbModeCompression", K::ListItem, "windows_add_edit", "cmbModeCompression_low"},
    {"TfrmNewEdit", "cmbModeCompression", K::ListItem, "windows_add_edit", "cmbModeCompression_medium", 1},
    {"TfrmNewEdit", "cmbModeCompression", K::ListItem, "windows_add_edit", "cmbModeCompression_high", 2},
    {"TfrmNewEdit", "cmbUndo", K::Caption, "windows_add_edit", "cmbUndo"},
    {"TfrmNewEdit", "lblMB", K::Caption, "windows_add_edit", "lblMB"},
    {"TfrmNewEdit", "cmdSelectSave", K::Caption, "windows_add_edit", "cmdSelectSave"},
    {"TfrmNewEdit", "cmdSelectFTP", K::Caption, "windows_add_edit", "cmdSelectFTP"},
    {"TfrmNewEdit", "cmbSavePath_1", K::Caption, "windows_add_edit", "cmbSavePath_1"},
    {"TfrmNewEdit", "cmbDeleteFolderCopy", K::Caption, "windows_add_edit", "cmbDeleteFolderCopy"},
    {"TfrmNewEdit", "checkCatchUp", K::Caption, "windows_add_edit", "checkCatchUp"},
    {"TfrmNewEdit", "radClassicZip", K::Caption, "windows_add_edit", "radClassicZip"},
    {"TfrmNewEdit", "radAesZip", K::Caption, "windows_add_edit", "radAesZip"},
    {"TfrmNewEdit", "lblFullEvery", K::Caption, "windows_add_edit", "lblFullEvery"},
    {"TfrmNewEdit", "lblPasswordRepeat", K::Caption, "windows_add_edit", "lblPasswordRepeat"},
    {"TfrmNewEdit", "cmdShowPassword", K::Caption, "windows_add_edit", "cmdShowPassword"},
    {"TfrmNewEdit", "lblPasswordsDiffer", K::Caption, "windows_add_edit", "lblPasswordsDiffer"},
    {"TfrmNewEdit", "lblCheckCopies", K::Caption, "windows_add_edit", "lblCheckCopies"},
    {"TfrmNewEdit", "lblStaleDays", K::Caption, "windows_add_edit", "lblStaleDays"},
    {"TfrmNewEdit", "cmbCheckCopies", K::ListItem, "windows_add_edit", "cmbCheckCopies_never"},
    {"TfrmNewEdit", "cmbCheckCopies", K::ListItem, "windows_add_edit", "cmbCheckCopies_new", 1},
    {"TfrmNewEdit", "cmbCheckCopies", K::ListItem, "windows_add_edit", "cmbCheckCopies_older", 2},
    {"TfrmNewEdit", "TabAroundRun", K::Caption, "windows_add_edit", "tabAroundRun"},
    {"TfrmNewEdit", "lblCommandBefore", K::Caption, "windows_add_edit", "lblCommandBefore"},
    {"TfrmNewEdit", "checkCommandNeeded", K::Caption, "windows_add_edit", "checkCommandNeeded"},
    {"TfrmNewEdit", "lblCommandAfter", K::Caption, "windows_add_edit", "lblCommandAfter"},
    {"TfrmNewEdit", "lblCommandLimit", K::Caption, "windows_add_edit", "lblCommandLimit"},
    {"TfrmNewEdit", "lblSpeedCap", K::Caption, "windows_add_edit", "lblSpeedCap"},
    {"TfrmNewEdit", "checkWaitPower", K::Caption, "windows_add_edit", "checkWaitPower"},
};

// Restore and verify: the Task menu's items, the pop-up's copies of them and the two windows,
// optional in the same way; the texts they compose are in RestoreTexts.
const LanguageCopy kRestoreExtras[] = {
    {"TfrmMain", "mZadanieRestore", K::Caption, "zadanie", "mzadanieRestore"},
    {"TfrmMain", "mZadanieVerify", K::Caption, "zadanie", "mzadanieVerify"},
    {"TfrmMain", "mFileRestorePop", K::Caption, "zadanie", "mzadanieRestore"},
    {"TfrmMain", "mFileVerifyPop", K::Caption, "zadanie", "mzadanieVerify"},
    {"TfrmRestore", "TfrmRestore", K::WindowTitle, "windows_restore", "title_windows"},
    {"TfrmRestore", "lblPoints", K::Caption, "windows_restore", "lblPoints"},
    {"TfrmRestore", "ListPoints", K::Column, "windows_restore", "col_time"},
    {"TfrmRestore", "ListPoints", K::Column, "windows_restore", "col_mode", 1},
    {"TfrmRestore", "ListPoints", K::Column, "windows_restore", "col_where", 2},
    {"TfrmRestore", "ListPoints", K::Column, "windows_restore", "col_state", 3},
    {"TfrmRestore", "lblFiles", K::Caption, "windows_restore", "lblFiles"},
    {"TfrmRestore", "txtFilter", K::Hint, "windows_restore", "txtFilter_hint"},
    {"TfrmRestore", "GroupBoxTarget", K::Caption, "windows_restore", "GroupBoxTarget"},
    {"TfrmRestore", "radOriginal", K::Caption, "windows_restore", "radOriginal"},
    {"TfrmRestore", "radFolder", K::Caption, "windows_restore", "radFolder"},
    {"TfrmRestore", "cmdBrowse", K::Caption, "windows_restore", "cmdBrowse"},
    {"TfrmRestore", "lblExisting", K::Caption, "windows_restore", "lblExisting"},
    {"TfrmRestore", "cmbExisting", K::ListItem, "windows_restore", "cmbExisting_skip"},
    {"TfrmRestore", "cmbExisting", K::ListItem, "windows_restore", "cmbExisting_overwrite", 1},
    {"TfrmRestore", "cmbExisting", K::ListItem, "windows_restore", "cmbExisting_keep", 2},
    {"TfrmRestore", "cmdRestore", K::Caption, "windows_restore", "cmdRestore"},
    {"TfrmRestore", "cmdStop", K::Caption, "windows_restore", "cmdStop"},
    {"TfrmRestore", "cmdClose", K::Caption, "windows_restore", "cmdClose"},
    {"TfrmVerify", "TfrmVerify", K::WindowTitle, "windows_restore", "title_verify"},
    {"TfrmVerify", "ListArchives", K::Column, "windows_restore", "col_archive"},
    {"TfrmVerify", "ListArchives", K::Column, "windows_restore", "col_result", 1},
    {"TfrmVerify", "cmdStop", K::Caption, "windows_restore", "cmdStop"},
    {"TfrmVerify", "cmdClose", K::Caption, "windows_restore", "cmdClose"},
};

// Member texts whose keys are optional: without one the built-in English text stays.
struct OptionalMember {
  // Section and key of a member that only some files hold; every entry of kOptionalMembers is in
  // show_message.
  const char* section;
  const char* key;
  // A pointer to a UiTexts member, written through data.*member so that one loop serves every
  // entry.
  QString UiTexts::*member;
};
// Read by ApplyLanguageMembers only when the file holds the key, and listed by
// OptionalLanguageKeys.
const OptionalMember kOptionalMembers[] = {
    {"show_message", "own_record_first_run", &UiTexts::lng_own_record_first_run},
    {"show_message", "removal_kept_for_point", &UiTexts::lng_removal_kept_for_point},
    {"show_message", "new_chain_for_removal", &UiTexts::lng_new_chain_for_removal},
    {"show_message", "new_chain_every", &UiTexts::lng_new_chain_every},
    {"show_message", "delivered_late", &UiTexts::lng_delivered_late},
    {"show_message", "delivery_gap", &UiTexts::lng_delivery_gap},
    {"show_message", "unrecorded_backup", &UiTexts::lng_unrecorded_backup},
    {"show_message", "catch_up_cut", &UiTexts::lng_catch_up_cut},
    {"show_message", "disc_no_room", &UiTexts::lng_disc_no_room},
    {"show_message", "upload_resumed", &UiTexts::lng_upload_resumed},
    {"show_message", "ftp_upload_resumed", &UiTexts::lng_ftp_upload_resumed},
    {"show_message", "upload_abort_failed", &UiTexts::lng_upload_abort_failed},
    {"show_message", "upload_left_aborted", &UiTexts::lng_upload_left_aborted},
    {"show_message", "disc_too_large", &UiTexts::lng_disc_too_large},
    {"show_message", "disc_not_erased", &UiTexts::lng_disc_not_erased},
    {"show_message", "disc_erase_for_room", &UiTexts::lng_disc_erase_for_room},
    {"show_message", "check_copy_sound", &UiTexts::lng_check_copy_sound},
    {"show_message", "check_copy_damaged", &UiTexts::lng_check_copy_damaged},
    {"show_message", "task_stale", &UiTexts::lng_task_stale},
    {"show_message", "task_stale_list", &UiTexts::lng_task_stale_list},
    {"show_message", "status_not_written", &UiTexts::lng_status_not_written},
    {"show_message", "command_before", &UiTexts::lng_command_before},
    {"show_message", "command_after", &UiTexts::lng_command_after},
    {"show_message", "command_failed", &UiTexts::lng_command_failed},
    {"show_message", "command_timed_out", &UiTexts::lng_command_timed_out},
    {"show_message", "command_stopped", &UiTexts::lng_command_stopped},
    {"show_message", "command_not_started", &UiTexts::lng_command_not_started},
    {"show_message", "command_needed", &UiTexts::lng_command_needed},
    {"show_message", "power_wait_battery", &UiTexts::lng_power_wait_battery},
    {"show_message", "power_wait_metered", &UiTexts::lng_power_wait_metered},
    {"show_message", "power_wait_over", &UiTexts::lng_power_wait_over},
};

// A missing key gives an empty QString (the default passed here), so a main-table entry whose key
// is absent blanks its control or member.
QString Read(const platform::IniFile& ini, const char* section, const char* key) {
  return ini.ReadString(QLatin1String(section), QLatin1String(key), QString());
}

// N is taken from the array, so each table is walked to its full length. Every entry is added
// whatever the file holds, and a missing key yields an empty text.
template <size_t N>
void AddCopies(const platform::IniFile& ini, const LanguageCopy (&copies)[N], std::vector<LanguageText>& out) {
  for (const LanguageCopy& c : copies)
    out.push_back({QLatin1String(c.window), QLatin1String(c.target), c.kind, c.index, Read(ini, c.section, c.key)});
}

// The copies whose key the file holds.
template <size_t N>
void AddPresent(const platform::IniFile& ini, const LanguageCopy (&copies)[N], std::vector<LanguageText>& out) {
  // The existence check comes first, so a file lacking a key adds nothing and the control keeps
  // the text it already shows.
  for (const LanguageCopy& c : copies)
    if (ini.ValueExists(QLatin1String(c.section), QLatin1String(c.key)))
      out.push_back({QLatin1String(c.window), QLatin1String(c.target), c.kind, c.index, Read(ini, c.section, c.key)});
}

}  // namespace

// A function-local static, built on the first call and kept for the rest of the program, so the
// returned reference stays valid. Row order is significant, because LanguageScreenTexts places the
// side tables by looking at neighbouring rows.
const std::vector<LanguageReading>& LanguageReadings() {
  // Rows with a null window are Member rows, whose target holds the member's name and which only
  // ApplyLanguageMembers uses. One key can feed several rows: date_run sets both lng_date_run and
  // the lblDate caption, checkWeekDelete labels two check boxes, and mInputPathSaveDialogWindows
  // captions three menu items.
  static const std::vector<LanguageReading> rows{
      {"name_head", "name", "TfrmMain", "LabelZadanie", K::Caption},
      {"name_head", "name_gurnal", "TfrmMain", "GroupBoxGurnal", K::Caption},
      {"name_head", "title_1", "TfrmMain", "ListZadanie", K::Column},
      {"name_head", "title_2", "TfrmMain", "ListZadanie", K::Column, 1},
      {"name_head", "title_3", "TfrmMain", "ListZadanie", K::Column, 2},
      {"name_head", "title_4", "TfrmMain", "ListZadanie", K::Column, 3},
      {"name_head", "title_5", "TfrmMain", "ListZadanie", K::Column, 4},
      {"file", "mFile", "TfrmMain", "mFile", K::Caption},
      {"file", "mfilenew", "TfrmMain", "mFileNew", K::Caption},
      {"file", "mfileedit", "TfrmMain", "mFileEdit", K::Caption},
      {"file", "mfiledelete", "TfrmMain", "mFileDelete", K::Caption},
      {"file", "mfileexit", "TfrmMain", "mFileExit", K::Caption},
      {"zadanie", "mzadanie", "TfrmMain", "mZadanie", K::Caption},
      {"zadanie", "mzadanierun", "TfrmMain", "mZadanieRun", K::Caption},
      {"zadanie", "mzadanieStop", "TfrmMain", "mZadanieStop", K::Caption},
      {"zadanie", "mzadanieStopAll", "TfrmMain", "mZadanieStopAll", K::Caption},
      {"tools", "mTools", "TfrmMain", "mTools", K::Caption},
      {"tools", "mToolsAll", "TfrmMain", "mToolsAll", K::Caption},
      {"tools", "mUpdate", "TfrmMain", "mUpdate", K::Caption},
      {"spravka", "mspravka", "TfrmMain", "mSpravka", K::Caption},
      {"spravka", "mspravka_help", "TfrmMain", "mSprUser", K::Caption},
      {"spravka", "moprogram", "TfrmMain", "mSprProg", K::Caption},
      {"caption_tools_button", "button_add", "TfrmMain", "butNew", K::Caption},
      {"caption_tools_button", "button_edit", "TfrmMain", "butEdit", K::Caption},
      {"caption_tools_button", "button_delete", "TfrmMain", "butDelete", K::Caption},
      {"caption_tools_button", "button_run", "TfrmMain", "butRun", K::Caption},
      {"caption_tools_button", "button_stop", "TfrmMain", "butStop", K::Caption},
      {"caption_tools_button", "button_stop_all", "TfrmMain", "butStopAll", K::Caption},
      {"caption_tools_button", "button_tools", "TfrmMain", "butTools", K::Caption},
      {"caption_tools_button", "button_spravka", "TfrmMain", "butSpravka", K::Caption},
      {"caption_tools_button", "button_update", "TfrmMain", "butUpdateProgram", K::Caption},
      {"name_head", "clear_report", "TfrmMain", "mPopClear", K::Caption},
      {"show_message", "caption_bar", nullptr, "lng_caption_bar", K::Member, 0, &UiTexts::lng_caption_bar},
      {"show_message", "start", nullptr, "lng_start", K::Member, 0, &UiTexts::lng_start},
      {"show_message", "end", nullptr, "lng_end", K::Member, 0, &UiTexts::lng_end},
      {"show_message", "create_archive", nullptr, "lng_create_archive", K::Member, 0, &UiTexts::lng_create_archive},
      {"show_message", "Break_Current", nullptr, "lng_Break_Current", K::Member, 0, &UiTexts::lng_Break_Current},
      {"show_message", "All_files", nullptr, "lng_All_files", K::Member, 0, &UiTexts::lng_All_files},
      {"show_message", "RunStopAll", nullptr, "lng_RunStopAll", K::Member, 0, &UiTexts::lng_RunStopAll},
      {"show_message", "warning_select_edit", nullptr, "lng_warning_select_edit", K::Member, 0,
       &UiTexts::lng_warning_select_edit},
      {"show_message", "warning_select_delete", nullptr, "lng_warning_select_delete", K::Member, 0,
       &UiTexts::lng_warning_select_delete},
      {"show_message", "warning_add_zadanie", nullptr, "lng_warning_add_zadanie", K::Member, 0,
       &UiTexts::lng_warning_add_task},
      {"show_message", "warning_edit_zadanie", nullptr, "lng_warning_edit_zadanie", K::Member, 0,
       &UiTexts::lng_warning_edit_task},
      {"show_message", "warning_delete_zadanie", nullptr, "lng_warning_delete_zadanie", K::Member, 0,
       &UiTexts::lng_warning_delete_task},
      {"show_message", "warning_run_zadanie", nullptr, "lng_warning_run_zadanie", K::Member, 0,
       &UiTexts::lng_warning_run_task},
      {"show_message", "warning_error_add_zadanie", nullptr, "lng_warning_error_add_zadanie", K::Member, 0,
       &UiTexts::lng_warning_error_add_task},
      {"show_message", "warning_error_save_zadanie", nullptr, "lng_warning_error_save_zadanie", K::Member, 0,
       &UiTexts::lng_warning_error_save_task},
      {"show_message", "warning_error_run_zadanie", nullptr, "lng_warning_error_run_zadanie", K::Member, 0,
       &UiTexts::lng_warning_error_run_task},
      {"show_message", "warning_error_delete_zadanie", nullptr, "lng_warning_error_delete_zadanie", K::Member, 0,
       &UiTexts::lng_warning_error_delete_task},
      {"show_message", "warning_error_already_zadanie_name", nullptr, "lng_warning_error_already_zadanie_name",
       K::Member, 0, &UiTexts::lng_warning_error_task_name_taken},
      {"show_message", "warning_select_run_task", nullptr, "lng_warning_select_run_task", K::Member, 0,
       &UiTexts::lng_warning_select_run_task},
      {"show_message", "warning_task", nullptr, "lng_warning_task", K::Member, 0, &UiTexts::lng_warning_task},
      {"show_message", "warning_error_date", nullptr, "lng_warning_error_date", K::Member, 0,
       &UiTexts::lng_warning_error_date},
      {"windows_add_edit", "date_run", nullptr, "lng_date_run", K::Member, 0, &UiTexts::lng_date_run},
      {"windows_add_edit", "time_run", nullptr, "lng_time_run", K::Member, 0, &UiTexts::lng_time_run},
      {"windows_add_edit", "dayofweek", nullptr, "lng_dayofweek", K::Member, 0, &UiTexts::lng_dayofweek},
      {"windows_add_edit", "dayofmonth", nullptr, "lng_dayofmonth", K::Member, 0, &UiTexts::lng_dayofmonth},
      {"windows_add_edit", "cmbAddZadanie", nullptr, "lng_cmbAddZadanie", K::Member, 0, &UiTexts::lng_add_task_button},
      {"windows_add_edit", "cmbEditZadanie", nullptr, "lng_cmbEditZadanie", K::Member, 0,
       &UiTexts::lng_edit_task_button},
      {"day_of_week", "day_monday", "TfrmNewEdit", "mPopPonedeknik", K::Caption},
      {"day_of_week", "day_tuesday", "TfrmNewEdit", "mPopVtornik", K::Caption},
      {"day_of_week", "day_wednesday", "TfrmNewEdit", "mPopSreda", K::Caption},
      {"day_of_week", "day_thursday", "TfrmNewEdit", "mPopChetverg", K::Caption},
      {"day_of_week", "day_friday", "TfrmNewEdit", "mPopPyatnica", K::Caption},
      {"day_of_week", "day_saturday", "TfrmNewEdit", "mPopSubbota", K::Caption},
      {"day_of_week", "day_sunday", "TfrmNewEdit", "mPopVoskresenie", K::Caption},
      {"windows_add_edit", "title_add", nullptr, "lng_title_add", K::Member, 0, &UiTexts::lng_title_add},
      {"windows_add_edit", "title_edit", nullptr, "lng_title_edit", K::Member, 0, &UiTexts::lng_title_edit},
      {"windows_add_edit", "name_zadanie", "TfrmNewEdit", "GroupBoxNameTask", K::Caption},
      {"windows_add_edit", "type_zadanie", "TfrmNewEdit", "GroupBoxPerformancemode", K::Caption},
      {"windows_add_edit", "rad_1", "TfrmNewEdit", "radOne", K::Caption},
      {"windows_add_edit", "rad_2", "TfrmNewEdit", "radEveryDay", K::Caption},
      {"windows_add_edit", "rad_3", "TfrmNewEdit", "radEveryWeek", K::Caption},
      {"windows_add_edit", "rad_4", "TfrmNewEdit", "radEveryMesyac", K::Caption},
      {"windows_add_edit", "rad_5", "TfrmNewEdit", "radLoadProgram", K::Caption},
      {"windows_add_edit", "datetimerun", "TfrmNewEdit", "GroupBoxDateTime", K::Caption},
      {"windows_add_edit", "date_run", "TfrmNewEdit", "lblDate", K::Caption},
      {"windows_add_edit", "time_run", "TfrmNewEdit", "lblTime", K::Caption},
      {"windows_add_edit", "filePaths", "TfrmNewEdit", "FilesPath", K::Caption},
      {"windows_add_edit", "AdditionalOptions", "TfrmNewEdit", "AdditionalOptions", K::Caption},
      {"windows_add_edit", "cmdAddFiles", "TfrmNewEdit", "cmdAddFiles", K::Caption},
      {"windows_add_edit", "cmdAddPath", "TfrmNewEdit", "cmdAddPath", K::Caption},
      {"windows_add_edit", "cmdDelete", "TfrmNewEdit", "cmdDelete", K::Caption},
      {"windows_add_edit", "cmdDeleteAll", "TfrmNewEdit", "cmdDeleteAll", K::Caption},
      {"windows_add_edit", "pathtosave", "TfrmNewEdit", "pathtosave", K::Caption},
      {"windows_add_edit", "lblDirectorySaveArchive", "TfrmNewEdit", "lblDirectorySaveArchive", K::Caption},
      {"windows_add_edit", "lblAddressFTP", "TfrmNewEdit", "lblAddressFTP", K::Caption},
      {"windows_add_edit", "lblPortFTP", "TfrmNewEdit", "lblPortFTP", K::Caption},
      {"windows_add_edit", "lblLoginFTP", "TfrmNewEdit", "lblLoginFTP", K::Caption},
      {"windows_add_edit", "lblPasswordFTP", "TfrmNewEdit", "lblPasswordFTP", K::Caption},
      {"windows_add_edit", "lblChangeDirectory", "TfrmNewEdit", "lblChangeDirectory", K::Caption},
      {"windows_add_edit", "lblCDDVDDrivers", "TfrmNewEdit", "lblCDDVDDrivers", K::Caption},
      {"windows_add_edit", "lblDopCopyArchive", "TfrmNewEdit", "lblDopCopyArchive", K::Caption},
      {"windows_add_edit", "lblSelectWeek", "TfrmNewEdit", "txtWeek", K::Hint},
      {"windows_add_edit", "lblSelectMesyac", "TfrmNewEdit", "txtMesyac", K::Hint},
      {"windows_add_edit", "checkDateDelete", "TfrmNewEdit", "checkDateDelete", K::Caption},
      {"windows_add_edit", "checkWeekDelete", "TfrmNewEdit", "checkWeekDelete", K::Caption},
      {"windows_add_edit", "checkWeekDelete", "TfrmNewEdit", "checkDayDelete", K::Caption},
      {"windows_add_edit", "checkSetPassword", "TfrmNewEdit", "checkSetPassword", K::Caption},
      {"windows_add_edit", "lblTypeReserve", "TfrmNewEdit", "lblTypeReserve", K::Caption},
      {"windows_add_edit", "cmdMyDoc", "TfrmNewEdit", "cmdMyDoc", K::Caption},
      {"windows_add_edit", "cmdMyPicture", "TfrmNewEdit", "cmdMyPicture", K::Caption},
      {"windows_add_edit", "cmdMyVideo", "TfrmNewEdit", "cmdMyVideo", K::Caption},
      {"windows_add_edit", "cmdMyMusic", "TfrmNewEdit", "cmdMyMusic", K::Caption},
      {"windows_add_edit", "tabDataCopy", "TfrmNewEdit", "TabDataCopy", K::Caption},
      {"windows_add_edit", "tabOptions", "TfrmNewEdit", "TabOptions", K::Caption},
      {"windows_add_edit", "tabSave", "TfrmNewEdit", "TabSave", K::Caption},
      {"windows_add_edit", "tabModeReserveCopy", "TfrmNewEdit", "TabModeReserve", K::Caption},
      {"windows_add_edit", "tabBackupProtection", "TfrmNewEdit", "TabBackupProtection", K::Caption},
      {"windows_add_edit", "tabBackupParameters", "TfrmNewEdit", "TabBackupParameters", K::Caption},
      {"windows_add_edit", "tabBackupPreviosRemoval", "TfrmNewEdit", "TabBackupPreviosRemoval", K::Caption},
      {"windows_add_edit", "lblCompressionData", "TfrmNewEdit", "lblCompressData", K::Caption},
      {"windows_add_edit", "checkFreeHDD", "TfrmNewEdit", "checkFreeHDD", K::Caption},
      {"windows_add_edit", "checkStorePath", "TfrmNewEdit", "checkStorePath", K::Caption},
      {"windows_add_edit", "checkAddFileOnlyRead", "TfrmNewEdit", "checkAddFileOnlyRead", K::Caption},
      {"windows_add_edit", "checkAddFileHidden", "TfrmNewEdit", "checkAddFileHidden", K::Caption},
      {"windows_add_edit", "checkAddSystemFile", "TfrmNewEdit", "checkAddSystemFile", K::Caption},
      {"windows_add_edit", "checkAutoDeleteArchive", "TfrmNewEdit", "checkAutoDeleteArchive", K::Caption},
      {"windows_add_edit", "lblFileNoCompress", "TfrmNewEdit", "lblFileNoCompress", K::Caption},
      {"windows_add_edit", "mInputPathSaveDialogWindows", "TfrmNewEdit", "mInputPathSaveDialogWindows", K::Caption},
      {"windows_add_edit", "mInputPathSaveManually", "TfrmNewEdit", "mInputPathSaveManually", K::Caption},
      {"windows_add_edit", "mInputPathSaveDialogWindows", "TfrmNewEdit", "mInputPathDialogWindows", K::Caption},
      {"windows_add_edit", "mInputPathSaveManually", "TfrmNewEdit", "mInputPathManually", K::Caption},
      {"windows_add_edit", "mInputPathSaveDialogWindows", "TfrmNewEdit", "mInputFileDialogWindows", K::Caption},
      {"windows_add_edit", "mInputPathSaveManually", "TfrmNewEdit", "mInputFileManually", K::Caption},
      {"window_select_files", "title_windows", "TfrmSelectFiles", "TfrmSelectFiles", K::WindowTitle},
      {"window_select_files", "name_mask_select", "TfrmSelectFiles", "LabelSelectFiles", K::Caption},
      {"window_select_files", "name_mask_exclude", "TfrmSelectFiles", "LabelExcludeFiles", K::Caption},
      {"window_select_files", "cmbOk", "TfrmSelectFiles", "cmbOk", K::Caption},
      {"window_select_files", "cmbClear", "TfrmSelectFiles", "cmbClear", K::Caption},
      {"window_select_files", "cmbCancel", "TfrmSelectFiles", "cmbCancel", K::Caption},
      {"window_tools", "title_windows", "TfrmTools", "TfrmTools", K::WindowTitle},
      {"window_tools", "title_zastavka", "TfrmTools", "lblZastavka", K::Caption},
      {"window_tools", "cmbOk", "TfrmTools", "cmbOk", K::Caption},
      {"window_tools", "cmbCancel", "TfrmTools", "cmbCancel", K::Caption},
      {"window_tools", "cmbApply", "TfrmTools", "cmbApply", K::Caption},
      {"window_tools", "Sheet1", "TfrmTools", "SettingSheet", K::Caption},
      {"window_tools", "Sheet2", "TfrmTools", "ViewSheet", K::Caption},
      {"window_tools", "Sheet3", "TfrmTools", "RunSheet", K::Caption},
      {"window_tools", "GroupBoxLoad", "TfrmTools", "GroupBoxLoad", K::Caption},
      {"window_tools", "GroupBoxGurnal", "TfrmTools", "GroupBoxGurnal", K::Caption},
      {"window_tools", "GroupBoxView", "TfrmTools", "GroupBoxView", K::Caption},
      {"window_tools", "GroupBoxSetLanguage", "TfrmTools", "GroupBoxSetLanguage", K::Caption},
      {"window_tools", "GroupBoxNameArchive", "TfrmTools", "GroupBoxNameArc", K::Caption},
      {"window_tools", "GroupBoxDopolOption", "TfrmTools", "GroupBoxDopolOption", K::Caption},
      {"window_tools", "checkViewZastavka", "TfrmTools", "checkViewZastavka", K::Caption},
      {"window_tools", "checkStartAuto", "TfrmTools", "checkStartAuto", K::Caption},
      {"window_tools", "checkSaveGurnal", "TfrmTools", "checkSaveGurnal", K::Caption},
      {"window_tools", "checkClearGurnal", "TfrmTools", "checkClearGurnal", K::Caption},
      {"window_tools", "lblSizeGurnal", "TfrmTools", "lblSizeGurnal", K::Caption},
      {"window_tools", "checkViewToolbar", "TfrmTools", "checkViewToolbar", K::Caption},
      {"window_tools", "checkViewGurnal", "TfrmTools", "checkViewGurnal", K::Caption},
      {"window_tools", "lblSelectLanguage", "TfrmTools", "lblSelectLanguage", K::Caption},
      {"window_tools", "lblShoutDownTime", "TfrmTools", "checkShoutDown", K::Caption},
      {"window_tools", "lblShoutDownTimeMessage", "TfrmTools", "checkShoutDown", K::Hint},
      {"select_language", "language_eng", "TfrmTools", "cmbLanguage", K::ListEntry},
      {"select_language", "language_rus", "TfrmTools", "cmbLanguage", K::ListEntry, 1},
  };
  return rows;
}

// The output order follows the table, with side tables spliced in. Toolbar copies come after
// button_update, tray copies after clear_report, tools extras after lblShoutDownTimeMessage, then
// the reset and the two language entries, and editor extras after mInputFileManually. After the
// loop come the list index, the restore extras and the warning copies.
std::vector<LanguageText> LanguageScreenTexts(const platform::IniFile& ini, int languageIndex) {
  std::vector<LanguageText> out;
  const std::vector<LanguageReading>& rows = LanguageReadings();
  // The language combo of the settings window, named once for the reset and index entries, which
  // have no key of their own.
  const QString tools = QStringLiteral("TfrmTools"), list = QStringLiteral("cmbLanguage");
  // An index loop rather than a range loop, because each step compares a row with its neighbours.
  for (size_t i = 0; i < rows.size(); ++i) {
    const LanguageReading& r = rows[i];
    // The section wrapped once as Latin-1 for the comparisons with literals below.
    const QLatin1String section(r.section);
    // Pushed only before the first row of a select_language run, so the combo is emptied before
    // language_eng and language_rus are added as entries 0 and 1. If the section were split into
    // two runs, each run would get its own reset.
    if (section == QLatin1String("select_language") && (i == 0 || qstrcmp(rows[i - 1].section, r.section) != 0))
      out.push_back({tools, list, K::ListReset, 0, {}});
    // Member rows add no screen text; ApplyLanguageMembers fills them.
    if (r.kind != K::Member)
      out.push_back({QLatin1String(r.window), QLatin1String(r.target), r.kind, r.index, Read(ini, r.section, r.key)});
    // Looks only at the next row, so it marks the end of each consecutive run rather than the last
    // row of the section in the whole table. qstrcmp compares the strings' contents, not their
    // addresses.
    const bool lastOfSection = i + 1 == rows.size() || qstrcmp(rows[i + 1].section, r.section) != 0;
    // caption_tools_button forms a single run, so the toolbar copies are added once, right after
    // button_update. They reread keys of the file, zadanie, tools and spravka sections that the
    // menu rows above already used.
    if (section == QLatin1String("caption_tools_button") && lastOfSection) AddCopies(ini, kToolbarCopies, out);
    // Matched on the key alone: any row whose key is clear_report, in whatever section, would add
    // the tray copies again.
    if (qstrcmp(r.key, "clear_report") == 0) AddCopies(ini, kTrayCopies, out);
    // The editor's keys come in two runs (the day names between them): after the second.
    const bool lastInTable = std::none_of(rows.begin() + static_cast<std::ptrdiff_t>(i) + 1, rows.end(),
                                          [&](const LanguageReading& o) { return qstrcmp(o.section, r.section) == 0; });
    // Worked case: the windows_add_edit run that ends at cmbEditZadanie has lastOfSection true but
    // later rows of the section, so nothing is added there. At mInputFileManually no later row has
    // the section, so the editor extras come once, just before the file-selection window's rows.
    if (section == QLatin1String("windows_add_edit") && lastInTable) AddPresent(ini, kEditorExtras, out);
    // The single window_tools run ends at lblShoutDownTimeMessage, so the tools extras come right
    // before the language combo's reset.
    if (section == QLatin1String("window_tools") && lastOfSection) AddPresent(ini, kToolsExtras, out);
  }
  // Placed after the loop, so the chosen entry is selected only once both entries exist. An index
  // beyond the entries is passed on unchanged.
  out.push_back({tools, list, K::ListIndex, languageIndex, {}});
  // Only the restore keys the file holds are added; they do not depend on the position of any
  // table row.
  AddPresent(ini, kRestoreExtras, out);
  // Added last and always, so a missing message key leaves the warning window's label empty.
  AddCopies(ini, kWarningCopies, out);
  return out;
}

// Main-table members are always overwritten, with empty text when the key is absent. Optional
// members change only when the file holds the key, so after switching files a missing optional key
// leaves whatever text the member held before, which may come from the previous file.
void ApplyLanguageMembers(const platform::IniFile& ini, UiTexts& data) {
  for (const LanguageReading& r : LanguageReadings())
    if (r.kind == K::Member) data.*r.member = Read(ini, r.section, r.key);
  for (const OptionalMember& m : kOptionalMembers)
    if (ini.ValueExists(QLatin1String(m.section), QLatin1String(m.key))) data.*m.member = Read(ini, m.section, m.key);
  // The only main-table member with a fallback: an empty value, whether missing or blank in the
  // file, is replaced by kRunTaskErrorFallback.
  if (data.lng_warning_error_run_task.isEmpty()) data.lng_warning_error_run_task = kRunTaskErrorFallback;
}

// Only index 1 gives the Russian file; any other index, including 0, -1 or 2, gives english.ini.
QString LanguageFileName(int index) {
  return index == 1 ? QStringLiteral("russian.ini") : QStringLiteral("english.ini");
}

// The order is editor, tools and restore extras, then the RestoreTexts keys, then the optional
// members. Duplicates are kept: mzadanieRestore, mzadanieVerify, cmdStop and cmdClose each appear
// twice in the restore extras, because two controls read each of them.
std::vector<std::pair<QString, QString>> OptionalLanguageKeys() {
  std::vector<std::pair<QString, QString>> keys;
  for (const LanguageCopy& c : kEditorExtras) keys.emplace_back(QLatin1String(c.section), QLatin1String(c.key));
  for (const LanguageCopy& c : kToolsExtras) keys.emplace_back(QLatin1String(c.section), QLatin1String(c.key));
  for (const LanguageCopy& c : kRestoreExtras) keys.emplace_back(QLatin1String(c.section), QLatin1String(c.key));
  for (const auto& key : RestoreTexts::Keys()) keys.push_back(key);
  for (const OptionalMember& m : kOptionalMembers) keys.emplace_back(QLatin1String(m.section), QLatin1String(m.key));
  return keys;
}

// Uses the same index rule as LanguageFileName, so russian.ini is always read as windows-1251 and
// every other index as windows-1252. The returned literal has static storage.
const char* LanguageCodePage(int index) { return index == 1 ? "windows-1251" : "windows-1252"; }
