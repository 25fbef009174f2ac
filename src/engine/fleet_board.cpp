/*
 * Turns the status objects that computers write into ranked rows and formats them. Assess gives
 * each status a state, and Rows sorts the entries by state, then host, then task. Cells renders a
 * row as the six text columns that Headers names. Table and Html build an escaped HTML table from
 * those same cells, colouring the last cell by state. The command prints the same cells as
 * tab-separated lines, and AllOk decides its exit code.
 */
#include "engine/fleet_board.h"

#include <QLocale>
#include <algorithm>

namespace {

// Shown in local time to the minute; an invalid time prints as "never".
QString Shown(const QDateTime& t) {
  return t.isValid() ? t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("never");
}

}  // namespace

// The checks run in order Silent, Stale, Failing, so a computer that is both silent and failing
// shows as silent.
FleetRow::State FleetBoard::Assess(const FleetStatus& s, const QDateTime& now) {
  // A computer whose clock runs ahead writes from the future: that is news, not silence.
  if (s.interval_s > 0 && (!s.written.isValid() || s.written.secsTo(now) > 2 * s.interval_s))
    return FleetRow::State::Silent;
  // The cast keeps the product in 64 bits. For example, stale_days 7 gives 604800 s. A stale_days
  // of 0 or less, or no point time, leaves only the computer's own "stale" word.
  const bool pointOld = s.stale_days > 0 && s.point_time.isValid() &&
                        s.point_time.secsTo(now) > static_cast<qint64>(s.stale_days) * 86400;
  if (s.state == QLatin1String("stale") || pointOld) return FleetRow::State::Stale;
  if (s.state == QLatin1String("failing") || s.grade == QLatin1String("partial") ||
      s.grade == QLatin1String("failed") || s.check_result == QLatin1String("damaged"))
    return FleetRow::State::Failing;
  return FleetRow::State::Ok;
}

std::vector<FleetRow> FleetBoard::Rows(std::vector<FleetEntry> entries, const QDateTime& now) {
  std::vector<FleetRow> rows;
  rows.reserve(entries.size());
  for (FleetEntry& e : entries) {
    const FleetRow::State state = Assess(e.status, now);
    // Entries are taken by value, so their statuses and places are moved into the rows.
    rows.push_back({std::move(e.status), std::move(e.place), state});
  }
  // The enum order Silent < Failing < Stale < Ok puts the worst rows first. Ties are broken by
  // host and then by task, both ignoring case.
  std::stable_sort(rows.begin(), rows.end(), [](const FleetRow& a, const FleetRow& b) {
    if (a.state != b.state) return a.state < b.state;
    const int host = a.status.host.compare(b.status.host, Qt::CaseInsensitive);
    if (host != 0) return host < 0;
    return a.status.task.compare(b.status.task, Qt::CaseInsensitive) < 0;
  });
  return rows;
}

QString FleetBoard::Word(FleetRow::State state) {
  switch (state) {
    case FleetRow::State::Silent: return QStringLiteral("silent");
    case FleetRow::State::Failing: return QStringLiteral("failing");
    case FleetRow::State::Stale: return QStringLiteral("stale");
    case FleetRow::State::Ok: return QStringLiteral("ok");
  }
  return {};
}

QStringList FleetBoard::Headers() {
  return {QStringLiteral("Host"),       QStringLiteral("Task"),
          QStringLiteral("Last run"),   QStringLiteral("Newest complete point"),
          QStringLiteral("Last check"), QStringLiteral("State")};
}

QStringList FleetBoard::Cells(const FleetRow& row) {
  const FleetStatus& s = row.status;
  const QString run = s.last_run.isValid() ? Shown(s.last_run) + QLatin1Char(' ') + s.grade : QStringLiteral("never");
  // QLocale::c() keeps the numbers free of the local format. The SI size format with one decimal
  // shows, for example, 1500000 bytes as 1.5 MB.
  const QString point = s.point_archive.isEmpty()
                            ? QStringLiteral("none")
                            : QStringLiteral("%1 (%2 files, %3)")
                                  .arg(s.point_archive, QLocale::c().toString(s.point_files),
                                       QLocale::c().formattedDataSize(s.point_bytes, 1, QLocale::DataSizeSIFormat));
  const QString check =
      s.last_check.isValid() ? Shown(s.last_check) + QLatin1Char(' ') + s.check_result : QStringLiteral("never");
  return {s.host, s.task, run, point, check, Word(row.state)};
}

// True for an empty list, so callers that treat "nothing found" as a failure must check for that
// themselves.
bool FleetBoard::AllOk(const std::vector<FleetRow>& rows) {
  return std::all_of(rows.begin(), rows.end(), [](const FleetRow& r) { return r.state == FleetRow::State::Ok; });
}

QString FleetBoard::Table(const std::vector<FleetRow>& rows) {
  // Indexed by the State's integer value, one entry per enumerator in declaration order; a new
  // state needs a new entry here.
  static const char* const kColours[] = {"#757575", "#c62828", "#b26a00", "#2e7d32"};
  QString page;
  page += QStringLiteral("<table border=\"1\" cellpadding=\"4\" style=\"border-collapse:collapse\">\n<tr>");
  for (const QString& h : Headers()) page += QStringLiteral("<th>") + h.toHtmlEscaped() + QStringLiteral("</th>");
  page += QStringLiteral("</tr>\n");
  for (const FleetRow& row : rows) {
    const QStringList cells = Cells(row);
    page += QStringLiteral("<tr>");
    for (int i = 0; i < cells.size(); ++i) {
      // Only the last cell, the state word, gets the class and the colour.
      if (i == cells.size() - 1)
        page += QStringLiteral("<td class=\"state\" style=\"color:%1\">")
                    .arg(QLatin1String(kColours[static_cast<int>(row.state)]));
      else
        page += QStringLiteral("<td>");
      // Each cell is escaped, since hosts and tasks come from what the computers wrote.
      page += cells[i].toHtmlEscaped() + QStringLiteral("</td>");
    }
    page += QStringLiteral("</tr>\n");
  }
  page += QStringLiteral("</table>\n");
  return page;
}

QString FleetBoard::Html(const std::vector<FleetRow>& rows, const QString& source, const QDateTime& now) {
  QString page = QStringLiteral(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Computers</title>\n"
      "<style>body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
      "th,td{border:1px solid #ccc;padding:.3em .6em;text-align:left}th{background:#eee}"
      ".state{font-weight:bold}</style>\n</head>\n<body>\n");
  // The source and the time are escaped too, just like the table cells.
  page += QStringLiteral("<h1>Computers</h1>\n<p>%1, %2</p>\n").arg(source.toHtmlEscaped(), Shown(now).toHtmlEscaped());
  page += Table(rows);
  page += QStringLiteral("</body>\n</html>\n");
  return page;
}
