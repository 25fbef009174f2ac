#pragma once
// Tells a health-check address when each run starts, succeeds or fails, the way the common
// health-check services expect it: ADDRESS/start, ADDRESS, ADDRESS/fail. A ping goes on a thread
// of its own, with time-outs, so a slow or silent address never holds a run up.
#include <QByteArray>
#include <QString>
#include <mutex>
#include <thread>

#include "delivery/mail_transport.h"

class HealthPing {
 public:
  enum class Event { Start, Success, Failure };

  // caFile: certificates to trust instead of the system's; empty: the system's.
  explicit HealthPing(const QString& caFile = {}) : limits_{5000, 15000, 15000, caFile} {}
  // Other time-outs; tests shorten them.
  explicit HealthPing(const delivery::TransferLimits& limits) : limits_(limits) {}
  ~HealthPing();
  HealthPing(const HealthPing&) = delete;
  HealthPing& operator=(const HealthPing&) = delete;

  // The address for the event: https:// anywhere, http:// only to this computer. Empty with *why
  // when the base is none of those.
  static QByteArray Address(const QString& base, Event event, QString* why);
  // Sends the event once the ping before it has ended (its time-outs bound the wait).
  void Send(const QString& base, Event event);
  // Waits for the ping under way.
  void Wait();
  // What went wrong with the last pings that ended, for the log; empty when nothing did.
  QString TakeProblems();

 private:
  const delivery::TransferLimits limits_;
  std::thread thread_;
  std::mutex mutex_;
  QString problems_;
};
