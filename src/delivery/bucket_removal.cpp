#include "delivery/bucket_removal.h"

#include "delivery/bucket_upload.h"
#include "delivery/s3_client.h"
#include "platform/regional.h"
#include "settings/run_context.h"
#include "shared/archive_names.h"
#include "shared/event_log.h"
#include "store/removal_rules.h"

QString BucketRemoval::ArchiveDay(const QString& task, const QString& name) {
  if (name.contains(QLatin1Char('/')) || TaskOfArchiveName(name) != ArchiveTaskName(task)) return QString();
  const QDateTime at = ArchiveNameTime(name);
  return at.isValid() ? platform::FormatShortDate(at.date()) : QString();
}

void BucketRemoval::Run(const RunContext& run, int mode, const QString& parameter, const QString& spareFile,
                        EventLog& log, const IClock& clock, const std::function<void()>& pump) {
  if (!S3Address::Matches(run.ftp_address)) return;
  const std::optional<S3Address> address = S3Address::Parse(run.ftp_address, nullptr);
  const QString listFailed =
      QStringLiteral("An error occurred while removing previous backups. Make sure you have access permissions");
  if (!address) {
    log.LogEvent(listFailed);
    return;
  }
  S3Client client(*address, run.ftp_login, run.ftp_password);
  FtpClient::Events events;
  events.pump = pump;
  const QString prefix = BucketUpload::Key(run.ftp_folder, QString());
  const auto objects = client.List(prefix, events);
  if (!objects) {
    log.LogEvent(listFailed);
    return;
  }
  const QDateTime now = clock.Now();
  for (const S3Client::Object& o : *objects) {
    const QString name = o.key.mid(prefix.size());
    const QString day = ArchiveDay(run.task_name, name);
    if (day.isEmpty() || name == spareFile) continue;
    const QString shown = address->Shown() + QLatin1Char('/') + o.key;
    const std::optional<bool> due = store::IsRemovalDue(mode, shown, day, parameter, now, {});
    if (due && !*due) continue;
    if (due && client.Delete(o.key, events).ok)
      log.LogEvent(QStringLiteral("The previous backup: ") + shown + QStringLiteral(" has been successfully removed"));
    else
      log.LogEvent(QStringLiteral("An error occurred while deleting the file: ") + shown +
                   QStringLiteral(". Either you have no access permissions or the file is being used by another "
                                  "process"));
  }
}
