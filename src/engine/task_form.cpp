/*
 * Turns the task editor's control values into what the store saves, and decides what may be saved.
 * OkRule enables the OK button from a TaskForm. RecordImage maps the form to a TaskRecord,
 * clamping numbers and putting placeholder texts in empty fields. RecordProblem applies the same
 * rules, plus LengthProblem's byte limits, to a record that did not come from the editor.
 * FolderEntry and TypedCopyFolder shape typed folders into list entries, and the KeyFilter
 * factories give each box its length cap and refused characters.
 */
#include "engine/task_form.h"

#include <algorithm>

#include "platform/regional.h"
#include "store/schema.h"
#include "store/source_entry.h"
#include "store/task_text_widths.h"
#include "tasks/task_health.h"

namespace engine {

namespace {
// A single space, stored in place of an empty password, FTP folder or removal value.
const QString kBlank = QStringLiteral(" ");
}

// Builds 16 entries: 100 to 1000 in steps of 100 (indices 0 to 9), 1200 to 2000 in steps of 200
// (10 to 14), then "Manually..." at index 15. That is why kSizeManualIndex is 15 and RecordImage
// reads that index as typed text.
QStringList SizeChoices() {
  QStringList out;
  for (int mb = 100; mb <= 1000; mb += 100) out << QString::number(mb);
  for (int mb = 1200; mb <= 2000; mb += 200) out << QString::number(mb);
  out << QStringLiteral("Manually...");
  return out;
}

// RecordImage stores the chosen entry's text itself as the removal value, for example "3 weeks".
QStringList WeekChoices() {
  QStringList out{QStringLiteral("1 week")};
  for (int n = 2; n <= 15; ++n) out << QStringLiteral("%1 weeks").arg(n);
  return out;
}

QStringList DayChoices() {
  QStringList out{QStringLiteral("1 day")};
  for (int n = 2; n <= 31; ++n) out << QStringLiteral("%1 days").arg(n);
  return out;
}

// The dialog's original name, in any case, never counts as taken. Renaming "Docs" to "DOCS" passes
// even though "Docs" is in names.
bool NameTaken(const QString& name, const QStringList& names, const QString& originalName) {
  if (name.compare(originalName, Qt::CaseInsensitive) == 0) return false;
  return ContainsNoCase(names, name);
}

// The length is checked before toInt, so a long digit string never reaches the conversion. "65536"
// passes the digit loop but fails the range, "0" is below 1, and "" or "8a" fail earlier.
bool PortValid(const QString& text) {
  if (text.isEmpty() || text.size() > 5) return false;
  for (QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  const int port = text.toInt();
  return port >= 1 && port <= kMaxFtpPort;
}

// name_taken and passwords_differ are set before any early return, so the editor can say why OK is
// off. A save folder, FTP server, drive or copy-folder list is required only when its destination
// is checked. ok stays false until every rule passes and at least one destination is checked.
OkVerdict OkRule(const TaskForm& form, const QStringList& names, const QString& originalName) {
  OkVerdict v;
  v.name_taken = !form.name.isEmpty() && NameTaken(form.name, names, originalName);
  // A mistyped archive password would lock the user out of every backup of the task.
  v.passwords_differ = form.password_on && form.password != form.password_repeat;
  if (form.name.isEmpty() || form.sources.empty() || v.name_taken || v.passwords_differ) return v;
  if (form.destinations.saveFolder && form.save_folder.isEmpty()) return v;
  if (form.destinations.ftp && (form.ftp_address.isEmpty() || !PortValid(form.ftp_port) || form.ftp_login.isEmpty()))
    return v;
  if (form.destinations.disc && form.drive.isEmpty()) return v;
  if (form.destinations.folders && form.copy_folders.isEmpty()) return v;
  v.ok = form.destinations.Any();
  return v;
}

// Relies on the schedule codes from SCHEDULE_ONCE to SCHEDULE_MONTHLY being contiguous. Codes
// outside that range give false, and RecordImage then stores catch_up off.
bool CatchUpApplies(int schedule) { return schedule >= SCHEDULE_ONCE && schedule <= SCHEDULE_MONTHLY; }

// The id is left unset for the store to give. The name is cut to 30 characters, the TaskName
// filter's limit. Numbers are clamped to their columns: full_every 12000 is stored as 9999, and
// BACKUP_FULL always stores 0.
TaskRecord RecordImage(const TaskForm& f) {
  TaskRecord r;
  r.name = f.name.left(30);
  r.schedule_type = f.schedule;
  // Only once, weekly and monthly schedules carry a schedule_date; the others leave it at its
  // default.
  switch (f.schedule) {
    case SCHEDULE_ONCE: r.schedule_date = platform::FormatShortDate(f.date); break;
    case SCHEDULE_WEEKLY: r.schedule_date = QString::number(f.weekday); break;
    case SCHEDULE_MONTHLY: r.schedule_date = f.month_day; break;
    default: break;
  }
  r.schedule_time = platform::FormatLongTime(f.time);
  r.password = f.password.isEmpty() ? kBlank : f.password;
  // The AES flag is kept only with a password, since without one there is nothing to encrypt with.
  r.aes = f.zip_aes && !f.password.isEmpty();
  r.save_folder = f.save_folder;
  r.ftp_address = f.ftp_address;
  r.ftp_login = f.ftp_login;
  r.ftp_password = f.ftp_password;
  // An empty port box stores 21. The text is not revalidated here; OkRule has already required
  // PortValid for an FTP destination.
  r.ftp_port = f.ftp_port.isEmpty() ? kDefaultFtpPort : f.ftp_port.toInt();
  r.ftp_folder = f.ftp_folder.isEmpty() ? kBlank : f.ftp_folder;
  r.backup_mode = f.backup_mode;
  r.full_every = f.backup_mode == BACKUP_FULL ? 0 : std::clamp(f.full_every, 0, kMaxFullEvery);
  r.compression = f.compression;
  r.keep_folders = f.mirror;
  r.add_read_only = f.read_only;
  r.add_hidden = f.hidden;
  r.add_system = f.system;
  r.remove_if_empty = f.auto_delete;
  r.catch_up = f.catch_up && CatchUpApplies(f.schedule);
  // A new task with no stale_days takes its schedule's default. Either value is clamped to
  // 0..9999.
  r.stale_days = std::clamp(f.stale_days.value_or(tasks::DefaultStaleDays(f.schedule)), 0, 9999);
  r.check_copies = std::clamp(f.check_copies, CHECK_COPIES_NONE, CHECK_COPIES_OLDER);
  r.no_compress_types = f.no_compress.isEmpty() ? kDefaultNoCompress : f.no_compress;
  r.command_before = f.command_before.trimmed();
  r.command_after = f.command_after.trimmed();
  r.command_limit = std::clamp(f.command_limit, 0, kMaxCommandLimit);
  // The trimmed command is tested, so a command of only spaces counts as none and never makes the
  // run depend on it.
  r.command_needed = f.command_needed && !r.command_before.isEmpty();
  r.speed_kb = std::clamp(f.speed_kb, 0, kMaxSpeedKb);
  r.wait_for_power = f.wait_power;
  r.destinations = f.destinations;
  // The drive name is kept only while the disc destination is chosen.
  r.burn_device = f.destinations.disc ? f.drive : QString();
  r.sources = f.sources;
  r.copy_folders = f.copy_folders;
  // Defaults are set first, so an unmatched removal choice, or a manual free-space size left
  // empty, stores no rule.
  r.removal_rule = REMOVAL_NONE;
  r.removal_value = kBlank;
  switch (f.removal) {
    case REMOVAL_BEFORE_DATE:
      r.removal_rule = REMOVAL_BEFORE_DATE;
      r.removal_value = platform::FormatShortDate(f.removal_date);
      break;
    case REMOVAL_OLDER_WEEKS:
      r.removal_rule = REMOVAL_OLDER_WEEKS;
      r.removal_value = f.removal_weeks;
      break;
    case REMOVAL_OLDER_DAYS:
      r.removal_rule = REMOVAL_OLDER_DAYS;
      r.removal_value = f.removal_days;
      break;
    case REMOVAL_LOW_FREE_SPACE:
      // Size_index 11 stores "1400". Index 15 with size_text "750" stores "750". Index 15 with
      // nothing typed leaves REMOVAL_NONE. An index past the list falls back to "100".
      if (f.size_index != kSizeManualIndex) {
        r.removal_rule = REMOVAL_LOW_FREE_SPACE;
        r.removal_value = SizeChoices().value(f.size_index, SizeChoices().first());
      } else if (!f.size_text.isEmpty()) {
        r.removal_rule = REMOVAL_LOW_FREE_SPACE;
        r.removal_value = f.size_text;
      }
      break;
    default: break;
  }
  return r;
}

namespace {

// Measures UTF-8 bytes, not characters. "Ärger" is five characters but six bytes, so a width of 5
// rejects it.
bool Fits(const QString& text, int width) { return text.toUtf8().size() <= width; }

}  // namespace

// The fields are checked in the listed order and only the first that is too long is reported.
// After them come each source's stored name, then each copy folder.
QString LengthProblem(const TaskRecord& r) {
  const store::TaskTextWidths w = store::TaskWidths();
  struct Field {
    const QString* value;
    int width;
    const char* what;
  };
  const Field fields[] = {
      {&r.name, w.name, "The task name"},
      {&r.save_folder, w.save_folder, "The folder for saving the backup"},
      {&r.password, w.password, "The backup password"},
      {&r.ftp_address, w.ftp_address, "The FTP server address"},
      {&r.ftp_login, w.ftp_login, "The FTP user name"},
      {&r.ftp_password, w.ftp_password, "The FTP password"},
      {&r.ftp_folder, w.ftp_folder, "The FTP folder"},
      {&r.burn_device, w.burn_device, "The CD/DVD drive name"},
      {&r.no_compress_types, w.no_compress_types, "The list of file types stored without compression"},
      {&r.removal_value, w.removal_value, "The free space limit"},
      {&r.command_before, w.command_before, "The command before the run"},
      {&r.command_after, w.command_after, "The command after the run"}};
  for (const Field& f : fields)
    if (!Fits(*f.value, f.width))
      return QStringLiteral("%1 is too long to be saved (at most %2 bytes).").arg(QLatin1String(f.what)).arg(f.width);
  for (const store::SourceEntry& s : r.sources)
    if (!Fits(s.StoredName(), w.source))
      return QStringLiteral("The path \"%1\" in the data to back up is too long to be saved (at most %2 bytes).")
          .arg(s.StoredName())
          .arg(w.source);
  for (const QString& s : r.copy_folders)
    if (!Fits(s, w.copy_folder))
      return QStringLiteral("The folder for additional copies \"%1\" is too long to be saved (at most %2 bytes).")
          .arg(s)
          .arg(w.copy_folder);
  return {};
}

// Follows OkRule's order but trims the name and save folder, so a name of spaces is refused. The
// port is rechecked through its decimal text, so a stored 0 fails. Unknown schedule codes are
// refused before byte lengths are measured.
QString RecordProblem(const TaskRecord& r) {
  if (r.name.trimmed().isEmpty()) return QStringLiteral("The task has no name.");
  if (r.sources.empty()) return QStringLiteral("The task has no data to back up.");
  const RunDestinations& d = r.destinations;
  if (!d.Any()) return QStringLiteral("The task saves its backup nowhere.");
  if (d.saveFolder && r.save_folder.trimmed().isEmpty()) return QStringLiteral("The task has no folder for saving.");
  if (d.ftp && (r.ftp_address.isEmpty() || !PortValid(QString::number(r.ftp_port)) || r.ftp_login.isEmpty()))
    return QStringLiteral("The task's FTP server lacks an address, a valid port or a user name.");
  if (d.disc && r.burn_device.isEmpty()) return QStringLiteral("The task has no CD/DVD drive.");
  if (d.folders && r.copy_folders.isEmpty()) return QStringLiteral("The task has no folders for additional copies.");
  if (r.schedule_type < SCHEDULE_ONCE || r.schedule_type > SCHEDULE_AT_STARTUP)
    return QStringLiteral("The task's schedule is not one the program knows.");
  return LengthProblem(r);
}

store::SourceEntry FolderEntry(const QString& folder, const QString& include, const QString& exclude, FolderFrom from) {
  // The special folders keep a leading "/" of a mask, as the other pickers do not.
  const bool dropLeadingSlash = from != FolderFrom::SpecialFolder;
  const QString in = store::NormaliseMask(include, store::MaskKind::Include, dropLeadingSlash);
  const QString ex = store::NormaliseMask(exclude, store::MaskKind::Exclude, dropLeadingSlash);
  QString entry;
  // A folder that already ends in "/" (the root, or one typed so) is not given a second one.
  if (folder.endsWith(QLatin1Char('/')) || (from == FolderFrom::Manual && in.startsWith(QLatin1Char('/'))))
    entry = folder + in;
  else
    entry = folder + QLatin1Char('/') + in;
  // "|" separates the include part from the exclude part, which is why the Mask filter refuses it.
  if (!ex.isEmpty()) entry += QLatin1Char('|') + ex;
  return store::SourceEntry::FromStored(SOURCE_FOLDER, entry);
}

// The untrimmed text is returned. A single character, or spaces only, gives none. "D:/Backup//"
// loses one trailing slash and becomes "D:/Backup/".
std::optional<QString> TypedCopyFolder(const QString& typed) {
  if (typed.trimmed().size() <= 1) return std::nullopt;
  QString folder = typed;
  if (folder.endsWith(QStringLiteral("//"))) folder.chop(1);
  return folder;
}

bool ContainsNoCase(const QStringList& list, const QString& text) { return list.contains(text, Qt::CaseInsensitive); }

// The kind is compared as well, so a file entry and a folder entry with the same text are not
// duplicates.
bool ContainsNoCase(const store::SourceList& list, const store::SourceEntry& entry) {
  const QString name = entry.StoredName();
  return std::any_of(list.begin(), list.end(), [&](const store::SourceEntry& e) {
    return e.kind == entry.kind && e.StoredName().compare(name, Qt::CaseInsensitive) == 0;
  });
}

// Every typed character must pass both checks. The length counts the box's current text plus the
// typed text: FtpPort's cap of 5 refuses "8080" typed after "80", since that makes 6.
bool KeyFilter::Accepts(const QString& current, const QString& typed) const {
  for (QChar c : typed) {
    if (digits_only && (c < QLatin1Char('0') || c > QLatin1Char('9'))) return false;
    if (refused.contains(c)) return false;
  }
  return max_length <= 0 || current.size() + typed.size() <= max_length;
}

namespace filters {
// The hyphen and the slash are ordinary in host names and remote folders, so they are taken.
KeyFilter TaskName() { return {30, QStringLiteral("\\\"/|?#$%^&*=[]+-{}():;`~@'"), false}; }
KeyFilter Password() { return {31, {}, false}; }
// Five digits only. PortValid is still needed to refuse values above 65535, such as "99999".
KeyFilter FtpPort() { return {5, {}, true}; }
// An object store's address takes "s3+http://" and "?region=", its secret key 40 characters and
// more: both as long as their columns hold.
KeyFilter FtpAddress() { return {204, QStringLiteral("\\\"|#$%^&*[]{}();@'"), false}; }
KeyFilter FtpLogin() { return {21, {}, false}; }
KeyFilter FtpPassword() { return {104, {}, false}; }
KeyFilter FtpFolder() { return {56, QStringLiteral("\\\"|?#$%^&*=[]+:@'"), false}; }
KeyFilter SaveFolder() { return {256, {}, false}; }
KeyFilter NoCompress() { return {101, {}, false}; }
// Digits only, up to seven, for the size typed with "Manually...".
KeyFilter SizeDelete() { return {7, {}, true}; }
KeyFilter Mask() { return {11, QStringLiteral("|"), false}; }
KeyFilter TypedPath() { return {256, {}, false}; }
KeyFilter FtpTitle() { return {21, {}, false}; }
}  // namespace filters

}  // namespace engine
