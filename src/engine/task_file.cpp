/*
 * Converts task records to and from a JSON document. Four tables pair each stored column name with
 * a member pointer into TaskRecord or its destinations. TaskObject and FromObject walk the same
 * tables, so a column added to a table is both written and read. Export lists the tasks and loads
 * each chosen one into the document. Import checks the format key, then reads each object and
 * applies the editor's checks. It then picks a free name and inserts the task, recording what was
 * added, refused and warned about.
 */
#include "engine/task_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/task_form.h"
#include "platform/file_replace.h"
#include "settings/ui_texts.h"
#include "store/task_store.h"

namespace {

// What a file of tasks says it is, and the version of its layout.
const QString kFormatKey = QStringLiteral("hoardkeep_tasks");
// Import accepts only this exact version; a missing key reads as 0 and is refused.
constexpr int kFormatVersion = 1;

// Member pointers let one loop per value type copy every column of that type in both directions.
struct TextColumn {
  const char* name;
  QString TaskRecord::*field;
};
struct IntColumn {
  const char* name;
  int TaskRecord::*field;
};
struct FlagColumn {
  const char* name;
  bool TaskRecord::*field;
};
struct DestinationColumn {
  const char* name;
  bool RunDestinations::*field;
};

// The columns a task is moved with, under the names the task table gives them; its key, status
// and history stay behind.
const TextColumn kTextColumns[] = {{"NAME_ZAD", &TaskRecord::name},
                                   {"DATE_ZAD", &TaskRecord::schedule_date},
                                   {"TIME_ZAD", &TaskRecord::schedule_time},
                                   {"MESTO", &TaskRecord::save_folder},
                                   {"PASSWD", &TaskRecord::password},
                                   {"LOGIN_FTP", &TaskRecord::ftp_login},
                                   {"PASSWD_FTP", &TaskRecord::ftp_password},
                                   {"DIRECT_FTP", &TaskRecord::ftp_folder},
                                   {"ADRES_FTP", &TaskRecord::ftp_address},
                                   {"DEV_BURN", &TaskRecord::burn_device},
                                   {"WDD_ARCH", &TaskRecord::removal_value},
                                   {"NO_COMPRES", &TaskRecord::no_compress_types},
                                   {"CMD_BEFORE", &TaskRecord::command_before},
                                   {"CMD_AFTER", &TaskRecord::command_after}};
const IntColumn kIntColumns[] = {{"TYPE_ZAD", &TaskRecord::schedule_type},  {"PORT_FTP", &TaskRecord::ftp_port},
                                 {"TYPE_ARCH", &TaskRecord::backup_mode},   {"TYP_DEL_AR", &TaskRecord::removal_rule},
                                 {"COMPRESS", &TaskRecord::compression},    {"FULL_EVERY", &TaskRecord::full_every},
                                 {"CMD_LIMIT", &TaskRecord::command_limit}, {"SPEED_KB", &TaskRecord::speed_kb},
                                 {"STALE_DAYS", &TaskRecord::stale_days},   {"CHECK_COPY", &TaskRecord::check_copies}};
const FlagColumn kFlagColumns[] = {{"MIRROR", &TaskRecord::keep_folders},
                                   {"ONLY_READ", &TaskRecord::add_read_only},
                                   {"HIDDEN", &TaskRecord::add_hidden},
                                   {"SYSTEM", &TaskRecord::add_system},
                                   {"AUTO_DEL", &TaskRecord::remove_if_empty},
                                   {"CATCH_UP", &TaskRecord::catch_up},
                                   {"ZIP_AES", &TaskRecord::aes},
                                   {"CMD_NEED", &TaskRecord::command_needed},
                                   {"WAIT_POWER", &TaskRecord::wait_for_power}};
const DestinationColumn kDestinationColumns[] = {{"HDD_SAVE", &RunDestinations::saveFolder},
                                                 {"FTP_SAVE", &RunDestinations::ftp},
                                                 {"CD_SAVE", &RunDestinations::disc},
                                                 {"LAN_SAVE", &RunDestinations::folders}};

// Password columns are matched by name so TaskObject can hold them back when withPasswords is
// false.
bool IsPassword(const char* column) { return qstrcmp(column, "PASSWD") == 0 || qstrcmp(column, "PASSWD_FTP") == 0; }
// Says that a password was there and was left out.
QString LeftOutKey(const char* column) { return QLatin1String(column) + QStringLiteral("_LEFT_OUT"); }

QJsonObject TaskObject(const TaskRecord& r, bool withPasswords) {
  QJsonObject o;
  for (const TextColumn& c : kTextColumns) {
    // Values are written trimmed, so a blank placeholder of one space is written as an empty
    // string, and FromObject restores the space.
    const QString value = (r.*c.field).trimmed();
    if (IsPassword(c.name) && !withPasswords) {
      // Only a non-empty password leaves the marker. A blank password is neither written nor
      // flagged, so Import warns only about passwords that existed.
      if (!value.isEmpty()) o.insert(LeftOutKey(c.name), true);
      continue;
    }
    o.insert(QLatin1String(c.name), value);
  }
  for (const IntColumn& c : kIntColumns) o.insert(QLatin1String(c.name), r.*c.field);
  // Flags and destinations are written as 0 or 1 rather than as JSON booleans, because the number
  // reader in FromObject takes them back.
  for (const FlagColumn& c : kFlagColumns) o.insert(QLatin1String(c.name), int(r.*c.field));
  for (const DestinationColumn& c : kDestinationColumns) o.insert(QLatin1String(c.name), int(r.destinations.*c.field));
  QJsonArray src;
  for (const store::SourceEntry& entry : r.sources) {
    const bool folder = entry.kind == store::SourceEntry::Kind::Folder;
    // Each source is an object with a single key naming its kind; any kind other than Folder is
    // written as "file".
    src.append(QJsonObject{{folder ? QStringLiteral("folder") : QStringLiteral("file"), entry.StoredName()}});
  }
  o.insert(QStringLiteral("sources"), src);
  o.insert(QStringLiteral("copy_folders"), QJsonArray::fromStringList(r.copy_folders));
  return o;
}

// The task of one object of the file; empty why when it could be read.
struct ReadTask {
  // Starts from TaskRecord's defaults, so a column missing from the file keeps its default.
  TaskRecord record;
  QStringList left_out;  // the passwords the file does not carry
  QString why;
};

ReadTask FromObject(const QJsonObject& o) {
  ReadTask t;
  for (const TextColumn& c : kTextColumns) {
    const QJsonValue v = o.value(QLatin1String(c.name));
    // A missing column is not an error; only its left-out marker is noted.
    if (v.isUndefined()) {
      if (o.value(LeftOutKey(c.name)).toBool()) t.left_out << QLatin1String(c.name);
      continue;
    }
    // The first wrongly typed column ends the read with why set, and Import then refuses the task.
    if (!v.isString()) {
      t.why = QStringLiteral("%1 is not text.").arg(QLatin1String(c.name));
      return t;
    }
    t.record.*c.field = v.toString();
  }
  // A number of the file, or false with t.why set.
  const auto number = [&](const char* name, int* value) {
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined()) return true;
    // Any JSON number passes this check. toInt then gives 0 for a number that is not whole, so 2.5
    // reads as 0 without an error.
    if (!v.isDouble()) {
      t.why = QStringLiteral("%1 is not a number.").arg(QLatin1String(name));
      return false;
    }
    *value = v.toInt();
    return true;
  };
  for (const IntColumn& c : kIntColumns)
    if (!number(c.name, &(t.record.*c.field))) return t;
  // A flag starts from the record's value, so a missing key keeps it; any non-zero number means
  // true, so 2 reads as true.
  for (const FlagColumn& c : kFlagColumns) {
    int value = t.record.*c.field;
    if (!number(c.name, &value)) return t;
    t.record.*c.field = value != 0;
  }
  for (const DestinationColumn& c : kDestinationColumns) {
    int value = t.record.destinations.*c.field;
    if (!number(c.name, &value)) return t;
    t.record.destinations.*c.field = value != 0;
  }
  // Entries without a string file or folder key are skipped silently. The file key is checked
  // first, so an entry with both becomes a file.
  for (const QJsonValue& s : o.value(QStringLiteral("sources")).toArray()) {
    const QJsonObject entry = s.toObject();
    if (entry.value(QStringLiteral("file")).isString())
      t.record.sources.push_back(store::SourceEntry::File(entry.value(QStringLiteral("file")).toString()));
    else if (entry.value(QStringLiteral("folder")).isString())
      t.record.sources.push_back(
          store::SourceEntry::FromStored(SOURCE_FOLDER, entry.value(QStringLiteral("folder")).toString()));
  }
  for (const QJsonValue& f : o.value(QStringLiteral("copy_folders")).toArray())
    if (f.isString()) t.record.copy_folders << f.toString();
  // Blank as the editor writes it: no password, no remote folder, no removal parameter.
  for (QString* blankable : {&t.record.password, &t.record.ftp_folder, &t.record.removal_value})
    if (blankable->isEmpty()) *blankable = QStringLiteral(" ");
  // A file that leaves this column out or empties it still gets the default list.
  if (t.record.no_compress_types.isEmpty()) t.record.no_compress_types = kDefaultNoCompress;
  return t;
}

// The task list's names and keys; false with *error when the table cannot be read.
bool ListTasks(TaskStore& db, std::vector<TaskListRow>* rows, QString* error) {
  // Any non-zero result from ReopenTaskList counts as failure, and LastError gives the reason.
  if (db.ReopenTaskList() != 0) {
    *error = db.LastError();
    return false;
  }
  *rows = db.TaskListRows(UiTexts().schedule_captions);
  return true;
}

}  // namespace

QString TaskFile::FreeName(const QString& name, const QStringList& taken) {
  // ContainsNoCase makes "Docs" collide with "docs". A free name is returned unchanged, even when
  // it is longer than thirty characters.
  if (!engine::ContainsNoCase(taken, name)) return name;
  for (int n = 2;; ++n) {
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // The name column holds thirty characters, as the editor's box does.
    const QString candidate = name.left(30 - suffix.size()) + suffix;
    if (!engine::ContainsNoCase(taken, candidate)) return candidate;
  }
}

QByteArray TaskFile::Export(TaskStore& db, const QStringList& names, bool withPasswords, QString* error) {
  std::vector<TaskListRow> rows;
  if (!ListTasks(db, &rows, error)) return {};
  // Every requested name must match a task's caption with exact case before anything is exported.
  for (const QString& name : names)
    if (std::none_of(rows.begin(), rows.end(), [&](const TaskListRow& r) { return r.caption == name; })) {
      *error = QStringLiteral("There is no task \"%1\".").arg(name);
      return {};
    }
  QJsonArray tasks;
  // Walking the rows rather than the names keeps list order, and writes each task once even if a
  // name is given twice.
  for (const TaskListRow& row : rows) {
    if (!names.isEmpty() && !names.contains(row.caption)) continue;
    const std::optional<TaskRecord> record = db.LoadTask(row.task_id);
    // A task whose sources were not read fails the whole export, and nothing is returned for the
    // tasks already built.
    if (!record || !record->sources_read) {
      *error = QStringLiteral("The task \"%1\" cannot be read: %2").arg(row.caption, db.LastError());
      return {};
    }
    tasks.append(TaskObject(*record, withPasswords));
  }
  // Even with no tasks the document is non-empty, so an empty result always means failure;
  // ExportToFile relies on this.
  const QJsonObject doc{{kFormatKey, kFormatVersion}, {QStringLiteral("tasks"), tasks}};
  return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

bool TaskFile::ExportToFile(TaskStore& db, const QString& path, const QStringList& names, bool withPasswords,
                            QString* error) {
  const QByteArray json = Export(db, names, withPasswords, error);
  if (json.isEmpty()) return false;
  // 0600 limits a file with passwords to its owner; without passwords, 0644 lets others read it.
  return platform::ReplaceFileContents(path, json, withPasswords ? 0600 : 0644, error);
}

bool TaskFile::Import(TaskStore& db, const QByteArray& json, ImportReport* report, QString* error) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
  // fromJson gives a null document on a parse error. A valid document whose root is an array gives
  // an empty object below and fails the format check.
  if (doc.isNull()) {
    *error = QStringLiteral("The file is not JSON: %1").arg(parse.errorString());
    return false;
  }
  const QJsonObject root = doc.object();
  if (root.value(kFormatKey).toInt() != kFormatVersion || !root.value(QStringLiteral("tasks")).isArray()) {
    *error = QStringLiteral("The file does not hold tasks written by this program.");
    return false;
  }
  std::vector<TaskListRow> rows;
  if (!ListTasks(db, &rows, error)) return false;
  QStringList taken;
  // taken starts with every existing caption and grows with each task added. When Docs exists, two
  // imported tasks named Docs become Docs (2) and Docs (3).
  for (const TaskListRow& r : rows) taken << r.caption;
  for (const QJsonValue& v : root.value(QStringLiteral("tasks")).toArray()) {
    ReadTask t = FromObject(v.toObject());
    const QString shown = t.record.name.isEmpty() ? QStringLiteral("(no name)") : t.record.name;
    // The editor's rules run only on a record that read cleanly; a refused task is reported and
    // the remaining tasks go on.
    if (t.why.isEmpty()) t.why = engine::RecordProblem(t.record);
    if (!t.why.isEmpty()) {
      report->refused << shown + QStringLiteral(": ") + t.why;
      continue;
    }
    t.record.name = FreeName(t.record.name, taken);
    // A failed insert ends the import at once; tasks saved before it stay saved and stay listed in
    // report->added.
    if (db.InsertTask(t.record) != 0) {
      *error = QStringLiteral("The task \"%1\" cannot be saved: %2").arg(t.record.name, db.LastError());
      return false;
    }
    taken << t.record.name;
    report->added << t.record.name;
    // Warnings are given only for tasks that were saved, and only where the file marked a password
    // as left out.
    if (t.left_out.contains(QStringLiteral("PASSWD")))
      report->warnings << QStringLiteral(
                              "%1: the file holds no archive password; the task makes unencrypted "
                              "backups until one is set in the editor")
                              .arg(t.record.name);
    if (t.left_out.contains(QStringLiteral("PASSWD_FTP")))
      report->warnings << QStringLiteral("%1: the file holds no FTP password; set it in the editor").arg(t.record.name);
  }
  return true;
}

bool TaskFile::ImportFromFile(TaskStore& db, const QString& path, ImportReport* report, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("%1: %2").arg(path, f.errorString());
    return false;
  }
  // The whole file is read at once and handed to Import.
  return Import(db, f.readAll(), report, error);
}
