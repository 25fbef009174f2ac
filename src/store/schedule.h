#pragma once
// The schedule of one task, read by value: a time or date written under another regional format
// still means the same moment.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <optional>

namespace store {

// One calendar day as the schedule rules see it.
struct Day {
  QDate date;
  int dayOfWeek = 0, day = 0, month = 0;
};

Day DayOf(const QDate& d);

struct Schedule {
  int type = 0;
  QTime time;
  QDate date;                 // once
  std::optional<int> number;  // weekly: the day of the week; monthly: the day of the month
  int tag = 0;                // monthly: the month it has run in already

  bool Timed() const;
  bool Readable() const;
  bool FallsOn(const Day& d) const;
  // Its first moment in (from, to], or an invalid one.
  QDateTime FirstIn(const QDateTime& from, const QDateTime& to) const;
  // Its last moment in (from, to], or an invalid one.
  QDateTime LastIn(const QDateTime& from, const QDateTime& to) const;

 private:
  QDateTime InSpan(const QDateTime& from, const QDateTime& to, bool latest) const;
};

}  // namespace store
