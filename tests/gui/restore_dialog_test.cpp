// The restore and verify windows on chains made by real runs of the program: the points, the
// tree of a point's files, a checked subset restored to a folder with each rule for existing
// files, the password asked once, Stop half-way, and the menu items that open them.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTime>
#include <QTreeWidget>
#include <filesystem>

#include "common/task_sources.h"
#include "common/test_util.h"
#include "gui/child_control.h"
#include "gui/gui_fixture.h"
#include "gui/restore/restore_dialog.h"
#include "gui/restore/verify_dialog.h"
#include "platform/rtf.h"
#include "shared/codes.h"
#include "store/schema.h"
#include "store/task_store.h"

namespace fs = std::filesystem;

namespace {

const QString kTask = QStringLiteral("Docs");

// Archives of one task made by the program itself, in a program folder of their own.
struct Chain {
  hktest::TempDir dir;
  QString home = dir.Path() + QStringLiteral("/home/");
  QString src = dir.Path() + QStringLiteral("/src");
  QString out = dir.Path() + QStringLiteral("/out");
  QString to = dir.Path() + QStringLiteral("/to");

  explicit Chain(const QString& password = QString()) {
    for (const QString& d : {home, src, out, to}) QDir().mkpath(d);
    hktest::WriteAll(home + QStringLiteral("setting.ini"), "[start]\nstart_view_zastavka=0\n");
    store::SeedTables(home, nullptr);
    const SystemClock clock;
    EventLog log(clock);
    TaskStore db(home, log, clock);
    EXPECT_EQ(db.InsertTask(hktest::WithSources(Record(password), {src + QStringLiteral("/*.*p")}, {})), 0);
  }
  TaskRecord Record(const QString& password) const {
    TaskRecord r;
    r.name = kTask;
    r.schedule_type = SCHEDULE_DAILY;
    // Far from now: the window's scheduler never runs it during the test.
    r.schedule_time = QTime::currentTime().addSecs(12 * 3600).toString(QStringLiteral("HH:mm:ss"));
    r.save_folder = out;
    r.destinations.saveFolder = true;
    r.backup_mode = BACKUP_INCREMENTAL;
    r.keep_folders = 1;
    r.password = password;
    r.no_compress_types = kDefaultNoCompress;
    return r;
  }
  void Put(const QString& name, const QByteArray& data) {
    QDir().mkpath(QFileInfo(src + QLatin1Char('/') + name).path());
    hktest::WriteAll(src + QLatin1Char('/') + name, data);
  }
  // One run; each in a second of its own, so that each archive has its own time.
  void Run() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() == now) QThread::msleep(20);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOARDKEEP_HOME", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(QLatin1String(name));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HK_BINARY), {QStringLiteral("--run-task"), kTask, QStringLiteral("--program-folder"), home});
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  }
  std::vector<ArchiveSource> Sources() const {
    ArchiveSource s;
    s.location = out;
    return {s};
  }
  // Where a restore under to puts a file of src.
  QString Restored(const QString& name) const { return to + src + QLatin1Char('/') + name; }
};

bool WaitIdle(RestoreDialog& d) {
  return QTest::qWaitFor([&] { return !d.Busy(); }, 60000);
}

// Starts a restore and waits for its summary.
QString RestoreNow(RestoreDialog& d) {
  const int ended = d.RestoresEnded();
  d.onRestore();
  EXPECT_TRUE(QTest::qWaitFor([&] { return d.RestoresEnded() > ended; }, 60000));
  return Child<QLabel>(&d, "statusLabel")->text();
}

}  // namespace

// The window's menu items open the windows on the selected task; the restore window lists the
// points newest first, shows the point's files, and restores a checked subset under each rule.
TEST(RestoreDialog, PointsTreeAndACheckedSubsetUnderEveryRule) {
  Chain c;
  for (int i = 0; i < 1204; ++i) c.Put(QStringLiteral("many/f%1.txt").arg(i), QByteArray::number(i));
  c.Put(QStringLiteral("docs/a.txt"), "first");
  c.Put(QStringLiteral("docs/gone.txt"), "deleted later");
  c.Run();
  c.Put(QStringLiteral("docs/a.txt"), "second");
  c.Put(QStringLiteral("docs/b.txt"), "added");
  QFile::remove(c.src + QStringLiteral("/docs/gone.txt"));
  c.Run();

  MainWindowFixture f;
  f.Start();
  for (QAction* a : {Child<QAction>(f.w.get(), "mZadanieRestore"), Child<QAction>(f.w.get(), "mFileVerifyPop")})
    EXPECT_FALSE(a->isEnabled()) << "no task yet";
  ASSERT_EQ(
      f.w->Core()->Tasks()->InsertTask(hktest::WithSources(c.Record(QString()), {c.src + QStringLiteral("/*.*p")}, {})),
      0);
  f.w->Core()->Tasks()->ShowTaskList();
  const QList<QAction*> items{Child<QAction>(f.w.get(), "mZadanieRestore"), Child<QAction>(f.w.get(), "mZadanieVerify"),
                              Child<QAction>(f.w.get(), "mFileRestorePop"),
                              Child<QAction>(f.w.get(), "mFileVerifyPop")};
  // Enabled with editing, at the first idle tick after a task is there, once a task is selected.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QAction>(f.w.get(), "mFileEdit")->isEnabled(); }, 20000));
  ASSERT_LT(f.w->SelectedRow(), 0);
  for (QAction* a : items) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
  for (QAction* a : items) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  EXPECT_TRUE(Child<QMenu>(f.w.get(), "menuTask")->actions().contains(Child<QAction>(f.w.get(), "mZadanieRestore")));
  EXPECT_TRUE(
      Child<QMenu>(f.w.get(), "PopupMenuList")->actions().contains(Child<QAction>(f.w.get(), "mFileVerifyPop")));
  // While a task runs, as editing.
  f.w->SetBusyUi(true);
  for (QAction* a : items) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  f.w->SetBusyUi(false);
  for (QAction* a : items) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

  // Verify: every archive sound.
  QStringList verified;
  f.w->modal_hook() = [&](QDialog* dialog) {
    auto* v = qobject_cast<VerifyDialog*>(dialog);
    ASSERT_TRUE(v);
    v->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->Finished(); }, 60000));
    QTreeWidget* archives = Child<QTreeWidget>(v, "ListArchives");
    for (int i = 0; i < archives->topLevelItemCount(); ++i) verified << archives->topLevelItem(i)->text(1);
    verified << Child<QLabel>(v, "statusLabel")->text();
    v->reject();
  };
  Child<QAction>(f.w.get(), "mFileVerifyPop")->trigger();
  ASSERT_EQ(verified.size(), 3);
  EXPECT_TRUE(verified[0].startsWith(QStringLiteral("sound (1,2"))) << verified[0].toStdString();
  EXPECT_TRUE(verified[1].startsWith(QStringLiteral("sound ("))) << verified[1].toStdString();
  EXPECT_EQ(verified[2], QStringLiteral("2 archives sound, 0 damaged"));

  bool opened = false;
  f.w->modal_hook() = [&](QDialog* dialog) {
    auto* d = qobject_cast<RestoreDialog*>(dialog);
    opened = true;
    ASSERT_TRUE(d);
    d->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->Busy() && d->Files().FileCount() > 0; }, 60000));
    QTreeWidget* points = Child<QTreeWidget>(d, "ListPoints");
    ASSERT_EQ(points->topLevelItemCount(), 2);
    const QString older = points->topLevelItem(1)->text(0);
    EXPECT_LT(older, points->topLevelItem(0)->text(0)) << "newest first";
    EXPECT_EQ(points->topLevelItem(0)->text(1), QStringLiteral("incremental"));
    EXPECT_EQ(points->topLevelItem(1)->text(1), QStringLiteral("full"));
    EXPECT_EQ(points->topLevelItem(0)->text(2), QDir::cleanPath(c.out));
    EXPECT_EQ(points->topLevelItem(0)->text(3), QStringLiteral("complete"));
    // The newest point holds what was there then: the deleted file is not in it.
    const std::string docs = QFile::encodeName(c.src).toStdString() + "/docs";
    EXPECT_EQ(d->Files().FileCount(), 1204 + 2);
    EXPECT_FALSE(d->Files().IndexOf(docs + "/gone.txt").isValid());
    d->ChoosePoint(1);
    ASSERT_TRUE(WaitIdle(*d));
    EXPECT_TRUE(d->Files().IndexOf(docs + "/gone.txt").isValid());
    d->ChoosePoint(0);
    ASSERT_TRUE(WaitIdle(*d));

    // All of it, to a folder: the count in the C locale's way.
    Child<QLineEdit>(d, "folderEdit")->setText(c.to);
    EXPECT_EQ(RestoreNow(*d), QStringLiteral("1,206 files restored, 0 skipped (same or newer), 0 failed"));
    EXPECT_EQ(hktest::ReadAll(c.Restored(QStringLiteral("docs/a.txt"))), "second");

    // A filter and a folder's check box: only the docs folder, and in it only a.txt.
    const QModelIndex many = d->Files().IndexOf(QFile::encodeName(c.src).toStdString() + "/many");
    ASSERT_TRUE(many.isValid());
    d->Files().setData(many, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(d->Files().CheckedCount(), 2);
    d->Files().setData(d->Files().IndexOf(docs + "/b.txt"), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(d->Files().data(d->Files().IndexOf(docs), Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    d->Files().SetFilter(QStringLiteral("f12*"));
    EXPECT_EQ(d->Files().rowCount(many), 1 + 10 + 4);  // f12, f120 to f129, f1200 to f1203
    d->Files().SetFilter(QString());

    hktest::WriteAll(c.Restored(QStringLiteral("docs/a.txt")), "changed since");
    struct Case {
      int existing;
      const char* summary;
      const char* a;
      const char* keptBoth;
    } cases[] = {
        {0, "0 files restored, 1 skipped (same or newer), 0 failed", "changed since", nullptr},
        {2, "1 files restored, 0 skipped (same or newer), 0 failed", "changed since", "second"},
        {1, "1 files restored, 0 skipped (same or newer), 0 failed", "second", nullptr},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.existing);
      Child<QComboBox>(d, "cmbExisting")->setCurrentIndex(k.existing);
      EXPECT_EQ(RestoreNow(*d), QLatin1String(k.summary));
      EXPECT_EQ(hktest::ReadAll(c.Restored(QStringLiteral("docs/a.txt"))), k.a);
      if (k.keptBoth) {
        EXPECT_EQ(hktest::ReadAll(c.Restored(QStringLiteral("docs/a (restored).txt"))), k.keptBoth);
      }
    }
    // Back to its original place, where it was lost.
    ASSERT_TRUE(QFile::remove(c.src + QStringLiteral("/docs/a.txt")));
    Child<QRadioButton>(d, "radOriginal")->setChecked(true);
    EXPECT_EQ(RestoreNow(*d), QStringLiteral("1 files restored, 0 skipped (same or newer), 0 failed"));
    EXPECT_EQ(hktest::ReadAll(c.src + QStringLiteral("/docs/a.txt")), "second");
    const QString log = Child<QPlainTextEdit>(d, "logView")->toPlainText();
    EXPECT_TRUE(log.isEmpty()) << log.toStdString();
    d->reject();
  };
  Child<QAction>(f.w.get(), "mZadanieRestore")->trigger();
  EXPECT_TRUE(opened);
}

// Encrypted archives whose password the task no longer has: asked once, a wrong one said so.
// Stop half-way through a large file leaves nothing under its name, nor a temporary file.
TEST(RestoreDialog, PasswordAskedOnceAndStopLeavesNoHalfFile) {
  EnsureApp();
  Chain c(QStringLiteral("secret"));
  c.Put(QStringLiteral("big.bin"), hktest::Noise(48 << 20, 3));
  c.Put(QStringLiteral("small.txt"), "small");
  c.Run();

  RestoreDialog d(kTask, c.Sources(), "changed", RestoreTexts(), {});
  QStringList asked;
  QStringList answers{QStringLiteral("wrong"), QStringLiteral("secret")};
  d.ask_password() = [&](const QString& prompt, QString* typed) {
    asked << prompt;
    if (answers.isEmpty()) return false;
    *typed = answers.takeFirst();
    return true;
  };
  d.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d.Busy() && d.Files().FileCount() == 2; }, 60000));
  Child<QLineEdit>(&d, "folderEdit")->setText(c.to);
  bool stopped = false;
  d.SetByteWatch([&](long long) {
    if (!stopped) d.onStop();
    stopped = true;
  });
  d.Files().setData(d.Files().IndexOf(QFile::encodeName(c.src).toStdString() + "/small.txt"), Qt::Unchecked,
                    Qt::CheckStateRole);
  const QString summary = RestoreNow(d);
  EXPECT_EQ(asked, (QStringList{RestoreTexts().password_ask, RestoreTexts().password_wrong}));
  EXPECT_EQ(summary, QStringLiteral("Stopped. 0 files restored, 0 skipped (same or newer), 0 failed"));
  EXPECT_FALSE(QFile::exists(c.Restored(QStringLiteral("big.bin"))));
  EXPECT_EQ(QDir(c.to + c.src).entryList(QDir::Files | QDir::Hidden), QStringList{});

  // Again, to its end: the password is not asked for a second time.
  d.SetByteWatch(nullptr);
  EXPECT_EQ(RestoreNow(d), QStringLiteral("1 files restored, 0 skipped (same or newer), 0 failed"));
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(QFileInfo(c.Restored(QStringLiteral("big.bin"))).size(), 48 << 20);
}

// To the original places, files outside what the task backs up now are listed by folder before
// anything is written: no writes nothing, yes restores them; inside the sources nothing is asked.
TEST(RestoreDialog, PlacesOutsideTheSourcesAreAskedForFirst) {
  EnsureApp();
  Chain c;
  c.Put(QStringLiteral("docs/a.txt"), "a");
  c.Put(QStringLiteral("docs/b.txt"), "b");
  c.Run();
  ASSERT_TRUE(QFile::remove(c.src + QStringLiteral("/docs/a.txt")));
  ASSERT_TRUE(QFile::remove(c.src + QStringLiteral("/docs/b.txt")));

  RestoreDialog d(kTask, c.Sources(), {}, RestoreTexts(), {});
  QStringList asked;
  bool answer = false;
  auto confirm = [&](const QString& question, const QString& folders) {
    asked << question + QLatin1Char('|') + folders;
    return answer;
  };
  d.SetPlacesConfirmation(confirm);
  d.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d.Busy() && d.Files().FileCount() == 2; }, 60000));
  Child<QRadioButton>(&d, "radOriginal")->setChecked(true);
  // No sources of the task known to the window: every file is outside them.
  EXPECT_EQ(RestoreNow(d), QStringLiteral("0 files restored, 0 skipped (same or newer), 2 failed"));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], RestoreTexts().places_question.arg(2) + QLatin1Char('|') + c.src + QStringLiteral("/docs (2)"));
  EXPECT_FALSE(QFile::exists(c.src + QStringLiteral("/docs/a.txt")));
  answer = true;
  EXPECT_EQ(RestoreNow(d), QStringLiteral("2 files restored, 0 skipped (same or newer), 0 failed"));
  EXPECT_EQ(asked.size(), 2);
  EXPECT_EQ(hktest::ReadAll(c.src + QStringLiteral("/docs/a.txt")), "a");

  // Within the task's sources: no question.
  ASSERT_TRUE(QFile::remove(c.src + QStringLiteral("/docs/a.txt")));
  RestoreDialog within(kTask, c.Sources(), {}, RestoreTexts(), {{QFile::encodeName(c.src).toStdString()}, nullptr});
  within.SetPlacesConfirmation(confirm);
  within.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !within.Busy() && within.Files().FileCount() == 2; }, 60000));
  Child<QRadioButton>(&within, "radOriginal")->setChecked(true);
  EXPECT_EQ(RestoreNow(within), QStringLiteral("1 files restored, 1 skipped (same or newer), 0 failed"));
  EXPECT_EQ(asked.size(), 2);
}

// A damaged archive is named as such, with the entry that is damaged below it.
TEST(VerifyDialog, NamesTheDamagedEntryAndTheCopyItIsIn) {
  EnsureApp();
  Chain c;
  c.Put(QStringLiteral("noise.bin"), hktest::Noise(4 << 20, 5));  // stored as it is
  c.Put(QStringLiteral("small.txt"), "small");
  c.Run();
  const QStringList zips = QDir(c.out).entryList({QStringLiteral("*.zip")});
  ASSERT_EQ(zips.size(), 1);
  // A sound copy elsewhere does not hide the damaged one.
  const QString other = c.dir.Path() + QStringLiteral("/other");
  ASSERT_TRUE(QDir().mkpath(other));
  ASSERT_TRUE(QFile::copy(c.out + QLatin1Char('/') + zips[0], other + QLatin1Char('/') + zips[0]));
  {
    QFile damaged(c.out + QLatin1Char('/') + zips[0]);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    damaged.seek(damaged.size() / 2);
    damaged.write("DAMAGE");
  }
  std::vector<ArchiveSource> sources = c.Sources();
  sources.push_back(sources[0]);
  sources[1].location = other;
  VerifyDialog v(kTask, sources, {}, RestoreTexts(), nullptr);
  v.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v.Finished(); }, 60000));
  ASSERT_EQ(Child<QTreeWidget>(&v, "ListArchives")->topLevelItemCount(), 2);
  const QTreeWidgetItem* row = Child<QTreeWidget>(&v, "ListArchives")->topLevelItem(0);
  EXPECT_EQ(row->text(0), zips[0] + QStringLiteral(" in ") + QDir::cleanPath(c.out));
  EXPECT_EQ(row->text(1), QStringLiteral("damaged"));
  ASSERT_EQ(row->childCount(), 1);
  EXPECT_TRUE(row->child(0)->text(0).contains(QStringLiteral("noise.bin' is damaged")))
      << row->child(0)->text(0).toStdString();
  const QTreeWidgetItem* sound = Child<QTreeWidget>(&v, "ListArchives")->topLevelItem(1);
  EXPECT_EQ(sound->text(0), zips[0] + QStringLiteral(" in ") + QDir::cleanPath(other));
  EXPECT_TRUE(sound->text(1).startsWith(QStringLiteral("sound"))) << sound->text(1).toStdString();
  EXPECT_EQ(Child<QLabel>(&v, "statusLabel")->text(), QStringLiteral("1 archives sound, 1 damaged"));
}

// With a filter set, the restore takes the checked files that are shown and says how many it
// leaves out; a file there already, the same or newer, is skipped and named. Restore and verify
// write their start, what they skipped (the first 20, then a count) and their outcome into the
// event log and the log file.
TEST(RestoreDialog, TheShownFilesAreRestoredAndTheRestoreIsLogged) {
  Chain c;
  for (int i = 0; i < 25; ++i) c.Put(QStringLiteral("f%1.txt").arg(i), QByteArray::number(i));
  c.Run();
  MainWindowFixture f;
  f.Start();
  ASSERT_EQ(
      f.w->Core()->Tasks()->InsertTask(hktest::WithSources(c.Record(QString()), {c.src + QStringLiteral("/*.*p")}, {})),
      0);
  f.w->Core()->Tasks()->ShowTaskList();
  f.w->EnableMainUi(true);
  f.TaskList()->setCurrentItem(f.TaskList()->topLevelItem(0));
  const int before = f.w->Core()->Log()->Lines().size();
  QString point;
  f.w->modal_hook() = [&](QDialog* dialog) {
    auto* d = qobject_cast<RestoreDialog*>(dialog);
    ASSERT_TRUE(d);
    d->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->Busy() && d->Files().FileCount() > 0; }, 60000));
    QTreeWidget* points = Child<QTreeWidget>(d, "ListPoints");
    point = points->topLevelItem(0)->text(0);
    // Where the point was found is shown whole.
    const QString where = points->topLevelItem(0)->text(2);
    EXPECT_GE(points->columnWidth(2), points->fontMetrics().horizontalAdvance(where));
    EXPECT_EQ(Child<QProgressBar>(d, "progressBar")->value(), 0);
    Child<QLineEdit>(d, "folderEdit")->setText(c.to);
    Child<QLineEdit>(d, "txtFilter")->setText(QStringLiteral("f3.txt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->Files().Filtered(); }, 5000));
    const QString hidden = QStringLiteral("24 checked files are hidden by the filter and are left out.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QLabel>(d, "statusLabel")->text().contains(hidden); }, 5000));
    EXPECT_EQ(RestoreNow(*d), QStringLiteral("1 files restored, 0 skipped (same or newer), 0 failed\n") + hidden);
    EXPECT_TRUE(QFile::exists(c.Restored(QStringLiteral("f3.txt"))));
    EXPECT_FALSE(QFile::exists(c.Restored(QStringLiteral("f0.txt"))));
    Child<QLineEdit>(d, "txtFilter")->clear();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->Files().Filtered(); }, 5000));
    // The file restored a moment ago is the same: skipped, and said so.
    EXPECT_EQ(RestoreNow(*d), QStringLiteral("24 files restored, 1 skipped (same or newer), 0 failed"));
    EXPECT_TRUE(Child<QPlainTextEdit>(d, "logView")
                    ->toPlainText()
                    .contains(QStringLiteral("Skipped (same or newer): ") + c.Restored(QStringLiteral("f3.txt"))))
        << Child<QPlainTextEdit>(d, "logView")->toPlainText().toStdString();
    EXPECT_EQ(RestoreNow(*d), QStringLiteral("0 files restored, 25 skipped (same or newer), 0 failed"));
    d->reject();
  };
  Child<QAction>(f.w.get(), "mZadanieRestore")->trigger();
  f.w->modal_hook() = [&](QDialog* dialog) {
    auto* v = qobject_cast<VerifyDialog*>(dialog);
    ASSERT_TRUE(v);
    v->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return v->Finished(); }, 60000));
    v->reject();
  };
  Child<QAction>(f.w.get(), "mZadanieVerify")->trigger();

  const QStringList lines = hktest::LogTexts(f.w->Core()->Log()->Lines().mid(before));
  const QString start =
      QStringLiteral("Restore of the task \"Docs\" started: the point of %1, into %2").arg(point, c.to);
  EXPECT_EQ(lines.count(start), 3) << lines.join('\n').toStdString();
  EXPECT_TRUE(
      lines.contains(QStringLiteral("Restore of the task \"Docs\" ended: 1 files restored, 0 skipped (same or "
                                    "newer), 0 failed 24 checked files are hidden by the filter and are left "
                                    "out.")))
      << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter(QStringLiteral("Skipped (same or newer): ")).size(), 1 + 20);
  EXPECT_TRUE(lines.contains(QStringLiteral("... and 5 more")));
  EXPECT_TRUE(lines.contains(
      QStringLiteral("Restore of the task \"Docs\" ended: 0 files restored, 25 skipped (same or newer), 0 failed")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Verify of the task \"Docs\" started")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Verify of the task \"Docs\" ended: 1 archives sound, 0 damaged")));
  // The same lines are in the log file already.
  QStringList saved;
  ASSERT_TRUE(platform::RtfRead(hktest::ReadAll(f.folder + QStringLiteral("logs.txt")), &saved));
  EXPECT_TRUE(hktest::LogTexts(saved).contains(start));
  EXPECT_TRUE(hktest::LogTexts(saved).contains(QStringLiteral("Verify of the task \"Docs\" started")));
}
