#pragma once
// All-or-nothing changes across several table files. Before a change, Begin copies the files
// into a journal folder beside them and marks the journal valid; Commit drops it. When the
// process dies half-way, Recover (called when the store opens) puts the copies back.
// Whoever can write into the folder can plant a journal, so it only ever touches the named
// tables beside it: "<name>.dbf" and "<name>.cpg" directly in the journal folder's parent
// folder, in any letter case, never through a link.
#include <QString>
#include <QStringList>

namespace platform {

class TableJournal {
 public:
  // journalDir: a folder beside the tables (created when needed); tableNames: the base names of
  // the tables (e.g. "BDZ").
  TableJournal(QString journalDir, QStringList tableNames);

  // Copies every file of files (absolute paths; missing ones are recorded as absent and
  // removed again on rollback) into the journal, synced to disk, then marks it valid. A file
  // that is no table of the folder is refused.
  bool Begin(const QStringList& files, QString* error);
  // The change is complete: the journal is dropped (marker first, so a crash here keeps the
  // change).
  bool Commit(QString* error);
  // Puts the saved copies back and drops the journal (a failed change in this process).
  bool Rollback(QString* error);
  // At open: when a valid journal is present, roll back; an incomplete journal (no marker) is
  // discarded. A journal naming anything but the tables is not ours: nothing is restored, its
  // manifest is set aside as "manifest.refused". Returns false only when a needed rollback
  // could not be done. *done (when given) gets one line for every rollback or refusal.
  bool Recover(QString* error, QStringList* done = nullptr);
  bool Active() const { return active_; }

  // For a process that may not recover (another may be in the middle of the change): where the
  // consistent image of file is now. While a change is in progress, or was cut short, that is
  // its saved copy (*source empty: the file did not exist before the change); otherwise the file
  // itself. *state tells the journal's state apart: a reader that finds it different after
  // reading has read something in flux and reads again. Changes nothing.
  bool ImageOf(const QString& file, QString* source, QByteArray* state, QString* error) const;

 private:
  bool Undo(QString* error, QStringList* done);
  // Empty when path is one of the tables; else why it is refused.
  QString Refusal(const QString& path) const;

  QString dir_;
  QStringList names_;
  bool active_ = false;
};

}  // namespace platform
