/*
 * Gives each text a task keeps the width its column is declared with in the table schema: the task
 * table for the task's own texts, the sources and additional-folders tables for one entry of each.
 */
#include "store/task_text_widths.h"

#include "store/schema.h"

namespace store {

TaskTextWidths TaskWidths() {
  // Scans the table's columns for an exact name match. A column that is not in the schema gives 0,
  // the same value an unset width has in TaskTextWidths.
  const auto width = [](Table t, const char* column) {
    for (const platform::FieldDef& f : Columns(t))
      if (f.name == QLatin1String(column)) return f.width;
    return 0;
  };
  TaskTextWidths w;
  w.name = width(kBDZ, "NAME_ZAD");
  w.save_folder = width(kBDZ, "MESTO");
  w.password = width(kBDZ, "PASSWD");
  w.ftp_address = width(kBDZ, "ADRES_FTP");
  w.ftp_login = width(kBDZ, "LOGIN_FTP");
  w.ftp_password = width(kBDZ, "PASSWD_FTP");
  w.ftp_folder = width(kBDZ, "DIRECT_FTP");
  w.burn_device = width(kBDZ, "DEV_BURN");
  w.no_compress_types = width(kBDZ, "NO_COMPRES");
  w.removal_value = width(kBDZ, "WDD_ARCH");
  w.command_before = width(kBDZ, "CMD_BEFORE");
  w.command_after = width(kBDZ, "CMD_AFTER");
  w.source = width(kLST, "NAME_FILES");
  w.copy_folder = width(kFLDC, "FOLD_COPY");
  return w;
}

}  // namespace store
