/*
 * Decides whether a task's schedule falls on a given day, and finds its first or last moment
 * inside a span that excludes its start and includes its end. FirstIn and LastIn both go through
 * InSpan. InSpan walks the span's days forward or backward, tests each day with FallsOn, and puts
 * the schedule's time on each day that passes.
 */
#include "store/schedule.h"

#include "platform/regional.h"
#include "shared/codes.h"

namespace store {

Day DayOf(const QDate& d) { return {d, platform::DayOfWeek(d), d.day(), d.month()}; }

bool Schedule::Timed() const { return type >= SCHEDULE_ONCE && type <= SCHEDULE_MONTHLY; }

bool Schedule::Readable() const {
  if (!time.isValid()) return false;
  if (type == SCHEDULE_ONCE) return date.isValid();
  if (type == SCHEDULE_WEEKLY || type == SCHEDULE_MONTHLY) return number.has_value();
  return true;
}

bool Schedule::FallsOn(const Day& d) const {
  switch (type) {
    case SCHEDULE_ONCE: return d.date.isValid() && date == d.date;
    case SCHEDULE_DAILY: return true;
    case SCHEDULE_WEEKLY: return number == d.dayOfWeek;
    // Example: number 15 with tag 3 skips 15 March but falls on 15 April. Tag 0 equals no month
    // from 1 to 12.
    case SCHEDULE_MONTHLY: return number == d.day && tag != d.month;  // a tag of 0 never blocks
    default: return false;
  }
}

QDateTime Schedule::FirstIn(const QDateTime& from, const QDateTime& to) const { return InSpan(from, to, false); }

QDateTime Schedule::LastIn(const QDateTime& from, const QDateTime& to) const { return InSpan(from, to, true); }

QDateTime Schedule::InSpan(const QDateTime& from, const QDateTime& to, bool latest) const {
  if (!Timed() || !Readable() || !from.isValid() || !to.isValid()) return {};
  QDate first = from.date();
  // A clock set right after years (a flat battery) needs no more than the last year.
  if (first.daysTo(to.date()) > 366) first = to.date().addDays(-366);
  const qint64 days = first.daysTo(to.date());
  for (qint64 i = 0; i <= days; ++i) {
    const QDate d = latest ? to.date().addDays(-i) : first.addDays(i);
    if (!FallsOn(DayOf(d))) continue;
    // The candidate is built from to, so it keeps to's time spec. The check then drops the
    // schedule time on the first day when it is not after from, and on to's day when it is after
    // to.
    QDateTime at = to;
    at.setDate(d);
    at.setTime(time);
    if (at > from && at <= to) return at;
  }
  return {};
}

}  // namespace store
