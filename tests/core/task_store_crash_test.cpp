// A save or delete killed half-way leaves the tables as they were once the store is opened
// again: no half task, no lost task, no key handed out twice.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <set>

#include "core/store_fixture.h"
#include "engine/headless_host.h"

namespace {

using hktest::CounterValue;
using hktest::RawRow;
using hktest::ReadRawRows;
using hktest::SampleTask;
using hktest::StoreFixture;
using hktest::TableBytes;

constexpr int kKilled = 77;

// Two tasks with sources, copy folders and history; task 2 sends copies to folders.
void Populate(StoreFixture& fx) {
  ASSERT_EQ(fx.Insert(SampleTask("first"), {"/one/af", "/one/bp"}, {}), 1);
  TaskRecord lan = SampleTask("second");
  lan.destinations.folders = true;
  ASSERT_EQ(fx.Insert(lan, {"/two/af", "/two/bf", "/two/cp"}, {"/copy 1", "/copy 2"}), 2);
  const QString archive = fx.dir.File("second.zip");
  ASSERT_TRUE(hktest::WriteAll(archive, "zip"));
  fx.db->AddArchiveHistory(2, archive);
  fx.db->AddArchiveHistory(2, archive);
  ASSERT_EQ(fx.db->ArchiveHistory(2).size(), 2u);
}

// What --list-tasks prints for the folder, and its exit code as the last line.
QStringList Listed(StoreFixture& fx) {
  QStringList lines;
  const HeadlessOutput output{[&lines](const QString& l) { lines << l; },
                              [&lines](const QString& l) { lines << QStringLiteral("error: ") + l; }};
  lines << QString::number(ListTasks(fx.data.paths.program, fx.clock, output));
  return lines;
}

bool JournalValid(StoreFixture& fx) { return QFileInfo::exists(fx.Dir() + "/.journal/manifest"); }

struct Operation {
  const char* name;
  std::function<void(StoreFixture&)> run;
};

TaskRecord Edited() {
  TaskRecord r = SampleTask("second, edited", "06:00:00");
  r.destinations.folders = true;
  return r;
}

const Operation kInsert{
    "insert", [](StoreFixture& fx) {
      fx.db->InsertTask(hktest::WithSources(SampleTask("third"), {"/three/af", "/three/bp"}, {"/copy 3", "/copy 4"}));
    }};
const Operation kUpdate{
    "update", [](StoreFixture& fx) {
      fx.db->UpdateTask(hktest::WithSources(Edited(), {"/new/af", "/new/bp"}, {"/new copy 1", "/new copy 2"}, 2));
    }};
const Operation kDelete{"delete", [](StoreFixture& fx) { fx.db->DeleteTask(2); }};
const Operation kResult{"run result", [](StoreFixture& fx) {
                          RunOutcome o;
                          o.destinations.saveFolder = true;
                          o.archiveResult = ArchiveResult::Ok;
                          fx.db->StoreRunResult(2, o);
                        }};
const Operation kHistory{"history row",
                         [](StoreFixture& fx) { fx.db->AddArchiveHistory(1, fx.dir.File("second.zip")); }};
const Operation kClearHistory{"history delete", [](StoreFixture& fx) { fx.db->DeleteArchiveHistory(2); }};

struct Kill {
  const Operation* op;
  const char* step;
  int occurrence;  // which time the step is reached (1: the first)
};

void PrintTo(const Kill& k, std::ostream* os) {
  *os << k.op->name << " killed at \"" << k.step << "\" #" << k.occurrence;
}

std::string KillName(const testing::TestParamInfo<Kill>& info) {
  std::string s =
      std::string(info.param.op->name) + "_at_" + info.param.step + "_" + std::to_string(info.param.occurrence);
  for (char& c : s)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

class KilledChange : public testing::TestWithParam<Kill> {};

TEST_P(KilledChange, LeavesTheTablesAsBefore) {
  const Kill& kill = GetParam();
  StoreFixture fx;
  Populate(fx);
  const auto before = TableBytes(fx.Dir());
  const QStringList listedBefore = Listed(fx);

  // The child reaches the step, or exits 0 and the test fails.
  EXPECT_EXIT(
      {
        int seen = 0;
        fx.db->SetStepHook([&](const char* step) {
          if (std::strcmp(step, kill.step) == 0 && ++seen == kill.occurrence) _exit(kKilled);
        });
        kill.op->run(fx);
        _exit(0);
      },
      testing::ExitedWithCode(kKilled), "");

  // A reader cannot tell a crash from a change still running: it shows the tables as they were
  // and leaves the journal to the lock holder.
  const auto left = TableBytes(fx.Dir());
  ASSERT_TRUE(JournalValid(fx));
  EXPECT_EQ(Listed(fx), listedBefore);
  EXPECT_EQ(TableBytes(fx.Dir()), left);
  EXPECT_TRUE(JournalValid(fx));

  // A new process opens the folder.
  fx.NewDb();
  ASSERT_EQ(fx.db->ReopenTaskList(), 0) << fx.db->LastError().toStdString();
  EXPECT_EQ(TableBytes(fx.Dir()), before);
  EXPECT_EQ(fx.db->CountTasks(), 2);
  EXPECT_EQ(CounterValue(fx.Dir()), 3);
  const std::optional<TaskRecord> second = fx.db->LoadTask(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->name, "second");
  EXPECT_EQ(second->sources.size(), 3u);
  EXPECT_EQ(second->copy_folders, (QStringList{"/copy 1", "/copy 2"}));
  EXPECT_EQ(fx.db->ArchiveHistory(2).size(), 2u);

  // The next save gets the next key, and every key is used once.
  EXPECT_EQ(fx.Insert(SampleTask("after")), 3);
  std::multiset<QString> ids;
  for (const RawRow& r : ReadRawRows(fx.Dir(), "BDZ")) ids.insert(r.value("ID"));
  for (const QString& id : ids) EXPECT_EQ(ids.count(id), 1u) << id.toStdString();
  EXPECT_EQ(ids, (std::multiset<QString>{"1", "2", "3", "4"}));
}

INSTANTIATE_TEST_SUITE_P(
    Store, KilledChange,
    testing::Values(Kill{&kInsert, "task", 1}, Kill{&kInsert, "source", 1}, Kill{&kInsert, "source", 2},
                    Kill{&kInsert, "copy folder", 1}, Kill{&kInsert, "copy folder", 2}, Kill{&kInsert, "counter", 1},
                    Kill{&kInsert, "commit", 1}, Kill{&kUpdate, "task", 1}, Kill{&kUpdate, "source", 1},
                    Kill{&kUpdate, "copy folder", 1}, Kill{&kUpdate, "commit", 1}, Kill{&kDelete, "sources", 1},
                    Kill{&kDelete, "task", 1}, Kill{&kDelete, "history", 1}, Kill{&kDelete, "commit", 1},
                    Kill{&kResult, "commit", 1}, Kill{&kHistory, "commit", 1}, Kill{&kClearHistory, "commit", 1}),
    KillName);

// The first thing a new process does need not be opening the list: a save or a scan straight
// away must not build on a half-written change.
TEST(KilledChangeRecovery, FirstCallAfterACrashSeesTheTablesAsBefore) {
  const std::function<void(StoreFixture&)> firstCalls[] = {
      [](StoreFixture& fx) { EXPECT_EQ(fx.Insert(SampleTask("after")), 3); },
      [](StoreFixture& fx) { EXPECT_EQ(fx.db->CountTasks(), 2); },
      [](StoreFixture& fx) {
        const auto due = fx.db->FindDueTasks(QDateTime(QDate(2024, 3, 15), QTime(10, 0)), false);
        ASSERT_TRUE(due);
        EXPECT_EQ(due->size(), 2u);
      },
  };
  for (size_t i = 0; i < std::size(firstCalls); ++i) {
    SCOPED_TRACE(i);
    StoreFixture fx;
    Populate(fx);
    EXPECT_EXIT(
        {
          fx.db->SetStepHook([](const char* step) {
            if (std::strcmp(step, "counter") == 0) _exit(kKilled);
          });
          kInsert.run(fx);
          _exit(0);
        },
        testing::ExitedWithCode(kKilled), "");
    fx.NewDb();
    firstCalls[i](fx);
    fx.NewDb();
    ASSERT_EQ(fx.db->ReopenTaskList(), 0);
    std::multiset<QString> ids;
    for (const RawRow& r : ReadRawRows(fx.Dir(), "BDZ")) ids.insert(r.value("ID"));
    for (const QString& id : ids) EXPECT_EQ(ids.count(id), 1u) << id.toStdString();
  }
}

// The task list printed while the program is in the middle of a change (the second process
// runs inside the change here) shows the tables as they were and takes nothing back: the
// change stands once it commits.
TEST(ChangeInProgress, AListerBesideItSeesTheTablesAsBeforeAndTheChangeStands) {
  const std::pair<const Operation*, std::function<void(StoreFixture&)>> cases[] = {
      {&kResult,
       [](StoreFixture& fx) {
         const auto rows = fx.Fill();
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(rows[1].status, TaskStatus::Complete);
       }},
      {&kHistory, [](StoreFixture& fx) { EXPECT_EQ(fx.db->ArchiveHistory(1).size(), 1u); }},
      {&kDelete, [](StoreFixture& fx) { EXPECT_EQ(fx.db->CountTasks(), 1); }},
  };
  for (const auto& [op, expectDone] : cases) {
    SCOPED_TRACE(op->name);
    StoreFixture fx;
    Populate(fx);
    const QStringList listedBefore = Listed(fx);
    QStringList listedDuring;
    fx.db->SetStepHook([&](const char* step) {
      if (std::strcmp(step, "commit") != 0) return;
      ASSERT_TRUE(JournalValid(fx));
      const auto during = TableBytes(fx.Dir());
      listedDuring = Listed(fx);
      EXPECT_EQ(TableBytes(fx.Dir()), during);
      EXPECT_TRUE(JournalValid(fx));
    });
    op->run(fx);
    fx.db->SetStepHook(nullptr);
    EXPECT_EQ(listedDuring, listedBefore);
    EXPECT_FALSE(JournalValid(fx));
    fx.NewDb();
    expectDone(fx);
  }
}

TEST(KilledChangeRecovery, CompletedChangesAreKeptAndTheJournalGoes) {
  StoreFixture fx;
  Populate(fx);
  fx.NewDb();
  ASSERT_EQ(fx.db->ReopenTaskList(), 0);
  EXPECT_EQ(fx.db->CountTasks(), 2);
  const QDir journal(fx.Dir() + "/.journal");
  EXPECT_TRUE(!journal.exists() || journal.isEmpty())
      << journal.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
}

}  // namespace
