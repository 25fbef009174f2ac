// Removal of previous backups and the empty-archive rule.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <optional>

#include "app/core/event_log.h"
#include "app/core/run_codes.h"
#include "config/core/tdata_program.h"
#include "platform/regional.h"
#include "platform/system_info.h"
#include "store/tdb.h"

namespace {

const QString kLaunched = QStringLiteral("The procedure of removing previous backups ");

// A history row is only ever a regular file, or a link to one, at an absolute path. A folder, a
// link to a folder, a dangling link or a relative name (which would land in whatever folder the
// program runs from) counts as no file, so the removal can never take a tree or a stranger's file.
bool IsHistoryFile(const QString& path) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  return QFileInfo(path).isFile();
}

// Removes the name itself: a link goes, its target stays; a folder is refused, never emptied.
bool RemoveName(const QString& path) { return QFile::remove(path); }

// Decimal text as the rules read it; nullopt where it is not a number.
std::optional<double> Number(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

// Whether one recorded file is due under the rule; nullopt when its date or the parameter cannot
// be read.
std::optional<bool> IsDue(int mode, const ArchiveHistoryRow& row, const QString& parameter, const QDateTime& now,
                          const std::function<float(const QString&)>& freeSpaceMb) {
  if (mode == 4) {
    const std::optional<double> limit = Number(parameter);
    if (!limit) return std::nullopt;
    // The path itself stands for its drive: the file system holding it.
    const double freeMb = freeSpaceMb(row.name_files);
    return freeMb < *limit && freeMb > 0;  // a failed measurement (-1) removes nothing
  }
  const QDate fileDate = platform::ParseShortDate(row.dt_run);
  if (!fileDate.isValid()) return std::nullopt;
  if (mode == 1) {
    const QDate limit = platform::ParseShortDate(parameter);
    if (!limit.isValid()) return std::nullopt;
    return fileDate < limit;  // both midnight: a file of the limit day stays
  }
  const std::optional<double> count = Number(parameter);
  // A negative or endless age would take every backup; no rule asks for that.
  if (!count || !std::isfinite(*count) || *count < 0) return std::nullopt;
  // Wall-clock days from midnight of the file's day, so a change to or from summer time does
  // not move the limit by an hour.
  const double days = fileDate.daysTo(now.date()) + now.time().msecsSinceStartOfDay() / (24.0 * 60 * 60 * 1000);
  // A backup dated after today (the clock was set back) was not made N days ago: it stays.
  if (days < 0) return false;
  return (mode == 2 ? days / 7 : days) > *count;
}

}  // namespace

void TDATA_PROGRAM::RunRemoval() {
  auto say = [this](const QString& text) {
    if (log) log->LogEvent(text);
  };
  QString parameter;
  switch (run_delete_mode) {
    case 1:
      parameter = run_delete_date;
      say(kLaunched + QStringLiteral("created before '") + parameter + QStringLiteral("' has been launched"));
      break;
    case 2:
    case 3: {
      const bool weeks = run_delete_mode == 2;
      const int n = weeks ? run_delete_weeks : run_delete_days;
      if (n < 0) {
        say(kLaunched + QStringLiteral("has not been launched: the number of ") +
            (weeks ? QStringLiteral("weeks") : QStringLiteral("days")) +
            QStringLiteral(" in the task's removal rule cannot be read"));
        return;
      }
      parameter = QString::number(n);
      QString unit = weeks ? QStringLiteral(" week") : QStringLiteral(" day");
      if (n != 1) unit += QLatin1Char('s');
      say(kLaunched + QStringLiteral("created more than ") + parameter + unit + QStringLiteral(" ago has been launched"));
      break;
    }
    case 4:
      // A whole number prints without a fraction ("500").
      parameter = QString::number(run_delete_free_space, 'g', 15);
      say(kLaunched + QStringLiteral("if the amount of free space on the drive is less than ") + parameter +
          QStringLiteral(" MB has been launched"));
      break;
    default:
      return;
  }
  if (db) db->RemovePreviousBackups(task_id, run_delete_mode, parameter);
  say(QStringLiteral("The removal procedure has been completed"));
}

int TDATA_PROGRAM::FinishArchive(bool registerArchive) {
  auto say = [this](const QString& text) {
    if (log) log->LogEvent(text);
  };
  const QString& path = run_archive_path;
  if (run_auto_delete != 0 && !archive_has_files) {
    const QFileInfo info(path);
    // Whatever occupies the archive's name counts, a dangling link too; anything that is not a
    // file or a link then fails to go and is reported as not removed rather than as missing.
    if (!path.isEmpty() && (info.exists() || info.isSymLink())) {
      say(QStringLiteral("The '") + path + QStringLiteral("' backup is empty"));
      say(QStringLiteral("Removing it..."));
      if (RemoveName(path)) {
        say(QStringLiteral("The '") + path + QStringLiteral("' backup has been successfully removed"));
        return ARCHIVE_EMPTY_REMOVED;
      }
      // Left on disk: recorded like any archive so that a later removal can take it.
      if (registerArchive && db) db->AddArchiveHistory(task_id, path);
      say(QStringLiteral("Cannot remove the '") + path +
          QStringLiteral("' backup. Make sure your account has access permissions"));
      return ARCHIVE_EMPTY_NOT_REMOVED;
    }
    say(QStringLiteral("Cannot remove the '") + path + QStringLiteral("' backup. The file is not found"));
    return ARCHIVE_EMPTY_NOT_FOUND;
  }
  if (registerArchive && db) db->AddArchiveHistory(task_id, path);
  return ARCHIVE_OK;
}

void TDB::RemovePreviousBackups(int id, int mode, const QString& parameter) {
  if (mode < 1 || mode > 4) return;
  bool readable = false;
  const std::vector<ArchiveHistoryRow> rows = ArchiveHistory(id, &readable);
  if (!readable) {
    log_.LogEvent(
        QStringLiteral("An error occurred while removing previous backups. Make sure you have access permissions"));
    return;
  }
  const QDateTime moment = mode == 2 || mode == 3 ? now() : QDateTime();
  bool found = false;
  for (const ArchiveHistoryRow& row : rows) {
    const QString& path = row.name_files;
    if (!IsHistoryFile(path)) continue;
    found = true;
    const QString failed =
        QStringLiteral("An error occurred while deleting the file: ") + path +
        QStringLiteral(". Either you have no access permissions or the file is being used by another process");
    const std::optional<bool> due = IsDue(mode, row, parameter, moment, free_space_mb);
    if (!due) {
      log_.LogEvent(failed);
      continue;
    }
    if (!*due) continue;
    if (RemoveName(path))
      log_.LogEvent(QStringLiteral("The previous backup: ") + path + QStringLiteral(" has been successfully removed"));
    else
      log_.LogEvent(failed);
  }
  if (!found) log_.LogEvent(QStringLiteral("The previous backups is not found"));
}
