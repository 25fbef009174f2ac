#pragma once
// A clock that says what the test sets.
#include <QDateTime>

#include "shared/clock.h"

namespace hktest {

class FakeClock : public IClock {
 public:
  explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 4, 30), QTime(9, 0, 0))) : now(std::move(start)) {}
  QDateTime Now() const override { return now; }
  QDateTime now;
};

}  // namespace hktest
