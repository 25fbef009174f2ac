// The S3 client against an S3-compatible server on 127.0.0.1 that checks every signature with
// botocore's signer: the address forms, keys and queries as signed, a listing under a prefix
// with continuation, a multipart upload, a wrong secret, a server that drops the connection in
// the middle of an upload, and Stop.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>

#include "common/test_servers.h"
#include "common/test_util.h"
#include "delivery/s3_client.h"

using namespace hktest;

namespace {

S3Address Local(const S3TestServer& server) { return *S3Address::Parse(server.Address(), nullptr); }

QString Archive(const TempDir& dir, qsizetype size, QByteArray* bytes = nullptr) {
  const QString path = dir.Path() + QStringLiteral("/archive.zip");
  const QByteArray data = Noise(size);
  WriteAll(path, data);
  if (bytes) *bytes = data;
  return path;
}

QByteArray Fetch(S3Client& client, const QString& key) {
  QByteArray bytes;
  QBuffer out(&bytes);
  out.open(QIODevice::WriteOnly);
  return client.Get(key, out, {}).ok ? bytes : QByteArray("(none)");
}

}  // namespace

TEST(S3Address, FormsThatWorkAndThoseRefused) {
  struct Case {
    const char* text;
    bool ok;
    const char* url;  // the bucket's URL, or a part of the refusal
    const char* region;
  } cases[] = {
      {"s3://store.example.org/backups", true, "https://store.example.org:443/backups", "us-east-1"},
      {"s3://store.example.org:9000/backups?region=eu-west-3", true, "https://store.example.org:9000/backups",
       "eu-west-3"},
      {" S3+HTTP://127.0.0.1:9000/b-1 ", true, "http://127.0.0.1:9000/b-1", "us-east-1"},
      {"s3+http://localhost/backups", true, "http://localhost:80/backups", "us-east-1"},
      {"s3://[::1]:9000/backups", true, "https://[::1]:9000/backups", "us-east-1"},
      {"s3+http://192.168.1.5:9000/backups", false, "only for 127.0.0.1 or localhost", ""},
      {"s3://store.example.org", false, "names no bucket", ""},
      {"s3://store.example.org/backups/more", false, "names no bucket", ""},
      {"s3://key:secret@store.example.org/backups", false, "never given in the address", ""},
      {"s3://store.example.org/backups?acl=1", false, "only ?region=NAME", ""},
      {"s3://backups.store.example.org?style=virtual", true, "https://backups.store.example.org:443", "us-east-1"},
      {"s3://backups.store.example.org/backups", true, "https://backups.store.example.org:443", "us-east-1"},
      {"s3://backups.store.example.org/backups?style=path", true, "https://backups.store.example.org:443/backups",
       "us-east-1"},
      {"s3://store.example.org/backups?style=virtual&region=eu-west-3", false, "names no bucket", ""},
      {"s3://localhost?style=virtual", false, "names no bucket", ""},
      {"s3+http://b1.localhost:9000?style=virtual&region=x", true, "http://b1.localhost:9000", "x"},
      {"s3://store.example.org/backups?style=sideways", false, "style=virtual or path", ""},
      {"s3://store.example.org/backups?class=STANDARD_IA", true, "https://store.example.org:443/backups", "us-east-1"},
      {"s3://store.example.org/backups?class=", false, "class=NAME", ""},
      {"ftp://store.example.org/backups", false, "no s3://", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QString why;
    const std::optional<S3Address> a = S3Address::Parse(QString::fromUtf8(c.text), &why);
    ASSERT_EQ(a.has_value(), c.ok) << why.toStdString();
    if (a) {
      EXPECT_EQ(a->BucketUrl(), QString::fromUtf8(c.url));
      EXPECT_EQ(a->region, QString::fromUtf8(c.region));
    } else {
      EXPECT_TRUE(why.contains(QString::fromUtf8(c.url))) << why.toStdString();
    }
  }
  EXPECT_TRUE(S3Address::Matches(QStringLiteral("s3+http://x")));
  EXPECT_FALSE(S3Address::Matches(QStringLiteral("sftp://x")));
}

TEST(S3Client, KeysAndQueriesAreEncodedOnceAndSorted) {
  EXPECT_EQ(S3Client::EncodeKey(QStringLiteral("pc 1/Docs ü+&=~_.zip")),
            QByteArray("pc%201/Docs%20%C3%BC%2B%26%3D~_.zip"));
  EXPECT_EQ(S3Client::Query({{QStringLiteral("uploadId"), QStringLiteral("a/b=")},
                             {QStringLiteral("partNumber"), QStringLiteral("3")}}),
            QByteArray("partNumber=3&uploadId=a%2Fb%3D"));
  EXPECT_EQ(S3Client::Query({{QStringLiteral("uploads"), QString()}}), QByteArray("uploads="));
}

// Every request below is signed by libcurl and checked by botocore on the server: a key with
// spaces and other letters, a query in several parts, a listing that takes three pages.
TEST(S3Client, PutListGetHeadDeleteUnderAPrefix) {
  TempDir dir;
  S3TestServer server({QStringLiteral("--page"), QStringLiteral("2")});
  ASSERT_GT(server.Port(), 0);
  S3Client client(Local(server), kS3Access, kS3Secret);
  QByteArray bytes;
  const QString path = Archive(dir, 300 * 1024, &bytes);
  ASSERT_TRUE(client.CheckBucket({}).ok);
  const QStringList keys{QStringLiteral("pc 1/Docs ü+&_2026-04-30_09-00-00.zip"), QStringLiteral("pc 1/b.zip"),
                         QStringLiteral("pc 1/c.zip"), QStringLiteral("pc 1/deeper/d.zip"),
                         QStringLiteral("pc 10/other.zip")};
  for (const QString& key : keys) {
    const S3Client::Reply r = client.Put(key, path, {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(r.etag.isEmpty());
  }
  const auto listed = client.List(QStringLiteral("pc 1/"), {});
  ASSERT_TRUE(listed.has_value());
  QStringList names;
  for (const S3Client::Object& o : *listed) {
    names << o.key;
    EXPECT_EQ(o.size, bytes.size());
  }
  EXPECT_EQ(names, keys.mid(0, 4));  // in the order of the keys, "pc 10/" left out
  EXPECT_GE(server.Requests().filter(QStringLiteral("continuation-token=")).size(), 1);
  {
    // A server that always has more, after a token it gave before, is not followed for ever.
    S3TestServer stuck(
        {QStringLiteral("--page"), QStringLiteral("1"), QStringLiteral("--repeat"), QStringLiteral("1")});
    S3Client looping(Local(stuck), kS3Access, kS3Secret);
    ASSERT_TRUE(looping.Put(keys[1], path, {}).ok);
    S3Client::Reply failure;
    EXPECT_FALSE(looping.List(QStringLiteral("pc 1/"), {}, &failure).has_value());
    EXPECT_EQ(failure.error, QStringLiteral("the listing repeats itself"));
  }
  const S3Client::Reply head = client.Head(keys[0], {});
  ASSERT_TRUE(head.ok);
  EXPECT_EQ(head.length, bytes.size());
  EXPECT_EQ(Fetch(client, keys[0]), bytes);
  ASSERT_TRUE(client.Delete(keys[0], {}).ok);
  EXPECT_EQ(client.Head(keys[0], {}).status, 404);
  for (const QString& line : server.Requests())
    EXPECT_FALSE(line.endsWith(QStringLiteral(" 403"))) << line.toStdString();
}

TEST(S3Client, LargeFileGoesUpInPartsAndAppearsOnlyWhole) {
  TempDir dir;
  S3TestServer server;
  ASSERT_GT(server.Port(), 0);
  S3Client client(Local(server), kS3Access, kS3Secret);
  QByteArray bytes;
  const QString path = Archive(dir, 300 * 1024 + 17, &bytes);
  std::vector<std::int64_t> seen;
  FtpClient::Events events;
  events.progress = [&](std::int64_t n) {
    seen.push_back(n);
    return true;
  };
  const FtpClient::Result r = client.Upload(QStringLiteral("pc/Docs.zip"), path, 64 * 1024, events);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(Fetch(client, QStringLiteral("pc/Docs.zip")), bytes);
  const QStringList requests = server.Requests();
  EXPECT_EQ(requests.filter(QStringLiteral("?uploads= 200")).size(), 1);
  EXPECT_EQ(requests.filter(QRegularExpression(QStringLiteral(R"(^PUT .*partNumber=\d+&uploadId=\w+ 200$)"))).size(),
            5);
  EXPECT_EQ(requests.filter(QRegularExpression(QStringLiteral(R"(^POST .*\?uploadId=\w+ 200$)"))).size(), 1);
  EXPECT_EQ(requests.filter(QStringLiteral("HEAD /backups/pc/Docs.zip 200")).size(), 1);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), bytes.size());
  EXPECT_EQ(client.ListMultipart(QString(), {})->size(), 0u);
}

// A wrong secret is refused at the first request, before any byte of the archive goes out, and
// the result says so as a failed FTP login does.
TEST(S3Client, WrongSecretIsRefusedAtTheStart) {
  TempDir dir;
  S3TestServer server;
  ASSERT_GT(server.Port(), 0);
  const QString path = Archive(dir, 1000);
  for (const auto& [access, secret] :
       {std::pair{kS3Access, QStringLiteral("wrong")}, std::pair{QStringLiteral("NOSUCHKEY"), kS3Secret}}) {
    S3Client client(Local(server), access, secret);
    const S3Client::Reply check = client.CheckBucket({});
    EXPECT_TRUE(check.Refused());
    const FtpClient::Result r = client.Upload(QStringLiteral("Docs.zip"), path, kS3PartBytes, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.phase, FtpClient::Phase::Connect);
    EXPECT_FALSE(r.error.contains(secret));
  }
  S3Client missing(*S3Address::Parse(server.Address() + QStringLiteral("x"), nullptr), kS3Access, kS3Secret);
  EXPECT_EQ(missing.Upload(QStringLiteral("Docs.zip"), path, kS3PartBytes, {}).phase, FtpClient::Phase::Folder);
  EXPECT_TRUE(server.Requests().filter(QStringLiteral("PUT")).isEmpty());
}

// The server drops the connection halfway through the second part and every later one, each
// time it is sent again: the upload fails, nothing stands under the key, and the upload stays
// begun with the part the server holds, for the next attempt to go on from.
TEST(S3Client, ServerGoneMidUploadKeepsWhatWasSentForTheNextAttempt) {
  TempDir dir;
  S3TestServer server({QStringLiteral("--fail-part"), QStringLiteral("2")});
  ASSERT_GT(server.Port(), 0);
  S3Client client(Local(server), kS3Access, kS3Secret);
  const QString path = Archive(dir, 200 * 1024);
  const FtpClient::Result r = client.Upload(QStringLiteral("pc/Docs_2026-01-02_03-04-05.zip"), path, 64 * 1024, {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.phase, FtpClient::Phase::Transfer);
  const QStringList requests = server.Requests();
  EXPECT_GE(requests.filter(QStringLiteral(" dropped")).size(), 2);  // sent again after a wait
  EXPECT_TRUE(requests.filter(QRegularExpression(QStringLiteral(R"(^DELETE .*\?uploadId=\w+ 204$)"))).isEmpty());
  EXPECT_EQ(client.Head(QStringLiteral("pc/Docs_2026-01-02_03-04-05.zip"), {}).status, 404);
  const auto open = client.ListMultipart(QString(), {});
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ(client.ListParts(open->at(0).first, open->at(0).second, {})->size(), 1u);
}

// A server that says SlowDown is asked again after the wait it names, and the upload goes through.
TEST(S3Client, ABusyServerIsAskedAgainAfterItsRetryAfter) {
  TempDir dir;
  S3TestServer server({QStringLiteral("--slow-down"), QStringLiteral("3")});
  ASSERT_GT(server.Port(), 0);
  S3Client client(Local(server), kS3Access, kS3Secret);
  QByteArray bytes;
  const QString path = Archive(dir, 1000, &bytes);
  const FtpClient::Result r = client.Upload(QStringLiteral("Docs.zip"), path, kS3PartBytes, {});
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_EQ(server.Requests().filter(QStringLiteral(" 503")).size(), 3);
  EXPECT_EQ(Fetch(client, QStringLiteral("Docs.zip")), bytes);
}

// Stop in the middle of the parts: the request ends at once, the upload is still taken back.
TEST(S3Client, StopTakesTheUploadBack) {
  TempDir dir;
  S3TestServer server;
  ASSERT_GT(server.Port(), 0);
  S3Client client(Local(server), kS3Access, kS3Secret);
  const QString path = Archive(dir, 2 * 1024 * 1024);
  FtpClient::Events events;
  events.progress = [&](std::int64_t n) {
    if (n > 600 * 1024) client.Abort();
    return true;
  };
  const FtpClient::Result r = client.Upload(QStringLiteral("pc/Docs.zip"), path, 512 * 1024, events);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(client.AbortRequested());
  S3Client look(Local(server), kS3Access, kS3Secret);
  EXPECT_EQ(look.Head(QStringLiteral("pc/Docs.zip"), {}).status, 404);
  EXPECT_EQ(look.ListMultipart(QString(), {})->size(), 0u);
  EXPECT_EQ(server.Requests().filter(QRegularExpression(QStringLiteral(R"(^DELETE .*\?uploadId=\w+ 204$)"))).size(), 1);
}

// s3:// is HTTPS with the server's certificate checked: trusted through HOARDKEEP_CA_FILE it
// works, unknown it is refused as a connection that failed.
TEST(S3Client, HttpsChecksTheCertificate) {
  TempDir dir;
  QString cert, key;
  ASSERT_TRUE(MakeTestCertificate(dir.Path(), &cert, &key));
  S3TestServer server({QStringLiteral("--tls"), cert, key});
  ASSERT_GT(server.Port(), 0);
  const S3Address address = *S3Address::Parse(QStringLiteral("s3://127.0.0.1:%1/backups").arg(server.Port()), nullptr);
  const QString path = Archive(dir, 1000);
  for (const bool trusted : {false, true}) {
    SCOPED_TRACE(trusted);
    EnvGuard ca("HOARDKEEP_CA_FILE", trusted ? cert : QString());
    S3Client client(address, kS3Access, kS3Secret);
    const FtpClient::Result r = client.Upload(QStringLiteral("Docs.zip"), path, kS3PartBytes, {});
    EXPECT_EQ(r.ok, trusted) << r.error.toStdString();
    if (!trusted) {
      EXPECT_EQ(r.phase, FtpClient::Phase::Connect);
    }
  }
  EXPECT_EQ(server.Requests().filter(QStringLiteral("PUT /backups/Docs.zip 200")).size(), 1);
}

// Every body goes with its Content-MD5, and the upload holds only when the server's ETag is the
// MD5 of what was sent (of the parts' MD5s for parts): a server that stores a changed byte, or
// answers another ETag, fails the upload, and nothing stands under the name.
TEST(S3Client, AnUploadHoldsOnlyWhenTheServerStoredWhatWasSent) {
  const struct Case {
    const char* what;
    QStringList options;
    qint64 part;  // parts of this size, or one request
    bool ok;
  } cases[] = {
      {"sound, one request", {}, kS3PartBytes, true},
      {"sound, in parts", {}, 64 * 1024, true},
      {"a byte changed in the object", {QStringLiteral("--corrupt"), QStringLiteral("1")}, kS3PartBytes, false},
      {"a byte changed in the second part", {QStringLiteral("--corrupt"), QStringLiteral("2")}, 64 * 1024, false},
      {"another ETag for the object", {QStringLiteral("--wrong-etag"), QStringLiteral("1")}, kS3PartBytes, false},
      {"another ETag for a part", {QStringLiteral("--wrong-etag"), QStringLiteral("3")}, 64 * 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    S3TestServer server(c.options);
    ASSERT_GT(server.Port(), 0);
    S3Client client(Local(server), kS3Access, kS3Secret);
    QByteArray bytes;
    const QString path = Archive(dir, 200 * 1024, &bytes);
    const FtpClient::Result r = client.Upload(QStringLiteral("pc/Docs.zip"), path, c.part, {});
    EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
    if (c.ok) {
      EXPECT_TRUE(Fetch(client, QStringLiteral("pc/Docs.zip")) == bytes);
    } else {
      EXPECT_TRUE(r.error.contains(QStringLiteral("ETag"))) << r.error.toStdString();
      EXPECT_EQ(client.Head(QStringLiteral("pc/Docs.zip"), {}).status, 404);
      EXPECT_EQ(client.ListMultipart(QString(), {})->size(), 0u);
    }
  }
}

// The link is cut at moments drawn at random in the middle of an upload in parts: the next
// upload of the same archive asks which parts the server holds, sends only the rest, and the
// object is the file byte for byte, with no upload left begun.
TEST(S3Client, AnUploadCutAtRandomGoesOnWhereItWasCut) {
  TempDir dir;
  S3TestServer server;
  ASSERT_GT(server.Port(), 0);
  QByteArray bytes;
  constexpr qsizetype kSize = 2 * 1024 * 1024 + 999;
  constexpr std::int64_t kPart = 256 * 1024;  // nine parts
  const QString path = Archive(dir, kSize, &bytes);
  QRandomGenerator random(20260102);
  for (int round = 0; round < 3; ++round) {
    const int cutAt = static_cast<int>(random.bounded(300 * 1024, 1800 * 1024));
    SCOPED_TRACE(cutAt);
    PyServer proxy(QStringLiteral("link_proxy.py"),
                   {QString::number(server.Port()), QStringLiteral("--cut-at"), QString::number(cutAt)});
    ASSERT_GT(proxy.Port(), 0);
    S3Address viaProxy = Local(server);
    viaProxy.port = proxy.Port();
    const QString key = QStringLiteral("pc/Docs_2026-01-02_03-04-0%1.zip").arg(round);
    S3Client cut(viaProxy, kS3Access, kS3Secret);
    EXPECT_FALSE(cut.Upload(key, path, kPart, {}).ok);
    const int sentBefore =
        static_cast<int>(server.Requests()
                             .filter(QRegularExpression(QStringLiteral(R"(^PUT .*partNumber=\d+&uploadId=\w+ 200$)")))
                             .size());

    QStringList said;
    S3Client again(Local(server), kS3Access, kS3Secret);
    again.LogTo([&](const QString& line) { said << line; });
    const FtpClient::Result r = again.Upload(key, path, kPart, {});
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(Fetch(again, key), bytes);
    const QStringList requests = server.Requests();
    const int sentAll = static_cast<int>(
        requests.filter(QRegularExpression(QStringLiteral(R"(^PUT .*partNumber=\d+&uploadId=\w+ 200$)"))).size());
    if (sentBefore > 0) {
      ASSERT_EQ(said.size(), 1);
      EXPECT_TRUE(said[0].startsWith(QStringLiteral("The upload of Docs_2026-01-02_03-04-0%1.zip goes on").arg(round)))
          << said[0].toStdString();
      EXPECT_LT(sentAll - sentBefore, 9) << "the parts the server held are not sent again";
    }
    EXPECT_EQ(again.ListMultipart(QString(), {})->size(), 0u);
  }
}

// The same requests against s3rver, a server written apart from ours: what our server lets pass
// because it shares our reading of the protocol, this one may not.
TEST(S3Client, AnIndependentServerTakesTheSameRequests) {
  S3rverServer server;
  ASSERT_GT(server.Port(), 0) << S3rverServer::Missing().toStdString();
  TempDir dir;
  QByteArray bytes;
  const QString path = Archive(dir, 300 * 1024 + 17, &bytes);
  S3Client client(*S3Address::Parse(server.Address(), nullptr), kS3rverAccess, kS3rverSecret);
  ASSERT_TRUE(client.CheckBucket({}).ok);
  const QString small = QStringLiteral("pc 1/Docs ü+&_2026-04-30_09-00-00.zip"), large = QStringLiteral("pc 1/Big.zip");
  const S3Client::Reply put = client.Put(small, path, {});
  ASSERT_TRUE(put.ok) << put.error.toStdString();
  const FtpClient::Result parts = client.Upload(large, path, 64 * 1024, {});
  ASSERT_TRUE(parts.ok) << parts.error.toStdString();
  const auto listed = client.List(QStringLiteral("pc 1/"), {});
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), 2u);
  for (const QString& key : {small, large}) {
    SCOPED_TRACE(key.toStdString());
    EXPECT_EQ(client.Head(key, {}).length, bytes.size());
    EXPECT_EQ(Fetch(client, key), bytes);
    // A range, as a restore reads an archive where it lies.
    QByteArray piece;
    QBuffer out(&piece);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(client.GetRange(key, 1000, 70000, out, {}).ok);
    EXPECT_EQ(piece, bytes.mid(1000, 70000));
  }
  ASSERT_TRUE(client.Delete(small, {}).ok);
  EXPECT_EQ(client.Head(small, {}).status, 404);
  // It checks the key's name but not a version 4 signature; ours checks those.
  S3Client wrong(*S3Address::Parse(server.Address(), nullptr), QStringLiteral("NOSUCHKEY"), kS3rverSecret);
  const S3Client::Reply refused = wrong.Put(QStringLiteral("pc 1/x.zip"), path, {});
  EXPECT_TRUE(refused.Refused()) << refused.status << " " << refused.error.toStdString();
}
