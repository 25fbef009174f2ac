/*
 * Asks the update server, through the FTP client held in the slot, for the newest version and for
 * the distribution archive, and compares version strings. The caller calls CreateFtpClient first;
 * without a client every call returns its failure value ("-1", false or -1). ConnectUpdateServer,
 * FetchLatestVersion and DownloadUpdate each call FreeIfAsked after their transfer, so a client
 * destroyed while working is freed only once that transfer has returned.
 */
#include "delivery/update_check.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "settings/settings.h"
#include "shared/version.h"

namespace {

std::optional<QList<int>> VersionNumbers(const QString& text) {
  const QStringList parts = text.trimmed().split(QLatin1Char('.'));
  QList<int> numbers;
  for (const QString& p : parts) {
    bool ok = false;
    const int n = p.toInt(&ok);
    // The first-character test rejects a part that starts with a sign or a space, such as "2.+1".
    // An empty part, as in "2..3" or "2.", fails as well, and so does a number too large for int.
    if (!ok || n < 0 || p.isEmpty() || !p.at(0).isDigit()) return std::nullopt;
    numbers << n;
  }
  return numbers;
}

}  // namespace

std::optional<int> CompareVersions(const QString& a, const QString& b) {
  const auto x = VersionNumbers(a), y = VersionNumbers(b);
  if (!x || !y) return std::nullopt;
  // A missing place counts as 0, so "2.6" against "2.6.0" reaches i = 2 with 0 == 0 and gives 0;
  // "2.10" against "2.9" gives 1 at i = 1, since 10 > 9.
  for (qsizetype i = 0; i < std::max(x->size(), y->size()); ++i) {
    const int l = i < x->size() ? x->at(i) : 0, r = i < y->size() ? y->at(i) : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  return 0;
}

UpdateCheck::UpdateCheck(const Settings& settings, const QString& programVersion)
    : settings_(settings), program_version_(programVersion) {}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::CreateFtpClient() { client_.Create(); }

void UpdateCheck::DestroyFtpClient() { client_.Destroy(); }

void UpdateCheck::Abort() { client_.Abort(); }

FtpClient::Server UpdateCheck::Server() const {
  return {settings_.update_host, settings_.update_port, settings_.update_login, settings_.update_password};
}

bool UpdateCheck::ConnectUpdateServer() {
  if (!client_) return false;
  bool connected = false;
  // The loop ends early when the connection is made, when Abort was asked, or when the client was
  // freed meanwhile.
  for (int attempt = 0; attempt < 2 && !connected && client_ && !client_->AbortRequested(); ++attempt)
    connected = client_->Connect(Server(), FtpClient::Events{}).ok;
  client_.FreeIfAsked();
  // FreeIfAsked may have freed the client, so a successful login alone is not enough.
  return connected && client_;
}

QString UpdateCheck::FetchLatestVersion() {
  if (!client_) return kUpdateUnavailable;
  // Only the first line counts: the rest of a larger file is never fetched.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const FtpClient::Result r = client_->Fetch(Server(), {settings_.update_folder}, kUpdateVersionFile, buffer,
                                             FtpClient::Events{}, kUpdateVersionMaxBytes);
  client_.FreeIfAsked();
  const qsizetype end = bytes.indexOf('\n');
  // Ended at the limit without a whole first line: nothing a version could be read from.
  if (!r.ok && !(r.capped && end >= 0)) return kUpdateUnavailable;
  // With no newline the whole buffer is the first line, which happens only when the fetch ended
  // ok.
  const QString first = QString::fromUtf8(end >= 0 ? bytes.left(end) : bytes).trimmed();
  if (first.isEmpty()) return kUpdateUnavailable;
  const std::optional<int> order = CompareVersions(first, program_version_);
  // A first line that is not a dotted version number is reported as "-1", the same as no answer.
  if (!order) return kUpdateUnavailable;
  // An older version on the server is nothing to offer.
  return *order > 0 ? first : kUpdateNone;
}

int UpdateCheck::DownloadUpdate(const QString& path) {
  if (!client_) return -1;
  const QString partial = path + QLatin1String(platform::kPartialSuffix);
  QFile file(partial);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return -1;
  const FtpClient::Result r =
      client_->Fetch(Server(), {settings_.update_folder}, kUpdateArchiveFile, file, FtpClient::Events{});
  // Flushing before close lets a failed write to disk fail the download, even when the transfer
  // itself ended ok.
  const bool written = file.flush() && file.error() == QFileDevice::NoError;
  file.close();
  client_.FreeIfAsked();
  std::error_code ec;
  if (r.ok && written)
    std::filesystem::rename(QFile::encodeName(partial).toStdString(), QFile::encodeName(path).toStdString(), ec);
  // Any failure deletes the partial file, and path is changed only by a rename that succeeded.
  if (!r.ok || !written || ec) {
    QFile::remove(partial);
    return -1;
  }
  return 0;
}
