#pragma once
// All-or-nothing changes across several table files. Before a change, Begin copies the files
// into a journal folder beside them and marks the journal valid; Commit drops it. When the
// process dies half-way, Recover (called when the store opens) puts the copies back.
#include <QString>
#include <QStringList>

namespace platform {

class TableJournal {
 public:
  // journalDir: a folder beside the tables (created when needed).
  explicit TableJournal(QString journalDir);

  // Copies every file of files (absolute paths; missing ones are recorded as absent and
  // removed again on rollback) into the journal, synced to disk, then marks it valid.
  bool Begin(const QStringList& files, QString* error);
  // The change is complete: the journal is dropped (marker first, so a crash here keeps the
  // change).
  bool Commit(QString* error);
  // Puts the saved copies back and drops the journal (a failed change in this process).
  bool Rollback(QString* error);
  // At open: when a valid journal is present, roll back; an incomplete journal (no marker) is
  // discarded. Returns false only when a needed rollback could not be done.
  bool Recover(QString* error);
  bool Active() const { return active_; }

  // For a process that may not recover (another may be in the middle of the change): where the
  // consistent image of file is now. While a change is in progress, or was cut short, that is
  // its saved copy (*source empty: the file did not exist before the change); otherwise the file
  // itself. *state tells the journal's state apart: a reader that finds it different after
  // reading has read something in flux and reads again. Changes nothing.
  bool ImageOf(const QString& file, QString* source, QByteArray* state, QString* error) const;

 private:
  QString dir_;
  bool active_ = false;
};

}  // namespace platform
