#pragma once
// Reads copies of a task's archives again after a run, wherever the task keeps them (the save
// folder, each additional folder, the server or bucket, a disc image), as verify does, and
// keeps the result of each copy's newest check beside the archive state.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/archive_state.h"
#include "restore/archive_source.h"

class EventLog;
class IClock;
struct UiTexts;

class CopyChecker {
 public:
  CopyChecker(platform::ArchiveState& state, EventLog& log, const UiTexts& texts, const IClock& clock)
      : state_(state), log_(log), texts_(texts), clock_(clock) {}
  // Where a copy at source is, as verify names it.
  static QString Place(const ArchiveSource& source);
  // Notes the archive as checked and sound at every place: a complete run has written and
  // confirmed each copy of it.
  void NoteWritten(int task, const QString& archive, const std::vector<ArchiveSource>& places);
  // Reads again the copies choice asks for (codes.h's CHECK_COPIES_*): newArchive at every place
  // (none when empty), and with CHECK_COPIES_OLDER also the least recently checked other archive
  // of each place. Writes a log line for each copy; returns the copies found damaged or not
  // read, as "NAME in PLACE".
  QStringList Check(int task, const QString& taskName, int choice, const std::vector<ArchiveSource>& places,
                    const QString& newArchive, const QByteArray& password);

 private:
  // The task's archives at a place, by name; empty when it cannot be listed.
  QStringList Names(const ArchiveSource& source, const QString& taskName);
  void Note(int task, const QString& archive, const QString& place, bool sound);

  platform::ArchiveState& state_;
  EventLog& log_;
  const UiTexts& texts_;
  const IClock& clock_;
};
