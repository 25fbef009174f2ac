#pragma once
// The numbers every subsystem shares: task statuses and list pictures, destinations, schedule
// kinds, and the result of each stage of a run. Stored tables and the report keep these values,
// so they never change.

// The status of a task's last run (COLOR_CUB of the task table).
enum class TaskStatus : int { NotExecuted = 41, Complete = 42, Partial = 43, Failed = 44 };
// The status pictures of the task list go by the same numbers.
inline constexpr int StatusPicture(TaskStatus status) { return static_cast<int>(status); }

// Other pictures: the program's own (window icon, idle tray), and those of the task list.
inline constexpr int IMAGE_PROGRAM = 30;
inline constexpr int IMAGE_LOCATION = 45;
inline constexpr int IMAGE_TIME = 46;
inline constexpr int IMAGE_TASK_IDLE = 47;
inline constexpr int IMAGE_TASK_RUNNING = 57;
inline constexpr int IMAGE_TASK_STALE = 58;  // a task that has made no complete backup for its days

// Destinations, in the order the run serves them.
enum class Destination : int {
  SaveFolder = 1,
  Ftp = 2,
  Disc = 3,
  Folders = 4,  // the additional folders
};

// Schedule kinds (TYPE_ZAD); the counter row of the task table carries SCHEDULE_COUNTER_ROW.
inline constexpr int SCHEDULE_ONCE = 1;
inline constexpr int SCHEDULE_DAILY = 2;
inline constexpr int SCHEDULE_WEEKLY = 3;
inline constexpr int SCHEDULE_MONTHLY = 4;
inline constexpr int SCHEDULE_AT_STARTUP = 5;
inline constexpr int SCHEDULE_COUNTER_ROW = -1;

// Whether a task can run: it exists and has a destination, it is gone or has none, or the
// task table cannot be read.
enum class TaskReadiness : int { NotRunnable = 5, Runnable = 6, AccessError = 7 };

// Building the archive. NotRun is every stage's result before it has run.
enum class ArchiveResult : int {
  Ok = 0,
  Error = -1,
  Stopped = -2,
  NotRun = -3,
  EmptyRemoved = -4,
  EmptyNotFound = -5,
  EmptyNotRemoved = -6,
};

// The FTP upload. When the upload was the first destination, it built the archive itself: a
// failed or stopped build is then its result too, and its report line speaks of the preparing.
enum class FtpResult : int {
  PreparationFailed = -1,
  PreparationStopped = -2,
  NotRun = -3,
  ConnectError = 1,
  FolderError = 2,
  CopyError = 3,
  Ok = 4,
  Stopped = 5,
};

// Disc burning; the preparing as for the upload.
enum class DiscResult : int {
  PreparationFailed = -1,
  PreparationStopped = -2,
  NotRun = -3,
  DetectError = 0,
  NoDevice = 2,
  Done = 5,
  WriteError = 6,
  InProgress = 7,
  Stopped = 9,
};

// One copy into an additional folder, besides the Windows error codes of the copy.
inline constexpr int FOLDER_COPY_NO_FILE = 15302;  // the archive path names no file
inline constexpr int FOLDER_COPY_DONE = 15303;
inline constexpr int FOLDER_COPY_CANCELLED = 15304;  // Stop or Stop all during the copy

// The additional-folder stage as a whole: every copy done, some, none (or no archive to copy),
// or not run at all.
enum class FolderCopyScore { NotRun, None, Some, All };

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

// Which copies a run checks again after it (CHECK_COPY): none, the new archive's in every
// destination, or also one older archive's per destination, the least recently checked.
inline constexpr int CHECK_COPIES_NONE = 0;
inline constexpr int CHECK_COPIES_NEW = 1;
inline constexpr int CHECK_COPIES_OLDER = 2;

// Compression choices of a task (COMPRESS).
inline constexpr int COMPRESSION_NORMAL = 0;
inline constexpr int COMPRESSION_FAST = 1;
inline constexpr int COMPRESSION_BEST = 2;
