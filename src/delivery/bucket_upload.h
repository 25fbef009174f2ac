#pragma once
// The FTP stage's upload when the task's address names object storage: the archive goes to the
// bucket under the remote folder as key prefix, with the same events as a store on FTP, so the
// stage's log lines, progress and codes stay what they are.
#include <QString>
#include <cstdint>
#include <functional>

#include "delivery/ftp_client.h"

struct RunContext;
struct UiTexts;

class BucketUpload {
 public:
  // kS3PartBytes; the tests shrink it through HOARDKEEP_TEST_S3_PART_BYTES.
  static std::int64_t PartBytes();
  // The object key of a file under a task's remote folder.
  static QString Key(const QString& folder, const QString& fileName);
  // Uploads run.archive_path; stop is asked between packets. An address that cannot be used is
  // said through log and fails as a connection would.
  // The lines the upload adds go to log in texts (null: English).
  static FtpClient::Result Run(const RunContext& run, const FtpClient::Events& events,
                               const std::function<bool()>& stop, const std::function<void(const QString&)>& log,
                               const UiTexts* texts = nullptr);
};
