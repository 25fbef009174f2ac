/*
 * Runs the --fleet command: it turns the command line's source into an ArchiveSource, lets
 * FleetScan read every status object there and reports skipped objects and a cut listing on the
 * error stream. It then prints the FleetBoard rows, worst first, as tab-separated lines,
 * optionally writes the HTML page and turns the outcome into the process's exit code.
 */
#include "engine/fleet_command.h"

#include <QSaveFile>

#include "engine/fleet_board.h"
#include "engine/fleet_scan.h"
#include "engine/restore_commands.h"

int ShowFleet(const CommandLine& cmd, const IClock& clock, const HeadlessOutput& output) {
  const QString name = QStringLiteral("Vorbex: ");
  const std::optional<ArchiveSource> source = SourceFromCommandLine(cmd.fleet_source, output);
  if (!source) return EXIT_CANNOT_RUN;
  FleetScan scan;
  QString why;
  const std::optional<std::vector<FleetEntry>> found = scan.Scan(*source, &why);
  if (!found) {
    output.err(name + why);
    return EXIT_CANNOT_RUN;
  }
  for (const QString& problem : scan.Problems()) output.err(name + QStringLiteral("left out: ") + problem);
  if (scan.Done().cut)
    output.err(
        name +
        QStringLiteral("more status objects than %1 are there; the rest are left out").arg(FleetScan::kMaxObjects));
  const QDateTime now = clock.Now();
  const std::vector<FleetRow> rows = FleetBoard::Rows(*found, now);
  output.out(FleetBoard::Headers().join(QLatin1Char('\t')));
  for (const FleetRow& row : rows) {
    QStringList cells = FleetBoard::Cells(row);
    // One line per task, whatever a computer wrote into its texts.
    for (QString& cell : cells)
      for (QChar& c : cell)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    output.out(cells.join(QLatin1Char('\t')));
  }
  if (rows.empty()) output.err(name + QStringLiteral("no computer has written a status at %1.").arg(source->Shown()));
  if (!cmd.html_file.isEmpty()) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier page in place.
    QSaveFile page(cmd.html_file);
    const QByteArray html = FleetBoard::Html(rows, source->Shown(), now).toUtf8();
    if (!page.open(QIODevice::WriteOnly) || page.write(html) != html.size() || !page.commit()) {
      output.err(name + QStringLiteral("the page %1 cannot be written: %2").arg(cmd.html_file, page.errorString()));
      return EXIT_CANNOT_RUN;
    }
  }
  // An empty result returns 1 even though AllOk would be true for it.
  return !rows.empty() && FleetBoard::AllOk(rows) ? EXIT_RUN_COMPLETE : 1;
}
