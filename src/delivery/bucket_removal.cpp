/*
 * Removes a task's old backups from object storage. Run lists the keys under the task's prefix and
 * strips the prefix from each. It then passes the names to RemoveNamedArchives with a callback
 * that deletes each chosen name, logs the result and records it. ArchiveDay turns a name of the
 * task's archive into a short date.
 */
#include "delivery/bucket_removal.h"

#include "delivery/bucket_upload.h"
#include "delivery/named_archive_removal.h"
#include "delivery/s3_client.h"
#include "platform/regional.h"
#include "settings/run_context.h"
#include "shared/archive_names.h"
#include "shared/event_log.h"

// A name with "/" lies in a subfolder below the prefix, so it is refused; so is a name whose task
// part differs from the task's archive name.
QString BucketRemoval::ArchiveDay(const QString& task, const QString& name) {
  if (name.contains(QLatin1Char('/')) || TaskOfArchiveName(name) != ArchiveTaskName(task)) return QString();
  const QDateTime at = ArchiveNameTime(name);
  return at.isValid() ? platform::FormatShortDate(at.date()) : QString();
}

std::vector<store::KeptArchive> BucketRemoval::Run(const RunContext& run, const store::DestinationRule& rule,
                                                   EventLog& log, QStringList* removed) {
  // A non-storage address returns no kept archives and logs nothing.
  if (!S3Address::Matches(run.task.ftp_address)) return {};
  const std::optional<S3Address> address = S3Address::Parse(run.task.ftp_address, nullptr);
  const QString listFailed =
      QStringLiteral("An error occurred while removing previous backups. Make sure you have access permissions");
  if (!address) {
    log.LogEvent(listFailed);
    return {};
  }
  S3Client client(*address, run.task.ftp_login, run.task.ftp_password);
  FtpClient::Events events;
  // An empty file name gives the bare folder prefix: "/a//b/" becomes "a/b/", and a folder with no
  // segments gives "".
  const QString prefix = BucketUpload::Key(run.task.ftp_folder, QString());
  const auto objects = client.List(prefix, events);
  if (!objects) {
    log.LogEvent(listFailed);
    return {};
  }
  QStringList names;
  // Keys become names relative to the prefix: under "a/b/", "a/b/x.zip" gives "x.zip" and
  // "a/b/sub/x.zip" gives "sub/x.zip".
  for (const S3Client::Object& o : *objects) names << o.key.mid(prefix.size());
  const auto shown = [&](const QString& name) { return address->Shown() + QLatin1Char('/') + prefix + name; };
  return RemoveNamedArchives(names, rule, shown, [&](const QString& name) {
    // The prefix is added back to rebuild the full key. A failed delete is only logged.
    const bool gone = client.Delete(prefix + name, events).ok;
    log.LogEvent(gone ? store::RemovedLine(shown(name)) : store::RemoveFailedLine(shown(name)));
    // Only names whose delete succeeded are reported.
    if (gone && removed) *removed << name;
  });
}
