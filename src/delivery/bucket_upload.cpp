/*
 * Sends a run's archive to object storage. Run parses the task's address, sets up an S3Client with
 * the stop test, speed cap and log, and uploads the archive in parts under the key built from the
 * remote folder.
 */
#include "delivery/bucket_upload.h"

#include "delivery/s3_client.h"
#include "settings/run_context.h"

// The override counts only when it parses as a positive integer; "0", "-5" or "abc" keep
// kS3PartBytes.
std::int64_t BucketUpload::PartBytes() {
  bool ok = false;
  const qint64 test = qEnvironmentVariable("HOARDKEEP_TEST_S3_PART_BYTES").toLongLong(&ok);
  return ok && test > 0 ? test : kS3PartBytes;
}

// Empty segments are dropped, so "/backups//daily/" and "backups/daily" both give
// "backups/daily/Docs.zip"; an empty folder gives the bare file name.
QString BucketUpload::Key(const QString& folder, const QString& fileName) {
  const QStringList segments = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return segments.isEmpty() ? fileName : segments.join(QLatin1Char('/')) + QLatin1Char('/') + fileName;
}

FtpClient::Result BucketUpload::Run(const RunContext& run, const FtpClient::Events& events,
                                    const std::function<bool()>& stop, const std::function<void(const QString&)>& log,
                                    const UiTexts* texts) {
  QString why;
  const std::optional<S3Address> address = S3Address::Parse(run.task.ftp_address, &why);
  // The server is never contacted; the parse reason becomes the result's error.
  if (!address) {
    if (log) log(QStringLiteral("The address: ") + run.task.ftp_address + QStringLiteral(" cannot be used: ") + why);
    FtpClient::Result r;
    r.error = why;
    return r;
  }
  S3Client client(*address, run.task.ftp_login, run.task.ftp_password);
  client.StopWhen(stop);
  client.SetSpeedCap(run.speed_cap);
  client.LogTo(log, texts);
  return client.Upload(Key(run.task.ftp_folder, run.archive_file), run.archive_path, PartBytes(), events);
}
