// Deleted records do not pile up: a table whose deleted records outnumber its live ones is
// compacted within the change that deleted them, and nothing live is lost or reordered.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "core/store_fixture.h"

using hktest::ReadRawRows;
using hktest::SampleTask;
using hktest::StoreFixture;

TEST(TdbCompact, RepeatedEditsKeepTheSourceTableSmall) {
  StoreFixture f;
  const int keep = f.Insert(SampleTask("Keep"), {"/data/a.txtf", "/data/b.txtf"});
  const int edited = f.Insert(SampleTask("Edited"));
  ASSERT_GT(keep, 0);
  ASSERT_GT(edited, 0);
  const QStringList sources = {"/home/u/one/*.*p", "/home/u/two.txtf", "/home/u/три/*.doc|*.tmpp"};
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(f.db->UpdateTask(hktest::WithSources(SampleTask("Edited"), sources, {}, edited)), 0) << i;

  const QString lst = platform::DbfTable::FindTableFile(f.Dir(), "LST");
  platform::DbfTable t;
  ASSERT_TRUE(t.Open(lst, false, nullptr));
  EXPECT_LT(t.RecordCount(), 2 + 3 + 64 + 3 + 1);  // live rows plus at most one batch of leftovers
  t.Close();
  // The rows read back complete and in the order written.
  QStringList names;
  for (const auto& r : ReadRawRows(f.Dir(), "LST"))
    if (r.value("ID_ZAD").toInt() == edited) names << r.value("NAME_FILES");
  EXPECT_EQ(names, (QStringList{"/home/u/one/*.*", "/home/u/two.txt", "/home/u/три/*.doc|*.tmp"}));
  EXPECT_EQ(f.db->LoadSources(keep).value_or(store::SourceList()).size(), 2u);
}

TEST(TdbCompact, DeletingManyTasksKeepsTheCounterAndTheRest) {
  StoreFixture f;
  std::vector<int> keys;
  for (int i = 0; i < 80; ++i) keys.push_back(f.Insert(SampleTask(QStringLiteral("T%1").arg(i))));
  for (int i = 0; i < 79; ++i) {
    ASSERT_EQ(f.db->DeleteTask(keys[i]), 0);
  }
  EXPECT_EQ(f.db->CountTasks(), 1);
  EXPECT_EQ(hktest::CounterValue(f.Dir()), keys.back() + 1);
  platform::DbfTable t;
  ASSERT_TRUE(t.Open(platform::DbfTable::FindTableFile(f.Dir(), "BDZ"), false, nullptr));
  EXPECT_LT(t.RecordCount(), 66);
  EXPECT_EQ(f.Insert(SampleTask("Next")), keys.back() + 1);  // no key handed out twice
}

TEST(TdbCompact, AKillAfterCompactingRestoresTheTablesAsTheyWere) {
  StoreFixture f;
  std::vector<int> keys;
  for (int i = 0; i < 70; ++i) keys.push_back(f.Insert(SampleTask(QStringLiteral("T%1").arg(i)), {"/x/a.txtf"}));
  // Each delete leaves a deleted task row and source row; the 64th crosses the line and compacts.
  for (int i = 0; i < 63; ++i) {
    ASSERT_EQ(f.db->DeleteTask(keys[i]), 0);
  }
  const auto before = hktest::TableBytes(f.Dir());
  EXPECT_EXIT(
      {
        f.db->SetStepHook([](const char* step) {
          if (QByteArray(step) == "compacted") _exit(77);
        });
        f.db->DeleteTask(keys[63]);
        _exit(0);
      },
      ::testing::ExitedWithCode(77), "");
  EXPECT_NE(hktest::TableBytes(f.Dir()), before);  // the killed change is on disk, half done
  f.NewDb();
  EXPECT_EQ(f.db->ReopenTaskList(), 0);
  EXPECT_EQ(hktest::TableBytes(f.Dir()), before);
  EXPECT_EQ(f.db->CountTasks(), 7);
}
