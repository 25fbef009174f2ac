#include "platform/table_journal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>

#include "common/test_util.h"

namespace {

using platform::TableJournal;

const QStringList kNames = {"BDZ", "BDZ_LOG", "NEW"};

// Two existing tables and one that a change is about to create.
struct Tables {
  hktest::TempDir dir;
  QString a = dir.File("BDZ.dbf");
  QString b = dir.File("BDZ_LOG.dbf");
  QString created = dir.File("NEW.dbf");
  QString journal = dir.File("journal");
  QByteArray aBefore = QByteArray("table a, version 1\x1a", 19);
  QByteArray bBefore = QByteArray(300000, 'b');  // more than one copy buffer

  Tables() {
    EXPECT_TRUE(hktest::WriteAll(a, aBefore));
    EXPECT_TRUE(hktest::WriteAll(b, bBefore));
  }
  QStringList Files() const { return {a, b, created}; }
  void Change() const {
    EXPECT_TRUE(hktest::WriteAll(a, "table a, version 2, longer than before"));
    EXPECT_TRUE(hktest::WriteAll(b, "b"));
    EXPECT_TRUE(hktest::WriteAll(created, "new table"));
  }
  void ExpectOriginal() const {
    EXPECT_EQ(hktest::ReadAll(a), aBefore);
    EXPECT_EQ(hktest::ReadAll(b), bBefore);
    EXPECT_FALSE(QFile::exists(created));
  }
  void ExpectChanged() const {
    EXPECT_EQ(hktest::ReadAll(a), QByteArray("table a, version 2, longer than before"));
    EXPECT_EQ(hktest::ReadAll(b), QByteArray("b"));
    EXPECT_EQ(hktest::ReadAll(created), QByteArray("new table"));
  }
  QStringList JournalFiles() const { return QDir(journal).entryList(QDir::Files | QDir::Hidden); }
  // Everything in the journal folder, to put it back as a killed process would have left it.
  std::map<QString, QByteArray> Snapshot() const {
    std::map<QString, QByteArray> s;
    for (const QString& n : JournalFiles()) s[n] = hktest::ReadAll(journal + "/" + n);
    return s;
  }
  void PutBack(const std::map<QString, QByteArray>& s) const {
    for (const auto& [name, bytes] : s) EXPECT_TRUE(hktest::WriteAll(journal + "/" + name, bytes));
  }
};

TEST(TableJournalTest, RollbackRestoresBytesAndRemovesNewFiles) {
  Tables t;
  TableJournal j(t.journal, kNames);
  QString error;
  ASSERT_TRUE(j.Begin(t.Files(), &error)) << error.toStdString();
  EXPECT_TRUE(j.Active());
  t.Change();
  ASSERT_TRUE(j.Rollback(&error)) << error.toStdString();
  EXPECT_FALSE(j.Active());
  t.ExpectOriginal();
  EXPECT_TRUE(t.JournalFiles().isEmpty()) << t.JournalFiles().join(",").toStdString();
  EXPECT_TRUE(QDir(t.dir.Path()).entryList({"*.hk-restore"}, QDir::Files).isEmpty());
}

TEST(TableJournalTest, CommitKeepsTheChange) {
  Tables t;
  TableJournal j(t.journal, kNames);
  QString error;
  ASSERT_TRUE(j.Begin(t.Files(), &error)) << error.toStdString();
  t.Change();
  ASSERT_TRUE(j.Commit(&error)) << error.toStdString();
  EXPECT_FALSE(j.Active());
  t.ExpectChanged();
  EXPECT_TRUE(t.JournalFiles().isEmpty());
  EXPECT_FALSE(j.Commit(&error)) << "nothing left to commit";
  EXPECT_FALSE(j.Rollback(&error)) << "nothing left to roll back";

  // A later Recover must not undo a committed change.
  ASSERT_TRUE(TableJournal(t.journal, kNames).Recover(&error));
  t.ExpectChanged();

  // And the journal can be used again.
  ASSERT_TRUE(j.Begin({t.a}, &error)) << error.toStdString();
  ASSERT_TRUE(hktest::WriteAll(t.a, "third"));
  ASSERT_TRUE(j.Rollback(&error));
  EXPECT_EQ(hktest::ReadAll(t.a), QByteArray("table a, version 2, longer than before"));
}

TEST(TableJournalTest, RecoverAfterKillRestores) {
  Tables t;
  QString error;
  {
    TableJournal j(t.journal, kNames);
    ASSERT_TRUE(j.Begin(t.Files(), &error)) << error.toStdString();
    t.Change();
    // The process dies here: no Commit, no Rollback.
  }
  TableJournal next(t.journal, kNames);
  EXPECT_FALSE(next.Begin({t.a}, &error)) << "an unrecovered journal must not be overwritten";
  EXPECT_FALSE(error.isEmpty());
  ASSERT_TRUE(next.Recover(&error)) << error.toStdString();
  t.ExpectOriginal();
  EXPECT_TRUE(t.JournalFiles().isEmpty());
  EXPECT_TRUE(next.Recover(&error)) << "nothing to do the second time";
  t.ExpectOriginal();
}

TEST(TableJournalTest, RecoverKilledHalfWayIsRepeated) {
  Tables t;
  QString error;
  TableJournal j(t.journal, kNames);
  ASSERT_TRUE(j.Begin(t.Files(), &error));
  const auto journal = t.Snapshot();
  t.Change();
  ASSERT_TRUE(TableJournal(t.journal, kNames).Recover(&error)) << error.toStdString();

  // Killed after some tables were restored, before the journal was dropped: one table is
  // back, the other still changed, a half-written restore file lies beside them.
  t.PutBack(journal);
  ASSERT_TRUE(hktest::WriteAll(t.b, "b"));
  ASSERT_TRUE(hktest::WriteAll(t.created, "new table"));
  ASSERT_TRUE(hktest::WriteAll(t.b + ".hk-restore", "half"));
  ASSERT_TRUE(TableJournal(t.journal, kNames).Recover(&error)) << error.toStdString();
  t.ExpectOriginal();
  EXPECT_FALSE(QFile::exists(t.b + ".hk-restore"));
  EXPECT_TRUE(t.JournalFiles().isEmpty());
}

TEST(TableJournalTest, RecoverWithoutMarkerKeepsTablesAndDiscardsCopies) {
  Tables t;
  QString error;
  TableJournal j(t.journal, kNames);
  ASSERT_TRUE(j.Begin(t.Files(), &error));
  // Killed before the journal was marked valid: the copies are there, the marker is not.
  // (The tables cannot have been changed yet; a change here shows Recover leaves them.)
  ASSERT_TRUE(QFile::remove(t.journal + "/manifest"));
  ASSERT_FALSE(t.JournalFiles().isEmpty());
  t.Change();
  ASSERT_TRUE(TableJournal(t.journal, kNames).Recover(&error)) << error.toStdString();
  t.ExpectChanged();
  EXPECT_TRUE(t.JournalFiles().isEmpty());

  // Recover of a folder that was never created is fine too.
  EXPECT_TRUE(TableJournal(t.dir.File("never"), kNames).Recover(&error));
}

TEST(TableJournalTest, DamagedJournalIsNotGuessedAt) {
  const QByteArray manifests[] = {
      "garbage\n",
      "hoardkeep table journal 1\npresent 19 /nowhere/BDZ.dbf",  // cut: no final newline
      "hoardkeep table journal 1\npresent 5 relative.dbf\n",
      "hoardkeep table journal 1\nmaybe /x.dbf\n",
  };
  for (const QByteArray& m : manifests) {
    Tables t;
    QString error;
    TableJournal j(t.journal, kNames);
    ASSERT_TRUE(j.Begin({t.a}, &error));
    t.Change();
    ASSERT_TRUE(hktest::WriteAll(t.journal + "/manifest", m));
    EXPECT_FALSE(TableJournal(t.journal, kNames).Recover(&error)) << m.constData();
    EXPECT_TRUE(error.contains(QLatin1String("damaged"))) << error.toStdString();
    t.ExpectChanged();
  }

  // A copy that does not match what the manifest recorded is refused as well.
  Tables t;
  QString error;
  TableJournal j(t.journal, kNames);
  ASSERT_TRUE(j.Begin({t.a, t.b}, &error));
  t.Change();
  ASSERT_TRUE(hktest::WriteAll(t.journal + "/1.copy", "short"));
  EXPECT_FALSE(TableJournal(t.journal, kNames).Recover(&error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(hktest::ReadAll(t.b), QByteArray("b"));
}

TEST(TableJournalTest, BeginFailsCleanlyOnUnreadableInput) {
  Tables t;
  QString error;
  TableJournal j(t.journal, kNames);
  ASSERT_TRUE(QDir().mkdir(t.dir.File("folder")));
  EXPECT_FALSE(j.Begin({t.a, t.dir.File("folder")}, &error));
  EXPECT_FALSE(j.Active());
  EXPECT_TRUE(t.JournalFiles().isEmpty()) << t.JournalFiles().join(",").toStdString();
  ASSERT_TRUE(j.Begin({t.a}, &error)) << "a failed Begin leaves nothing in the way";
  EXPECT_FALSE(j.Begin({t.a}, &error)) << "one change at a time";
  ASSERT_TRUE(j.Commit(&error));
}

// Anyone who can write into the program folder can plant a journal. Recovery must then touch no
// file but the tables beside it, whatever the manifest names and however it gets there.
TEST(TableJournalTest, PlantedJournalTouchesNothingOutsideTheTables) {
  hktest::TempDir outside;
  const QString victim = outside.File("victim"), doomed = outside.File("doomed");
  struct Case {
    const char* name;
    std::function<QString(const Tables&)> target;  // the path the manifest names
  };
  const Case cases[] = {
      {"elsewhere", [&](const Tables&) { return victim; }},
      {"dot-dot",
       [&](const Tables& t) {
         return t.dir.Path() + "/sub/../../" + QFileInfo(outside.Path()).fileName() + "/victim";
       }},
      {"linked folder",
       [&](const Tables& t) {
         EXPECT_EQ(
             ::symlink(QFile::encodeName(outside.Path()).constData(), QFile::encodeName(t.dir.File("lnk")).constData()),
             0);
         return t.dir.File("lnk/BDZ.dbf");
       }},
      {"table is a link",
       [&](const Tables& t) {
         EXPECT_TRUE(QFile::remove(t.a));
         EXPECT_TRUE(QFile::link(victim, t.a));
         return t.a;
       }},
      {"no table", [&](const Tables& t) { return t.dir.File("setting.ini"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tables t;
    ASSERT_TRUE(hktest::WriteAll(victim, "victim"));
    ASSERT_TRUE(hktest::WriteAll(doomed, "doomed"));
    ASSERT_TRUE(hktest::WriteAll(t.dir.File("setting.ini"), "ini"));
    const QString target = c.target(t);
    if (c.name == std::string("dot-dot")) {
      ASSERT_TRUE(QDir().mkdir(t.dir.File("sub")));
    }
    ASSERT_TRUE(QDir().mkpath(t.journal));
    ASSERT_TRUE(hktest::WriteAll(t.journal + "/0.copy", "evil"));
    ASSERT_TRUE(hktest::WriteAll(t.journal + "/manifest", "hoardkeep table journal 1\npresent 4 " +
                                                              QFile::encodeName(target) + "\nabsent " +
                                                              QFile::encodeName(doomed) + "\n"));
    QString error;
    QStringList done;
    TableJournal j(t.journal, kNames);
    EXPECT_TRUE(j.Recover(&error, &done)) << error.toStdString();
    EXPECT_EQ(hktest::ReadAll(victim), QByteArray("victim"));
    EXPECT_EQ(hktest::ReadAll(doomed), QByteArray("doomed"));
    EXPECT_EQ(hktest::ReadAll(t.dir.File("setting.ini")), QByteArray("ini"));
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done[0].startsWith("Refused the table journal")) << done[0].toStdString();
    EXPECT_EQ(t.JournalFiles(), QStringList{"manifest.refused"});
    EXPECT_TRUE(TableJournal(t.journal, kNames).Begin({t.b}, &error)) << "the store goes on: " << error.toStdString();
    // Readers beside it see no image in a journal that is not ours.
    QString source;
    QByteArray state;
    ASSERT_TRUE(hktest::WriteAll(t.journal + "/manifest",
                                 "hoardkeep table journal 1\npresent 4 " + QFile::encodeName(target) + "\n"));
    EXPECT_TRUE(j.ImageOf(target, &source, &state, &error));
    EXPECT_EQ(source, QDir::cleanPath(QFileInfo(target).absoluteFilePath()));
  }
}

// What a genuine manifest points at is read and written only as the files this program made: a
// saved copy that is a link or a second name of another file, or a restore file planted as a
// link, never passes another file's contents into a table or ours into another file.
TEST(TableJournalTest, RecoveryFollowsNoPlantedLinks) {
  hktest::TempDir outside;
  const QString secret = outside.File("secret");
  const QByteArray secretBytes = "table a, version 1\x1a";  // as long as the saved copy
  const std::pair<const char*, std::function<void(const Tables&)>> plants[] = {
      {"copy is a link",
       [&](const Tables& t) {
         ASSERT_TRUE(QFile::remove(t.journal + "/0.copy"));
         ASSERT_TRUE(QFile::link(secret, t.journal + "/0.copy"));
       }},
      {"copy is a hard link",
       [&](const Tables& t) {
         ASSERT_TRUE(QFile::remove(t.journal + "/0.copy"));
         ASSERT_EQ(::link(QFile::encodeName(secret).constData(), QFile::encodeName(t.journal + "/0.copy").constData()),
                   0);
       }},
  };
  for (const auto& [name, plant] : plants) {
    SCOPED_TRACE(name);
    Tables t;
    ASSERT_TRUE(hktest::WriteAll(secret, secretBytes));
    QString error;
    ASSERT_TRUE(TableJournal(t.journal, kNames).Begin({t.a}, &error));
    t.Change();
    plant(t);
    QStringList done;
    EXPECT_FALSE(TableJournal(t.journal, kNames).Recover(&error, &done));
    EXPECT_EQ(hktest::ReadAll(t.a), QByteArray("table a, version 2, longer than before"));
    EXPECT_EQ(hktest::ReadAll(secret), secretBytes);
  }

  // A restore file planted as a link to another file: that file stays, the table comes back.
  Tables t;
  ASSERT_TRUE(hktest::WriteAll(secret, "secret"));
  QString error;
  ASSERT_TRUE(TableJournal(t.journal, kNames).Begin({t.a, t.created}, &error));
  t.Change();
  ASSERT_TRUE(QFile::link(secret, t.a + ".hk-restore"));
  QStringList done;
  ASSERT_TRUE(TableJournal(t.journal, kNames).Recover(&error, &done)) << error.toStdString();
  EXPECT_EQ(hktest::ReadAll(secret), QByteArray("secret"));
  EXPECT_EQ(hktest::ReadAll(t.a), t.aBefore);
  EXPECT_FALSE(QFile::exists(t.created));
  ASSERT_EQ(done.size(), 1) << "every recovery is told";
  EXPECT_TRUE(done[0].contains("undone: BDZ.dbf restored, NEW.dbf removed")) << done[0].toStdString();

  // The journal folder planted as a link: what it points at is neither read nor cleaned up.
  Tables u;
  ASSERT_TRUE(hktest::WriteAll(outside.File("keep.copy"), "keep"));
  ASSERT_TRUE(
      hktest::WriteAll(outside.File("manifest"), "hoardkeep table journal 1\nabsent " + QFile::encodeName(u.a) + "\n"));
  ASSERT_TRUE(QFile::link(outside.Path(), u.journal));
  done.clear();
  EXPECT_TRUE(TableJournal(u.journal, kNames).Recover(&error, &done)) << error.toStdString();
  EXPECT_EQ(hktest::ReadAll(outside.File("keep.copy")), QByteArray("keep"));
  EXPECT_EQ(hktest::ReadAll(u.a), u.aBefore);
  EXPECT_FALSE(QFileInfo(u.journal).isSymLink());
  ASSERT_EQ(done.size(), 1);
  EXPECT_TRUE(done[0].startsWith("Refused")) << done[0].toStdString();
}

}  // namespace
