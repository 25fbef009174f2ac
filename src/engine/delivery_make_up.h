#pragma once
// Before a run sends its archive on, each destination of the task (the FTP server or bucket, each
// additional folder) gets the archives of the current chain that it lacks, oldest first: an upload
// or a copy that was cut short or failed leaves no hole there for good. The current chain is what
// the task's newest point needs: its full (or complete) archive and the incrementals after it, or
// the full archive and the newest differential.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "restore/archive_source.h"
#include "shared/ui_ports.h"

class EventLog;
struct RunContext;
struct UiTexts;

class DeliveryMakeUp {
 public:
  enum class Outcome {
    Whole,   // the destination holds every archive of the chain before the run's own
    Failed,  // a late delivery failed or was stopped; the run's own archive is not sent after it
    Gap,     // an archive it lacks has no copy left to send; the others were delivered
  };

  DeliveryMakeUp(RunContext& run, const UiTexts& texts, EventLog& log, IRunView* view);

  // Once the run's archive is built (run.archive_path; gone or empty when the run made none):
  // finds the chain in the save folder (empty when the task has none) and the additional folders,
  // and what each destination holds.
  void FindChain(const QString& saveFolder, const std::vector<ArchiveSource>& destinations);
  // Gives one of those destinations what it lacks. deliver sends run.archive_path under the name
  // run.archive_file, which hold the late archive for the call, and says whether it arrived.
  Outcome MakeUp(const ArchiveSource& destination, const std::function<bool()>& deliver);

  // The task's server or bucket as the run holds it, and an additional folder.
  static ArchiveSource Server(const RunContext& run);
  static ArchiveSource Folder(const QString& folder);

 private:
  struct Link {
    QString name;
    QString path;  // a copy that opens; empty when none is left
    QDateTime time;
  };
  // Where the archive is found, and how a folder or server is named in the log.
  static QString Shown(const ArchiveSource& where);

  RunContext& run_;
  const UiTexts& texts_;
  EventLog& log_;
  IRunView* view_;
  std::vector<Link> chain_;  // oldest first, without the run's own archive
  // Each destination's names of the task's archives; nullopt when it could not be listed.
  std::map<QString, std::optional<QStringList>> held_;
};
