#pragma once
// How long each text of a task may be: as many bytes of UTF-8 as its column holds.

namespace store {

struct TaskTextWidths {
  int name = 0, save_folder = 0, password = 0, ftp_address = 0, ftp_login = 0, ftp_password = 0, ftp_folder = 0,
      burn_device = 0, no_compress_types = 0, removal_value = 0, command_before = 0, command_after = 0;
  int source = 0;       // one source entry, as the sources table keeps it
  int copy_folder = 0;  // one additional folder
};

TaskTextWidths TaskWidths();

}  // namespace store
