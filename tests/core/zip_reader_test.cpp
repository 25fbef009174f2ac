// The ZIP reader on archives of our writer, of Python's zipfile and on damaged bytes; the
// restore index as a run writes it; a restore stopped half-way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <filesystem>
#include <map>
#include <set>

#include "archive/restore_index_writer.h"
#include "archive/zip_archiver.h"
#include "archive/zip_writer.h"
#include "common/point_archive.h"
#include "common/test_util.h"
#include "restore/restore_catalog.h"
#include "restore/restore_index_reader.h"
#include "restore/restore_job.h"
#include "restore/zip_reader.h"

using namespace hktest;

namespace {

uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFFu;
  for (const char ch : s) {
    c ^= static_cast<uint8_t>(ch);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// Every entry of an archive, read back: name -> bytes; the result of the first failure.
ZipReader::Result ReadEntries(const QString& zip, std::map<std::string, std::string>* out,
                              const QByteArray& password = {}) {
  ZipReader r;
  if (!r.Open(zip)) return ZipReader::Result::Damaged;
  ZipReader::Result result = ZipReader::Result::Ok;
  const bool ok = r.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
    std::string data;
    result = r.Extract(e, password, [&](const char* d, size_t n) {
      data.append(d, n);
      return true;
    });
    (*out)[e.name] = data;
    return result == ZipReader::Result::Ok;
  });
  return ok ? result : ZipReader::Result::Damaged;
}

QString Archive(const QString& dir, const QString& password, int level, std::map<std::string, std::string>* files,
                bool big = true, bool aes = false) {
  const QString src = dir + QStringLiteral("/src");
  QDir().mkpath(src + QStringLiteral("/sub"));
  (*files)["small.txt"] = "small and plain";
  (*files)["sub/text.txt"] = std::string(big ? 3 << 20 : (1 << 20) + 5000, 'x') + "end";  // chunked, one deflate stream
  // Stored, larger than a whole inflate; small where only the bytes around it count.
  (*files)["sub/noise.bin"] = Noise(big ? 5 << 20 : 3000, 3).toStdString();
  (*files)["sub/whole.txt"] = std::string(600000, 'w');  // one chunk, inflated whole
  for (const auto& [name, data] : *files)
    WriteAll(src + QLatin1Char('/') + QString::fromStdString(name), QByteArray::fromStdString(data));
  ZipOptions z = hktest::FullPoint(src, dir + QStringLiteral("/a.zip"));
  z.password = password;
  z.aes = aes;
  z.pack_level = level;
  hktest::Pack(z);
  // Names as stored: the source folder's path without the leading slash.
  std::map<std::string, std::string> stored;
  const std::string prefix = QFile::encodeName(src).toStdString().substr(1) + "/";
  for (const auto& [name, data] : *files) stored[prefix + name] = data;
  *files = stored;
  return z.zip_name;
}

}  // namespace

TEST(ZipReader, ReadsEveryEntryOfOurArchivesAndChecksThePassword) {
  for (const auto& [password, aes] :
       {std::pair{QString(), false}, {QStringLiteral("pässword"), false}, {QStringLiteral("pässword"), true}}) {
    for (const int level : {0, 1, 9}) {
      SCOPED_TRACE(password.toStdString() + (aes ? " AES" : "") + " level " + std::to_string(level));
      TempDir dir;
      std::map<std::string, std::string> files;
      const QString zip = Archive(dir.Path(), password, level, &files, true, aes);
      std::map<std::string, std::string> got;
      ASSERT_EQ(ReadEntries(zip, &got, password.toUtf8()), ZipReader::Result::Ok);
      for (const auto& [name, data] : files) EXPECT_EQ(got[name], data) << name;
      EXPECT_TRUE(got.count(RestoreIndexWriter::kEntryName));
      if (password.isEmpty()) continue;
      std::map<std::string, std::string> wrong;
      // The check byte lets one wrong password in 256 through to the data, which then fails.
      EXPECT_NE(ReadEntries(zip, &wrong, "wrong"), ZipReader::Result::Ok);
      EXPECT_EQ(ReadEntries(zip, &wrong, {}), ZipReader::Result::NeedsPassword);
    }
  }
}

// The index lists what the run packed and the header the comment carries.
TEST(ZipReader, TheRestoreIndexListsTheFilesWithTheirNames) {
  TempDir dir;
  std::map<std::string, std::string> files;
  const QString zip = Archive(dir.Path(), QString(), 1, &files);
  ZipReader r;
  ASSERT_TRUE(r.Open(zip));
  RestoreIndexInfo fromComment;
  ASSERT_TRUE(RestoreIndexReader::ReadComment(r.Comment(), &fromComment));
  EXPECT_EQ(fromComment.task, QStringLiteral("T"));
  EXPECT_EQ(fromComment.time, QStringLiteral("2026-01-02 03:04:05"));
  EXPECT_TRUE(fromComment.complete);
  ZipEntryInfo index;
  ASSERT_TRUE(RestoreIndexReader::Find(r, &index));
  RestoreIndexInfo header;
  std::map<std::string, RestoreIndexLine> lines;
  QString why;
  ASSERT_TRUE(RestoreIndexReader::Read(
      r, index, &header,
      [&](const RestoreIndexLine& l) {
        lines[l.path] = l;
        return true;
      },
      &why))
      << why.toStdString();
  EXPECT_EQ(header.mode, QStringLiteral("full"));
  for (const auto& [name, data] : files) {
    ASSERT_TRUE(lines.count("/" + name)) << name;
    EXPECT_EQ(lines["/" + name].stored, name);
    EXPECT_EQ(lines["/" + name].size, static_cast<long long>(data.size()));
  }
  std::string tricky = "a\tb\nc\\d";
  std::string escaped;
  RestoreIndexWriter::AppendEscaped(escaped, tricky);
  EXPECT_EQ(escaped.find_first_of("\t\n"), std::string::npos);
  EXPECT_EQ(RestoreIndexReader::Unescape(escaped), tricky);
}

// More than 65,535 entries take the Zip64 end records.
TEST(ZipReader, Zip64EndRecords) {
  TempDir dir;
  const QString path = dir.Path() + QStringLiteral("/many.zip");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ZipStreamWriter w([&](const char* d, size_t n) { return f.write(d, static_cast<qint64>(n)) == qint64(n); });
  constexpr int kEntries = 70000;
  for (int i = 0; i < kEntries; ++i) {
    ZipStreamWriter::Entry e;
    e.name = QStringLiteral("f%1").arg(i).toStdString();
    const std::string data = std::to_string(i);
    ASSERT_TRUE(w.AddWhole(e, Crc32(data), data.size(), data.data(), data.size()));
  }
  ASSERT_TRUE(w.Finish());
  f.close();
  std::map<std::string, std::string> got;
  ASSERT_EQ(ReadEntries(path, &got), ZipReader::Result::Ok);
  EXPECT_EQ(got.size(), size_t(kEntries));
  EXPECT_EQ(got["f69999"], "69999");
}

// Untrusted bytes: a damaged archive is refused or its entries fail their checks, never read
// out of bounds (the sanitizer build watches), and an archive cut short is named as such.
TEST(ZipReader, DamagedBytesAreRefusedNotTrusted) {
  TempDir dir;
  std::map<std::string, std::string> files;
  const QByteArray good = ReadAll(Archive(dir.Path(), QStringLiteral("pw"), 1, &files, false));
  const QString path = dir.Path() + QStringLiteral("/bad.zip");
  QRandomGenerator random(42);
  for (int round = 0; round < 300; ++round) {
    QByteArray bad = good;
    if (round % 3 == 0) {
      bad.truncate(random.bounded(static_cast<int>(good.size())));
    } else {
      // Where the directory and the headers are, mostly: the end of the file.
      for (int i = 0; i < 8; ++i) {
        const qsizetype at = round % 3 == 1 ? good.size() - 1 - random.bounded(std::min<int>(4000, good.size()))
                                            : random.bounded(static_cast<int>(good.size()));
        bad[at] = static_cast<char>(random.bounded(256));
      }
    }
    ASSERT_TRUE(WriteAll(path, bad));
    std::map<std::string, std::string> got;
    const ZipReader::Result r = ReadEntries(path, &got, "pw");
    if (r != ZipReader::Result::Ok) continue;
    for (const auto& [name, data] : got) {
      if (files.count(name)) {
        EXPECT_EQ(data, files[name]) << "round " << round;
      }
    }
  }
  ASSERT_TRUE(WriteAll(path, good.left(good.size() / 2)));
  ZipReader r;
  EXPECT_FALSE(r.Open(path));
  EXPECT_TRUE(r.ErrorText().contains(QStringLiteral("cut short"))) << r.ErrorText().toStdString();
}

// Stop during a file: no half file under its name, no temporary file left.
TEST(ZipReader, AStoppedRestoreLeavesNoHalfFile) {
  TempDir dir;
  QDir().mkpath(dir.Path() + QStringLiteral("/backups"));
  std::map<std::string, std::string> files;
  const QString zip = Archive(dir.Path(), QString(), 1, &files);
  ASSERT_TRUE(QFile::rename(zip, dir.Path() + QStringLiteral("/backups/T_2026-01-02_03-04-05.zip")));
  RestoreCatalog catalog(QStringLiteral("T"));
  catalog.Scan(dir.Path() + QStringLiteral("/backups"));
  const std::vector<RestorePoint> points = catalog.Points();
  ASSERT_EQ(points.size(), 1u);
  RestoreJob job;
  RestoreOptions options;
  options.to = dir.Path() + QStringLiteral("/to");
  options.only = {QStringLiteral("noise.bin")};
  job.Listen({.on_progress = [&](long long, long long, const QString&) { job.Stop(); }});
  const RestoreSummary sum = job.Run(catalog, points[0], options);
  EXPECT_TRUE(sum.stopped);
  EXPECT_EQ(sum.restored, 0);
  int left = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(QFile::encodeName(options.to).toStdString()))
    left += e.is_regular_file();
  EXPECT_EQ(left, 0);
}

// Archives of other programs read back byte for byte: Info-ZIP's and 7-Zip's, with and without
// classic encryption, and 7-Zip's AES (256 deflated, 128 stored).
TEST(ZipReader, ReadsInfoZipAnd7ZipArchives) {
  TempDir dir;
  QDir().mkpath(dir.Path() + QStringLiteral("/s/sub"));
  std::map<std::string, std::string> files{
      {"s/t.txt", std::string(5 << 20, 'h')}, {"s/sub/r.bin", Noise(3 << 20, 9).toStdString()}, {"s/sub/x.txt", "hi"}};
  for (const auto& [name, data] : files)
    ASSERT_TRUE(
        WriteAll(dir.Path() + QLatin1Char('/') + QString::fromStdString(name), QByteArray::fromStdString(data)));
  struct Case {
    QString tool;
    QStringList args;
    QByteArray password;
  } cases[] = {
      {QStringLiteral("zip"), {QStringLiteral("-qr"), QStringLiteral("iz.zip"), QStringLiteral("s")}, {}},
      {QStringLiteral("zip"),
       {QStringLiteral("-qr"), QStringLiteral("-P"), QStringLiteral("pw"), QStringLiteral("izp.zip"),
        QStringLiteral("s")},
       "pw"},
      {QStringLiteral("7zz"),
       {QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-tzip"), QStringLiteral("-mx=9"),
        QStringLiteral("sz.zip"), QStringLiteral("s")},
       {}},
      {QStringLiteral("7zz"),
       {QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-tzip"), QStringLiteral("-ppw"),
        QStringLiteral("szp.zip"), QStringLiteral("s")},
       "pw"},
      {QStringLiteral("7zz"),
       {QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
        QStringLiteral("-ppw"), QStringLiteral("sza.zip"), QStringLiteral("s")},
       "pw"},
      {QStringLiteral("7zz"),
       {QStringLiteral("a"), QStringLiteral("-bso0"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES128"),
        QStringLiteral("-mx=0"), QStringLiteral("-ppw"), QStringLiteral("sz128.zip"), QStringLiteral("s")},
       "pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    p.setWorkingDirectory(dir.Path());
    p.start(c.tool, c.args);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    std::map<std::string, std::string> got;
    const QString zip = dir.Path() + QLatin1Char('/') + c.args[c.args.size() - 2];
    ASSERT_EQ(ReadEntries(zip, &got, c.password), ZipReader::Result::Ok);
    for (const auto& [name, data] : files) EXPECT_EQ(got[name], data) << name;
    if (!c.password.isEmpty()) {
      std::map<std::string, std::string> wrong;
      EXPECT_NE(ReadEntries(zip, &wrong, "wrong"), ZipReader::Result::Ok);
    }
  }
}

// AES entries: each its own salt (the counter starts again for every entry, so a shared key would
// repeat the key stream), AE-2 without CRC (AE-1 with one, checked), the index readable without the
// password; a byte changed anywhere in an entry's data fails its authentication and leaves the
// other entries sound.
TEST(ZipReader, AesEntriesHaveTheirOwnKeysAndAuthenticateEveryByte) {
  TempDir dir;
  std::map<std::string, std::string> files;
  files["sub/empty.txt"] = "";
  const QByteArray good = ReadAll(Archive(dir.Path(), QStringLiteral("pw"), 1, &files, false, true));
  const QString path = dir.Path() + QStringLiteral("/a.zip");
  struct Where {
    std::string name;
    uint64_t data = 0, size = 0;
  };
  std::vector<Where> entries;
  std::set<std::string> salts;
  {
    ZipReader r;
    ASSERT_TRUE(r.Open(path));
    r.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
      const char* local = good.constData() + e.local_offset;
      const uint64_t at = e.local_offset + 30 + static_cast<uint8_t>(local[26]) +
                          256 * static_cast<uint8_t>(local[27]) + static_cast<uint8_t>(local[28]) +
                          256 * static_cast<uint8_t>(local[29]);
      if (e.dir) {
        EXPECT_FALSE(e.Encrypted()) << e.name;
        return true;
      }
      // The index is encrypted and authenticated like the files.
      if (e.name == RestoreIndexWriter::kEntryName) {
        EXPECT_EQ(e.method, 99);
        return true;
      }
      EXPECT_EQ(e.method, 99) << e.name;
      EXPECT_EQ(e.aes_version, 2) << e.name;
      EXPECT_EQ(e.aes_strength, 3) << e.name;
      EXPECT_EQ(e.crc, 0u) << e.name;
      salts.insert(good.mid(static_cast<qsizetype>(at), 16).toStdString());
      entries.push_back({e.name, at + 18, e.compressed - 28});
      return true;
    });
  }
  ASSERT_EQ(entries.size(), files.size());
  EXPECT_EQ(salts.size(), entries.size());

  // AE-1 keeps the CRC, and it is checked too: an entry's central record marked AE-1, with its
  // CRC right and then wrong.
  for (const uint32_t delta : {0u, 1u}) {
    SCOPED_TRACE("AE-1, CRC off by " + std::to_string(delta));
    QByteArray ae1 = good;
    const std::string name = files.begin()->first;
    qsizetype record = -1, local = -1;
    {
      ZipReader r;
      ASSERT_TRUE(r.Open(path));
      r.ForEachEntry([&](const ZipEntryInfo& e, uint64_t offset) {
        if (e.name == name) {
          record = static_cast<qsizetype>(offset);
          local = static_cast<qsizetype>(e.local_offset);
        }
        return record < 0;
      });
    }
    ASSERT_GE(record, 0);
    const uint32_t crc = Crc32(files.at(name)) + delta;
    // In both headers, which must agree.
    for (int i = 0; i < 4; ++i) ae1[record + 16 + i] = ae1[local + 14 + i] = static_cast<char>(crc >> (8 * i));
    const qsizetype field = ae1.indexOf(QByteArray("\x01\x99\x07\x00\x02\x00", 6) + "AE", record);
    ASSERT_GT(field, record);
    ae1[field + 4] = 1;
    ASSERT_TRUE(WriteAll(path, ae1));
    std::map<std::string, std::string> got;
    EXPECT_EQ(ReadEntries(path, &got, "pw"), delta == 0 ? ZipReader::Result::Ok : ZipReader::Result::Damaged);
    if (delta == 0) {
      EXPECT_EQ(got[name], files.at(name));
    }
  }
  for (const Where& w : entries) {
    for (const uint64_t offset : {uint64_t{0}, w.size / 2, w.size + 9}) {  // the data, and the code after it
      if (w.size == 0 && offset == 0) continue;
      SCOPED_TRACE(w.name + " at " + std::to_string(offset));
      QByteArray bad = good;
      bad[static_cast<qsizetype>(w.data + offset)] =
          static_cast<char>(bad[static_cast<qsizetype>(w.data + offset)] ^ 1);
      ASSERT_TRUE(WriteAll(path, bad));
      ZipReader r;
      ASSERT_TRUE(r.Open(path));
      r.ForEachEntry([&](const ZipEntryInfo& e, uint64_t) {
        std::string data;
        const ZipReader::Result result = r.Extract(e, "pw", [&](const char* d, size_t n) {
          data.append(d, n);
          return true;
        });
        if (e.name != w.name) {
          EXPECT_EQ(result, ZipReader::Result::Ok) << e.name;
        } else {
          EXPECT_EQ(result, ZipReader::Result::Damaged);
        }
        return true;
      });
    }
  }
}
