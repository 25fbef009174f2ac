#pragma once
// The user's regional date and time formats (the locale's, or the two environment overrides).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

namespace platform {

QString ShortDateFormat();  // always with a four-digit year
QString LongTimeFormat();   // hours, minutes and seconds

QString FormatShortDate(const QDate& date);
QString FormatLongTime(const QTime& time);
// Invalid when the text is not a date in the current short format.
QDate ParseShortDate(const QString& text);

// A stored date or time, which may have been written under another regional format: the current
// format first, then the unambiguous forms (ISO dates; 24-hour, ISO and AM/PM times). Invalid when
// none reads it. Stored values keep being written in the current format.
QDate ReadStoredDate(const QString& text);
QTime ReadStoredTime(const QString& text);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(const QDate& date);

}  // namespace platform
