#pragma once
// Writes a task's status object beside its archives: under the save folder, on the FTP, FTPS or
// SFTP server (stored under a passing name, then renamed) or in the bucket, at
// PREFIX/.hoardkeep/HOST/TASK.json. Whoever looks after several computers reads them with
// --fleet or the Computers window.
#include <QString>
#include <functional>

#include "delivery/fleet_status.h"
#include "restore/archive_source.h"

class StatusPublisher {
 public:
  // stop: asked between packets, true ends the write; may be empty.
  explicit StatusPublisher(std::function<bool()> stop = {}) : stop_(std::move(stop)) {}
  // False with *why (never holding a password) when it could not be written.
  bool Write(const ArchiveSource& place, const FleetStatus& status, QString* why) const;
  // The key or path of the object under a place's folder or prefix.
  static QString ObjectPath(const QString& folder, const FleetStatus& status);
  // The point a complete run's archive stands for, from its restore index: its files and their
  // bytes (without an index, what the archive holds and its size). False when it cannot be read.
  static bool ReadPoint(const QString& archivePath, const QByteArray& password, FleetStatus* status);

 private:
  const std::function<bool()> stop_;
};
