#include "store/removal_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "platform/regional.h"
#include "shared/codes.h"

namespace store {
namespace {

// Decimal text as the rules read it; nullopt where it is not a number.
std::optional<double> Number(const QString& text) {
  bool ok = false;
  const double v = text.trimmed().toDouble(&ok);
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace

bool IsHistoryFile(const QString& path) {
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
  return QFileInfo(path).isFile();
}

bool RemoveName(const QString& path) { return QFile::remove(path); }

std::optional<bool> IsRemovalDue(int mode, const QString& path, const QString& dateText, const QString& parameter,
                                 const QDateTime& now, const std::function<float(const QString&)>& freeSpaceMb) {
  if (mode == REMOVAL_LOW_FREE_SPACE) {
    const std::optional<double> limit = Number(parameter);
    if (!limit) return std::nullopt;
    // The path itself stands for its drive: the file system holding it.
    const double freeMb = freeSpaceMb(path);
    return freeMb < *limit && freeMb > 0;  // a failed measurement (-1) removes nothing
  }
  const QDate fileDate = platform::ParseShortDate(dateText);
  if (!fileDate.isValid()) return std::nullopt;
  if (mode == REMOVAL_BEFORE_DATE) {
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
  return (mode == REMOVAL_OLDER_WEEKS ? days / 7 : days) > *count;
}

}  // namespace store
