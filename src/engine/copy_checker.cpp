/*
 * Re-reads copies of a task's archives after a run and records each result in the shared archive
 * state. Check picks the archives to read at each place: the new archive, plus, with
 * CHECK_COPIES_OLDER, the least recently checked other one, ranked from state_.TaskChecks. It then
 * loads them into a RestoreCatalog, directly for a folder and through ArchiveFetcher otherwise,
 * and runs ArchiveVerifier over that catalog. Every copy read is logged and passed to Note, so the
 * next choice sees it as recently checked. Place supplies the key that both the records and the
 * lookups use.
 */
#include "engine/copy_checker.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <map>

#include "restore/archive_fetcher.h"
#include "restore/archive_verifier.h"
#include "restore/restore_catalog.h"
#include "settings/ui_texts.h"
#include "shared/archive_names.h"
#include "shared/clock.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "tasks/archive_records.h"

namespace {

// A copy's name as verify's lines start with it.
QString CopyOf(const QString& name, const QString& place) {
  // Only the name and place are filled in, so ArchiveVerifier::CopyName formats the copy exactly
  // as the verifier's own log lines and outcomes name it; the said and sound maps in Check depend
  // on this match.
  FoundArchive copy;
  copy.file_name = name;
  copy.where = place;
  return ArchiveVerifier::CopyName(copy);
}

}  // namespace

// Records written by Note and the checked map in Check both use this string, so a place must be
// named the same way on every run for old checks to be found.
QString CopyChecker::Place(const ArchiveSource& source) {
  // As the catalog names a folder it scanned.
  return source.kind == ArchiveSource::Kind::Folder ? ArchiveRecords::FolderPlace(source.location) : source.Shown();
}

void CopyChecker::Note(int task, const QString& archive, const QString& place, bool sound) {
  // The archive's time comes from its file name; a name that yields no valid time is stored as 0.
  const QDateTime made = ArchiveNameTime(archive);
  state_.NoteCheck(task, {archive.toStdString(), place.toStdString(), made.isValid() ? made.toSecsSinceEpoch() : 0,
                          clock_.Now().toSecsSinceEpoch(), sound});
}

void CopyChecker::NoteWritten(int task, const QString& archive, const std::vector<ArchiveSource>& places) {
  for (const ArchiveSource& p : places) Note(task, archive, Place(p), true);
}

QStringList CopyChecker::Names(const ArchiveSource& source, const QString& taskName) {
  QStringList names;
  // A disc image yields no names, so CHECK_COPIES_OLDER never picks an older archive there. A
  // listing that fails also yields an empty list, and its reason is dropped.
  if (source.kind == ArchiveSource::Kind::DiscImage) return names;  // a disc is read whole or not at all
  ArchiveFetcher fetcher;
  QString why;
  if (std::optional<QStringList> listed = fetcher.Names(source, taskName, &why)) names = *listed;
  return names;
}

QStringList CopyChecker::Check(int task, const QString& taskName, int choice, const std::vector<ArchiveSource>& places,
                               const QString& newArchive, const QByteArray& password) {
  QStringList damaged;
  // With CHECK_COPIES_NONE nothing is read, logged or noted.
  if (choice == CHECK_COPIES_NONE) return damaged;
  // When each copy was last checked, by place and archive.
  std::map<std::pair<QString, QString>, qint64> checked;
  // Keyed by (place, archive); if the state holds the same pair twice, the later record wins.
  for (const platform::CopyCheck& c : state_.TaskChecks(task))
    checked[{QString::fromStdString(c.place), QString::fromStdString(c.archive)}] = c.checked_s;
  for (const ArchiveSource& source : places) {
    const QString place = Place(source);
    QStringList wanted;
    if (!newArchive.isEmpty()) wanted << newArchive;
    if (choice == CHECK_COPIES_OLDER) {
      // Never checked first, then the least recently checked; the oldest archive among equals.
      QString older;
      qint64 when = 0;
      // Example: A was never checked (-1) and B was checked at 1000, so A is chosen. If A and B
      // were both checked at 1000, the one whose name gives the earlier time is chosen. The first
      // name is always taken, whatever when holds at that point.
      for (const QString& name : Names(source, taskName)) {
        // The new archive is already wanted, so it is not counted again as an older one.
        if (name == newArchive) continue;
        const auto it = checked.find({place, name});
        const qint64 at = it == checked.end() ? -1 : it->second;
        if (older.isEmpty() || at < when || (at == when && ArchiveNameTime(name) < ArchiveNameTime(older))) {
          older = name;
          when = at;
        }
      }
      if (!older.isEmpty()) wanted << older;
    }
    // The new archive is empty and no older one was found, so nothing at this place is read.
    if (wanted.isEmpty()) continue;
    RestoreCatalog catalog(taskName);
    ArchiveFetcher fetcher;
    fetcher.Listen({.only = [&wanted](const QString& name) { return wanted.contains(name); }});
    QString why;
    // A folder's wanted files are scanned one by one from their paths. Any other kind goes through
    // the fetcher, which passes on only the wanted names.
    if (source.kind == ArchiveSource::Kind::Folder) {
      for (const QString& name : wanted) catalog.ScanFile(QDir(source.location).filePath(name));
    } else if (!fetcher.Add(source, &catalog, &why)) {
      for (const QString& name : wanted) {
        log_.LogEvent(texts_.lng_check_copy_damaged.arg(name, place, why));
        damaged << CopyOf(name, place);
        Note(task, name, place, false);
      }
      continue;
    }
    // What verify says of each copy; the first line about it says why it is not sound.
    std::map<QString, QString> said;
    ArchiveVerifier verifier;
    std::map<QString, bool> sound;
    verifier.Listen(
        {.on_log = [&said](const QString& line) { said.try_emplace(line.section(QStringLiteral(": "), 0, 0), line); },
         .on_archive = [&sound](const QString& copy, ArchiveVerifier::Outcome outcome,
                                long long) { sound[copy] = outcome == ArchiveVerifier::Outcome::Sound; }});
    verifier.Run(catalog, password);
    for (const QString& name : wanted) {
      const QString copy = CopyOf(name, place);
      const auto it = sound.find(copy);
      // A copy counts as whole only if the verifier reported it and reported it Sound.
      const bool whole = it != sound.end() && it->second;
      if (whole) {
        log_.LogEvent(texts_.lng_check_copy_sound.arg(name, place));
      } else {
        const auto line = said.find(copy);
        // Not reported at all means the copy was not in the catalog. If there is a log line, the
        // reason is the text after "NAME in PLACE: " (the copy's length plus 2 strips the name and
        // the ": "). Otherwise the copy was reported but said nothing.
        const QString reason = it == sound.end()    ? QStringLiteral("it is not there")
                               : line != said.end() ? line->second.mid(copy.size() + 2)
                                                    : QStringLiteral("it does not open");
        log_.LogEvent(texts_.lng_check_copy_damaged.arg(name, place, reason));
        damaged << copy;
      }
      // Every copy read is noted, whatever its outcome, so a damaged copy also moves to the back
      // of the CHECK_COPIES_OLDER order.
      Note(task, name, place, whole);
    }
  }
  return damaged;
}
