#include "platform/regional.h"

#include <QLocale>
#include <QRegularExpression>

namespace platform {
namespace {

QString EnvFormat(const char* name) { return QString::fromLocal8Bit(qgetenv(name)).trimmed(); }

}  // namespace

QString ShortDateFormat() {
  QString fmt = EnvFormat("HOARDKEEP_SHORT_DATE");
  if (fmt.isEmpty()) fmt = QLocale::system().dateFormat(QLocale::ShortFormat);
  // Two-digit years make stored dates ambiguous: always widen them.
  static const QRegularExpression shortYear(QStringLiteral("(?<!y)y{1,2}(?!y)"));
  fmt.replace(shortYear, QStringLiteral("yyyy"));
  return fmt;
}

QString LongTimeFormat() {
  QString fmt = EnvFormat("HOARDKEEP_LONG_TIME");
  if (fmt.isEmpty()) fmt = QLocale::system().timeFormat(QLocale::LongFormat);
  // The locale's long format may carry a time zone; schedule times are wall-clock times.
  static const QRegularExpression zone(QStringLiteral("\\s*t+"));
  fmt.remove(zone);
  if (!fmt.contains(QLatin1Char('s'))) fmt = QStringLiteral("HH:mm:ss");
  return fmt.trimmed();
}

QString FormatShortDate(const QDate& date) { return QLocale::system().toString(date, ShortDateFormat()); }

QString FormatLongTime(const QTime& time) { return QLocale::system().toString(time, LongTimeFormat()); }

QDate ParseShortDate(const QString& text) { return QLocale::system().toDate(text.trimmed(), ShortDateFormat()); }

QDate ReadStoredDate(const QString& text) {
  const QDate date = ParseShortDate(text);
  if (date.isValid()) return date;
  // Day-first and month-first slashed forms read each other's dates wrongly; only ISO is safe.
  return QDate::fromString(text.trimmed(), Qt::ISODate);
}

QTime ReadStoredTime(const QString& text) {
  const QString t = text.trimmed();
  QTime time = QLocale::system().toTime(t, LongTimeFormat());
  for (const char* form : {"H:mm:ss", "h:mm:ss AP", "h:mm:ss ap"}) {
    if (time.isValid()) break;
    time = QLocale::c().toTime(t, QLatin1String(form));
  }
  if (!time.isValid()) time = QTime::fromString(t, Qt::ISODate);
  // Schedules are to the second.
  return time.isValid() ? QTime(time.hour(), time.minute(), time.second()) : time;
}

int DayOfWeek(const QDate& date) { return date.dayOfWeek() % 7 + 1; }

}  // namespace platform
