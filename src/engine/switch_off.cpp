#include "engine/switch_off.h"

#include "platform/regional.h"

bool SwitchOff::Due(const QString& storedTime, const QDateTime& now) {
  const QDateTime second = now.addMSecs(-now.time().msec());
  QDateTime from = last_.isValid() ? last_ : second.addSecs(-1);
  const qint64 gap = from.secsTo(second);
  // The clock set back: only this second; a long gap: only the catch-up span.
  if (gap < 0) from = second.addSecs(-1);
  if (gap > kSwitchOffCatchUpSeconds) from = second.addSecs(-kSwitchOffCatchUpSeconds);
  last_ = second;
  // Read once per stored text, not on every tick.
  if (storedTime != text_) {
    text_ = storedTime;
    const QString trimmed = storedTime.trimmed();
    at_ = trimmed.isEmpty() ? QTime() : platform::ReadStoredTime(trimmed);
  }
  const QTime at = at_;
  if (!at.isValid()) return false;
  for (const QDate& day : {from.date(), second.date()}) {
    const QDateTime when(day, at);
    if (from < when && when <= second && fired_ != day) {
      fired_ = day;
      return true;
    }
  }
  return false;
}
