/*
 * Gives the system clock's local current time, read afresh on every call.
 */
#include "shared/clock.h"

QDateTime TSystemClock::Now() const { return QDateTime::currentDateTime(); }
