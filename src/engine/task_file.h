#pragma once
// Tasks as text: their records, sources and copy folders as JSON, to set up another computer or
// to keep the definitions under version control. The columns keep their stored names.
#include <QByteArray>
#include <QString>
#include <QStringList>

class TaskStore;

class TaskFile {
 public:
  // The tasks named (all when none is), in list order, as a JSON document. Passwords are left
  // out unless withPasswords. Empty with *error when the tables cannot be read or a name is not
  // a task's.
  static QByteArray Export(TaskStore& db, const QStringList& names, bool withPasswords, QString* error);
  // Writes Export to path: readable by the owner only when it holds passwords.
  static bool ExportToFile(TaskStore& db, const QString& path, const QStringList& names, bool withPasswords,
                           QString* error);

  struct ImportReport {
    QStringList added;     // the names the tasks were saved under
    QStringList refused;   // "NAME: why" for each task the editor's rules refuse
    QStringList warnings;  // what an added task lacks (a password left out of the file)
  };
  // Adds the tasks of a document made by Export. A name that is taken gets " (2)" (or the next
  // free number); each task is checked by the editor's rules and saved on its own. False with
  // *error when the document cannot be read or a save fails.
  static bool Import(TaskStore& db, const QByteArray& json, ImportReport* report, QString* error);
  static bool ImportFromFile(TaskStore& db, const QString& path, ImportReport* report, QString* error);

  // The name a task from elsewhere is saved under, given the names taken (any letter case).
  static QString FreeName(const QString& name, const QStringList& taken);
};
