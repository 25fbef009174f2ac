#pragma once
// The one source of the current time. The program runs on the system clock; tests hand in a
// clock they set, so schedules, archive names, log lines and removal ages follow it.
#include <QDateTime>

class IClock {
 public:
  virtual ~IClock() = default;
  virtual QDateTime Now() const = 0;
};

class SystemClock final : public IClock {
 public:
  QDateTime Now() const override;
};
