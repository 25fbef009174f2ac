// Archives read where they lie: the cache of a remote archive (nothing fetched twice within its
// bound, reads that follow on fetched in growing steps, planned ranges in one request), and a
// point restored byte for byte from a bucket, an FTP server and an SFTP server, the servers
// counting what they sent.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <memory>

#include "archive/zip_archiver.h"
#include "common/ftp_test_server.h"
#include "common/point_archive.h"
#include "common/test_servers.h"
#include "common/test_util.h"
#include "delivery/s3_client.h"
#include "restore/archive_fetcher.h"
#include "restore/archive_verifier.h"
#include "restore/remote_archive.h"
#include "restore/restore_job.h"

using namespace hktest;

namespace {

// An object in memory, every range asked for noted.
struct Object {
  // The whole remote object; the fetch closure below serves every range from these bytes.
  QByteArray bytes;
  // Each (offset, length) the archive asked for, in the order asked, so a case can compare the
  // exact sequence of requests.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;
  RemoteArchive::Fetch Fetch() {
    // The closure keeps this, so the Object must outlive every RemoteArchive that holds its Fetch.
    return [this](std::uint64_t offset, std::uint64_t length, QIODevice& out) {
      asked.emplace_back(offset, length);
      // Reports success only when all length bytes reached out; a short write counts as a failed
      // fetch.
      return out.write(bytes.constData() + offset, static_cast<qint64>(length)) == static_cast<qint64>(length);
    };
  }
};

// Reads into a zeroed buffer of the wanted size and turns a failed ReadAt into the text
// "(failed)", so a failure never equals the expected bytes.
QByteArray Read(RemoteArchive& r, std::uint64_t offset, size_t size) {
  QByteArray out(static_cast<qsizetype>(size), '\0');
  return r.ReadAt(offset, out.data(), size) ? out : QByteArray("(failed)");
}

}  // namespace

// In the follow-on case each fetch starts where the last ended and doubles: [0, kAhead), then 2 *
// kAhead from kAhead, then 4 * kAhead from 3 * kAhead. A read of [9, 12) * kAhead around a held
// [10, 11) * kAhead asks only for the two gaps, each exactly kAhead long, with no read-ahead
// added.
TEST(RemoteArchive, ReadsComeFromTheCacheAndMissesFetchWhatIsLikelyNext) {
  TempDir dir;
  constexpr std::uint64_t kAhead = RemoteArchive::kReadAhead;
  struct Case {
    const char* what;
    // Planned ranges are half-open, so {100, 5000} and {5000, 9000} touch and come as one request
    // of 8900 bytes from offset 100.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> plan;   // [start, end)
    std::vector<std::pair<std::uint64_t, size_t>> reads;         // offset, size
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked;  // offset, length
    // The cache bound in bytes; only the last case lowers it to kAhead, so the second fetch fills
    // it, the first piece is dropped and read again.
    std::uint64_t cache = RemoteArchive::kCacheBytes;
  } cases[] = {
      {"a small read fetches a little ahead, a read inside it nothing",
       {},
       {{1000, 10}, {2000, 100}},
       {{1000, kAhead}}},
      {"reads that follow on fetch twice as much each time",
       {},
       {{0, 10}, {kAhead, 10}, {3 * kAhead, 10}},
       {{0, kAhead}, {kAhead, 2 * kAhead}, {3 * kAhead, 4 * kAhead}}},
      {"a read across a held piece fetches only the gaps",
       {},
       {{10 * kAhead, 10}, {9 * kAhead, 3 * kAhead}},
       {{10 * kAhead, kAhead}, {9 * kAhead, kAhead}, {11 * kAhead, kAhead}}},
      {"planned ranges that touch come in one request, the others in their own",
       {{100, 5000}, {5000, 9000}, {3 << 20, (3 << 20) + 10}},
       {{100, 30}, {8000, 1000}, {3 << 20, 10}},
       {{100, 8900}, {3 << 20, 10}}},
      {"a read past a planned range still gets its bytes", {{0, 10}}, {{0, 100}}, {{0, 100}}},
      {"a full cache begins anew: a piece read again is fetched again",
       {},
       {{0, 10}, {4 * kAhead, 10}, {0, 10}},
       {{0, kAhead}, {4 * kAhead, kAhead}, {0, kAhead}},
       kAhead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object and archive per case, so neither the request log nor the cache carries over.
    Object o{Noise(8 << 20, 7), {}};
    RemoteArchive r(QStringLiteral("test"), static_cast<std::uint64_t>(o.bytes.size()), o.Fetch(), dir.Path(), c.cache);
    // Plan comes before any read; an empty plan leaves only the read-ahead rule.
    r.Plan(c.plan);
    for (const auto& [offset, size] : c.reads)
      EXPECT_EQ(Read(r, offset, size), o.bytes.mid(static_cast<qsizetype>(offset), static_cast<qsizetype>(size)));
    EXPECT_EQ(o.asked, c.asked);
    std::uint64_t sum = 0;
    for (const auto& a : c.asked) sum += a.second;
    // FetchedBytes counts every byte asked for, the pieces fetched again after the cache began
    // anew included.
    EXPECT_EQ(r.FetchedBytes(), sum);
  }
}

TEST(RemoteArchive, ReadsPastTheEndOrThatCannotBeFetchedFail) {
  TempDir dir;
  Object o{Noise(1000, 3), {}};
  RemoteArchive r(QStringLiteral("test"), 1000, o.Fetch(), dir.Path());
  // [990, 1010) runs past the 1000 bytes of the object and fails, while the exact tail [990, 1000)
  // is served.
  EXPECT_EQ(Read(r, 990, 20), QByteArray("(failed)"));
  EXPECT_EQ(Read(r, 990, 10), o.bytes.mid(990));
  // A fetch that always reports false makes every read fail.
  RemoteArchive refused(
      QStringLiteral("test"), 1000, [](std::uint64_t, std::uint64_t, QIODevice&) { return false; }, dir.Path());
  EXPECT_EQ(Read(refused, 0, 10), QByteArray("(failed)"));
  // A server that answers more than the range: refused, never written past it.
  RemoteArchive overfull(
      QStringLiteral("test"), 1000,
      [&](std::uint64_t, std::uint64_t, QIODevice& out) { return out.write(o.bytes) == o.bytes.size(); }, dir.Path());
  // The fetch writes all 1000 bytes for a 10-byte range and reports true, yet the read must fail.
  EXPECT_EQ(Read(overfull, 500, 10), QByteArray("(failed)"));
}

namespace {

constexpr int kFiles = 8;
// Eight files of 3 MiB each, so one file is about an eighth of the archive, which leaves room
// under the half-archive bound checked below.
constexpr qsizetype kFileBytes = 3 << 20;
// The name starts with "T", the name each RestoreCatalog in these tests is made with.
const QString kArchive = QStringLiteral("T_2026-01-02_03-04-05.zip");

// One full archive of files of noise with its restore index.
struct Point {
  TempDir dir;
  QString src = dir.Path() + QStringLiteral("/src");
  QString made = dir.Path() + QStringLiteral("/made");
  QString archive = made + QLatin1Char('/') + kArchive;
  Point() {
    QDir().mkpath(src);
    QDir().mkpath(made);
    // File i is made with seed i + 1, so f5.bin is Noise(kFileBytes, 6).
    for (int i = 0; i < kFiles; ++i)
      WriteAll(src + QStringLiteral("/f%1.bin").arg(i), Noise(kFileBytes, static_cast<quint32>(i + 1)));
    hktest::Pack(hktest::FullPoint(src, archive));
  }
  long long Size() const { return QFileInfo(archive).size(); }
};

// The bytes a server log says were sent: an FTP server's data connections, an SFTP server's reads.
long long SentIn(const QStringList& lines) {
  // Captures the byte count of an FTP "(data sent N)" line or of an SFTP "READ x N" line; lines
  // matching neither add nothing.
  static const QRegularExpression ftp(QStringLiteral(R"(^\(data sent (\d+)\)$)")),
      sftp(QStringLiteral(R"(^READ \d+ (\d+)$)"));
  long long sum = 0;
  for (const QString& line : lines) {
    QRegularExpressionMatch m = ftp.match(line);
    if (!m.hasMatch()) m = sftp.match(line);
    if (m.hasMatch()) sum += m.captured(1).toLongLong();
  }
  return sum;
}

}  // namespace

TEST(RemoteRestore, OneFileComesFromEachKindOfServerWithoutTheArchiveAndVerifyReadsItAll) {
  Point p;
  // Stops here if the archive could not be made, as every case reads it.
  ASSERT_FALSE(HasFailure());
  const QString password = QStringLiteral("secret");
  const QString home = p.dir.Path() + QStringLiteral("/ftphome"), sftpRoot = p.dir.Path() + QStringLiteral("/sftp"),
                knownHosts = p.dir.Path() + QStringLiteral("/known_hosts");
  FtpTestServer ftp(p.dir.Path() + QStringLiteral("/ftp.log"), {{QStringLiteral("backup"), password, home}});
  // A port of zero or less means the server did not start; its stderr tells why.
  ASSERT_GT(ftp.Port(), 0) << ftp.Stderr().toStdString();
  const auto sftp = FtpTestServer::Sftp(p.dir.Path() + QStringLiteral("/sftp.log"),
                                        {QStringLiteral("backup"), password, sftpRoot}, knownHosts);
  ASSERT_GT(sftp->Port(), 0) << sftp->Stderr().toStdString();
  // The known-hosts file handed to the SFTP server is named through this variable while hosts
  // lives.
  EnvGuard hosts("HOARDKEEP_SSH_KNOWN_HOSTS", knownHosts);
  S3TestServer s3;
  ASSERT_GT(s3.Port(), 0);
  {
    // The client lives only in this block; it is needed just for the upload.
    S3Client client(*S3Address::Parse(s3.Address(), nullptr), kS3Access, kS3Secret);
    ASSERT_TRUE(client.Put(QStringLiteral("nightly/") + kArchive, p.archive, {}).ok);
  }
  // The same archive goes under nightly in both server roots, so every case restores the same
  // bytes.
  for (const QString& folder : {home, sftpRoot}) {
    QDir().mkpath(folder + QStringLiteral("/nightly"));
    ASSERT_TRUE(QFile::copy(p.archive, folder + QStringLiteral("/nightly/") + kArchive));
  }

  struct Case {
    const char* what;
    ArchiveSource source;
    std::function<long long()> sent;
  } cases[] = {
      {"bucket",
       {ArchiveSource::Kind::Bucket, s3.Address(), 0, QStringLiteral("nightly"), kS3Access, kS3Secret},
       [&] { return s3.BytesSent(); }},
      {"ftp",
       {ArchiveSource::Kind::Server, QStringLiteral("ftp://127.0.0.1"), ftp.Port(), QStringLiteral("nightly"),
        QStringLiteral("backup"), password},
       [&] { return SentIn(ftp.Commands()); }},
      {"sftp",
       {ArchiveSource::Kind::Server, QStringLiteral("sftp://127.0.0.1"), sftp->Port(), QStringLiteral("nightly"),
        QStringLiteral("backup"), password},
       [&] { return SentIn(sftp->Commands()); }},
  };
  const std::string prefix = QFile::encodeName(p.src).toStdString();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Server counters run on across the test, so each case measures from its own starting value.
    const long long before = c.sent();
    // A new catalog and fetcher per case keep each source's cache and byte count apart.
    RestoreCatalog catalog(QStringLiteral("T"));
    ArchiveFetcher fetcher;
    QString why;
    ASSERT_TRUE(fetcher.Add(c.source, &catalog, &why)) << why.toStdString();
    ASSERT_EQ(catalog.Points().size(), 1u);
    // The point must come from the server, not from a local copy.
    ASSERT_TRUE(catalog.Archives().at(0).remote);

    RestoreJob one;
    RestoreOptions options;
    options.to = p.dir.Path() + QStringLiteral("/to-") + QLatin1String(c.what);
    options.only = QStringList{QStringLiteral("f5.bin")};
    RestoreSummary sum = one.Run(catalog, catalog.Points().at(0), options);
    EXPECT_EQ(sum.restored, 1);
    EXPECT_EQ(sum.failed, 0);
    EXPECT_EQ(ReadAll(options.to + p.src + QStringLiteral("/f5.bin")), Noise(kFileBytes, 6));
    // The file, the directory, the index and the end; not the other files.
    const long long one_file = c.sent() - before;
    EXPECT_GE(one_file, kFileBytes);
    // At least the file's bytes, for the file plus the directory, index and end, yet under half
    // the archive, so the other seven files were not sent.
    EXPECT_LT(one_file, p.Size() / 2) << "of " << p.Size();
    // The fetcher's own count stays within the file plus 1 MiB.
    EXPECT_EQ(static_cast<long long>(fetcher.RemoteBytes()) <= kFileBytes + (1 << 20), true) << fetcher.RemoteBytes();

    // Every file, then a verify of the whole archive, through the same cache.
    RestoreJob all;
    options.only.clear();
    // A new target folder, so the full restore does not meet the single file already written.
    options.to += QStringLiteral("-all");
    sum = all.Run(catalog, catalog.Points().at(0), options);
    EXPECT_EQ(sum.restored, kFiles);
    for (int i = 0; i < kFiles; ++i)
      EXPECT_EQ(ReadAll(options.to + p.src + QStringLiteral("/f%1.bin").arg(i)),
                Noise(kFileBytes, static_cast<quint32>(i + 1)));
    ArchiveVerifier verifier;
    // Verifies the catalog's archives with empty options, reading through the fetcher's same
    // cache.
    const VerifyResult verified = verifier.Run(catalog, {});
    EXPECT_EQ(verified.sound, 1);
    EXPECT_EQ(verified.damaged, 0);
    // Across the one-file restore, the full restore and the verify, the total fetched stays within
    // the archive's size.
    EXPECT_LE(static_cast<long long>(fetcher.RemoteBytes()), p.Size()) << "nothing fetched twice";
  }
}
