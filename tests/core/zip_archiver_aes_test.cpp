// Archives encrypted with AES-256: 7-Zip and bsdtar open them byte for byte with the password and
// refuse a wrong one; verify and restore tell a wrong password from a damaged entry, and a damaged
// entry never comes back under its name.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <map>

#include "archive/zip_archiver.h"
#include "common/point_archive.h"
#include "common/test_util.h"
#include "restore/archive_verifier.h"
#include "restore/restore_catalog.h"
#include "restore/restore_job.h"
#include "restore/zip_reader.h"

using namespace hktest;

namespace {

const QString kPassword = QStringLiteral("correct horse");

// Relative name -> bytes: small, empty, a whole entry, a stored one and one deflated in chunks.
std::map<QString, QByteArray> Files() {
  return {{QStringLiteral("small.txt"), "small and plain"},
          {QStringLiteral("empty.txt"), {}},
          {QStringLiteral("sub/whole.txt"), QByteArray(600000, 'w')},
          {QStringLiteral("sub/noise.bin"), Noise(3 << 20, 5)},
          {QStringLiteral("sub/deep/text.txt"), QByteArray(3 << 20, 't') + "end"}};
}

// The files as a task's archive holds them, in backups/ under the name a run gives it.
QString MakeArchive(const TempDir& dir) {
  const QString src = dir.Path() + QStringLiteral("/src");
  for (const auto& [name, data] : Files()) {
    QDir().mkpath(QFileInfo(src + QLatin1Char('/') + name).absolutePath());
    EXPECT_TRUE(WriteAll(src + QLatin1Char('/') + name, data));
  }
  QDir().mkpath(dir.Path() + QStringLiteral("/backups"));
  ZipOptions z = hktest::FullPoint(src, dir.Path() + QStringLiteral("/backups/T_2026-01-02_03-04-05.zip"));
  z.password = kPassword;
  z.aes = true;
  z.pack_level = 4;
  hktest::Pack(z);
  return z.zip_name;
}

// Every file under folder: path relative to it -> bytes.
std::map<QString, QByteArray> Tree(const QString& folder) {
  std::map<QString, QByteArray> out;
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    out[QDir(folder).relativeFilePath(path)] = ReadAll(path);
  }
  return out;
}

// What came out under the source folder's stored path.
std::map<QString, QByteArray> Unpacked(const TempDir& dir, const QString& folder) {
  std::map<QString, QByteArray> got = Tree(folder + dir.Path() + QStringLiteral("/src"));
  return got;
}

}  // namespace

TEST(ZipArchiverAes, SevenZipAndBsdtarOpenItByteForByteAndRefuseAWrongPassword) {
  TempDir dir;
  const QString zip = MakeArchive(dir);
  QByteArray out;
  EXPECT_EQ(RunTool(QStringLiteral("7zz"), {QStringLiteral("t"), QStringLiteral("-p") + kPassword, zip}, &out), 0)
      << out.toStdString();
  ASSERT_EQ(RunTool(QStringLiteral("7zz"),
                    {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-p") + kPassword, zip}, &out),
            0);
  // Every file and the restore index.
  EXPECT_EQ(out.count("Method = AES-256 "), static_cast<qsizetype>(Files().size()) + 1) << out.toStdString();
  struct Reader {
    QString tool;
    QStringList args;  // %1 the archive, %2 the folder, %3 the password
  } readers[] = {
      {QStringLiteral("7zz"),
       {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-p%3"), QStringLiteral("-o%2"),
        QStringLiteral("%1")}},
      {QStringLiteral("bsdtar"),
       {QStringLiteral("-x"), QStringLiteral("-f"), QStringLiteral("%1"), QStringLiteral("-C"), QStringLiteral("%2"),
        QStringLiteral("--passphrase"), QStringLiteral("%3")}},
  };
  for (const Reader& r : readers) {
    for (const QString& password : {kPassword, QStringLiteral("wrong")}) {
      SCOPED_TRACE((r.tool + QLatin1Char(' ') + password).toStdString());
      const QString to = dir.Path() + QLatin1Char('/') + r.tool + QLatin1Char('-') + password;
      QDir().mkpath(to);
      QStringList args;
      for (const QString& a : r.args)
        args << QString(a)
                    .replace(QLatin1String("%1"), zip)
                    .replace(QLatin1String("%2"), to)
                    .replace(QLatin1String("%3"), password);
      const int code = RunTool(r.tool, args, &out);
      if (password != kPassword) {
        EXPECT_NE(code, 0) << out.toStdString();
        continue;
      }
      ASSERT_EQ(code, 0) << out.toStdString();
      const std::map<QString, QByteArray> got = Unpacked(dir, to);
      EXPECT_EQ(got.size(), Files().size());
      for (const auto& [name, data] : Files())
        EXPECT_TRUE(got.count(name) && got.at(name) == data) << name.toStdString();
    }
  }
}

// A wrong password is told as such, not as damage; an entry changed by one byte is damaged, the
// others are sound, and its file does not appear.
TEST(ZipArchiverAes, VerifyAndRestoreTellAWrongPasswordFromADamagedEntry) {
  TempDir dir;
  const QString zip = MakeArchive(dir);
  RestoreCatalog catalog(QStringLiteral("T"));
  catalog.Scan(dir.Path() + QStringLiteral("/backups"));
  ArchiveVerifier verifier;
  size_t reports = 0;
  verifier.Listen({.on_progress = [&](long long, long long, const QString&) { ++reports; }});
  VerifyResult v = verifier.Run(catalog, kPassword.toUtf8());
  EXPECT_EQ(v.sound, 1);
  // The bar moves inside the 3 MB of noise (stored as it is) as well as between entries.
  EXPECT_GE(reports, Files().size() + 1 + 2);
  verifier.Listen({});
  v = verifier.Run(catalog, "wrong");
  EXPECT_TRUE(v.wrong_password);
  EXPECT_EQ(v.damaged, 0);

  // One byte in the middle of the whole entry's encrypted data.
  QByteArray bytes = ReadAll(zip);
  const QByteArray name = QFile::encodeName(dir.Path() + QStringLiteral("/src/sub/whole.txt")).mid(1);
  qsizetype at = bytes.indexOf(name);  // the local header's name comes first
  ASSERT_GT(at, 0);
  at += name.size() + 9 + 11 + 18 + 20;  // past its extra fields, salt and verifier, into the data
  bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
  ASSERT_TRUE(WriteAll(zip, bytes));
  QStringList log;
  verifier.Listen({.on_log = [&](const QString& line) { log << line; }});
  v = verifier.Run(catalog, kPassword.toUtf8());
  EXPECT_FALSE(v.wrong_password);
  EXPECT_EQ(v.damaged, 1);
  EXPECT_TRUE(
      log.join(QLatin1Char('\n')).contains(QStringLiteral("whole.txt' is damaged: its data does not authenticate")))
      << log.join(QLatin1Char('\n')).toStdString();

  const std::vector<RestorePoint> points = catalog.Points();
  ASSERT_EQ(points.size(), 1u);
  for (const QByteArray& password : {QByteArray("wrong"), kPassword.toUtf8()}) {
    SCOPED_TRACE(password.toStdString());
    RestoreJob job;
    RestoreOptions options;
    options.to =
        dir.Path() + QStringLiteral("/to-") + QString::fromUtf8(password).replace(QLatin1Char(' '), QLatin1Char('_'));
    options.password = password;
    const RestoreSummary sum = job.Run(catalog, points[0], options);
    const std::map<QString, QByteArray> got = Unpacked(dir, options.to);
    if (password == "wrong") {
      EXPECT_TRUE(sum.wrong_password);
      EXPECT_TRUE(got.empty());
      continue;
    }
    EXPECT_EQ(sum.failed, 1);
    EXPECT_EQ(sum.restored, static_cast<long long>(Files().size()) - 1);
    EXPECT_EQ(got.count(QStringLiteral("sub/whole.txt")), 0u);
    for (const auto& [file, data] : got) EXPECT_EQ(data, Files().at(file)) << file.toStdString();
    // Nothing half-written beside it either.
    EXPECT_EQ(Tree(options.to).size(), Files().size() - 1);
  }
}
