#include "engine/delivery_make_up.h"

#include <QFileInfo>
#include <algorithm>

#include "delivery/s3_address.h"
#include "restore/archive_fetcher.h"
#include "restore/restore_catalog.h"
#include "settings/run_context.h"
#include "settings/ui_texts.h"
#include "shared/archive_names.h"
#include "shared/codes.h"
#include "shared/event_log.h"

DeliveryMakeUp::DeliveryMakeUp(RunContext& run, const UiTexts& texts, EventLog& log, IRunView* view)
    : run_(run), texts_(texts), log_(log), view_(view) {}

ArchiveSource DeliveryMakeUp::Server(const RunContext& run) {
  ArchiveSource s;
  s.location = run.task.ftp_address.trimmed();
  s.kind = S3Address::Matches(s.location) ? ArchiveSource::Kind::Bucket : ArchiveSource::Kind::Server;
  // A bucket's address has its own port.
  if (s.kind == ArchiveSource::Kind::Server) s.port = run.task.ftp_port;
  s.login = run.task.ftp_login;
  s.password = run.task.ftp_password;
  s.folder = run.task.ftp_folder;
  return s;
}

ArchiveSource DeliveryMakeUp::Folder(const QString& folder) {
  ArchiveSource s;
  s.location = folder;
  return s;
}

QString DeliveryMakeUp::Shown(const ArchiveSource& where) {
  return where.kind == ArchiveSource::Kind::Folder ? where.location : where.Shown();
}

void DeliveryMakeUp::FindChain(const QString& saveFolder, const std::vector<ArchiveSource>& destinations) {
  chain_.clear();
  held_.clear();
  // The save folder holds every archive of the task; without one, the additional folders hold
  // what was copied there. The catalog keeps a copy that opens over one that does not.
  RestoreCatalog catalog(run_.task.name);
  if (!saveFolder.isEmpty())
    catalog.Scan(saveFolder);
  else
    for (const QString& folder : run_.task.copy_folders) catalog.Scan(folder);
  const QString own =
      !run_.archive_path.isEmpty() && QFileInfo::exists(run_.archive_path) ? run_.archive_file : QString();
  const std::vector<FoundArchive>& archives = catalog.Archives();
  auto known = [&](const QString& name) {
    return std::any_of(archives.begin(), archives.end(), [&](const FoundArchive& a) { return a.file_name == name; });
  };
  if (!own.isEmpty() && !known(own)) catalog.ScanFile(run_.archive_path);
  const std::vector<RestorePoint> points = catalog.Points();
  if (points.empty()) return;
  const RestorePoint* newest = &points.back();
  for (const RestorePoint& p : points)
    if (archives[p.archive].file_name == own) newest = &p;
  const FoundArchive& top = archives[newest->archive];

  std::vector<Link> links;
  auto add = [&](const QString& name, const QString& path, const QDateTime& time) {
    if (name == own || std::any_of(links.begin(), links.end(), [&](const Link& l) { return l.name == name; })) return;
    links.push_back({name, path, time});
  };
  for (int k = newest->chain.front(); k <= newest->archive; ++k) {
    const FoundArchive& a = archives[k];
    const bool inChain = std::find(newest->chain.begin(), newest->chain.end(), k) != newest->chain.end();
    // One between that does not open is one the point misses: no copy of it is left to send.
    if (inChain || !a.error.isEmpty()) add(a.file_name, a.error.isEmpty() ? a.path : QString(), a.time);
  }
  // An archive the chain names as the one before it, found nowhere.
  for (const int k : newest->chain) {
    const FoundArchive& a = archives[k];
    if (a.indexed && a.header.mode != QLatin1String("full") && !a.header.complete && !a.header.previous.isEmpty() &&
        !known(a.header.previous))
      add(a.header.previous, QString(), ArchiveNameTime(a.header.previous));
  }
  if (links.empty()) return;  // the run's own archive needs nothing before it

  ArchiveFetcher fetcher;
  for (const ArchiveSource& d : destinations) {
    QString why;
    held_[Shown(d)] = fetcher.Names(d, run_.task.name, &why);
  }
  // Without a save folder, an archive that only reached some destinations is in none of the
  // sources; another destination that lacks it has a hole. An incremental chain needs every
  // archive between its full one and the newest.
  const bool incremental =
      top.indexed ? top.header.mode == QLatin1String("incremental") : run_.task.backup_mode == BACKUP_INCREMENTAL;
  const QDateTime base = archives[newest->chain.front()].time;
  if (incremental)
    for (const auto& [where, names] : held_)
      for (const QString& name : names.value_or(QStringList())) {
        const QDateTime at = ArchiveNameTime(name);
        if (at.isValid() && at > base && at < top.time && !known(name)) add(name, QString(), at);
      }
  std::stable_sort(links.begin(), links.end(),
                   [](const Link& a, const Link& b) { return a.time != b.time ? a.time < b.time : a.name < b.name; });
  chain_ = std::move(links);
}

DeliveryMakeUp::Outcome DeliveryMakeUp::MakeUp(const ArchiveSource& destination, const std::function<bool()>& deliver) {
  if (chain_.empty()) return Outcome::Whole;
  const QString where = Shown(destination);
  const auto listed = held_.find(where);
  // One that cannot be listed now (a server down, a folder not made yet) is made up by a later
  // run that can: sending the whole chain again on every run would cost more than it mends.
  if (listed == held_.end() || !listed->second) return Outcome::Whole;
  const QStringList& held = *listed->second;
  bool gap = false;
  for (const Link& link : chain_) {
    if (held.contains(link.name)) continue;
    if (link.path.isEmpty()) {
      log_.LogEvent(texts_.lng_delivery_gap.arg(link.name, where));
      gap = true;
      continue;
    }
    const QString path = run_.archive_path, file = run_.archive_file;
    run_.archive_path = link.path;
    run_.archive_file = link.name;
    const bool arrived = deliver();
    run_.archive_path = path;
    run_.archive_file = file;
    // Oldest first: what comes after waits for the next run rather than leave a hole behind it.
    if (!arrived) return Outcome::Failed;
    log_.LogEvent(texts_.lng_delivered_late.arg(link.name, where));
  }
  return gap ? Outcome::Gap : Outcome::Whole;
}
