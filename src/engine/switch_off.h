#pragma once
// When the timed switch-off is due. The clock tick can come late or skip a second when the
// window is busy, so the stored time is caught when it lies between the previous tick and this
// one, not only when a tick lands on it.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// A late tick still catches a switch-off time this far back, no further: a computer waking in
// the morning does not switch itself off for the evening it slept through.
inline constexpr int kSwitchOffCatchUpSeconds = 120;

class SwitchOff {
 public:
  // True on the first tick at or after the stored time of day (in the regional time format; empty
  // or unreadable: never), once per day. Times before the first tick do not count.
  bool Due(const QString& storedTime, const QDateTime& now);

 private:
  QDateTime last_;
  QDate fired_;   // the day whose switch-off has been given
  QString text_;  // the stored time last read, and what it reads as
  QTime at_;
};
