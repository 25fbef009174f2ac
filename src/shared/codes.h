#pragma once
// The numbers every subsystem shares: task statuses and list pictures, destinations, schedule
// kinds, and the result of each stage of a run. Stored tables and the report keep these values,
// so they never change.

// Status codes (COLOR_CUB of the task table), also the status pictures of the task list.
inline constexpr int STATUS_NOT_EXECUTED = 41;
inline constexpr int STATUS_COMPLETE = 42;
inline constexpr int STATUS_PARTIAL = 43;
inline constexpr int STATUS_FAILED = 44;

// Other pictures: the program's own (window icon, idle tray), and those of the task list.
inline constexpr int IMAGE_PROGRAM = 30;
inline constexpr int IMAGE_LOCATION = 45;
inline constexpr int IMAGE_TIME = 46;
inline constexpr int IMAGE_TASK_IDLE = 47;
inline constexpr int IMAGE_TASK_RUNNING = 57;

// Destinations, in the order the run serves them.
inline constexpr int TARGET_HDD = 1;  // the save folder
inline constexpr int TARGET_FTP = 2;
inline constexpr int TARGET_CD = 3;
inline constexpr int TARGET_LAN = 4;  // additional folders

// Schedule kinds (TYPE_ZAD); the counter row of the task table carries SCHEDULE_COUNTER_ROW.
inline constexpr int SCHEDULE_ONCE = 1;
inline constexpr int SCHEDULE_DAILY = 2;
inline constexpr int SCHEDULE_WEEKLY = 3;
inline constexpr int SCHEDULE_MONTHLY = 4;
inline constexpr int SCHEDULE_AT_STARTUP = 5;
inline constexpr int SCHEDULE_COUNTER_ROW = -1;

// Whether a task can run (CheckTaskTargets).
inline constexpr int TASK_NOT_RUNNABLE = 5;
inline constexpr int TASK_RUNNABLE = 6;
inline constexpr int TASK_ACCESS_ERROR = 7;

// Building the archive. STAGE_NOT_RUN is every stage's value before it has run.
inline constexpr int ARCHIVE_OK = 0;
inline constexpr int ARCHIVE_ERROR = -1;
inline constexpr int ARCHIVE_STOPPED = -2;
inline constexpr int STAGE_NOT_RUN = -3;
inline constexpr int ARCHIVE_EMPTY_REMOVED = -4;
inline constexpr int ARCHIVE_EMPTY_NOT_FOUND = -5;
inline constexpr int ARCHIVE_EMPTY_NOT_REMOVED = -6;

// FTP upload.
inline constexpr int FTP_CONNECT_ERROR = 1;
inline constexpr int FTP_FOLDER_ERROR = 2;
inline constexpr int FTP_COPY_ERROR = 3;
inline constexpr int FTP_OK = 4;
inline constexpr int FTP_STOPPED = 5;

// Disc burning.
inline constexpr int CD_DETECT_ERROR = 0;
inline constexpr int CD_NO_DEVICE = 2;
inline constexpr int CD_DONE = 5;
inline constexpr int CD_WRITE_ERROR = 6;
inline constexpr int CD_IN_PROGRESS = 7;
inline constexpr int CD_STOPPED = 9;

// One copy into an additional folder, besides the Windows error codes of the copy.
inline constexpr int LAN_COPY_NO_FILE = 15302;  // the archive path names no file
inline constexpr int LAN_COPY_DONE = 15303;
inline constexpr int LAN_COPY_CANCELLED = 15304;  // Stop or Stop all during the copy

// The additional-folder stage as a whole: every copy done, some, none, or not run at all.
inline constexpr float LAN_SCORE_ALL = 1.0f;
inline constexpr float LAN_SCORE_SOME = 0.5f;
inline constexpr float LAN_SCORE_NONE = 0.0f;
inline constexpr float LAN_SCORE_NOT_RUN = static_cast<float>(STAGE_NOT_RUN);

// Backup modes (TYPE_ARCH).
inline constexpr int BACKUP_FULL = 0;
inline constexpr int BACKUP_INCREMENTAL = 1;
inline constexpr int BACKUP_DIFFERENTIAL = 2;

// Kinds of source entry (FLS_FILES).
inline constexpr int SOURCE_FILE = 1;
inline constexpr int SOURCE_FOLDER = 2;  // a folder with an include mask

// Rules for removing previous backups (TYP_DEL_AR).
inline constexpr int REMOVAL_NONE = 0;
inline constexpr int REMOVAL_BEFORE_DATE = 1;
inline constexpr int REMOVAL_OLDER_WEEKS = 2;
inline constexpr int REMOVAL_OLDER_DAYS = 3;
inline constexpr int REMOVAL_LOW_FREE_SPACE = 4;

// Compression choices of a task (COMPRESS).
inline constexpr int COMPRESSION_NORMAL = 0;
inline constexpr int COMPRESSION_FAST = 1;
inline constexpr int COMPRESSION_BEST = 2;
