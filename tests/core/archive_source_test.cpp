// What --restore-from takes, and how a source is shown: never with a password.
#include <gtest/gtest.h>

#include "common/test_util.h"
#include "delivery/s3_address.h"
#include "restore/archive_source.h"

TEST(ArchiveSource, AddressesAsCurlReadsThem) {
  hktest::TempDir dir;
  const struct {
    QString text;
    QString location, folder, login, shown;
    int port;
  } cases[] = {
      {"ftp://127.0.0.1/nightly/", "ftp://127.0.0.1", "nightly", "", "ftp://127.0.0.1:21/nightly", 21},
      {"ftp://me@host:2121//srv/backups", "ftp://host", "/srv/backups", "me", "ftp://host:2121/srv/backups", 2121},
      {"ftps://me@host", "ftps://host", "", "me", "ftps://host:21", 21},
      {"sftp://me@host/srv/b", "sftp://host", "/srv/b", "me", "sftp://host:22/srv/b", 22},
      {"sftp://me@host:2222/~/b", "sftp://host", "b", "me", "sftp://host:2222/b", 2222},
      {"ftp://[::1]:2121/x", "ftp://[::1]", "x", "", "ftp://[::1]:2121/x", 2121},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    QString why;
    const std::optional<ArchiveSource> s = ArchiveSource::FromText(c.text, &why);
    ASSERT_TRUE(s) << why.toStdString();
    EXPECT_EQ(s->kind, ArchiveSource::Kind::Server);
    EXPECT_EQ(s->location, c.location);
    EXPECT_EQ(s->folder, c.folder);
    EXPECT_EQ(s->login, c.login);
    EXPECT_EQ(s->port, c.port);
    EXPECT_EQ(s->Shown(), c.shown);
  }

  // A bucket in path style or in virtual-host style, asked for or told by the host name.
  const struct {
    QString text;
    QString location, folder, bucket;
    bool virtual_host;
  } buckets[] = {
      {"s3://key@host:9000/backups/pc1/daily", "s3://host:9000/backups", "pc1/daily", "backups", false},
      {"s3+http://key@127.0.0.1:9000/backups", "s3+http://127.0.0.1:9000/backups", "", "backups", false},
      {"s3://key@backups.host/pc1?style=virtual", "s3://backups.host?style=virtual", "pc1", "backups", true},
      {"s3://backups.host?style=virtual&region=eu-1", "s3://backups.host?style=virtual&region=eu-1", "", "backups",
       true},
      {"s3://key@backups.host/backups/pc1", "s3://backups.host/backups", "pc1", "backups", true},
      {"s3://backups.host/backups/pc1?style=path", "s3://backups.host/backups?style=path", "pc1", "backups", false},
  };
  for (const auto& c : buckets) {
    SCOPED_TRACE(c.text.toStdString());
    QString why;
    const std::optional<ArchiveSource> s = ArchiveSource::FromText(c.text, &why);
    ASSERT_TRUE(s) << why.toStdString();
    EXPECT_EQ(s->kind, ArchiveSource::Kind::Bucket);
    EXPECT_EQ(s->location, c.location);
    EXPECT_EQ(s->folder, c.folder);
    const std::optional<S3Address> a = S3Address::Parse(s->location, &why);
    ASSERT_TRUE(a) << why.toStdString();
    EXPECT_EQ(a->bucket, c.bucket);
    EXPECT_EQ(a->virtual_host, c.virtual_host);
  }

  QString why;
  // A password in an address is never shown back, however malformed the address around it.
  for (const char* text : {"ftp://me:secret@host/x", "ftp://me:secret@host:99999/x", "s3://key:secret@host:port/b",
                           "http://me:secret@host/x", "smb://me:secret@host/x", "ftp:/me:secret@host/x",
                           "sftp://me:s@cret:secret@host:x/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ArchiveSource::FromText(QString::fromLatin1(text), &why));
    EXPECT_FALSE(why.contains(QStringLiteral("secret"))) << why.toStdString();
  }
  EXPECT_FALSE(ArchiveSource::FromText(QStringLiteral("http://host/x"), &why));
  EXPECT_FALSE(ArchiveSource::FromText(dir.Path() + QStringLiteral("/none"), &why));
  EXPECT_FALSE(ArchiveSource::FromText(QStringLiteral("stdio:") + dir.Path(), &why)) << "a folder is no image";
  const std::optional<ArchiveSource> folder = ArchiveSource::FromText(dir.Path() + QStringLiteral("/"), &why);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, ArchiveSource::Kind::Folder);
  EXPECT_EQ(folder->Shown(), dir.Path());
}
