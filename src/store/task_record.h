#pragma once
// A task as one value: what its row in the task table, its sources and its additional folders
// hold. The store reads it whole and writes it back whole; only the store knows the columns.
#include <QString>
#include <QStringList>
#include <vector>

#include "shared/codes.h"
#include "shared/run_outcome.h"
#include "store/schema.h"
#include "store/source_entry.h"

struct TaskRecord {
  int id = 0;
  QString name;
  int schedule_type = 0;  // codes.h's SCHEDULE_*
  QString schedule_date, schedule_time;
  // Where the archive goes: the save folder, the FTP server or bucket, a disc, additional folders.
  RunDestinations destinations;
  QString save_folder;
  QString password;  // of the archive; blank: none
  bool aes = false;  // the password encrypts with AES-256, not classic ZIP encryption
  QString ftp_address, ftp_login, ftp_password, ftp_folder;
  int ftp_port = 21;
  QString burn_device;  // "H,T,U name"
  int backup_mode = 0;  // codes.h's BACKUP_*
  // codes.h's REMOVAL_*, and what the rule reads: a date, "N weeks", "N days" or megabytes.
  int removal_rule = 0;
  QString removal_value;
  int compression = 0;  // codes.h's COMPRESSION_*
  bool keep_folders = false;
  bool add_read_only = false, add_hidden = false, add_system = false;
  QString no_compress_types;  // "zip,rar"
  bool remove_if_empty = false;
  bool catch_up = false;                 // a time passed while no scheduler ran is made up once the program is back
  int full_every = 0;                    // an incremental or differential task packs every file every N runs; 0: never
  int stale_days = 0;                    // days without a complete and checked point before the task is stale; 0: never
  int check_copies = CHECK_COPIES_NONE;  // which copies a run checks again
  // Command lines run before packing and after the run, their time limit in seconds (0: the
  // default), and whether the run needs the command before it to succeed.
  QString command_before, command_after;
  int command_limit = 0;
  bool command_needed = false;
  int speed_kb = 0;             // the task's own speed cap for uploads in KB/s; 0: the program's setting
  bool wait_for_power = false;  // a scheduled run waits while on battery or a metered connection

  store::SourceList sources;
  // The additional folders. Kept while the folders destination is off, for when it is turned on.
  QStringList copy_folders;
  // False when the sources table could not be read: the sources above are then not the task's.
  bool sources_read = true;
};
