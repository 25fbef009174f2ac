#include "store/removal_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "platform/regional.h"
#include "shared/codes.h"
#include "shared/point_removal.h"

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

QString RemovedLine(const QString& shown) {
  return QStringLiteral("The previous backup: ") + shown + QStringLiteral(" has been successfully removed");
}

QString RemoveFailedLine(const QString& shown) {
  return QStringLiteral("An error occurred while deleting the file: ") + shown +
         QStringLiteral(". Either you have no access permissions or the file is being used by another process");
}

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

std::vector<KeptArchive> RemoveByPoints(const std::vector<RemovalCandidate>& candidates,
                                        const std::function<std::optional<bool>(int)>& due,
                                        const std::function<void(int)>& remove) {
  std::vector<ChainArchive> chain;
  std::vector<bool> present;
  for (const RemovalCandidate& c : candidates) {
    chain.push_back(c.chain);
    present.push_back(c.present);
  }
  PointRemoval plan(std::move(chain), std::move(present));
  for (int k = 0; k < plan.Count(); ++k) {
    const RemovalCandidate& c = candidates[k];
    if (!c.present || c.spared || k == plan.NewestWholePoint()) continue;
    const std::optional<bool> wanted = due(k);
    if (!wanted || !*wanted) continue;
    for (const int j : plan.MarkDue(k)) remove(j);
  }
  std::vector<KeptArchive> kept;
  for (int k = 0; k < plan.Count(); ++k) {
    if (!plan.Due(k)) continue;
    const int by = plan.KeptBy(k);
    if (by >= 0) kept.push_back({candidates[k].shown, candidates[by].shown});
  }
  return kept;
}

std::optional<QString> RemovalParameter(int rule, const QString& value) {
  // A number the way the Windows program converted it: the whole text, else an error.
  const auto number = [](const QString& text) -> std::optional<int> {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return v;
  };
  switch (rule) {
    case REMOVAL_BEFORE_DATE: return value;
    case REMOVAL_OLDER_WEEKS:
    case REMOVAL_OLDER_DAYS: {
      const std::optional<int> n = number(value.section(QLatin1Char(' '), 0, 0));
      if (!n || *n < 0) return std::nullopt;
      return QString::number(*n);
    }
    case REMOVAL_LOW_FREE_SPACE: return QString::number(number(value).value_or(0));
    default: return std::nullopt;
  }
}

}  // namespace store
