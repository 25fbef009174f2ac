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
constexpr int kFormatVersion = 1;

struct TextColumn {
  const char* name;
  QString TaskRecord::*field;
};
struct IntColumn {
  const char* name;
  int TaskRecord::*field;
};

// The columns a task is moved with; its key, status and history stay behind.
const TextColumn kTextColumns[] = {{"NAME_ZAD", &TaskRecord::name},          {"DATE_ZAD", &TaskRecord::schedule_date},
                                   {"TIME_ZAD", &TaskRecord::schedule_time}, {"MESTO", &TaskRecord::save_folder},
                                   {"PASSWD", &TaskRecord::PASSWD},          {"LOGIN_FTP", &TaskRecord::LOGIN_FTP},
                                   {"PASSWD_FTP", &TaskRecord::PASSWD_FTP},  {"DIRECT_FTP", &TaskRecord::DIRECT_FTP},
                                   {"ADRES_FTP", &TaskRecord::ADRES_FTP},    {"DEV_BURN", &TaskRecord::DEV_BURN},
                                   {"WDD_ARCH", &TaskRecord::WDD_ARCH},      {"NO_COMPRES", &TaskRecord::NO_COMPRES},
                                   {"CMD_BEFORE", &TaskRecord::CMD_BEFORE},  {"CMD_AFTER", &TaskRecord::CMD_AFTER}};
const IntColumn kIntColumns[] = {{"TYPE_ZAD", &TaskRecord::schedule_type}, {"PORT_FTP", &TaskRecord::PORT_FTP},
                                 {"HDD_SAVE", &TaskRecord::HDD_SAVE},      {"FTP_SAVE", &TaskRecord::FTP_SAVE},
                                 {"CD_SAVE", &TaskRecord::CD_SAVE},        {"LAN_SAVE", &TaskRecord::LAN_SAVE},
                                 {"TYPE_ARCH", &TaskRecord::TYPE_ARCH},    {"TYP_DEL_AR", &TaskRecord::TYP_DEL_AR},
                                 {"COMPRESS", &TaskRecord::COMPRESS},      {"MIRROR", &TaskRecord::MIRROR},
                                 {"ONLY_READ", &TaskRecord::ONLY_READ},    {"HIDDEN", &TaskRecord::HIDDEN},
                                 {"SYSTEM", &TaskRecord::SYSTEM},          {"AUTO_DEL", &TaskRecord::AUTO_DEL},
                                 {"CATCH_UP", &TaskRecord::CATCH_UP},      {"ZIP_AES", &TaskRecord::ZIP_AES},
                                 {"FULL_EVERY", &TaskRecord::FULL_EVERY},  {"CMD_LIMIT", &TaskRecord::CMD_LIMIT},
                                 {"CMD_NEED", &TaskRecord::CMD_NEED},      {"SPEED_KB", &TaskRecord::SPEED_KB},
                                 {"WAIT_POWER", &TaskRecord::WAIT_POWER}};

bool IsPassword(const char* column) { return qstrcmp(column, "PASSWD") == 0 || qstrcmp(column, "PASSWD_FTP") == 0; }
// Says that a password was there and was left out.
QString LeftOutKey(const char* column) { return QLatin1String(column) + QStringLiteral("_LEFT_OUT"); }

QJsonObject TaskObject(const TaskRecord& r, const QStringList& sources, const QStringList& copyFolders,
                       bool withPasswords) {
  QJsonObject o;
  for (const TextColumn& c : kTextColumns) {
    const QString value = (r.*c.field).trimmed();
    if (IsPassword(c.name) && !withPasswords) {
      if (!value.isEmpty()) o.insert(LeftOutKey(c.name), true);
      continue;
    }
    o.insert(QLatin1String(c.name), value);
  }
  for (const IntColumn& c : kIntColumns) o.insert(QLatin1String(c.name), r.*c.field);
  QJsonArray src;
  for (const QString& entry : sources) {
    if (entry.isEmpty()) continue;
    src.append(QJsonObject{
        {entry.back() == QLatin1Char('f') ? QStringLiteral("file") : QStringLiteral("folder"), entry.chopped(1)}});
  }
  o.insert(QStringLiteral("sources"), src);
  o.insert(QStringLiteral("copy_folders"), QJsonArray::fromStringList(copyFolders));
  return o;
}

// The task of one object of the file; empty why when it could be read.
struct ReadTask {
  TaskRecord record;
  QStringList sources, copy_folders;
  QStringList left_out;  // the passwords the file does not carry
  QString why;
};

ReadTask FromObject(const QJsonObject& o) {
  ReadTask t;
  for (const TextColumn& c : kTextColumns) {
    const QJsonValue v = o.value(QLatin1String(c.name));
    if (v.isUndefined()) {
      if (o.value(LeftOutKey(c.name)).toBool()) t.left_out << QLatin1String(c.name);
      continue;
    }
    if (!v.isString()) {
      t.why = QStringLiteral("%1 is not text.").arg(QLatin1String(c.name));
      return t;
    }
    t.record.*c.field = v.toString();
  }
  for (const IntColumn& c : kIntColumns) {
    const QJsonValue v = o.value(QLatin1String(c.name));
    if (v.isUndefined()) continue;
    if (!v.isDouble()) {
      t.why = QStringLiteral("%1 is not a number.").arg(QLatin1String(c.name));
      return t;
    }
    t.record.*c.field = v.toInt();
  }
  for (const QJsonValue& s : o.value(QStringLiteral("sources")).toArray()) {
    const QJsonObject entry = s.toObject();
    if (entry.value(QStringLiteral("file")).isString())
      t.sources << entry.value(QStringLiteral("file")).toString() + QLatin1Char('f');
    else if (entry.value(QStringLiteral("folder")).isString())
      t.sources << entry.value(QStringLiteral("folder")).toString() + QLatin1Char('p');
  }
  for (const QJsonValue& f : o.value(QStringLiteral("copy_folders")).toArray())
    if (f.isString()) t.copy_folders << f.toString();
  // Blank as the editor writes it: no password, no remote folder, no removal parameter.
  for (QString* blankable : {&t.record.PASSWD, &t.record.DIRECT_FTP, &t.record.WDD_ARCH})
    if (blankable->isEmpty()) *blankable = QStringLiteral(" ");
  if (t.record.NO_COMPRES.isEmpty()) t.record.NO_COMPRES = kDefaultNoCompress;
  return t;
}

// The task list's names and keys; false with *error when the table cannot be read.
bool ListTasks(TaskStore& db, std::vector<TaskListRow>* rows, QString* error) {
  if (db.ReopenTaskList() != 0) {
    *error = db.LastError();
    return false;
  }
  *rows = db.TaskListRows(UiTexts().schedule_captions);
  return true;
}

}  // namespace

QString TaskFile::FreeName(const QString& name, const QStringList& taken) {
  if (!editor::ContainsNoCase(taken, name)) return name;
  for (int n = 2;; ++n) {
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    // The name column holds thirty characters, as the editor's box does.
    const QString candidate = name.left(30 - suffix.size()) + suffix;
    if (!editor::ContainsNoCase(taken, candidate)) return candidate;
  }
}

QByteArray TaskFile::Export(TaskStore& db, const QStringList& names, bool withPasswords, QString* error) {
  std::vector<TaskListRow> rows;
  if (!ListTasks(db, &rows, error)) return {};
  for (const QString& name : names)
    if (std::none_of(rows.begin(), rows.end(), [&](const TaskListRow& r) { return r.caption == name; })) {
      *error = QStringLiteral("There is no task \"%1\".").arg(name);
      return {};
    }
  QJsonArray tasks;
  for (const TaskListRow& row : rows) {
    if (!names.isEmpty() && !names.contains(row.caption)) continue;
    const std::optional<QStringList> sources = db.LoadSources(row.task_id);
    const std::optional<TaskRecord> record = db.LoadTask(row.task_id);
    if (!record || !sources) {
      *error = QStringLiteral("The task \"%1\" cannot be read: %2").arg(row.caption, db.LastError());
      return {};
    }
    tasks.append(TaskObject(*record, *sources, db.LoadCopyFolders(row.task_id).value_or(QStringList()), withPasswords));
  }
  const QJsonObject doc{{kFormatKey, kFormatVersion}, {QStringLiteral("tasks"), tasks}};
  return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}

bool TaskFile::ExportToFile(TaskStore& db, const QString& path, const QStringList& names, bool withPasswords,
                            QString* error) {
  const QByteArray json = Export(db, names, withPasswords, error);
  if (json.isEmpty()) return false;
  return platform::ReplaceFileContents(path, json, withPasswords ? 0600 : 0644, error);
}

bool TaskFile::Import(TaskStore& db, const QByteArray& json, ImportReport* report, QString* error) {
  QJsonParseError parse;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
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
  for (const TaskListRow& r : rows) taken << r.caption;
  for (const QJsonValue& v : root.value(QStringLiteral("tasks")).toArray()) {
    ReadTask t = FromObject(v.toObject());
    const QString shown = t.record.name.isEmpty() ? QStringLiteral("(no name)") : t.record.name;
    if (t.why.isEmpty()) t.why = editor::RecordProblem(t.record, t.sources, t.copy_folders);
    if (!t.why.isEmpty()) {
      report->refused << shown + QStringLiteral(": ") + t.why;
      continue;
    }
    t.record.name = FreeName(t.record.name, taken);
    if (db.InsertTaskFromEditor(t.record, t.sources, t.copy_folders) != 0) {
      *error = QStringLiteral("The task \"%1\" cannot be saved: %2").arg(t.record.name, db.LastError());
      return false;
    }
    taken << t.record.name;
    report->added << t.record.name;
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
  return Import(db, f.readAll(), report, error);
}
