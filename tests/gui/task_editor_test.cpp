// The task editor offscreen: New, Edit and the tray's add in the main window, its pickers and the
// FTP server list, answered through the window's modal hook and found by object name.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <map>
#include <set>

#include "core/store_fixture.h"
#include "delivery/disc_burner.h"
#include "gui/child_control.h"
#include "gui/common/folder_chooser.h"
#include "gui/editor/task_editor.h"
#include "gui/ftp/ftp_server_list_dialog.h"
#include "gui/gui_fixture.h"

namespace {

using hktest::Child;

// Builds on MainWindowFixture with two fresh folders under dir.Path(): src holds two small files,
// and out starts empty. Every modal dialog goes through w's modal hook. The hook records the
// dialog's objectName in modals and then runs the matching entry of answer, if there is one. Start
// runs only after the hook is in place, so dialogs raised while starting are routed the same way.
// messages and modals are then emptied, so each test sees only what its own steps produce.
struct EditorFixture : MainWindowFixture {
  // How each modal window is answered, by its objectName; the editor's runs the test's steps.
  std::map<QString, std::function<void(QDialog*)>> answer;
  // Both paths hang off the base's folder, so every fixture gets its own; the constructor body
  // makes them, because nothing here creates them at initialisation.
  QString src = dir.Path() + QStringLiteral("/src");
  QString out = dir.Path() + QStringLiteral("/out");

  EditorFixture() {
    // mkpath also makes missing parents, and both folders must exist before the files are written
    // and before any picker or save points at them.
    for (const QString& d : {src, out}) QDir().mkpath(d);
    // report.txt is the file the tests pick by name. notes.doc is the file that a " *.DOC" include
    // mask matches once it is normalised.
    hktest::WriteAll(src + QStringLiteral("/report.txt"), "quarterly figures");
    hktest::WriteAll(src + QStringLiteral("/notes.doc"), "notes");
    // The name is recorded before the answer runs, so modals lists every dialog in the order it
    // was raised, including those the test leaves unanswered; for an unanswered dialog this lambda
    // does nothing more.
    w->modal_hook() = [this](QDialog* d) {
      modals << d->objectName();
      if (auto it = answer.find(d->objectName()); it != answer.end()) it->second(d);
    };
    // Anything start-up produced, a message or a dialog, is cleared right after, so assertions on
    // messages and modals count only what the test itself causes.
    Start();
    messages.clear();
    modals.clear();
  }
  // Dereferences Editor() without a check, so it is only meaningful while the editor is open, as
  // inside the TfrmNewEdit answer.
  TaskEditor& ed() { return *Editor(); }
  // Opens the editor through a command of the main window and runs steps in it.
  void InEditor(const std::function<void(TaskEditor&)>& steps, const std::function<void()>& command) {
    // Each call replaces the previous editor answer. steps is captured by copy because the answer
    // stays in the map after InEditor returns and may run again only if the same map entry is
    // reused.
    answer[QStringLiteral("TfrmNewEdit")] = [this, steps](QDialog* d) {
      // Shown before the steps, so the isVisible, isTabVisible and isHidden checks in the steps
      // see the widgets as a user would, and a later isVisible tells whether a save closed the
      // dialog.
      d->show();
      steps(ed());
      if (d->isVisible()) d->reject();  // left open: the test's steps did not save
    };
    // The tests read their results as soon as InEditor returns, so the command is expected to
    // raise the editor, and run the steps through the hook, before it returns.
    command();
  }
  // Selects a row with the commands enabled, as the first idle tick leaves them.
  void SelectRow(int row) {
    // Commands are enabled by hand, so butEdit and Enter on the list reach the editor at once
    // instead of waiting for that tick.
    w->EnableMainUi(true);
    TaskList()->setCurrentItem(TaskList()->topLevelItem(row));
  }
  // Reads every row of the table under dir/prog and returns the first row whose TYPE_ZAD is not
  // "-1", or an empty row when there is none; with two such rows it still returns only the first,
  // so tests call it with one task stored.
  hktest::RawRow OnlyRow(const char* table) {
    const auto rows = hktest::ReadRawRows(dir.Path() + QStringLiteral("/prog"), table);
    for (const auto& r : rows)
      if (r.value(QStringLiteral("TYPE_ZAD")) != QLatin1String("-1")) return r;
    return {};
  }
  // Unlike OnlyRow, keeps the TYPE_ZAD "-1" rows, which is why a table with two tasks can count
  // three rows.
  std::vector<hktest::RawRow> Rows(const char* table) {
    return hktest::ReadRawRows(dir.Path() + QStringLiteral("/prog"), table);
  }
};

// Item texts in the list's own order, so a comparison checks order as well as content.
QStringList Titles(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

// Focus and then key clicks make the text pass through the box's filters and validators as typing
// would. The text is appended to what the box already holds: typing "2" after "pHOTOS" leaves
// "pHOTOS2". Tests use setText where filtering is not the point.
void Type(QLineEdit* e, const QString& text) {
  e->setFocus();
  QTest::keyClicks(e, text);
}

}  // namespace

TEST(Editor, NewTaskLandsInTheTablesAndRunsFromTheCommandLine) {
  EditorFixture f;
  f.answer[QStringLiteral("TfrmInputNamePath")] = [&](QDialog* d) {
    Child<QLineEdit>(d, "txtNamePath")->setText(f.src);
    Child<QLineEdit>(d, "txtMaskInclude")->setText(QStringLiteral(" *.DOC"));
    Child<QLineEdit>(d, "txtMaskExclude")->setText(QStringLiteral("~*.tmp"));
    Child<QPushButton>(d, "cmdOK")->click();
  };
  // The typed folder ends in a doubled slash; the FLDC row holds it with one trailing slash.
  f.answer[QStringLiteral("TfrmInputNameFoulder")] = [&](QDialog* d) {
    Child<QLineEdit>(d, "txtInputNameFoulder")->setText(f.dir.Path() + QStringLiteral("/copy//"));
    Child<QPushButton>(d, "cmdAccept")->click();
  };
  // Made now so the command-line run at the end has this folder to put its copy of the archive in.
  QDir().mkpath(f.dir.Path() + QStringLiteral("/copy"));
  bool wasDisabled = false;
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("New task"));
        EXPECT_TRUE(Child<QRadioButton>(&e, "radOne")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkSaveFolder")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkCatchUp")->isChecked());
        EXPECT_FALSE(Child<QTabWidget>(&e, "PageControlSaveArchive")->isTabVisible(1));
        EXPECT_EQ(Child<QLineEdit>(&e, "txtFileNameNoCompress")->text(), kDefaultNoCompress);
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        // Read while the editor is open: the tray's add is expected to be off then and back on
        // once the editor has closed.
        wasDisabled = !Child<QAction>(f.w.get(), "mTrayAddZadanie")->isEnabled();
        Type(Child<QLineEdit>(&e, "txtTaskName"), QStringLiteral("Docs/-"));  // the filter drops "/" and "-"
        EXPECT_EQ(Child<QLineEdit>(&e, "txtTaskName")->text(), QStringLiteral("Docs"));
        // The file dialog is replaced by a fixed list, so triggering the action adds report.txt
        // without any real dialog; it becomes the first LST row, with FLS_FILES "1".
        e.choose_files() = [&] { return QStringList{f.src + QStringLiteral("/report.txt")}; };
        Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
        // This action raises TfrmInputNamePath, answered above, which adds the masked folder entry
        // as the second LST row, with FLS_FILES "2".
        Child<QAction>(&e, "mInputPathManually")->trigger();
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdSave")->isEnabled());  // HDD without a folder
        // A typed folder gives the HDD target a place, and Save becomes enabled.
        Type(Child<QLineEdit>(&e, "txtSaveFolder"), f.out);
        EXPECT_TRUE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        // Weekly reveals txtWeek; the day chosen from its actions is stored in DATE_ZAD, "1" for
        // Sunday, the same value the stored-schedule test reads back as Sunday.
        Child<QRadioButton>(&e, "radEveryWeek")->click();
        EXPECT_TRUE(Child<QLineEdit>(&e, "txtWeek")->isVisible());
        // findChild is used instead of Child for this day action; the result is dereferenced
        // unchecked, so the action must exist.
        e.findChild<QAction*>(QStringLiteral("mPopVoskresenie"))->trigger();
        EXPECT_EQ(Child<QLineEdit>(&e, "txtWeek")->text(), QStringLiteral("Sunday"));
        // 23:15 is stored as TIME_ZAD "23:15:00".
        Child<QTimeEdit>(&e, "cmbTime")->setTime(QTime(23, 15, 0));
        Child<QComboBox>(&e, "CmbAddDataArchive")->setCurrentIndex(1);
        // Compression is stored by value, not by index: High, at index 2, gives COMPRESS "2",
        // while a later test stores Low as "1" and Medium as "0".
        Child<QComboBox>(&e, "cmbModeCompression")->setCurrentIndex(2);
        // The kind of encryption goes with the password: classic unless AES-256 is chosen.
        EXPECT_FALSE(Child<QRadioButton>(&e, "radAesZip")->isEnabled());
        // Setting a password enables the kind of encryption, with classic chosen; picking AES-256
        // is what sets ZIP_AES to "1".
        Child<QCheckBox>(&e, "checkSetPassword")->click();
        EXPECT_TRUE(Child<QRadioButton>(&e, "radAesZip")->isEnabled());
        EXPECT_TRUE(Child<QRadioButton>(&e, "radClassicZip")->isChecked());
        EXPECT_EQ(Child<QRadioButton>(&e, "radAesZip")->text(),
                  QStringLiteral("AES-256 (needs 7-Zip or a similar program to open)"));
        Child<QRadioButton>(&e, "radAesZip")->click();
        Type(Child<QLineEdit>(&e, "txtPassword"), QStringLiteral("s3cret"));
        Type(Child<QLineEdit>(&e, "txtPasswordRepeat"), QStringLiteral("s3cret"));
        Child<QCheckBox>(&e, "checkAddFileHidden")->click();
        Child<QCheckBox>(&e, "checkFreeHDD")->click();
        // setCurrentIndex alone does not emit activated, because QComboBox emits it only for a
        // user's choice. The signal is raised by hand so the editor reacts as to a pick and
        // enables txtSizeDelete.
        Child<QComboBox>(&e, "cmbSizeDelete")->setCurrentIndex(engine::kSizeManualIndex);
        Q_EMIT Child<QComboBox>(&e, "cmbSizeDelete")->activated(engine::kSizeManualIndex);
        EXPECT_TRUE(Child<QLineEdit>(&e, "txtSizeDelete")->isEnabled());
        // Ticking copy folders with an empty list disables Save until a folder is added.
        Child<QCheckBox>(&e, "checkCopyFolders")->click();
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdSave")->isEnabled());  // no copy folder yet
        // Raises TfrmInputNameFoulder, answered above with the copy folder, and Save comes back.
        Child<QAction>(&e, "mInputPathSaveManually")->trigger();
        EXPECT_TRUE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        // A successful save closes the editor, so InEditor finds it hidden and does not reject it.
        Child<QPushButton>(&e, "cmdSave")->click();
        EXPECT_FALSE(e.isVisible());
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
  // Compared with its state after the editor closed: off while open, on again afterwards.
  EXPECT_TRUE(wasDisabled);
  EXPECT_TRUE(Child<QAction>(f.w.get(), "mTrayAddZadanie")->isEnabled());
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();

  // The list and the scheduler's table see it at once.
  ASSERT_EQ(f.TaskList()->topLevelItemCount(), 1);
  // The new task shows in the list without reloading anything.
  EXPECT_EQ(f.TaskList()->topLevelItem(0)->text(0), QStringLiteral("Docs"));
  // Each stored column is checked against what the steps chose. MESTO is the typed folder, PASSWD
  // is the typed password, LAN_SAVE is "1" because copy folders were ticked, and TIME_ZAD is the
  // time set above.
  const hktest::RawRow r = f.OnlyRow("BDZ");
  const std::map<QString, QString> expected = {
      {"ID", "1"},        {"NAME_ZAD", "Docs"}, {"TYPE_ZAD", "3"},
      {"STATUS", "0"},    {"DATE_ZAD", "1"},    {"TIME_ZAD", "23:15:00"},
      {"MESTO", f.out},   {"TAG_FIL", "0"},     {"PASSWD", "s3cret"},
      {"PORT_FTP", "21"}, {"LOGIN_FTP", ""},    {"PASSWD_FTP", ""},
      {"DIRECT_FTP", ""}, {"HDD_SAVE", "1"},    {"FTP_SAVE", "0"},
      {"CD_SAVE", "0"},   {"LAN_SAVE", "1"},    {"ADRES_FTP", ""},
      {"SET_ARCH", "0"},  {"TYPE_ARCH", "1"},   {"DEV_BURN", ""},
      {"MULT_SESS", "0"}, {"TYP_DEL_AR", "0"},  {"WDD_ARCH", ""},
      {"COMPRESS", "2"},  {"MIRROR", "1"},      {"ONLY_READ", "1"},
      {"HIDDEN", "0"},    {"SYSTEM", "1"},      {"NO_COMPRES", kDefaultNoCompress},
      {"AUTO_DEL", "1"},  {"CATCH_UP", "1"},    {"ZIP_AES", "1"}};
  // Values are trimmed before comparing because the raw row may keep column padding; a failure
  // names the column.
  for (const auto& [column, value] : expected) EXPECT_EQ(r.value(column).trimmed(), value) << column.toStdString();
  // The task table must not have a COLOR_CUB column at all.
  EXPECT_FALSE(r.contains(QStringLiteral("COLOR_CUB")));
  // LST rows come in the order the sources were added: the picked file first, then the masked
  // folder.
  const auto sources = f.Rows("LST");
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].value("NAME_FILES"), f.src + QStringLiteral("/report.txt"));
  EXPECT_EQ(sources[0].value("FLS_FILES"), QStringLiteral("1"));
  EXPECT_EQ(sources[1].value("NAME_FILES"), f.src + QStringLiteral("/*.doc|~*.tmp"));
  EXPECT_EQ(sources[1].value("FLS_FILES"), QStringLiteral("2"));
  const auto folders = f.Rows("FLDC");
  ASSERT_EQ(folders.size(), 1u);
  // One FLDC row, with the doubled slash collapsed to a single trailing slash.
  EXPECT_EQ(folders[0].value("FOLD_COPY"), f.dir.Path() + QStringLiteral("/copy/"));

  // The task runs as saved.
  f.w.reset();
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Without DISPLAY the child has no X display to reach. Without HOARDKEEP_HOME it can find its
  // folder only through --program-folder.
  env.remove(QStringLiteral("DISPLAY"));
  env.remove(QStringLiteral("HOARDKEEP_HOME"));
  p.setProcessEnvironment(env);
  // HK_BINARY is the program's own binary, run by task name with the fixture's program folder.
  p.start(QStringLiteral(HK_BINARY),
          {QStringLiteral("--run-task"), QStringLiteral("Docs"), QStringLiteral("--program-folder"), f.folder});
  // Allowed up to a minute; on a non-zero exit, the child's output is printed with the failure.
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
  // Exactly one archive named after the task must appear in the save folder.
  const QStringList made = QDir(f.out).entryList({QStringLiteral("Docs_*.zip")}, QDir::Files);
  ASSERT_EQ(made.size(), 1);
  QByteArray tested;
  // 7zz's test command with the password checks that the archive opens and is intact; its output
  // is kept for the failure message.
  EXPECT_EQ(
      hktest::RunTool(QStringLiteral("7zz"),
                      {QStringLiteral("t"), QStringLiteral("-ps3cret"), f.out + QLatin1Char('/') + made[0]}, &tested),
      0)
      << tested.toStdString();
  // A technical listing (-slt) prints a Method line for each entry, which shows whether AES-256
  // was really used.
  EXPECT_EQ(hktest::RunTool(QStringLiteral("7zz"),
                            {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ps3cret"),
                             f.out + QLatin1Char('/') + made[0]},
                            &tested),
            0);
  EXPECT_TRUE(tested.contains("Method = AES-256 ")) << tested.toStdString();
  // The copy folder gets its own archive of the same name.
  EXPECT_EQ(QDir(f.dir.Path() + QStringLiteral("/copy")).entryList({QStringLiteral("Docs_*.zip")}, QDir::Files).size(),
            1);
}

TEST(Editor, EditKeepsCopyFoldersWhenTheFolderTargetIsOffAndReplacesThemWhenOn) {
  EditorFixture f;
  // Returns the new task's id, so a value above zero means it was added; the editor below expects
  // this task to open daily with copy folders ticked and dir/copy listed.
  ASSERT_GT(f.AddTask(QStringLiteral("Mail"), SCHEDULE_DAILY, QStringLiteral("10:00:00"), 1, 0, 0, 1), 0);
  const QString old = f.dir.Path() + QStringLiteral("/copy");
  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Edit task"));
        EXPECT_TRUE(Child<QRadioButton>(&e, "radEveryDay")->isChecked());
        ASSERT_TRUE(Child<QCheckBox>(&e, "checkCopyFolders")->isChecked());
        ASSERT_EQ(Child<QListWidget>(&e, "listCopyFolders")->count(), 1);
        EXPECT_EQ(Child<QListWidget>(&e, "listCopyFolders")->item(0)->text(), old);
        // Unticking empties the visible list, yet the stored FLDC row is expected to survive the
        // save, because the folder target is now off.
        Child<QCheckBox>(&e, "checkCopyFolders")->click();
        EXPECT_EQ(Child<QListWidget>(&e, "listCopyFolders")->count(), 0);
        // FTP fields take host names and folders with hyphens and slashes, and five-digit ports.
        Child<QCheckBox>(&e, "checkFTP")->click();
        // Typed key by key, so the field's filter must let through hyphens and dots in host names.
        Type(Child<QLineEdit>(&e, "txtAddressFTP"), QStringLiteral("backup-nas.lan"));
        Type(Child<QLineEdit>(&e, "txtLoginFTP"), QStringLiteral("me"));
        Type(Child<QLineEdit>(&e, "txtPasswordFTP"), QStringLiteral("pw"));
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPasswordFTP")->echoMode(), QLineEdit::Password);
        Type(Child<QLineEdit>(&e, "txtChangeDirFTP"), QStringLiteral("/srv/backups"));
        Child<QLineEdit>(&e, "txtPortFTP")->clear();
        // Six digits typed into a five-digit field leave "70000", which is above 65535, so Save
        // turns off.
        Type(Child<QLineEdit>(&e, "txtPortFTP"), QStringLiteral("700001"));
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPortFTP")->text(), QStringLiteral("70000"));
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdSave")->isEnabled());  // beyond 65535
        // Cleared first, because Type appends.
        Child<QLineEdit>(&e, "txtPortFTP")->clear();
        Type(Child<QLineEdit>(&e, "txtPortFTP"), QStringLiteral("65021"));
        ASSERT_TRUE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        Child<QPushButton>(&e, "cmdSave")->click();
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
  hktest::RawRow r = f.OnlyRow("BDZ");
  // LAN_SAVE follows the copy-folders box, which was left unticked.
  EXPECT_EQ(r.value("LAN_SAVE"), QStringLiteral("0"));
  EXPECT_EQ(r.value("ADRES_FTP"), QStringLiteral("backup-nas.lan"));
  EXPECT_EQ(r.value("DIRECT_FTP"), QStringLiteral("/srv/backups"));
  EXPECT_EQ(r.value("PORT_FTP"), QStringLiteral("65021"));
  ASSERT_EQ(f.Rows("FLDC").size(), 1u);
  // The old copy folder is still stored, because saving with the target off leaves FLDC alone.
  EXPECT_EQ(f.Rows("FLDC")[0].value("FOLD_COPY"), old);

  // Accepted directly, without clicking cmdAccept.
  f.answer[QStringLiteral("TfrmInputNameFoulder")] = [](QDialog* d) {
    Child<QLineEdit>(d, "txtInputNameFoulder")->setText(QStringLiteral("/mnt/new"));
    d->accept();
  };
  // Selected again so Enter on the list has a current row to open.
  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkFTP")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPortFTP")->text(), QStringLiteral("65021"));
        // The box reopens unticked, as saved the first time.
        EXPECT_FALSE(Child<QCheckBox>(&e, "checkCopyFolders")->isChecked());
        Child<QCheckBox>(&e, "checkCopyFolders")->click();
        // With the box ticked again and a new folder added, saving replaces the stored copy
        // folders: only "/mnt/new" remains.
        Child<QAction>(&e, "mInputPathSaveManually")->trigger();
        Child<QPushButton>(&e, "cmdSave")->click();
      },
      [&] {
        // Enter on the list edits too.
        f.TaskList()->setFocus();
        // Return on the focused list opens the editor like butEdit.
        QTest::keyClick(f.TaskList(), Qt::Key_Return);
      });
  const auto folders = f.Rows("FLDC");
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0].value("FOLD_COPY"), QStringLiteral("/mnt/new"));
}

TEST(Editor, NameTakenInAnotherCaseAndTheAtLeastOneTargetRule) {
  EditorFixture f;
  f.AddTask(QStringLiteral("Photos"), SCHEDULE_DAILY, QStringLiteral("10:00:00"));
  f.AddTask(QStringLiteral("Mail"), SCHEDULE_DAILY, QStringLiteral("11:00:00"));
  f.InEditor(
      [&](TaskEditor& e) {
        e.choose_files() = [&] { return QStringList{f.src + QStringLiteral("/report.txt")}; };
        Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
        Type(Child<QLineEdit>(&e, "txtSaveFolder"), f.out);
        // "pHOTOS" matches "Photos" ignoring case, so the taken label shows and Save is off.
        Type(Child<QLineEdit>(&e, "txtTaskName"), QStringLiteral("pHOTOS"));
        EXPECT_FALSE(Child<QLabel>(&e, "lblNameTaken")->isHidden());
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        // Appended to the name, giving "pHOTOS2", which is free.
        Type(Child<QLineEdit>(&e, "txtTaskName"), QStringLiteral("2"));
        EXPECT_TRUE(Child<QLabel>(&e, "lblNameTaken")->isHidden());
        EXPECT_TRUE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        // The only target cannot be switched off.
        Child<QCheckBox>(&e, "checkSaveFolder")->click();
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkSaveFolder")->isChecked());
        // Removing the last source disables OK.
        Child<QPushButton>(&e, "cmdDelete")->click();
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdDeleteAll")->isEnabled());
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
  // The refused untick is the only message these steps produce.
  EXPECT_EQ(f.messages, QStringList{"At least one location for saving the results must be selected!"});
  EXPECT_EQ(f.Rows("BDZ").size(), 3u);  // cancelled: nothing saved

  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        // setText replaces the name instead of appending; a task's own name in another case does
        // not count as taken.
        Child<QLineEdit>(&e, "txtTaskName")->setText(QStringLiteral("PHOTOS"));  // its own name, in another case
        EXPECT_TRUE(Child<QLabel>(&e, "lblNameTaken")->isHidden());
        EXPECT_TRUE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
}

TEST(Editor, StoredSchedulesReopenAsSaved) {
  EditorFixture f;
  const QString prog = f.folder;
  const int weekly = f.AddTask(QStringLiteral("Weekly"), SCHEDULE_WEEKLY, QStringLiteral("08:00:00"));
  const int monthly = f.AddTask(QStringLiteral("Monthly"), SCHEDULE_MONTHLY, QStringLiteral("09:00:00"));
  const int once = f.AddTask(QStringLiteral("Once"), SCHEDULE_ONCE, QStringLiteral("07:30:00"));
  // DATE_ZAD is written straight into the table, bypassing the editor: weekly as "1", monthly as
  // "15".
  ASSERT_TRUE(hktest::PatchTask(prog, weekly, "DATE_ZAD", QStringLiteral("1")));
  ASSERT_TRUE(hktest::PatchTask(prog, monthly, "DATE_ZAD", QStringLiteral("15")));
  // Written under another date format (ISO) than the current one (dd.MM.yyyy).
  ASSERT_TRUE(hktest::PatchTask(prog, once, "DATE_ZAD", QStringLiteral("2026-05-02")));
  // Reloads the list so the patched rows are what the editor opens.
  f.w->Core()->Tasks()->ShowTaskList();

  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_TRUE(Child<QRadioButton>(&e, "radEveryWeek")->isChecked());
        // The stored "1" checks the Sunday action and leaves the Monday one unchecked, and Form()
        // carries it as weekday 1.
        EXPECT_TRUE(e.findChild<QAction*>(QStringLiteral("mPopVoskresenie"))->isChecked());
        EXPECT_FALSE(e.findChild<QAction*>(QStringLiteral("mPopPonedeknik"))->isChecked());
        EXPECT_EQ(Child<QLineEdit>(&e, "txtWeek")->text(), QStringLiteral("Sunday"));
        EXPECT_EQ(e.Form().weekday, 1);
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
  f.SelectRow(1);
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_TRUE(Child<QRadioButton>(&e, "radEveryMesyac")->isChecked());
        // Day 15 checks the N15 action and shows "15".
        EXPECT_TRUE(e.findChild<QAction*>(QStringLiteral("N15"))->isChecked());
        EXPECT_EQ(Child<QLineEdit>(&e, "txtMesyac")->text(), QStringLiteral("15"));
        EXPECT_EQ(Child<QTimeEdit>(&e, "cmbTime")->time(), QTime(9, 0, 0));
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
  // Day numbers for weekly and monthly tasks raise no date-format warning.
  EXPECT_FALSE(f.modals.contains(QStringLiteral("TfrmWarningErrorFormatDate")));
  f.SelectRow(2);
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_TRUE(Child<QRadioButton>(&e, "radOne")->isChecked());
        // The ISO date is still read as its day, even though the current format is dd.MM.yyyy.
        EXPECT_EQ(Child<QDateEdit>(&e, "cmbDate")->date(),
                  QDate(2026, 5, 2));  // still its day, now in the current format
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
  // The date warning comes between the second and third editor, so it is raised while the once
  // task's date is loaded, and the editor still opens after it.
  EXPECT_EQ(f.modals, (QStringList{"TfrmNewEdit", "TfrmNewEdit", "TfrmWarningErrorFormatDate", "TfrmNewEdit"}));
}

TEST(Editor, ACatchUpChoiceIsOffForAnExistingTaskUntilTheUserTicksIt) {
  EditorFixture f;
  f.AddTask(QStringLiteral("Nightly"), SCHEDULE_DAILY, QStringLiteral("02:00:00"));
  f.w->Core()->Tasks()->ShowTaskList();
  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        // Off for an existing task, unlike a new task, whose box starts ticked.
        EXPECT_FALSE(Child<QCheckBox>(&e, "checkCatchUp")->isChecked());
        EXPECT_EQ(Child<QCheckBox>(&e, "checkCatchUp")->text(),
                  QStringLiteral("If the computer was off at that time, run the task as soon as possible"));
        // A task run at start-up has no time to miss.
        Child<QRadioButton>(&e, "radLoadProgram")->click();
        // A start-up run disables catch-up; going back to daily enables it again.
        EXPECT_FALSE(Child<QCheckBox>(&e, "checkCatchUp")->isEnabled());
        Child<QRadioButton>(&e, "radEveryDay")->click();
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkCatchUp")->isEnabled());
        Child<QCheckBox>(&e, "checkCatchUp")->click();
        Child<QPushButton>(&e, "cmdSave")->click();
        EXPECT_FALSE(e.isVisible());
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
  // Ticked by the user and saved, it is stored as "1".
  EXPECT_EQ(f.OnlyRow("BDZ").value(QStringLiteral("CATCH_UP")), QStringLiteral("1"));
}

TEST(Editor, PickersRefuseDuplicatesAndNormaliseMasks) {
  EditorFixture f;
  // This answer runs each time the masks dialog shows for a picked folder.
  f.answer[QStringLiteral("TfrmSelectFiles")] = [](QDialog* d) {
    EXPECT_EQ(Child<QLineEdit>(d, "txtMaskAdd")->text(), QStringLiteral("*.*"));  // reset on every showing
    Child<QLineEdit>(d, "txtMaskAdd")->setText(QStringLiteral(" *.DOC"));
    Child<QLineEdit>(d, "txtMaskExclude")->setText(QStringLiteral("*"));
    Child<QPushButton>(d, "cmbOk")->click();
  };
  QString typedFolder;
  f.answer[QStringLiteral("TfrmInputNameFoulder")] = [&](QDialog* d) {
    // Accept starts disabled on each showing, before a name is typed.
    EXPECT_FALSE(Child<QPushButton>(d, "cmdAccept")->isEnabled());
    Child<QLineEdit>(d, "txtInputNameFoulder")->setText(typedFolder);
    Child<QPushButton>(d, "cmdAccept")->click();
  };
  store::SourceList entries;
  QStringList copies, shown;
  f.InEditor(
      [&](TaskEditor& e) {
        const QString a = f.src + QStringLiteral("/report.txt"), b = f.src + QStringLiteral("/notes.doc");
        e.choose_files() = [&] { return QStringList{a}; };
        Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
        // The upper-cased path matches the file already listed, ignoring case, so it is refused
        // with a message naming it upper-cased; notes.doc is added.
        e.choose_files() = [&] { return QStringList{a.toUpper(), b}; };
        Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
        // The folder picker returns src both times. The second pick still asks for masks, because
        // its message names the masked entry, and is then refused as a duplicate.
        e.choose_folder() = [&](const QString&) { return f.src; };
        Child<QAction>(&e, "mInputPathDialogWindows")->trigger();
        Child<QAction>(&e, "mInputPathDialogWindows")->trigger();
        // A special folder that does not exist adds nothing and asks for no masks.
        e.special_folder() = [&](QStandardPaths::StandardLocation) { return f.dir.Path() + QStringLiteral("/none"); };
        const qsizetype masks = f.modals.count(QStringLiteral("TfrmSelectFiles"));
        Child<QPushButton>(&e, "cmdMyMusic")->click();
        EXPECT_EQ(f.modals.count(QStringLiteral("TfrmSelectFiles")), masks);
        e.special_folder() = [&](QStandardPaths::StandardLocation) { return f.out; };
        // Both clicks add an entry for out, each asking for masks, so out appears twice.
        Child<QPushButton>(&e, "cmdMyDoc")->click();
        Child<QPushButton>(&e, "cmdMyDoc")->click();  // special folders are not tested for duplicates
        Child<QCheckBox>(&e, "checkCopyFolders")->click();
        // "/mnt/data//" is stored as "/mnt/data/". "x" adds nothing and says nothing. "/MNT/DATA/"
        // is refused, with a message, as the same folder in another case.
        for (const char* typed : {"/mnt/data//", "x", "/MNT/DATA/"}) {
          typedFolder = QLatin1String(typed);
          Child<QAction>(&e, "mInputPathSaveManually")->trigger();
        }
        // Read while the editor is still open, because the editor is rejected when the steps end.
        entries = e.Form().sources;
        copies = e.Form().copy_folders;
        for (int i = 0; i < Child<QTreeWidget>(&e, "ListFiles")->topLevelItemCount(); ++i)
          shown << Child<QTreeWidget>(&e, "ListFiles")->topLevelItem(i)->text(0);
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
  const QString folderEntry = f.src + QStringLiteral("/*.doc|*.*");
  // Each string ends in its kind letter, f on the two files and p on the three folder entries, in
  // the order they were added.
  EXPECT_EQ(entries, hktest::Sources({f.src + "/report.txtf", f.src + "/notes.docf", folderEntry + "p",
                                      f.out + "/*.doc|*.*p", f.out + "/*.doc|*.*p"}));
  EXPECT_EQ(copies, QStringList{"/mnt/data/"});
  // The list shows the entries without their kind letter; the picture tells file from folder.
  QStringList plain;
  // StoredName gives each entry without its kind letter, which is what the list is expected to
  // show.
  for (const store::SourceEntry& entry : entries) plain << entry.StoredName();
  EXPECT_EQ(shown, plain);
  // Exactly four messages, in order: the file duplicate, the folder duplicate, the missing special
  // folder, and the copy-folder duplicate.
  EXPECT_EQ(f.messages, (QStringList{"The file: " + f.src.toUpper() + "/REPORT.TXT is already in the list.",
                                     "The folder: " + folderEntry + " is already in the list.",
                                     "No folder for copying is detected! The Music folder '" + f.dir.Path() +
                                         "/none' does not exist.",
                                     "The folder: /MNT/DATA/ is already in the list."}));
}

TEST(Editor, TypedTimeCompressionByValueAndAOnceTaskAlreadyPassed) {
  EditorFixture f;
  const QDate today = QDate::currentDate();
  struct Case {
    const char* name;
    QDate date;
    bool warned;
  } cases[] = {{"Yesterday", today.addDays(-1), true}, {"Tomorrow", today.addDays(1), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.messages.clear();
    f.InEditor(
        [&](TaskEditor& e) {
          QStringList choices;
          for (int i = 0; i < Child<QComboBox>(&e, "cmbModeCompression")->count(); ++i)
            choices << Child<QComboBox>(&e, "cmbModeCompression")->itemText(i);
          // Three choices in this order, with Medium chosen for a new task.
          EXPECT_EQ(choices, (QStringList{"Low", "Medium", "High"}));
          EXPECT_EQ(Child<QComboBox>(&e, "cmbModeCompression")->currentText(), QStringLiteral("Medium"));
          Child<QComboBox>(&e, "cmbModeCompression")->setCurrentIndex(0);
          Type(Child<QLineEdit>(&e, "txtTaskName"), QLatin1String(c.name));
          e.choose_files() = [&] { return QStringList{f.src + QStringLiteral("/report.txt")}; };
          Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
          Type(Child<QLineEdit>(&e, "txtSaveFolder"), f.out);
          // A click into each box, then the date and the time typed as they read.
          const QString date = c.date.toString(QStringLiteral("dd.MM.yyyy"));
          for (auto [edit, typed] :
               {std::pair<QDateTimeEdit*, QString>{Child<QDateEdit>(&e, "cmbDate"), date},
                std::pair<QDateTimeEdit*, QString>{Child<QTimeEdit>(&e, "cmbTime"), QStringLiteral("22:00:00")}}) {
            // The QLineEdit inside the date or time edit is clicked in its middle before typing,
            // as a user would click into the box.
            auto* box = edit->findChild<QLineEdit*>();
            ASSERT_NE(box, nullptr);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
            QTest::keyClicks(edit, typed);
            EXPECT_EQ(edit->text(), typed);
          }
          Child<QPushButton>(&e, "cmdSave")->click();
          EXPECT_FALSE(e.isVisible());
        },
        [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
    const QString warning = QStringLiteral("The date and time of this task have already passed");
    // Matched as a substring among all messages, so any message containing the warning counts.
    EXPECT_EQ(!f.messages.filter(warning).isEmpty(), c.warned) << f.messages.join('\n').toStdString();
  }
  const auto rows = f.Rows("BDZ");
  int checked = 0;
  // Rows with TYPE_ZAD "-1" are skipped; both tasks must be stored Low, as COMPRESS "1", with the
  // typed time.
  for (const auto& r : rows) {
    if (r.value(QStringLiteral("TYPE_ZAD")) == QLatin1String("-1")) continue;
    EXPECT_EQ(r.value(QStringLiteral("COMPRESS")).trimmed(), QStringLiteral("1"));  // Low, as before
    EXPECT_EQ(r.value(QStringLiteral("TIME_ZAD")).trimmed(), QStringLiteral("22:00:00"));
    ++checked;
  }
  EXPECT_EQ(checked, 2);

  // Opened again, the stored values show as chosen; saved unchanged, the passed task says nothing.
  f.messages.clear();
  // Row 0 is the task named Yesterday, as the name check inside confirms.
  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_EQ(Child<QLineEdit>(&e, "txtTaskName")->text(), QStringLiteral("Yesterday"));
        EXPECT_EQ(Child<QComboBox>(&e, "cmbModeCompression")->currentText(), QStringLiteral("Low"));
        // Switching to Medium is stored as "0"; saving the passed task again gives no warning.
        Child<QComboBox>(&e, "cmbModeCompression")->setCurrentIndex(1);
        Child<QPushButton>(&e, "cmdSave")->click();
        EXPECT_FALSE(e.isVisible());
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
  EXPECT_EQ(f.OnlyRow("BDZ").value(QStringLiteral("COMPRESS")).trimmed(), QStringLiteral("0"));  // Medium
}

TEST(Editor, FailedOrRefusedSaveKeepsTheDialogOpen) {
  EditorFixture f;
  // Path of the LST table file in the program folder, used to make it unwritable below.
  const QString table = platform::DbfTable::FindTableFile(f.folder, QStringLiteral("LST"));
  bool stillOpen = false;
  f.InEditor(
      [&](TaskEditor& e) {
        e.choose_files() = [&] { return QStringList{f.src + QStringLiteral("/report.txt")}; };
        Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
        Type(Child<QLineEdit>(&e, "txtTaskName"), QStringLiteral("Docs"));
        // A folder longer than its column is refused by name before the store sees it.
        Child<QLineEdit>(&e, "txtSaveFolder")->setText(QStringLiteral("/") + QString(300, QLatin1Char('d')));
        Child<QPushButton>(&e, "cmdSave")->click();
        EXPECT_TRUE(e.isVisible());
        ASSERT_EQ(f.messages.size(), 1);
        EXPECT_TRUE(f.messages[0].contains(QStringLiteral("folder for saving"))) << f.messages[0].toStdString();
        // A table the store cannot write: the add-failure window, and the dialog stays.
        Child<QLineEdit>(&e, "txtSaveFolder")->setText(f.out);
        // The table is moved aside and a directory of the same name put in its place, so writing
        // it fails. It is put back inside the steps, before the editor closes.
        QFile::rename(table, table + QStringLiteral(".away"));
        QDir().mkpath(table);
        Child<QPushButton>(&e, "cmdSave")->click();
        stillOpen = e.isVisible();
        QDir().rmdir(table);
        QFile::rename(table + QStringLiteral(".away"), table);
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
  EXPECT_TRUE(stillOpen);
  // The add-failure dialog was raised, and the list stays empty because nothing was added.
  EXPECT_TRUE(f.modals.contains(QStringLiteral("TfrmWarningErrorAddTask")));
  EXPECT_EQ(f.TaskList()->topLevelItemCount(), 0);

  // A rewrite that fails says so and stays open too.
  f.AddTask(QStringLiteral("Mail"), SCHEDULE_DAILY, QStringLiteral("10:00:00"));
  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        // Same trick during an edit, so it is the rewrite of an existing task that fails.
        QFile::rename(table, table + QStringLiteral(".away"));
        QDir().mkpath(table);
        Child<QPushButton>(&e, "cmdSave")->click();
        stillOpen = e.isVisible();
        QDir().rmdir(table);
        QFile::rename(table + QStringLiteral(".away"), table);
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(f.modals.contains(QStringLiteral("TfrmWarningErrorSaveTask")));
}

TEST(Editor, NothingAddsOrEditsATaskWhileARunIsActive) {
  EditorFixture f;
  f.AddTask(QStringLiteral("Mail"), SCHEDULE_DAILY, QStringLiteral("10:00:00"));
  f.SelectRow(0);
  // A run marked active, with the busy UI set, is the state every entry point must respect.
  f.data().CurrentRun().active = true;
  f.w->SetBusyUi(true);
  // Buttons and actions are both read through the "enabled" property, so one loop covers both
  // kinds.
  for (const char* name : {"butNew", "butEdit", "mFileNew", "mFileEdit", "mTrayAddZadanie"}) {
    QObject* o = f.w->findChild<QObject*>(QLatin1String(name));
    ASSERT_NE(o, nullptr) << name;
    EXPECT_FALSE(o->property("enabled").toBool()) << name;
  }
  // The slot, the tray action, Enter and a double-click are all tried directly, not just the
  // disabled widgets.
  f.w->onNewTask();
  Child<QAction>(f.w.get(), "mTrayAddZadanie")->trigger();
  f.TaskList()->setFocus();
  QTest::keyClick(f.TaskList(), Qt::Key_Return);
  Q_EMIT f.TaskList()->itemDoubleClicked(f.TaskList()->topLevelItem(0), 0);
  // None of these tries raised any dialog.
  EXPECT_TRUE(f.modals.isEmpty());
  f.data().CurrentRun().active = false;
  f.w->SetBusyUi(false);
  EXPECT_TRUE(Child<QAction>(f.w.get(), "mTrayAddZadanie")->isEnabled());
  EXPECT_TRUE(Child<QToolButton>(f.w.get(), "butNew")->isEnabled());
  Child<QAction>(f.w.get(), "mTrayAddZadanie")->trigger();
  // Once the run ends, the tray's add opens exactly one editor.
  EXPECT_EQ(f.modals, QStringList{"TfrmNewEdit"});
}

TEST(Editor, FtpServerListFillsTheFtpPage) {
  EditorFixture f;
  // The second title differs from the first only in case, so it is expected to be refused.
  std::vector<FtpConnection> toAdd = {{"Home", "backup-nas.lan", "2121", "me", "pw", "/srv/backups"},
                                      {"HOME", "other", "21", "x", "", ""}};
  size_t next = 0;
  f.answer[QStringLiteral("TfrmAddEditFTP")] = [&](QDialog* d) {
    // The cast assumes the TfrmAddEditFTP dialog is an FtpServerDialog.
    auto* a = static_cast<FtpServerDialog*>(d);
    d->show();
    // The address starts pre-filled, so it and the port are cleared before typing.
    EXPECT_EQ(Child<QLineEdit>(d, "txtAddressFTP")->text(), QStringLiteral("ftp._______"));
    EXPECT_EQ(Child<QLineEdit>(d, "txtPassword")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(Child<QPushButton>(d, "cmdAddFTP")->isEnabled());
    // next advances once per showing, so the first add uses Home and the second uses HOME.
    const FtpConnection& c = toAdd[next++];
    Child<QLineEdit>(d, "txtAddressFTP")->clear();
    Child<QLineEdit>(d, "txtPort")->clear();
    Type(Child<QLineEdit>(d, "txtTitle"), c.title);
    Type(Child<QLineEdit>(d, "txtAddressFTP"), c.address);
    Type(Child<QLineEdit>(d, "txtPort"), c.port);
    Type(Child<QLineEdit>(d, "txtLogin"), c.login);
    Type(Child<QLineEdit>(d, "txtPassword"), c.password);
    Type(Child<QLineEdit>(d, "txtRootDirectory"), c.folder);
    EXPECT_EQ(a->Fields().address, c.address);
    EXPECT_EQ(a->Fields().folder, c.folder);
    Child<QPushButton>(d, "cmdAddFTP")->click();
  };
  f.answer[QStringLiteral("TfrmListFTPServer")] = [&](QDialog* d) {
    // Before any ftp.ini exists, OK and Edit are both disabled.
    EXPECT_FALSE(Child<QPushButton>(d, "cmdOK")->isEnabled());  // no ftp.ini yet
    EXPECT_FALSE(Child<QPushButton>(d, "cmdEditFTP")->isEnabled());
    Child<QPushButton>(d, "cmdAddFTP")->click();
    Child<QPushButton>(d, "cmdAddFTP")->click();  // the same title in another case
    // The refused duplicate leaves one connection, and OK is enabled.
    ASSERT_EQ(Child<QListWidget>(d, "ListBoxFTP")->count(), 1);
    EXPECT_TRUE(Child<QPushButton>(d, "cmdOK")->isEnabled());
    Child<QPushButton>(d, "cmdOK")->click();
  };
  f.InEditor(
      [&](TaskEditor& e) {
        Child<QCheckBox>(&e, "checkFTP")->click();
        Child<QPushButton>(&e, "cmdSelectFTP")->click();
        EXPECT_EQ(Child<QLineEdit>(&e, "txtAddressFTP")->text(), QStringLiteral("backup-nas.lan"));
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPortFTP")->text(), QStringLiteral("2121"));
        EXPECT_EQ(Child<QLineEdit>(&e, "txtLoginFTP")->text(), QStringLiteral("me"));
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPasswordFTP")->text(), QStringLiteral("pw"));
        EXPECT_EQ(Child<QLineEdit>(&e, "txtChangeDirFTP")->text(), QStringLiteral("/srv/backups"));
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
  EXPECT_EQ(f.messages, QStringList{"There is an FTP connection with this name already!"});
  // Read back from the file: only Home was stored.
  EXPECT_EQ(FtpServerList(f.folder).Titles(), QStringList{"Home"});
  // ftp.ini holds the typed password, and it has no read bit for group or others; f.folder is
  // joined to the name without a slash.
  EXPECT_EQ(QFile::permissions(f.folder + "ftp.ini") & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// Titles ftp.ini cannot hold are refused with a message instead of vanishing, a rename to one
// keeps the connection, and blanks around a title do not slip past the duplicate check.
TEST(Editor, FtpServerListRefusesTitlesTheFileCannotHold) {
  EditorFixture f;
  // The list dialog is built directly, outside the editor, with hooks that catch warnings and
  // answer each add or edit dialog.
  FtpServerListDialog l(f.data().Paths());
  QStringList warnings;
  QString typed;
  FormHooks hooks;
  hooks.warning = [&](const QString& text) { warnings << text; };
  // Every add or edit dialog gets the current typed title, a fixed address and a login, and is
  // accepted.
  hooks.modal = [&](QDialog* d) {
    Child<QLineEdit>(d, "txtTitle")->setText(typed);
    Child<QLineEdit>(d, "txtAddressFTP")->setText(QStringLiteral("nas.lan"));
    Child<QLineEdit>(d, "txtLogin")->setText(QStringLiteral("me"));
    d->accept();
  };
  l.SetHooks(hooks);
  // Loads the list before the first add.
  l.Prepare();
  typed = QStringLiteral("Home");
  l.onAdd();
  const QString unfit = QStringLiteral("The name of an FTP connection cannot be empty or contain square brackets!");
  const QString taken = QStringLiteral("There is an FTP connection with this name already!");
  const struct {
    const char* title;
    const QString& message;
  } refused[] = {{"Backup [NAS]", unfit}, {"a]b", unfit}, {"   ", unfit}, {"Home ", taken}, {" HOME", taken}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.title);
    warnings.clear();
    typed = QString::fromUtf8(r.title);
    l.onAdd();
    EXPECT_EQ(warnings, QStringList{r.message});
    EXPECT_EQ(Child<QListWidget>(&l, "ListBoxFTP")->count(), 1);
  }
  warnings.clear();
  typed = QStringLiteral("a]b");
  Child<QListWidget>(&l, "ListBoxFTP")->setCurrentRow(0);
  // Renaming Home to an unfit title is refused, and the connection is kept with its address.
  l.onEdit();
  EXPECT_EQ(warnings, QStringList{unfit});
  // Stored trimmed, as "Office".
  typed = QStringLiteral(" Office ");
  l.onAdd();
  // Reloads from the file, so the titles checked are the stored ones.
  l.Prepare();  // as on reopening
  EXPECT_EQ(Titles(Child<QListWidget>(&l, "ListBoxFTP")), (QStringList{"Home", "Office"}));
  EXPECT_EQ(FtpServerList(f.folder).Read(QStringLiteral("Home"))->address, QStringLiteral("nas.lan"));
}

TEST(Editor, TaskListThatCannotBeReopenedAfterASaveEndsTheProgram) {
  EditorFixture f;
  const QString table = platform::DbfTable::FindTableFile(f.folder, QStringLiteral("BDZ"));
  // Saved, and then the task table is gone before the list is read again.
  f.w->Core()->Store()->SetStepHook([&](const char* step) {
    if (QLatin1String(step) != QLatin1String("committed")) return;
    QFile::rename(table, table + QStringLiteral(".away"));
    QDir().mkpath(table);
  });
  f.InEditor(
      [&](TaskEditor& e) {
        e.choose_files() = [&] { return QStringList{f.src + QStringLiteral("/report.txt")}; };
        Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
        Type(Child<QLineEdit>(&e, "txtTaskName"), QStringLiteral("Docs"));
        Type(Child<QLineEdit>(&e, "txtSaveFolder"), f.out);
        Child<QPushButton>(&e, "cmdSave")->click();
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
  EXPECT_TRUE(
      f.messages.contains(QStringLiteral("Cannot save the task configuration. Either your account lacks access "
                                         "permissions or the Vorbex folder is damaged!")));
  // The failed reload ends the program with code 1.
  EXPECT_EQ(f.quitCode, 1);
  // The table is put back, so later reads of the folder work.
  QDir().rmdir(table);
  QFile::rename(table + QStringLiteral(".away"), table);
}

// Ticking CD-ROM asks the window's burner, system scan and all; when nothing usable is found the
// detection's own outcome chooses the message.
TEST(Editor, CdRomBoxListsTheDrivesOrSaysWhyThereAreNone) {
  EditorFixture f;
  const QString image = f.dir.Path() + QStringLiteral("/disc.iso");
  // For this scope the variable names a stdio: drive backed by an image file, so a drive is found
  // without hardware.
  hktest::EnvGuard drives("HOARDKEEP_EXTRA_DRIVES", QStringLiteral("stdio:") + image);
  f.InEditor(
      [&](TaskEditor& e) {
        Child<QCheckBox>(&e, "checkDisc")->click();
        // The scan runs off the window's thread; the box fills when it is done.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
              // Waits until the box has drives or the tick has been taken back, whichever comes
              // first, up to 30 seconds.
              return Child<QComboBox>(&e, "cmbDrives")->count() > 0 || !Child<QCheckBox>(&e, "checkDisc")->isChecked();
            },
            30000));
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkDisc")->isChecked());
        // The extra drive is listed as "1,0,0 stdio:" followed by the image path.
        EXPECT_GE(Child<QComboBox>(&e, "cmbDrives")->findText(QStringLiteral("1,0,0 stdio:") + image), 0);
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();

  struct Case {
    const char* name;
    QString problem;
    QString shown;
  } cases[] = {
      {"no drive", kNoBurnDevicesText, QStringLiteral("No devices for burning CDs/DVDs are detected in the system!")},
      {"detection failed", kBurnDetectErrorText,
       QStringLiteral("An error occurred while detecting devices for burning CDs/DVDs in the system!")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.messages.clear();
    f.InEditor(
        [&](TaskEditor& e) {
          // Detection is replaced by one that finds nothing and reports a problem; the box is
          // expected to untick, with a message chosen by that problem.
          e.detect_devices() = [&](QString* problem) {
            *problem = c.problem;
            return QStringList();
          };
          Child<QCheckBox>(&e, "checkDisc")->click();
          ASSERT_TRUE(QTest::qWaitFor([&] { return !Child<QCheckBox>(&e, "checkDisc")->isChecked(); }, 30000));
        },
        [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
    EXPECT_EQ(f.messages, QStringList{c.shown});
  }
}

namespace {

// Typed as a keyboard types it: a colon comes with its Shift.
void TypeKeys(QWidget* box, const QString& text) {
  // Every other character is sent as a plain key click of its Latin-1 value.
  for (QChar c : text) {
    if (c == QLatin1Char(':')) {
      QTest::keyPress(box, Qt::Key_Shift);
      // The Shift press and release around the click follow a real keyboard, where ':' needs
      // Shift.
      QTest::keyClick(box, ':', Qt::ShiftModifier);
      QTest::keyRelease(box, Qt::Key_Shift);
    } else {
      QTest::keyClick(box, c.toLatin1());
    }
  }
}

}  // namespace

TEST(Editor, ATimeTypedAsItReadsIsThatTime) {
  EditorFixture f;
  enum class From { FirstClick, Seconds, EndKey };
  struct Case {
    const char* typed;
    From from;
    QTime expected;
  } cases[] = {
      {"21:30:00", From::FirstClick, QTime(21, 30, 0)},
      {"213000", From::FirstClick, QTime(21, 30, 0)},
      {"22:00:00", From::FirstClick, QTime(22, 0, 0)},
      {"7:05:09", From::FirstClick, QTime(7, 5, 9)},
      {"07.45.30", From::FirstClick, QTime(7, 45, 30)},
      {"23:59:59", From::FirstClick, QTime(23, 59, 59)},
      {"21:30:00", From::Seconds, QTime(21, 30, 0)},
      {"213000", From::Seconds, QTime(21, 30, 0)},
      {"21:30:00", From::EndKey, QTime(21, 30, 0)},
      // Only the hour and the minutes: the seconds stay as they were.
      {"21:30", From::FirstClick, QTime(21, 30, 12)},
  };
  f.InEditor(
      [&](TaskEditor& e) {
        // The inner line edit is clicked, so typing starts from the section under the mouse.
        auto* text = Child<QTimeEdit>(&e, "cmbTime")->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr);
        for (const Case& c : cases) {
          SCOPED_TRACE(std::string(c.typed) + " from " + std::to_string(static_cast<int>(c.from)));
          // Each case starts from the same place: focus elsewhere and the time reset to 10:11:12,
          // which is why "21:30" ends as 21:30:12.
          Child<QLineEdit>(&e, "txtTaskName")->setFocus();
          Child<QTimeEdit>(&e, "cmbTime")->setTime(QTime(10, 11, 12));
          // x = 2 lands at the start of the text, in the hour section.
          QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(2, text->height() / 2));
          if (c.from == From::Seconds) {
            // Two Tabs move from hours to minutes to seconds before typing.
            for (int i = 0; i < 2; ++i) QTest::keyClick(Child<QTimeEdit>(&e, "cmbTime"), Qt::Key_Tab);
            EXPECT_EQ(Child<QTimeEdit>(&e, "cmbTime")->currentSection(), QDateTimeEdit::SecondSection);
          }
          // End moves the cursor to the end of the text before typing.
          if (c.from == From::EndKey) QTest::keyClick(Child<QTimeEdit>(&e, "cmbTime"), Qt::Key_End);
          TypeKeys(Child<QTimeEdit>(&e, "cmbTime"), QLatin1String(c.typed));
          EXPECT_EQ(Child<QTimeEdit>(&e, "cmbTime")->time(), c.expected)
              << Child<QTimeEdit>(&e, "cmbTime")->text().toStdString();
        }
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
}

TEST(Editor, ThePasswordIsTypedTwiceAndShownOnlyWhileHeld) {
  EditorFixture f;
  f.InEditor(
      [&](TaskEditor& e) {
        Type(Child<QLineEdit>(&e, "txtTaskName"), QStringLiteral("Locked"));
        e.choose_files() = [&] { return QStringList{f.src + QStringLiteral("/report.txt")}; };
        Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
        Type(Child<QLineEdit>(&e, "txtSaveFolder"), f.out);
        ASSERT_TRUE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        // The repeat box stays disabled until a password is asked for.
        EXPECT_FALSE(Child<QLineEdit>(&e, "txtPasswordRepeat")->isEnabled());
        Child<QCheckBox>(&e, "checkSetPassword")->click();
        EXPECT_TRUE(Child<QLineEdit>(&e, "txtPasswordRepeat")->isEnabled());
        EXPECT_EQ(Child<QLabel>(&e, "lblPasswordRepeat")->text(), QStringLiteral("Repeat the password:"));
        Type(Child<QLineEdit>(&e, "txtPassword"), QStringLiteral("s3cret"));
        // One password typed alone is not enough to save.
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        EXPECT_TRUE(Child<QLabel>(&e, "lblPasswordsDiffer")->isHidden());  // nothing repeated yet
        // "s3cre" differs from "s3cret", so the differ label shows and Save is off.
        Type(Child<QLineEdit>(&e, "txtPasswordRepeat"), QStringLiteral("s3cre"));
        EXPECT_FALSE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        EXPECT_FALSE(Child<QLabel>(&e, "lblPasswordsDiffer")->isHidden());
        // Held down, the button shows both; let go, they are dots again.
        QTest::mousePress(Child<QPushButton>(&e, "cmdShowPassword"), Qt::LeftButton);
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPassword")->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPasswordRepeat")->echoMode(), QLineEdit::Normal);
        QTest::mouseRelease(Child<QPushButton>(&e, "cmdShowPassword"), Qt::LeftButton);
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPassword")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPasswordRepeat")->echoMode(), QLineEdit::Password);
        // Appending "t" makes the repeat "s3cret", which matches.
        Type(Child<QLineEdit>(&e, "txtPasswordRepeat"), QStringLiteral("t"));
        EXPECT_TRUE(Child<QLabel>(&e, "lblPasswordsDiffer")->isHidden());
        ASSERT_TRUE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
        Child<QPushButton>(&e, "cmdSave")->click();
        EXPECT_FALSE(e.isVisible());
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
  // Stored once, in the column it always had.
  EXPECT_EQ(f.OnlyRow("BDZ").value(QStringLiteral("PASSWD")).trimmed(), QStringLiteral("s3cret"));
  // Opened again, both boxes hold it and the task saves unchanged.
  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        // Both boxes are filled from the one stored value, so an unchanged task can save.
        EXPECT_EQ(Child<QLineEdit>(&e, "txtPasswordRepeat")->text(), QStringLiteral("s3cret"));
        EXPECT_TRUE(Child<QPushButton>(&e, "cmdSave")->isEnabled());
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
}

TEST(Editor, ANewTaskIsSelectedWithTheListInFocusAndExecuteRunsIt) {
  EditorFixture f;
  for (const char* name : {"First", "Second"}) {
    SCOPED_TRACE(name);
    f.InEditor(
        [&](TaskEditor& e) {
          Type(Child<QLineEdit>(&e, "txtTaskName"), QLatin1String(name));
          e.choose_files() = [&] { return QStringList{f.src + QStringLiteral("/report.txt")}; };
          Child<QAction>(&e, "mInputFileDialogWindows")->trigger();
          Type(Child<QLineEdit>(&e, "txtSaveFolder"), f.out);
          Child<QPushButton>(&e, "cmdSave")->click();
        },
        [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
    // After each save, the new task is current and selected, and the list has focus.
    ASSERT_NE(f.TaskList()->currentItem(), nullptr);
    EXPECT_EQ(f.TaskList()->currentItem()->text(0), QLatin1String(name));
    EXPECT_EQ(f.w->SelectedCaption(), QLatin1String(name));
    EXPECT_EQ(f.w->focusWidget(), f.TaskList());
  }
  f.modals.clear();
  // Runs the selected task, the second one, without any "Please select the task" dialog.
  Child<QToolButton>(f.w.get(), "butRun")->click();
  ASSERT_TRUE(f.WaitForRun());
  EXPECT_TRUE(f.modals.isEmpty()) << f.modals.join(' ').toStdString();  // no "Please select the task"
  // Only Second's archive is checked; one must exist.
  EXPECT_EQ(QDir(f.out).entryList({QStringLiteral("Second_*.zip")}, QDir::Files).size(), 1);
}

TEST(Editor, OnlyTheTickedDestinationsPagesAreReachableByKeys) {
  EditorFixture f;
  f.InEditor(
      [&](TaskEditor& e) {
        QTabWidget* pages = Child<QTabWidget>(&e, "PageControlSaveArchive");
        // Starts from the current page, then tries arrows, End and Home on the tab bar, and five
        // rounds of Ctrl+Tab and Ctrl+PageUp on the pages. It returns every page index reached.
        auto reachedByKeys = [&] {
          std::set<int> reached{pages->currentIndex()};
          pages->tabBar()->setFocus();
          for (int key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right,
                          Qt::Key_Right, Qt::Key_End, Qt::Key_Home}) {
            QTest::keyClick(pages->tabBar(), static_cast<Qt::Key>(key));
            reached.insert(pages->currentIndex());
          }
          for (int i = 0; i < 5; ++i) {
            QTest::keyClick(pages, Qt::Key_Tab, Qt::ControlModifier);
            reached.insert(pages->currentIndex());
            QTest::keyClick(pages, Qt::Key_PageUp, Qt::ControlModifier);
            reached.insert(pages->currentIndex());
          }
          return reached;
        };
        // Only the save-folder page at first. Copy folders adds page 3. With copy folders ticked,
        // the save folder can be unticked, which leaves page 3 alone.
        EXPECT_EQ(reachedByKeys(), std::set<int>{0});  // the save folder alone
        Child<QCheckBox>(&e, "checkCopyFolders")->click();
        EXPECT_EQ(reachedByKeys(), (std::set<int>{0, 3}));
        Child<QCheckBox>(&e, "checkSaveFolder")->click();
        EXPECT_EQ(reachedByKeys(), std::set<int>{3});
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
}

// A folder typed into the picker that is not there yet is made and taken; an existing one is taken
// as it is; and the keyboard reaches "Manually..." of each picker button as the mouse does.
TEST(Editor, FolderPickersTakeANewFolderAndTheKeyboardReachesManually) {
  EditorFixture f;
  struct Case {
    const char* typed;
    QString expected;
  } cases[] = {{"new/nested", f.out + QStringLiteral("/new/nested")}, {"", f.out}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    FolderChooser chooser(nullptr, QStringLiteral("Pick"), f.out);
    chooser.show();
    // The name box is found by object name inside the chooser.
    auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QLatin1String(c.typed));
    // Accepted directly; the result must be Accepted and the folder must exist afterwards.
    chooser.accept();
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.Folder(), c.expected);
    EXPECT_TRUE(QFileInfo(c.expected).isDir());
  }
  f.InEditor(
      [&](TaskEditor& e) {
        Child<QCheckBox>(&e, "checkCopyFolders")->click();
        // Copy folders are ticked and page 3 made current before the three buttons are tried.
        Child<QTabWidget>(&e, "PageControlSaveArchive")->setCurrentIndex(3);
        for (auto [button, menu] :
             {std::pair<QPushButton*, QMenu*>{Child<QPushButton>(&e, "cmdAddFiles"), Child<QMenu>(&e, "PopupMenuFile")},
              std::pair<QPushButton*, QMenu*>{Child<QPushButton>(&e, "cmdAddPath"), Child<QMenu>(&e, "PopupMenuPath")},
              std::pair<QPushButton*, QMenu*>{Child<QPushButton>(&e, "cmbSavePath_1"),
                                              Child<QMenu>(&e, "PopupMenuSavePath")}}) {
          SCOPED_TRACE(button->objectName().toStdString());
          button->setFocus();
          // Space on the focused button opens its menu; the menu may appear only later, so it is
          // waited for.
          QTest::keyClick(button, Qt::Key_Space);
          ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
          // The second action of each menu must be the one whose name ends in "Manually".
          EXPECT_TRUE(menu->actions().value(1)->objectName().endsWith(QLatin1String("Manually")));
          menu->hide();
        }
      },
      [&] { Child<QToolButton>(f.w.get(), "butNew")->click(); });
}

// The page of what happens around a run: what it shows for a task without the columns, what it
// stores, and what it shows again.
TEST(Editor, TheAroundTheRunPageStoresTheCommandsTheCapAndTheWait) {
  EditorFixture f;
  f.AddTask(QStringLiteral("Nightly"), SCHEDULE_DAILY, QStringLiteral("02:00:00"));
  f.w->Core()->Tasks()->ShowTaskList();
  f.SelectRow(0);
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_TRUE(Child<QLineEdit>(&e, "txtCommandBefore")->text().isEmpty());
        // The "needed" box is disabled while there is no before-command and enabled once there is
        // one.
        EXPECT_FALSE(Child<QCheckBox>(&e, "checkCommandNeeded")->isEnabled());
        // A task stored without these columns opens with the default limit, no speed cap and no
        // wait.
        EXPECT_EQ(Child<QSpinBox>(&e, "spinCommandLimit")->value(), engine::kDefaultCommandLimit);
        EXPECT_EQ(Child<QSpinBox>(&e, "spinSpeedCap")->value(), 0);
        EXPECT_FALSE(Child<QCheckBox>(&e, "checkWaitPower")->isChecked());
        Child<QLineEdit>(&e, "txtCommandBefore")->setText(QStringLiteral("/usr/local/bin/db-dump --all"));
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkCommandNeeded")->isEnabled());
        Child<QCheckBox>(&e, "checkCommandNeeded")->setChecked(true);
        Child<QLineEdit>(&e, "txtCommandAfter")->setText(QStringLiteral("notify-send \"Backup over\""));
        Child<QSpinBox>(&e, "spinCommandLimit")->setValue(90);
        Child<QSpinBox>(&e, "spinSpeedCap")->setValue(300);
        Child<QCheckBox>(&e, "checkWaitPower")->setChecked(true);
        Child<QPushButton>(&e, "cmdSave")->click();
        EXPECT_FALSE(e.isVisible());
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
  // Each value chosen above is stored in its own column and compared trimmed.
  const hktest::RawRow r = f.OnlyRow("BDZ");
  const std::map<QString, QString> expected = {{"CMD_BEFORE", "/usr/local/bin/db-dump --all"},
                                               {"CMD_AFTER", "notify-send \"Backup over\""},
                                               {"CMD_LIMIT", "90"},
                                               {"CMD_NEED", "1"},
                                               {"SPEED_KB", "300"},
                                               {"WAIT_POWER", "1"}};
  for (const auto& [column, value] : expected) EXPECT_EQ(r.value(column).trimmed(), value) << column.toStdString();
  // Opened again on the same selected row; the stored values come back.
  f.InEditor(
      [&](TaskEditor& e) {
        EXPECT_EQ(Child<QLineEdit>(&e, "txtCommandAfter")->text(), QStringLiteral("notify-send \"Backup over\""));
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkCommandNeeded")->isChecked());
        EXPECT_EQ(Child<QSpinBox>(&e, "spinCommandLimit")->value(), 90);
        EXPECT_EQ(Child<QSpinBox>(&e, "spinSpeedCap")->value(), 300);
        EXPECT_TRUE(Child<QCheckBox>(&e, "checkWaitPower")->isChecked());
        // Rejected here, so InEditor finds the editor already hidden.
        e.reject();
      },
      [&] { Child<QToolButton>(f.w.get(), "butEdit")->click(); });
}
