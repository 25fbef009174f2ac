#pragma once
// The computers' tasks as one table, worst first: what --fleet prints, its HTML page, the
// report's and the Computers window's rows.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "engine/fleet_scan.h"

struct FleetRow {
  // Worst first.
  enum class State { Silent, Failing, Stale, Ok };
  FleetStatus status;
  ArchiveSource place;
  State state = State::Ok;
};

class FleetBoard {
 public:
  // silent: no status newer than twice the schedule's interval; stale: the computer said so, or
  // its newest complete point is older than its days by now; failing: the last run did not
  // complete, or a copy was found damaged.
  static FleetRow::State Assess(const FleetStatus& s, const QDateTime& now);
  // Every entry assessed, worst first, then by host and task.
  static std::vector<FleetRow> Rows(std::vector<FleetEntry> entries, const QDateTime& now);
  static QString Word(FleetRow::State state);
  static QStringList Headers();
  // Host, task, last run and grade, newest complete point, last check, state.
  static QStringList Cells(const FleetRow& row);
  // A small page of its own (no scripts, no outside links), every value escaped.
  // The table alone, for a page or a report.
  static QString Table(const std::vector<FleetRow>& rows);
  static QString Html(const std::vector<FleetRow>& rows, const QString& source, const QDateTime& now);
  static bool AllOk(const std::vector<FleetRow>& rows);
};
