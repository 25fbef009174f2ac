// The Computers window: a refresh reads the status objects on its worker and shows them worst
// first; Restore hands the chosen computer's place to the restore window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTableView>
#include <QTest>

#include "common/fake_clock.h"
#include "common/test_util.h"
#include "engine/status_publisher.h"
#include "gui/gui_fixture.h"
#include "gui/restore/computers_dialog.h"

using namespace hktest;

TEST(ComputersDialog, ShowsEachComputerWorstFirstAndRestoresFromTheChosenOnesPlace) {
  EnsureApp();
  TempDir dir;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const char* pc : {"pc1", "pc2"}) {
    FleetStatus s;
    s.host = QString::fromLatin1(pc);
    s.task = QStringLiteral("Docs");
    // A one-day interval with both times set to now keeps each status fresh, so only the grade
    // tells the two computers apart: "failed" on pc2 and "complete" on pc1.
    s.interval_s = 86400;
    s.written = s.last_run = now;
    s.grade = s.host == QLatin1String("pc2") ? QStringLiteral("failed") : QStringLiteral("complete");
    ArchiveSource place;
    place.location = dir.Path() + QLatin1Char('/') + s.host;
    QString why;
    ASSERT_TRUE(StatusPublisher().Write(place, s, &why)) << why.toStdString();
  }
  const FakeClock clock{now};
  // The fake clock stands still at the moment the statuses were written, so the dialog judges
  // their age against that same instant.
  ComputersDialog d(dir.Path(), QString(), RestoreTexts(), clock);
  std::optional<FleetRow> chosen;
  d.OpenRestoreWith([&](const FleetRow& row) { chosen = row; });
  d.onRefresh();
  // The refresh reads on a worker, so the test spins events until the dialog is idle and shows
  // both rows, for up to a minute.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d.Busy() && d.Model().rowCount() == 2; }, 60000));
  EXPECT_EQ(d.Model().data(d.Model().index(0, 0)).toString(), QStringLiteral("pc2"));
  EXPECT_EQ(d.Model().data(d.Model().index(0, 5)).toString(), QStringLiteral("failing"));
  EXPECT_EQ(d.Model().data(d.Model().index(1, 5)).toString(), QStringLiteral("ok"));
  auto* table = d.findChild<QTableView*>(QStringLiteral("table"));
  ASSERT_NE(table, nullptr);
  // After worst-first sorting row 1 is pc1, and onRestore passes its row to the callback set
  // above.
  table->selectRow(1);
  d.onRestore();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->place.location, dir.Path() + QStringLiteral("/pc1"));

  // A source that is not there is said, and nothing runs.
  ComputersDialog missing(dir.Path() + QStringLiteral("/nowhere"), QString(), RestoreTexts(), clock);
  // With a source folder that does not exist, the refresh starts no worker and only puts a message
  // in the status label.
  missing.onRefresh();
  EXPECT_FALSE(missing.Busy());
  EXPECT_FALSE(missing.findChild<QLabel*>(QStringLiteral("statusLabel"))->text().isEmpty());
}
