// The backup engine on real folders: which files a task takes, change detection between runs,
// the archive as independent readers see it, and what a failed or stopped run leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <cstring>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive_step.h"
#include "core/store_fixture.h"
#include "core/zip_readers.h"
#include "shared/codes.h"
#include "store/source_entry.h"

using namespace hktest;

namespace {

void Put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(WriteAll(path, bytes)) << path.toStdString();
}

struct ArchiveFixture : StoreFixture {
  FakeRunView runView;
  ArchiveStep builder{data.run, data.texts, data.paths, data.settings, *tasks, log, clock};
  QString src = Dir() + QStringLiteral("/src");
  QString out = Dir() + QStringLiteral("/out");
  int id = -1;
  QDateTime& now = clock.now;

  ArchiveFixture() {
    QDir().mkpath(src);
    QDir().mkpath(out);
    now = QDateTime(QDate(2026, 5, 28), QTime(7, 5, 9));
    builder.view = &runView;
  }

  // Creates (first call) or rewrites the task, with folder entries and file entries.
  void SetTask(const QStringList& sources, std::function<void(TaskRecord&)> change = {}) {
    TaskRecord r = SampleTask(QStringLiteral("Docs"));
    r.save_folder = out;
    r.password.clear();
    r.compression = 0;
    if (change) change(r);
    if (id < 0) {
      id = Insert(r, sources);
      ASSERT_GT(id, 0);
    } else {
      r.id = id;
      ASSERT_EQ(tasks->UpdateTask(hktest::WithSources(r, sources, {}, id)), 0);
    }
    ASSERT_TRUE(db->TaskExists(id));
    data.run.task_id = id;
    data.run.task = db->LoadTask(id).value_or(TaskRecord{});
  }

  // One run to the save folder; the archive's path (empty when none is left).
  ArchiveResult Run(QString* archive = nullptr) {
    EXPECT_TRUE(db->TaskExists(id));
    data.run.archive_path = builder.MakeArchiveName(data.run.task, Destination::SaveFolder);
    const ArchiveResult rc = builder.CreateArchive(data.run.task, Destination::SaveFolder, true);
    if (archive) *archive = QFile::exists(data.run.archive_path) ? data.run.archive_path : QString();
    now = now.addSecs(1);
    return rc;
  }

  // Names of the files (not folders) in an archive.
  QSet<QString> Names(const QString& zip, const QString& password = QString()) {
    QSet<QString> s;
    const auto entries = PythonRead(zip, password);
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (!it.value().dir) s.insert(it.key());
    return s;
  }

  QStringList LogTexts() const { return hktest::LogTexts(log.Lines()); }
  bool Logged(const QString& part) const {
    for (const QString& l : LogTexts())
      if (l.contains(part)) return true;
    return false;
  }
  // Nothing of ours is left half-written in the save folder.
  void ExpectNoPartialFiles() {
    for (const QString& f : QDir(out).entryList(QDir::Files | QDir::Hidden))
      EXPECT_FALSE(f.endsWith(QStringLiteral(".hkpart"))) << f.toStdString();
  }
};

}  // namespace

// ---- Source entries -----------------------------------------------------------------------------

TEST(SourceEntry, MasksAreNormalisedAsTyped) {
  struct Case {
    const char* typed;
    store::MaskKind kind;
    bool folderPicker;
    const char* stored;
  } cases[] = {
      {" *.TXT ", store::MaskKind::Include, false, "*.txt"},
      {"*", store::MaskKind::Include, false, "*.*"},
      {"", store::MaskKind::Include, false, "*.*"},
      {".*", store::MaskKind::Include, false, "*.*"},
      {"*.", store::MaskKind::Exclude, false, "*.*"},
      {"", store::MaskKind::Exclude, false, ""},
      {"~ *.Doc", store::MaskKind::Exclude, false, "~*.doc"},
      {"/*.JPG", store::MaskKind::Include, true, "*.jpg"},
      {"/*.JPG", store::MaskKind::Include, false, "/*.jpg"},
      {"ОТЧЁТ*.ODT", store::MaskKind::Include, false, "отчёт*.odt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(store::NormaliseMask(QString::fromUtf8(c.typed), c.kind, c.folderPicker), QString::fromUtf8(c.stored))
        << c.typed;
}

TEST(SourceEntry, SplitIntoIncludeAndExcludeAndWrittenBackUnchanged) {
  struct Case {
    int kind;
    const char *entry, *include, *exclude;
  } cases[] = {
      {SOURCE_FOLDER, "/home/u/Work/*.doc", "/home/u/Work/*.doc", ""},
      {SOURCE_FOLDER, "/home/u/Work/*.doc|~*.*", "/home/u/Work/*.doc", "/home/u/Work/~*.*"},
      {SOURCE_FOLDER, "/home/u/a|b/*.doc|*.bak", "/home/u/a", "/home/u/b/*.doc|*.bak"},
      {SOURCE_FOLDER, "*.doc|~*", "*.doc", "*~*"},  // no slash before the bar: the first character
      {SOURCE_FOLDER, "/*.*", "/*.*", ""},
      {SOURCE_FOLDER, "C:\\Мои документы\\*.doc|*.xls", "C:\\Мои документы\\*.doc", "C*.xls"},
      {SOURCE_FILE, "/data/file.txt", "/data/file.txt", ""},
  };
  for (const Case& c : cases) {
    const QString stored = QString::fromUtf8(c.entry);
    const store::SourceEntry e = store::SourceEntry::FromStored(c.kind, stored);
    EXPECT_EQ(e.Included(), QString::fromUtf8(c.include)) << c.entry;
    EXPECT_EQ(e.Excluded(), QString::fromUtf8(c.exclude)) << c.entry;
    EXPECT_EQ(e.StoredName(), stored) << c.entry;
    EXPECT_EQ(e.StoredKind(), c.kind) << c.entry;
  }
  // Made from a folder and masks: the folder's closing slash once.
  EXPECT_EQ(
      store::SourceEntry::Folder(QStringLiteral("/srv"), QStringLiteral("*.*"), QStringLiteral("*.tmp")).StoredName(),
      QStringLiteral("/srv/*.*|*.tmp"));
  EXPECT_EQ(store::SourceEntry::Folder(QStringLiteral("/srv/"), QStringLiteral("*.*")).Place(), QStringLiteral("/srv"));
}

TEST(SourceEntry, MasksMatchNamesWithoutRegardToCase) {
  struct Case {
    const char *mask, *name;
    bool match;
  } cases[] = {
      {"*.jpg", "PHOTO.JPG", true},       {"*.jpg", "photo.jpeg", false}, {"*.*", "Makefile", true},
      {"*.", "Makefile", true},           {"*.", "a.txt", false},         {"r?port.txt", "Report.TXT", true},
      {"r?port.txt", "rport.txt", false}, {"[ab].txt", "[ab].txt", true}, {"[ab].txt", "a.txt", false},
      {"отчёт*", "ОТЧЁТ 2024.odt", true}, {"?.txt", "ж.txt", true},       {"~*.*", "~lock.doc", true},
      {"*a*b*", "xxaxxbxx", true},        {"*a*b", "xxaxxbxxc", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(store::NameMask(QString::fromUtf8(c.mask)).Matches(c.name), c.match) << c.mask << " " << c.name;
}

TEST(ArchiveSettings, NoCompressionPatternsAndPackLevels) {
  EXPECT_EQ(ArchiveStep::NoCompressPatterns(QStringLiteral("zip,rar")), (QStringList{"*.zip", "*.rar"}));
  EXPECT_EQ(ArchiveStep::NoCompressPatterns(QStringLiteral("zip,,rar")), (QStringList{"*.zip", "*.", "*.rar"}));
  EXPECT_EQ(ArchiveStep::NoCompressPatterns(QString()), (QStringList{"*."}));
  EXPECT_EQ(ArchiveStep::NoCompressPatterns(QStringLiteral("zip, rar,")), (QStringList{"*.zip", "*. rar", "*."}));
  EXPECT_EQ(ArchiveStep::PackLevel(0), 4);
  EXPECT_EQ(ArchiveStep::PackLevel(1), 1);
  EXPECT_EQ(ArchiveStep::PackLevel(2), 9);
  // A value the table does not know packs as normal, as the editor shows it.
  EXPECT_EQ(ArchiveStep::PackLevel(5), 4);
  EXPECT_EQ(ArchiveStep::PackLevel(-1), 4);
}

// ---- Names --------------------------------------------------------------------------------------

TEST(ArchiveName, TaskDateTimeInTheSaveOrTemporaryFolder) {
  ArchiveFixture f;
  f.SetTask({});
  EXPECT_EQ(f.builder.MakeArchiveName(f.data.run.task, Destination::SaveFolder),
            f.out + QStringLiteral("/Docs_2026-05-28_07-05-09.zip"));
  EXPECT_EQ(f.data.run.archive_file, QStringLiteral("Docs_2026-05-28_07-05-09.zip"));

  // A save folder written with its slash gives two, which the file system takes.
  f.SetTask({}, [&](TaskRecord& r) { r.save_folder = f.out + QLatin1Char('/'); });
  const QString twice = f.builder.MakeArchiveName(f.data.run.task, Destination::SaveFolder);
  EXPECT_EQ(twice, f.out + QStringLiteral("//Docs_2026-05-28_07-05-09.zip"));

  // The same second again: the name of an existing archive is never reused.
  Put(f.out + QStringLiteral("/Docs_2026-05-28_07-05-09.zip"), "earlier run");
  EXPECT_EQ(f.builder.MakeArchiveName(f.data.run.task, Destination::SaveFolder),
            f.out + QStringLiteral("//Docs_2026-05-28_07-05-09_2.zip"));

  // Other destinations build in the temporary folder, created on the way.
  f.data.settings.temp_folder = f.Dir() + QStringLiteral("/tmp-vx");
  EXPECT_EQ(f.builder.MakeArchiveName(f.data.run.task, Destination::Ftp),
            f.data.settings.temp_folder + QStringLiteral("/Docs_2026-05-28_07-05-09.zip"));
  EXPECT_TRUE(QFileInfo(f.data.settings.temp_folder).isDir());

  // Our own default folder is made with its parents (a fresh account has no cache folder).
  f.data.paths.temp_root = f.Dir() + QStringLiteral("/fresh/cache");
  f.data.settings.temp_folder = f.data.paths.DefaultTempFolder();
  ASSERT_FALSE(f.builder.MakeArchiveName(f.data.run.task, Destination::Folders).isEmpty());
  EXPECT_TRUE(QFileInfo(f.data.settings.temp_folder).isDir());

  // A slash in a task name cannot lead the archive elsewhere; no save folder, no name.
  f.SetTask({}, [](TaskRecord& r) { r.name = QStringLiteral("../x/y"); });
  EXPECT_EQ(f.builder.MakeArchiveName(f.data.run.task, Destination::SaveFolder),
            f.out + QStringLiteral("/.._x_y_2026-05-28_07-05-09.zip"));
  f.SetTask({}, [](TaskRecord& r) { r.save_folder.clear(); });
  EXPECT_EQ(f.builder.MakeArchiveName(f.data.run.task, Destination::SaveFolder), QString());
}

// ---- What a task takes, as the readers see it ----------------------------------------------------

TEST(Archive, FoldersAndFilesRoundTripThroughEveryReader) {
  ArchiveFixture f;
  const QByteArray text = QByteArray("Lorem ipsum dolor sit amet. ").repeated(4000);
  const QByteArray photo = Noise(300000);
  Put(f.src + QStringLiteral("/Отчёт за год.txt"), text);
  Put(f.src + QStringLiteral("/it's a file.txt"), "apostrophe");
  Put(f.src + QStringLiteral("/sub dir/PHOTO.JPG"), photo);
  Put(f.src + QStringLiteral("/sub dir/deep/notes.txt"), "deep");
  Put(f.src + QStringLiteral("/sub dir/~lock.txt"), "excluded");
  Put(f.src + QStringLiteral("/.hidden.txt"), "hidden");
  Put(f.src + QStringLiteral("/.git/config"), "hidden folder");
  Put(f.src + QStringLiteral("/skip.bin"), "not matched");
  Put(f.Dir() + QStringLiteral("/single.dat"), "a file entry");
  ASSERT_EQ(::symlink("../single.dat", QFile::encodeName(f.src + QStringLiteral("/link.txt")).constData()), 0);
  ASSERT_EQ(::symlink(".", QFile::encodeName(f.src + QStringLiteral("/loop")).constData()), 0);
  ASSERT_EQ(::mkfifo(QFile::encodeName(f.src + QStringLiteral("/pipe.txt")).constData(), 0600), 0);

  f.SetTask({f.src + QStringLiteral("/*.TXT|~*.*p"), f.src + QStringLiteral("/*.jpgp"),
             f.Dir() + QStringLiteral("/single.datf"), f.Dir() + QStringLiteral("/missing.datf")},
            [](TaskRecord& r) {
              r.keep_folders = 1;
              r.password = QStringLiteral("pa'ss wörd");
            });
  QString zip;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  ASSERT_FALSE(zip.isEmpty());
  EXPECT_TRUE(f.data.run.archive_has_files);
  QByteArray why;
  EXPECT_TRUE(ReadersAccept(zip, QStringLiteral("pa'ss wörd"), &why)) << why.toStdString();
  EXPECT_FALSE(ReadersAccept(zip, QStringLiteral("wrong")));

  const auto entries = PythonRead(zip, QStringLiteral("pa'ss wörd"));
  const QString base = QDir::cleanPath(f.src).mid(1);  // stored without the leading "/"
  const QString single = QDir::cleanPath(f.Dir()).mid(1) + QStringLiteral("/single.dat");
  QSet<QString> files;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    EXPECT_TRUE(it.value().encrypted || it.value().dir) << it.key().toStdString();
    if (!it.value().dir) files.insert(it.key());
  }
  EXPECT_EQ(files, (QSet<QString>{base + QStringLiteral("/Отчёт за год.txt"), base + QStringLiteral("/it's a file.txt"),
                                  base + QStringLiteral("/sub dir/deep/notes.txt"), base + QStringLiteral("/link.txt"),
                                  base + QStringLiteral("/sub dir/PHOTO.JPG"), single}));
  EXPECT_TRUE(entries.contains(base + QStringLiteral("/sub dir/deep/")));
  EXPECT_EQ(entries[base + QStringLiteral("/Отчёт за год.txt")].data, text);
  EXPECT_TRUE(entries[base + QStringLiteral("/Отчёт за год.txt")].utf8_flag);
  EXPECT_FALSE(entries[base + QStringLiteral("/Отчёт за год.txt")].stored);
  EXPECT_EQ(entries[base + QStringLiteral("/sub dir/PHOTO.JPG")].data, photo);
  EXPECT_TRUE(entries[base + QStringLiteral("/sub dir/PHOTO.JPG")].stored);
  EXPECT_EQ(entries[base + QStringLiteral("/link.txt")].data, QByteArray("a file entry"));
  EXPECT_TRUE(f.Logged(QStringLiteral(": 6")));
  EXPECT_TRUE(f.Logged(QStringLiteral("missing.dat' is not found")));
  EXPECT_EQ(f.data.run.archive_path, zip);

  // Extracted by unzip, every file is identical to its source.
  const QString x = f.Dir() + QStringLiteral("/x");
  ASSERT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("pa'ss wörd"),
                                              zip, QStringLiteral("-d"), x}),
            0);
  EXPECT_EQ(ReadAll(x + QLatin1Char('/') + base + QStringLiteral("/Отчёт за год.txt")), text);
  EXPECT_EQ(ReadAll(x + QLatin1Char('/') + base + QStringLiteral("/sub dir/PHOTO.JPG")), photo);
}

TEST(Archive, FlatNamesKeepBothFilesOfTheSameName) {
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/a/report.txt"), "first");
  Put(f.src + QStringLiteral("/b/report.txt"), "second");
  Put(f.src + QStringLiteral("/b/noext"), "no extension");
  f.SetTask({f.src + QStringLiteral("/*.*p")});
  QString zip;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  const auto entries = PythonRead(zip);
  EXPECT_EQ(entries.keys(), (QStringList{"noext", "report (2).txt", "report.txt"}));
  EXPECT_EQ(entries["report.txt"].data, QByteArray("first"));
  EXPECT_EQ(entries["report (2).txt"].data, QByteArray("second"));
  EXPECT_TRUE(f.Logged(QStringLiteral("is stored as 'report (2).txt'")));
  EXPECT_TRUE(ReadersAccept(zip));
}

TEST(Archive, OverlappingEntriesStoreEachFileOnce) {
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/top.txt"), "t");
  Put(f.src + QStringLiteral("/sub/inner.txt"), "i");
  Put(f.src + QStringLiteral("/.hid/secret.txt"), "h");
  // The first entry does not enter the hidden folder, so the entry naming it takes its files.
  f.SetTask({f.src + QStringLiteral("/*.*p"), f.src + QStringLiteral("/sub/*.txtp"),
             f.src + QStringLiteral("/.hid/*.*p"), f.src + QStringLiteral("/top.txtf")},
            [](TaskRecord& r) { r.keep_folders = 1; });
  QString zip;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  const QString base = QDir::cleanPath(f.src).mid(1);
  EXPECT_EQ(f.Names(zip), (QSet<QString>{base + "/top.txt", base + "/sub/inner.txt", base + "/.hid/secret.txt"}));
  EXPECT_TRUE(f.Logged(QStringLiteral(": 3")));
  QByteArray why;
  EXPECT_TRUE(ReadersAccept(zip, QString(), &why)) << why.toStdString();
}

TEST(Archive, AFolderEntrySearchesEverySubfolderWhateverItsMask) {
  ArchiveFixture f;
  // The mask names one file and has no wildcard; the folder itself holds no such file.
  Put(f.src + QStringLiteral("/a/notes.txt"), "a");
  Put(f.src + QStringLiteral("/b/c/notes.txt"), "c");
  Put(f.src + QStringLiteral("/b/other.txt"), "o");
  Put(f.Dir() + QStringLiteral("/lone/notes.txt"), "a file entry names just this");
  Put(f.Dir() + QStringLiteral("/lone/deeper/notes.txt"), "and not this");
  f.SetTask({f.src + QStringLiteral("/notes.txtp"), f.Dir() + QStringLiteral("/lone/notes.txtf"),
             f.Dir() + QStringLiteral("/gone/notes.txtf")},
            [](TaskRecord& r) { r.keep_folders = 1; });
  QString zip;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  const QString base = QDir::cleanPath(f.src).mid(1), dir = QDir::cleanPath(f.Dir()).mid(1);
  EXPECT_EQ(f.Names(zip), (QSet<QString>{base + "/a/notes.txt", base + "/b/c/notes.txt", dir + "/lone/notes.txt"}));
  EXPECT_FALSE(f.Logged(f.src + QStringLiteral("/notes.txt' is not found")));
  EXPECT_TRUE(f.Logged(f.Dir() + QStringLiteral("/gone/notes.txt' is not found")));
}

TEST(Archive, AttributeFilters) {
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/plain.txt"), "p");
  Put(f.src + QStringLiteral("/.hidden.txt"), "h");
  Put(f.src + QStringLiteral("/.dir/inside.txt"), "i");
  Put(f.src + QStringLiteral("/locked.txt"), "r");
  QFile::setPermissions(f.src + QStringLiteral("/locked.txt"), QFileDevice::ReadOwner);
  struct Case {
    int hidden, readOnly;
    QSet<QString> names;
  } cases[] = {
      {0, 0, {"plain.txt"}},
      {1, 0, {"plain.txt", ".hidden.txt", "inside.txt"}},
      {0, 1, {"plain.txt", "locked.txt"}},
  };
  for (const Case& c : cases) {
    f.SetTask({f.src + QStringLiteral("/*.txtp")}, [&](TaskRecord& r) {
      r.add_hidden = c.hidden;
      r.add_read_only = c.readOnly;
      r.add_system = 1;
    });
    QString zip;
    ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
    EXPECT_EQ(f.Names(zip), c.names) << c.hidden << c.readOnly;
  }
}

TEST(Archive, PackLevelsAndStoredTypes) {
  ArchiveFixture f;
  QByteArray text;
  for (int i = 0; i < 20000; ++i) text += QByteArray::number(i * 7919 % 10007) + (i % 3 ? " alpha " : " beta\n");
  Put(f.src + QStringLiteral("/data.csv"), text);
  Put(f.src + QStringLiteral("/movie.MKV"), Noise(20000));
  std::map<int, long long> sizes;
  // A value the table does not know comes after the best level: it packs as normal, not as the
  // task before it.
  for (int compress : {1, 0, 2, 7}) {
    f.SetTask({f.src + QStringLiteral("/*.*p")}, [&](TaskRecord& r) {
      r.compression = compress;
      r.no_compress_types = QStringLiteral("avi,mkv");
    });
    QString zip;
    ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
    const auto e = PythonRead(zip);
    EXPECT_TRUE(e["movie.MKV"].stored);
    EXPECT_FALSE(e["data.csv"].stored);
    EXPECT_EQ(e["data.csv"].data, text);
    sizes[compress] = e["data.csv"].packed;
  }
  // Low (level 1) > Medium (level 4) > High (level 9) for text that compresses.
  EXPECT_GT(sizes[1], sizes[0]);
  EXPECT_GT(sizes[0], sizes[2]);
  EXPECT_EQ(sizes[7], sizes[0]);
}

// Large files go in chunks of one deflate stream, files that do not shrink are stored, empty
// files too; every reader gets every byte back, with and without a password.
TEST(Archive, ChunkedUnshrinkableAndEmptyFilesInEveryReader) {
  ArchiveFixture f;
  QByteArray text;  // several chunks, with matches reaching back across each chunk's start
  for (int i = 0; text.size() < (3 << 20) + 12345; ++i)
    text += "line " + QByteArray::number(i * 7 % 30011) + " of the yearly report\n";
  const QMap<QString, QByteArray> files{{"report.txt", text},
                                        {"noise.dat", Noise((2 << 20) + 7, 3)},
                                        {"small-noise.dat", Noise(4000, 4)},
                                        {"empty.txt", QByteArray()},
                                        {"note.txt", "a short note, a short note, a short note"}};
  for (auto it = files.begin(); it != files.end(); ++it) Put(f.src + QLatin1Char('/') + it.key(), it.value());
  int round = 0;
  for (const QString& password : {QString(), QStringLiteral("sécret pw")}) {
    f.SetTask({f.src + QStringLiteral("/*.*p")}, [&](TaskRecord& r) { r.password = password; });
    QString zip;
    ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
    QByteArray why;
    EXPECT_TRUE(ReadersAccept(zip, password, &why)) << why.toStdString();
    if (!password.isEmpty()) {
      EXPECT_FALSE(ReadersAccept(zip, QStringLiteral("wrong")));
    }
    const auto e = PythonRead(zip, password);
    ASSERT_EQ(e.size(), files.size());
    for (auto it = files.begin(); it != files.end(); ++it) {
      EXPECT_EQ(e[it.key()].data, it.value()) << it.key().toStdString();
      EXPECT_EQ(e[it.key()].encrypted, !password.isEmpty()) << it.key().toStdString();
    }
    EXPECT_FALSE(e["report.txt"].stored);
    EXPECT_FALSE(e["note.txt"].stored);
    EXPECT_TRUE(e["noise.dat"].stored);
    EXPECT_TRUE(e["small-noise.dat"].stored);
    EXPECT_TRUE(e["empty.txt"].stored);
    for (const QString& tool : {QStringLiteral("unzip"), QStringLiteral("bsdtar")}) {
      const QString x = f.Dir() + QStringLiteral("/x%1-").arg(++round) + tool;
      ASSERT_TRUE(Unpack(tool, zip, x, password)) << tool.toStdString();
      for (auto it = files.begin(); it != files.end(); ++it)
        EXPECT_EQ(ReadAll(x + QLatin1Char('/') + it.key()), it.value())
            << tool.toStdString() << " " << it.key().toStdString();
    }
  }
}

// More entries than the classic end record can count.
TEST(Archive, SeventyThousandFilesInEveryReader) {
  ArchiveFixture f;
  constexpr int kFiles = 70000;
  for (int i = 0; i < kFiles; ++i) {
    QFile file(f.src + QStringLiteral("/d%1/f%2.txt").arg(i / 1000).arg(i));
    if (i % 1000 == 0) QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::number(i));
  }
  f.SetTask({f.src + QStringLiteral("/*.*p")}, [](TaskRecord& r) { r.keep_folders = 1; });
  QString zip;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  QByteArray why;
  EXPECT_TRUE(ReadersAccept(zip, QString(), &why)) << why.right(2000).toStdString();
  EXPECT_EQ(f.Names(zip).size(), kFiles);
  // bsdtar finds them through the directory too, and takes the last file whole.
  QByteArray list, last;
  ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-tf"), zip}, &list), 0);
  EXPECT_EQ(list.count(".txt\n") - list.count(kRestoreIndexName.toUtf8() + "\n"), kFiles);
  const QString lastName = QDir::cleanPath(f.src).mid(1) + QStringLiteral("/d69/f69999.txt");
  ASSERT_EQ(RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-xOf"), zip, lastName}, &last), 0);
  EXPECT_EQ(last, QByteArray("69999"));
}

// ---- Change detection ------------------------------------------------------------------------------

TEST(ChangeDetection, FullIncrementalAndDifferentialRuns) {
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/a.txt"), "a");
  Put(f.src + QStringLiteral("/b.txt"), "b");
  Put(f.src + QStringLiteral("/sub/c.txt"), "c");
  const QStringList sources{f.src + QStringLiteral("/*.*p")};
  auto run = [&](int type) {
    f.SetTask(sources, [&](TaskRecord& r) { r.backup_mode = type; });
    QString zip;
    const ArchiveResult rc = f.Run(&zip);
    EXPECT_TRUE(rc == ArchiveResult::Ok) << rc;
    return zip.isEmpty() ? QSet<QString>() : f.Names(zip);
  };
  const QSet<QString> all{"a.txt", "b.txt", "c.txt"};
  EXPECT_EQ(run(2), all);  // nothing recorded yet: everything is new, and this run is the record
  EXPECT_EQ(run(2), QSet<QString>());
  EXPECT_EQ(run(0), all);
  EXPECT_EQ(run(1), QSet<QString>());  // right after a full run
  EXPECT_FALSE(f.data.run.archive_has_files);
  Put(f.src + QStringLiteral("/b.txt"), "b changed");
  Put(f.src + QStringLiteral("/sub/new.txt"), "new");
  EXPECT_EQ(run(2), (QSet<QString>{"b.txt", "new.txt"}));
  EXPECT_EQ(run(2), (QSet<QString>{"b.txt", "new.txt"}));
  EXPECT_EQ(run(1), (QSet<QString>{"b.txt", "new.txt"}));
  EXPECT_EQ(run(1), QSet<QString>());
  EXPECT_EQ(run(2), QSet<QString>());
  // Replacing a file by another of the same size and time still counts as a change (inode).
  const QString a = f.src + QStringLiteral("/a.txt");
  const QDateTime mtime = QFileInfo(a).lastModified();
  QFile::remove(a);
  Put(a, "A");
  QFile fa(a);
  ASSERT_TRUE(fa.open(QIODevice::ReadWrite));
  fa.setFileTime(mtime, QFileDevice::FileModificationTime);
  fa.close();
  EXPECT_EQ(run(1), QSet<QString>{"a.txt"});
  EXPECT_EQ(run(0), (QSet<QString>{"a.txt", "b.txt", "c.txt", "new.txt"}));
}

// Two tasks over one folder, run in turns with edits between: each takes what changed since its
// own runs, and a task without a record of its own (new, renamed, or from before records were
// kept per task) takes every file once and says why.
TEST(ChangeDetection, EachTaskKeepsItsOwnRecord) {
  struct Step {
    char what;        // 'A' or 'B': a run of that task; 'e': a file is edited; 'r': B is renamed
    const char* arg;  // a run: the files it takes ("abc"), '*' when it says it takes everything
  };
  struct Case {
    const char* what;
    int typeA, typeB;
    std::vector<Step> steps;
  } cases[] = {
      {"two incremental tasks",
       BACKUP_INCREMENTAL,
       BACKUP_INCREMENTAL,
       {{'A', "abc*"},
        {'B', "abc*"},
        {'e', "b"},
        {'A', "b"},
        {'B', "b"},
        {'A', ""},
        {'e', "c"},
        {'B', "c"},
        {'A', "c"},
        {'B', ""}}},
      {"an incremental and a differential task",
       BACKUP_INCREMENTAL,
       BACKUP_DIFFERENTIAL,
       {{'A', "abc*"},
        {'B', "abc*"},
        {'e', "b"},
        {'A', "b"},
        {'B', "b"},
        {'A', ""},
        {'B', "b"},
        {'e', "c"},
        {'B', "bc"},
        {'A', "c"}}},
      {"a full task and an incremental one",
       BACKUP_FULL,
       BACKUP_INCREMENTAL,
       {{'A', "abc"}, {'B', "abc*"}, {'B', ""}, {'e', "b"}, {'A', "abc"}, {'B', "b"}, {'B', ""}}},
      {"a renamed task starts again",
       BACKUP_INCREMENTAL,
       BACKUP_DIFFERENTIAL,
       {{'B', "abc*"}, {'A', "abc*"}, {'e', "a"}, {'r', ""}, {'B', "abc*"}, {'B', ""}, {'A', "a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveFixture f;
    Put(f.src + QStringLiteral("/a.txt"), "a");
    Put(f.src + QStringLiteral("/b.txt"), "b");
    Put(f.src + QStringLiteral("/sub/c.txt"), "c");
    const QStringList sources{f.src + QStringLiteral("/*.*p")};
    f.SetTask(sources, [&](TaskRecord& r) { r.backup_mode = c.typeA; });
    const int a = f.id;
    TaskRecord other = SampleTask(QStringLiteral("Other"));
    other.save_folder = f.out;
    other.password.clear();
    other.backup_mode = c.typeB;
    other.remove_if_empty = 0;
    const int b = f.Insert(other, sources);
    ASSERT_GT(b, 0);
    int edits = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE(i);
      if (s.what == 'e') {
        const QString name = QLatin1String(s.arg) == QLatin1String("c") ? QStringLiteral("sub/c.txt")
                                                                        : QLatin1String(s.arg) + QStringLiteral(".txt");
        Put(f.src + QLatin1Char('/') + name, "edit " + QByteArray::number(++edits));
        continue;
      }
      if (s.what == 'r') {
        other.name = QStringLiteral("Other renamed");
        other.id = b;
        ASSERT_EQ(f.tasks->UpdateTask(hktest::WithSources(other, sources, {}, b)), 0);
        continue;
      }
      f.id = s.what == 'A' ? a : b;
      ASSERT_TRUE(f.db->TaskExists(f.id));
      f.data.run.task_id = f.id;
      f.data.run.task = f.db->LoadTask(f.id).value_or(TaskRecord{});
      f.data.run.task.backup_mode = s.what == 'A' ? c.typeA : c.typeB;
      f.log.Clear();
      QString zip;
      ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
      QSet<QString> expected;
      for (const char* p = s.arg; *p && *p != '*'; ++p) expected.insert(QLatin1Char(*p) + QStringLiteral(".txt"));
      EXPECT_EQ(f.Names(zip), expected);
      const bool everything = std::strchr(s.arg, '*') != nullptr;
      EXPECT_EQ(f.Logged(QStringLiteral("this backup takes every file")), everything);
      // Such a run is the task's full backup, and its archive says so.
      const auto index = PythonRead(zip, QString(), true)[kRestoreIndexName].data;
      const bool full = everything || f.data.run.task.backup_mode == BACKUP_FULL;
      EXPECT_EQ(index.contains("\nmode\tfull\n"), full) << index.left(200).toStdString();
    }
  }
}

// ---- Failures lose nothing ----------------------------------------------------------------------

TEST(ArchiveFailure, StopDuringPackingLeavesNoArchiveAndMarksNothing) {
  ArchiveFixture f;
  for (int i = 0; i < 4; ++i) Put(f.src + QStringLiteral("/big%1.bin").arg(i), Noise(3 << 20, i + 1));
  f.SetTask({f.src + QStringLiteral("/*.*p")}, [](TaskRecord& r) { r.backup_mode = 1; });
  int pumps = 0;
  f.builder.PackingEvents().on_idle = [&, original = f.builder.PackingEvents().on_idle] {
    if (++pumps == 5) f.data.run.stop_requested = true;  // the user presses Stop in the middle
    original();
  };
  QString zip;
  EXPECT_EQ(f.Run(&zip), ArchiveResult::Stopped);
  EXPECT_FALSE(f.data.run.stop_requested);
  EXPECT_TRUE(zip.isEmpty());
  f.ExpectNoPartialFiles();
  EXPECT_EQ(QDir(f.out).entryList(QDir::Files | QDir::Hidden).size(), 0);
  EXPECT_FALSE(f.Logged(QStringLiteral("Cannot write")));

  // Stop all keeps its flag for the caller.
  pumps = 0;
  f.builder.PackingEvents().on_idle = [&, original = f.builder.PackingEvents().on_idle] {
    if (++pumps == 3) f.data.run.stop_all_requested = true;
    original();
  };
  EXPECT_EQ(f.Run(&zip), ArchiveResult::Stopped);
  EXPECT_TRUE(f.data.run.stop_all_requested);
  f.data.run.stop_all_requested = false;

  // The next incremental run takes every file: nothing was marked as backed up.
  f.builder.PackingEvents().on_idle = [] {};
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  EXPECT_EQ(f.Names(zip).size(), 4);
}

TEST(ArchiveFailure, SaveFolderThatCannotBeMadeOrFullDisk) {
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/a.bin"), Noise(1 << 20));
  Put(f.Dir() + QStringLiteral("/a-file"), "not a folder");
  f.SetTask({f.src + QStringLiteral("/*.*p")}, [&](TaskRecord& r) {
    r.save_folder = f.Dir() + QStringLiteral("/a-file/backups");
    r.backup_mode = 1;
  });
  EXPECT_EQ(f.Run(), ArchiveResult::Error);
  EXPECT_TRUE(f.Logged(QStringLiteral("Not a directory")));

  // A disk that fills up while writing: the write fails, nothing is left behind.
  f.SetTask({f.src + QStringLiteral("/*.*p")}, [](TaskRecord& r) { r.backup_mode = 1; });
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 200000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  QString zip;
  const ArchiveResult rc = f.Run(&zip);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(rc, ArchiveResult::Error);
  EXPECT_TRUE(zip.isEmpty());
  EXPECT_TRUE(f.Logged(QStringLiteral("File too large"))) << f.LogTexts().join('\n').toStdString();
  f.ExpectNoPartialFiles();
  // Nothing was marked: the next run takes the file.
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  EXPECT_EQ(f.Names(zip), QSet<QString>{"a.bin"});
}

TEST(ArchiveFailure, FilesThatVanishChangeOrCannotBeRead) {
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/gone.txt"), "soon deleted");
  Put(f.src + QStringLiteral("/grows.bin"), Noise(3 << 20, 7));
  Put(f.src + QStringLiteral("/shrinks.bin"), Noise(3 << 20, 8));
  Put(f.src + QStringLiteral("/steady.txt"), "steady");
  f.SetTask({f.src + QStringLiteral("/*.*p")}, [](TaskRecord& r) { r.backup_mode = 1; });
  const ZipEvents events = f.builder.PackingEvents();
  // Between the listing and the reading, one file goes away.
  f.builder.PackingEvents().on_start_file = [&, original = f.builder.PackingEvents().on_start_file](
                                                const std::string& p, const platform::NodeInfo& i, bool& skip) {
    original(p, i, skip);
    if (QFileInfo(QFile::decodeName(p.c_str())).fileName() == QStringLiteral("steady.txt"))
      QFile::remove(f.src + QStringLiteral("/gone.txt"));
  };
  // While being read, one file grows and another is cut short.
  int chunks = 0;
  f.builder.PackingEvents().on_idle = [&, original = f.builder.PackingEvents().on_idle] {
    // One call before each file and one after each chunk: gone.txt (1), grows.bin (2-5),
    // shrinks.bin (6-).
    ++chunks;
    if (chunks == 3) {
      QFile g(f.src + QStringLiteral("/grows.bin"));
      ASSERT_TRUE(g.open(QIODevice::Append));
      g.write(Noise(1 << 20, 9));
    }
    if (chunks == 7) {
      QFile s(f.src + QStringLiteral("/shrinks.bin"));
      ASSERT_TRUE(s.resize(1000));
    }
    original();
  };
  QString zip;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  QByteArray why;
  EXPECT_TRUE(ReadersAccept(zip, QString(), &why)) << why.toStdString();
  const auto e = PythonRead(zip);
  EXPECT_FALSE(e.contains("gone.txt"));
  EXPECT_TRUE(f.Logged(QStringLiteral("gone.txt' has disappeared")));
  EXPECT_EQ(e["grows.bin"].data, Noise(3 << 20, 7));  // as it was when the reading began
  EXPECT_LT(e["shrinks.bin"].data.size(), 3 << 20);
  EXPECT_TRUE(f.Logged(QStringLiteral("changed while it was archived")));

  // The changed files are taken again, the steady one is not.
  f.builder.PackingEvents() = events;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  EXPECT_EQ(f.Names(zip), (QSet<QString>{"grows.bin", "shrinks.bin"}));
}

// A link planted by one user must not hand another user's file to them through a backup that
// someone else runs: a link is followed only to a file of the link's owner, or when it is ours.
TEST(ArchiveFailure, ALinkToAnotherUsersFileIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user: files are handed to nobody with chown";
  const uid_t nobody = 65534;
  ArchiveFixture f;
  const QString targets = f.Dir() + QStringLiteral("/targets");
  Put(targets + QStringLiteral("/root.txt"), "root only");
  Put(targets + QStringLiteral("/nobody.txt"), "nobody's");
  ASSERT_EQ(::chmod(QFile::encodeName(targets + QStringLiteral("/root.txt")).constData(), 0600), 0);
  ASSERT_EQ(::chown(QFile::encodeName(targets + QStringLiteral("/nobody.txt")).constData(), nobody, nobody), 0);
  struct Case {
    const char* link;
    const char* target;
    uid_t owner;
    bool taken;
  };
  const Case cases[] = {
      {"theirs to root.txt", "root.txt", nobody, false},
      {"theirs to theirs.txt", "nobody.txt", nobody, true},
      {"ours to theirs.txt", "nobody.txt", 0, true},
      {"ours to root.txt", "root.txt", 0, true},
  };
  QSet<QString> expected;
  for (const Case& c : cases) {
    const QByteArray link = QFile::encodeName(f.src + QLatin1Char('/') + QLatin1String(c.link));
    ASSERT_EQ(::symlink(QFile::encodeName(targets + QLatin1Char('/') + QLatin1String(c.target)).constData(),
                        link.constData()),
              0);
    ASSERT_EQ(::lchown(link.constData(), c.owner, c.owner), 0);
    if (c.taken) expected << QLatin1String(c.link);
  }
  ASSERT_EQ(::chown(QFile::encodeName(f.src).constData(), nobody, nobody), 0);
  // A file entry naming such a link directly is refused as well.
  f.SetTask({f.src + QStringLiteral("/*.*p"), f.src + QStringLiteral("/theirs to root.txtf")},
            [](TaskRecord& r) { r.keep_folders = 0; });
  QString zip;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  EXPECT_EQ(f.Names(zip), expected);
  EXPECT_TRUE(f.Logged(QStringLiteral("theirs to root.txt' is a link to a file of another user; it is not archived")));
}

TEST(ArchiveFailure, UnreadableFilesAndFoldersAreNamedAndSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/ok.txt"), "ok");
  Put(f.src + QStringLiteral("/secret.txt"), "no");
  Put(f.src + QStringLiteral("/closed/inside.txt"), "no");
  ::chmod(QFile::encodeName(f.src + QStringLiteral("/secret.txt")).constData(), 0);
  ::chmod(QFile::encodeName(f.src + QStringLiteral("/closed")).constData(), 0);
  // Read-only files taken too, or the filter would leave the unreadable one out before reading.
  f.SetTask({f.src + QStringLiteral("/*.*p")}, [](TaskRecord& r) {
    r.backup_mode = 1;
    r.add_read_only = 1;
  });
  QString zip;
  EXPECT_EQ(f.Run(&zip), ArchiveResult::Ok);
  ::chmod(QFile::encodeName(f.src + QStringLiteral("/closed")).constData(), 0755);
  ::chmod(QFile::encodeName(f.src + QStringLiteral("/secret.txt")).constData(), 0644);
  EXPECT_EQ(f.Names(zip), QSet<QString>{"ok.txt"});
  EXPECT_TRUE(f.Logged(QStringLiteral("secret.txt': Permission denied")));
  EXPECT_TRUE(f.Logged(QStringLiteral("closed': Permission denied")));
  // Not archived, so not marked: the next run takes them.
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  EXPECT_EQ(f.Names(zip), (QSet<QString>{"secret.txt", "inside.txt"}));
}

TEST(ArchiveFailure, OddNamesAndSources) {
  ArchiveFixture f;
  // Two names that are not UTF-8 and differ only there, and a source "folder" that is a file.
  for (const QByteArray& name : {QByteArray("bad\xe9 name.txt"), QByteArray("bad\xfe name.txt")}) {
    const int fd = ::open((QFile::encodeName(f.src) + "/" + name).constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, name.constData() + 3, 1), 1);
    ::close(fd);
  }
  Put(f.src + QStringLiteral("/[x].txt"), "bracket");
  Put(f.Dir() + QStringLiteral("/plainfile"), "x");
  f.SetTask({f.src + QStringLiteral("/*.*p"), f.src + QStringLiteral("/[x].txtf"),
             f.Dir() + QStringLiteral("/plainfile/*.*p")},
            [](TaskRecord& r) { r.backup_mode = 1; });
  QString zip;
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  QByteArray why;
  EXPECT_TRUE(ReadersAccept(zip, QString(), &why)) << why.toStdString();
  // Such a name keeps its bytes without the UTF-8 mark, as Info-ZIP stores it (Python shows
  // unmarked names in code page 437), and unzip gives back the very names.
  const auto e = PythonRead(zip);
  EXPECT_EQ(e[QStringLiteral("bad\u0398 name.txt")].data, QByteArray("\xe9"));
  EXPECT_FALSE(e[QStringLiteral("bad\u0398 name.txt")].utf8_flag);
  EXPECT_EQ(e[QStringLiteral("bad\u25a0 name.txt")].data, QByteArray("\xfe"));
  EXPECT_EQ(e["[x].txt"].data, QByteArray("bracket"));
  EXPECT_EQ(e.size(), 3);
  const QString unpacked = f.Dir() + QStringLiteral("/unpacked");
  ASSERT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), unpacked}), 0);
  for (const char* name : {"bad\xe9 name.txt", "bad\xfe name.txt"}) {
    // Opened by its bytes: such a name has no QString form that leads back to it.
    const int fd = ::open((QFile::encodeName(unpacked) + "/" + name).constData(), O_RDONLY);
    char c = 0;
    EXPECT_TRUE(fd >= 0 && ::read(fd, &c, 1) == 1 && c == name[3]) << name;
    if (fd >= 0) ::close(fd);
  }
  EXPECT_TRUE(f.Logged(QStringLiteral("plainfile' is not a folder")));
  // The odd name is tracked by its real bytes: unchanged, it is not taken again.
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  EXPECT_EQ(f.Names(zip), QSet<QString>());
}

TEST(ArchiveFailure, LeftoversOfAKilledRunAreClearedByTheNextRun) {
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/a.txt"), "a");
  Put(f.out + QStringLiteral("/Docs_2026-05-27_23-00-00.zip.hkpart"), "half an archive");
  Put(f.out + QStringLiteral("/Docs_2026-05-27_23-00-00_2.zip.hkpart"), "half of a second one");
  Put(f.out + QStringLiteral("/Other_2026-05-27_23-00-00.zip.hkpart"), "another task's");
  Put(f.out + QStringLiteral("/Docs_old_2026-05-27_23-00-00.zip.hkpart"), "the task Docs_old's");
  Put(f.out + QStringLiteral("/Docs_notes.txt"), "the user's own");
  // Still being written by another run (on a second machine sharing the folder, say): locked.
  const QString busy = f.out + QStringLiteral("/Docs_2026-05-28_07-00-00.zip.hkpart");
  Put(busy, "being written");
  const int fd = ::open(QFile::encodeName(busy).constData(), O_RDONLY);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  f.SetTask({f.src + QStringLiteral("/*.*p")});
  ASSERT_EQ(f.Run(), ArchiveResult::Ok);
  ::close(fd);
  EXPECT_EQ(QDir(f.out).entryList(QDir::Files),
            (QStringList{"Docs_2026-05-28_07-00-00.zip.hkpart", "Docs_2026-05-28_07-05-09.zip", "Docs_notes.txt",
                         "Docs_old_2026-05-27_23-00-00.zip.hkpart", "Other_2026-05-27_23-00-00.zip.hkpart"}));
}

TEST(ArchiveFailure, AnArchiveThatAppearsMeanwhileIsNotOverwritten) {
  ArchiveFixture f;
  Put(f.src + QStringLiteral("/a.txt"), "a");
  f.SetTask({f.src + QStringLiteral("/*.*p")});
  f.data.run.archive_path = f.builder.MakeArchiveName(f.data.run.task, Destination::SaveFolder);
  const QString taken = f.data.run.archive_path;
  Put(taken, "someone else's file");
  ASSERT_EQ(f.builder.CreateArchive(f.data.run.task, Destination::SaveFolder, true), ArchiveResult::Ok);
  EXPECT_EQ(ReadAll(taken), QByteArray("someone else's file"));
  EXPECT_EQ(f.data.run.archive_path, f.out + QStringLiteral("/Docs_2026-05-28_07-05-09_2.zip"));
  EXPECT_EQ(f.data.run.archive_file, QStringLiteral("Docs_2026-05-28_07-05-09_2.zip"));
  EXPECT_TRUE(f.Logged(f.out + QStringLiteral("/Docs_2026-05-28_07-05-09_2.zip")));
  EXPECT_EQ(f.Names(f.data.run.archive_path), QSet<QString>{"a.txt"});
}

// ---- Order of the steps and the empty archive ------------------------------------------------------

TEST(ArchiveSteps, LogLinesAndTheEmptyArchiveRule) {
  ArchiveFixture f;
  f.data.texts.lng_warning_run_task = QStringLiteral("Running the task");
  f.data.texts.lng_create_archive = QStringLiteral("Creating the archive");
  f.data.texts.lng_All_files = QStringLiteral("Files added");
  f.data.texts.lng_warning_error_run_task = QStringLiteral("The task failed");
  Put(f.src + QStringLiteral("/a.txt"), "a");
  f.SetTask({f.src + QStringLiteral("/*.nonep")}, [](TaskRecord& r) { r.remove_if_empty = 1; });
  f.log.Clear();
  QString zip;
  EXPECT_EQ(f.Run(&zip), ArchiveResult::EmptyRemoved);
  EXPECT_TRUE(zip.isEmpty());
  const QStringList lines = f.LogTexts();
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("Running the task (Docs)"));
  EXPECT_EQ(lines[1],
            QStringLiteral("Creating the archive: ") + f.out + QStringLiteral("/Docs_2026-05-28_07-05-09.zip"));
  EXPECT_EQ(lines[2], QStringLiteral("Files added: 0"));
  EXPECT_TRUE(f.db->ArchiveHistory(f.id).empty());

  // Kept when the rule is off, and recorded; the FTP stage writes no archive line.
  f.SetTask({f.src + QStringLiteral("/*.nonep")}, [](TaskRecord& r) { r.remove_if_empty = 0; });
  f.log.Clear();
  EXPECT_EQ(f.Run(&zip), ArchiveResult::Ok);
  EXPECT_TRUE(QFile::exists(zip));
  EXPECT_TRUE(PythonRead(zip).isEmpty());
  ASSERT_EQ(f.db->ArchiveHistory(f.id).size(), 1u);
  EXPECT_EQ(f.db->ArchiveHistory(f.id)[0].name_files, zip);
  f.data.settings.temp_folder = f.Dir() + QStringLiteral("/tmp-vx");
  ASSERT_TRUE(f.db->TaskExists(f.id));
  f.data.run.archive_path = f.builder.MakeArchiveName(f.data.run.task, Destination::Ftp);
  const int before = f.LogTexts().size();
  EXPECT_EQ(f.builder.CreateArchive(f.data.run.task, Destination::Ftp, false), ArchiveResult::Ok);
  EXPECT_FALSE(f.LogTexts().mid(before).join('\n').contains(QStringLiteral("Creating the archive")));
  EXPECT_EQ(f.db->ArchiveHistory(f.id).size(), 1u);

  // No path: the error line, or a quiet -2 when a stop is pending.
  f.data.run.archive_path.clear();
  EXPECT_EQ(f.builder.CreateArchive(f.data.run.task, Destination::SaveFolder, true), ArchiveResult::Error);
  EXPECT_EQ(f.LogTexts().last(), QStringLiteral("The task failed"));
  f.data.run.stop_requested = true;
  EXPECT_EQ(f.builder.CreateArchive(f.data.run.task, Destination::SaveFolder, true), ArchiveResult::Stopped);
  EXPECT_FALSE(f.data.run.stop_requested);

  // Progress reaches the bar in whole percents up to 100.
  Put(f.src + QStringLiteral("/big.bin"), Noise(5 << 20));
  f.SetTask({f.src + QStringLiteral("/*.*p")});
  f.runView.positions.clear();
  ASSERT_EQ(f.Run(&zip), ArchiveResult::Ok);
  ASSERT_FALSE(f.runView.positions.empty());
  EXPECT_EQ(f.runView.positions.back(), 100);
  EXPECT_TRUE(std::is_sorted(f.runView.positions.begin() + 1, f.runView.positions.end()));
}
