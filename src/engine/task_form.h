#pragma once
// What the task editor holds, free of widgets: the values of its controls, the rule that enables
// its OK button, the task it hands to the store, and how typed sources and folders become list
// entries. Also what a task from elsewhere (a file of tasks) must be to be saved.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

#include "shared/codes.h"
#include "store/schema.h"
#include "store/source_entry.h"
#include "store/task_record.h"

namespace engine {

// Entries of the free-space list; the last one lets the user type the size.
inline constexpr int kSizeManualIndex = 15;
QStringList SizeChoices();  // "100" ... "2000", "Manually..."
QStringList WeekChoices();  // "1 week" ... "15 weeks"
QStringList DayChoices();   // "1 day" ... "31 days"
inline constexpr int kDefaultFtpPort = 21;
inline constexpr int kMaxFtpPort = 65535;
// The most runs a chain may be given before a new full backup (the column holds four digits).
inline constexpr int kMaxFullEvery = 9999;
// A command before or after a run is ended after this many seconds unless the task says otherwise.
inline constexpr int kDefaultCommandLimit = 600;
inline constexpr int kMaxCommandLimit = 999999;
// The highest speed cap the column holds, in KB/s.
inline constexpr int kMaxSpeedKb = 9999999;

// The values of the editor's controls.
struct TaskForm {
  QString name;
  int schedule = SCHEDULE_ONCE;
  QDate date;
  QTime time;
  int weekday = 2;  // 1 = Sunday ... 7 = Saturday
  QString month_day = QStringLiteral("1");
  bool password_on = false;
  QString password;
  QString password_repeat;  // typed a second time; a task is saved only when both agree
  bool zip_aes = false;     // with a password: AES-256 rather than classic ZIP encryption
  RunDestinations destinations{true, false, false, false};
  QString save_folder;
  QString ftp_address, ftp_port = QStringLiteral("21"), ftp_login, ftp_password, ftp_folder;
  QString drive;
  int backup_mode = 0, compression = 0;
  bool mirror = true, read_only = true, hidden = true, system = true, auto_delete = true;
  QString no_compress = kDefaultNoCompress;
  int removal = REMOVAL_NONE;  // which of the four removal boxes is checked
  QDate removal_date;
  QString removal_weeks = QStringLiteral("1 week"), removal_days = QStringLiteral("1 day");
  int size_index = 0;  // entry of the free-space list
  QString size_text;   // typed size, used with "Manually..."
  store::SourceList sources;
  QStringList copy_folders;  // additional copy folders
  // Run as soon as possible when the computer was off at the task's time: on for a new task,
  // as stored for an existing one.
  bool catch_up = true;
  int full_every = 0;  // a new full backup every N runs; 0: never
  // Days without a complete and checked point before the task is stale: as stored for an
  // existing task; none for a new one, which gets its schedule's default.
  std::optional<int> stale_days;
  int check_copies = CHECK_COPIES_NONE;
  QString command_before, command_after;
  int command_limit = kDefaultCommandLimit;  // seconds
  bool command_needed = false;               // the run needs the command before it to succeed
  int speed_kb = 0;                          // 0: the program's speed cap
  bool wait_power = false;                   // a scheduled run waits for mains power and an unmetered line
};

// Whether the catch-up choice means anything for a schedule: only a task with a time of day has
// a time to miss.
bool CatchUpApplies(int schedule);

// The name is taken by another task: equal to one of names without regard to case, and not the
// name the edited task had when the dialog opened.
bool NameTaken(const QString& name, const QStringList& names, const QString& originalName);

// A port the box may hold: 1 to 65535, digits only.
bool PortValid(const QString& text);

struct OkVerdict {
  bool ok = false;
  bool name_taken = false;
  bool passwords_differ = false;
};
// When the editor's OK button is enabled.
OkVerdict OkRule(const TaskForm& form, const QStringList& names, const QString& originalName);

// The task the store writes for the form (a new one: its key is the store's to give).
TaskRecord RecordImage(const TaskForm& form);

// Why the editor would not save a task that comes from elsewhere (a file of tasks): what its OK
// rule asks of the name, sources and destinations, then LengthProblem. Empty when it would.
QString RecordProblem(const TaskRecord& task);

// Empty when every text fits its table column; else a message that names the field.
QString LengthProblem(const TaskRecord& task);

// How a folder entry was asked for.
enum class FolderFrom { Dialog, Manual, SpecialFolder };
// The source entry for a folder and the two typed masks.
store::SourceEntry FolderEntry(const QString& folder, const QString& include, const QString& exclude, FolderFrom from);

// A copy folder typed by hand; none when the text is too short to be a folder.
std::optional<QString> TypedCopyFolder(const QString& typed);

// Whether list holds text without regard to case.
bool ContainsNoCase(const QStringList& list, const QString& text);
// Whether list holds an entry of the same kind whose text is entry's without regard to case.
bool ContainsNoCase(const store::SourceList& list, const store::SourceEntry& entry);

// A keyboard filter: what a box takes when typed (pasting is not filtered).
struct KeyFilter {
  int max_length = 0;  // 0: no limit
  QString refused;     // characters refused
  bool digits_only = false;
  // Whether typing `typed` into a box holding `current` is accepted.
  bool Accepts(const QString& current, const QString& typed) const;
};

namespace filters {
KeyFilter TaskName();
KeyFilter Password();
KeyFilter FtpPort();
KeyFilter FtpAddress();
KeyFilter FtpLogin();
KeyFilter FtpPassword();
KeyFilter FtpFolder();
KeyFilter SaveFolder();
KeyFilter NoCompress();
KeyFilter SizeDelete();
KeyFilter Mask();
KeyFilter TypedPath();
KeyFilter FtpTitle();
}  // namespace filters

}  // namespace engine
