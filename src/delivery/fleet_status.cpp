/*
 * Converts a FleetStatus to indented JSON and back, and builds the path and schedule words it is
 * filed under. ToJson writes every field, times as UTC ISO stamps and counts as doubles. FromJson
 * turns down oversized or non-object text and requires format 1 and a task. It then reads each
 * field through the helpers below, which cut texts, drop unreadable times, zero bad counts and
 * replace unknown words with a default, so a hostile object yields bounded values rather than an
 * error.
 */
#include "delivery/fleet_status.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/system_info.h"
#include "shared/codes.h"

namespace {

// An invalid time is written as an empty string, which Time reads back as an invalid one.
QString Stamp(const QDateTime& t) { return t.isValid() ? t.toUTC().toString(Qt::ISODate) : QString(); }

QDateTime Time(const QJsonValue& v) {
  if (!v.isString()) return {};
  // The text is cut to 40 characters before parsing, enough for an ISO stamp with an offset, so a
  // huge string never reaches the parser; anything unreadable becomes an invalid time.
  const QString text = v.toString().left(40);
  QDateTime t = QDateTime::fromString(text, Qt::ISODate);
  return t.isValid() ? t.toUTC() : QDateTime();
}

QString Text(const QJsonValue& v) { return v.isString() ? v.toString().left(FleetStatus::kMaxText) : QString(); }

qint64 Count(const QJsonValue& v) {
  const double d = v.toDouble(0);
  // Non-numbers read as 0, and so do negative values, NaN (both comparisons fail) and anything
  // from 9e15 up, which keeps the cast inside qint64 and below where doubles stop holding every
  // integer; 12.7 becomes 12.
  return d >= 0 && d < 9.0e15 ? static_cast<qint64>(d) : 0;
}

// A word read back must be one of those the program writes.
QString Word(const QJsonValue& v, std::initializer_list<const char*> words, const char* otherwise) {
  // Matching is exact and case-sensitive: a grade of "Complete" or a non-string value falls to
  // otherwise.
  const QString text = Text(v);
  for (const char* w : words)
    if (text == QLatin1String(w)) return text;
  return QString::fromLatin1(otherwise);
}

}  // namespace

QByteArray FleetStatus::ToJson() const {
  QJsonObject point;
  if (!point_archive.isEmpty()) {
    point[QStringLiteral("archive")] = point_archive;
    point[QStringLiteral("time")] = Stamp(point_time);
    point[QStringLiteral("files")] = static_cast<double>(point_files);
    point[QStringLiteral("bytes")] = static_cast<double>(point_bytes);
  }
  // Format 1 is the only value FromJson accepts.
  const QJsonObject o{
      {QStringLiteral("format"), 1},
      {QStringLiteral("host"), host},
      {QStringLiteral("user"), user},
      {QStringLiteral("program_version"), program_version},
      {QStringLiteral("task"), task},
      {QStringLiteral("schedule"), schedule},
      {QStringLiteral("interval_seconds"), static_cast<double>(interval_s)},
      {QStringLiteral("written"), Stamp(written)},
      {QStringLiteral("last_run"), Stamp(last_run)},
      {QStringLiteral("grade"), grade},
      {QStringLiteral("newest_point"), point_archive.isEmpty() ? QJsonValue() : QJsonValue(point)},
      {QStringLiteral("last_check"), Stamp(last_check)},
      {QStringLiteral("check_result"), check_result},
      {QStringLiteral("stale_days"), stale_days},
      {QStringLiteral("state"), state},
  };
  return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

std::optional<FleetStatus> FleetStatus::FromJson(const QByteArray& text, QString* why) {
  // The size is checked before any parsing, and each rejection sets *why.
  if (text.size() > kMaxBytes) {
    *why = QStringLiteral("larger than a status object");
    return std::nullopt;
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
  if (!doc.isObject()) {
    *why = QStringLiteral("not a status object");
    return std::nullopt;
  }
  const QJsonObject o = doc.object();
  FleetStatus s;
  s.host = Text(o.value(QStringLiteral("host")));
  s.task = Text(o.value(QStringLiteral("task")));
  // A missing or string-typed format reads as 0 and is rejected, and so is an object without a
  // task.
  if (o.value(QStringLiteral("format")).toInt() != 1 || s.task.isEmpty()) {
    *why = QStringLiteral("not a status object");
    return std::nullopt;
  }
  s.user = Text(o.value(QStringLiteral("user")));
  s.program_version = Text(o.value(QStringLiteral("program_version")));
  s.schedule = Text(o.value(QStringLiteral("schedule")));
  s.interval_s = Count(o.value(QStringLiteral("interval_seconds")));
  s.written = Time(o.value(QStringLiteral("written")));
  s.last_run = Time(o.value(QStringLiteral("last_run")));
  s.grade = Word(o.value(QStringLiteral("grade")), {"complete", "partial", "failed", "stopped", "none"}, "none");
  // A missing or null newest_point gives an empty object, so point_archive is empty and the other
  // point fields keep their defaults.
  const QJsonObject point = o.value(QStringLiteral("newest_point")).toObject();
  s.point_archive = Text(point.value(QStringLiteral("archive")));
  if (!s.point_archive.isEmpty()) {
    s.point_time = Time(point.value(QStringLiteral("time")));
    s.point_files = Count(point.value(QStringLiteral("files")));
    s.point_bytes = Count(point.value(QStringLiteral("bytes")));
  }
  s.last_check = Time(o.value(QStringLiteral("last_check")));
  s.check_result = Word(o.value(QStringLiteral("check_result")), {"sound", "damaged", "none"}, "none");
  // Clamped to 100000 before the cast to int.
  s.stale_days = static_cast<int>(std::min<qint64>(Count(o.value(QStringLiteral("stale_days"))), 100000));
  s.state = Word(o.value(QStringLiteral("state")), {"ok", "stale", "failing"}, "ok");
  return s;
}

QString FleetStatus::SafeName(const QString& name) {
  QString safe;
  // Cut to 100 characters first, then each disallowed character becomes '_': "a/b:c" gives
  // "a_b_c".
  for (const QChar c : name.left(100)) {
    const bool bad = c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control ||
                     c.category() == QChar::Other_Format || c.isSurrogate() || c == QLatin1Char(':') ||
                     c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('"') || c == QLatin1Char('<') ||
                     c == QLatin1Char('>') || c == QLatin1Char('|');
    safe += bad ? QLatin1Char('_') : c;
  }
  // Only the first character is replaced, so ".." becomes "_.", never a parent folder; a name of
  // only spaces becomes "_", though other names are returned untrimmed.
  if (safe.startsWith(QLatin1Char('.'))) safe[0] = QLatin1Char('_');
  return safe.trimmed().isEmpty() ? QStringLiteral("_") : safe;
}

QString FleetStatus::HostName() {
  const QString test = qEnvironmentVariable("HOARDKEEP_HOST_NAME");
  return test.isEmpty() ? platform::ComputerName() : test;
}

QString FleetStatus::RelativePath(const QString& host, const QString& task) {
  return SafeName(host) + QLatin1Char('/') + SafeName(task) + QStringLiteral(".json");
}

QString FleetStatus::ScheduleOf(int scheduleType, const QString& time) {
  const QStringList kinds{QString(),
                          QStringLiteral("once"),
                          QStringLiteral("daily"),
                          QStringLiteral("weekly"),
                          QStringLiteral("monthly"),
                          QStringLiteral("at start-up")};
  // An index outside the list gives "none"; the time is appended for every kind but start-up.
  QString words = kinds.value(scheduleType, QStringLiteral("none"));
  if (scheduleType != SCHEDULE_AT_STARTUP && !time.isEmpty()) words += QLatin1Char(' ') + time;
  return words;
}

qint64 FleetStatus::IntervalOf(int scheduleType) {
  switch (scheduleType) {
    case SCHEDULE_DAILY:
    // Monthly is counted as 31 days, 2678400 seconds; kinds not listed give 0.
    case SCHEDULE_AT_STARTUP: return 86400;
    case SCHEDULE_WEEKLY: return 7 * 86400;
    case SCHEDULE_MONTHLY: return 31 * 86400;
    default: return 0;
  }
}
