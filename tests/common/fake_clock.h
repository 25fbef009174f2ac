#pragma once
// A clock that says what the test sets.
#include <QDateTime>
#include <functional>

#include "shared/clock.h"

namespace hktest {

class FakeClock : public IClock {
 public:
  explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 4, 30), QTime(9, 0, 0))) : now(std::move(start)) {}
  QDateTime Now() const override {
    if (on_read) on_read(now);
    return now;
  }
  mutable QDateTime now;
  // Runs at every reading, which may move the time on: a clock that runs fast.
  std::function<void(QDateTime&)> on_read;
};

}  // namespace hktest
