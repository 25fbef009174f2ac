// The language files on the windows, and the settings dialog: what it shows, the rules between
// its controls, what Apply refuses and what it stores.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeWidget>

#include "common/fake_environment.h"
#include "gui/child_control.h"
#include "gui/common/language_forms.h"
#include "gui/common/warning_dialog.h"
#include "gui/editor/task_editor.h"
#include "gui/gui_fixture.h"
#include "gui/restore/restore_dialog.h"
#include "gui/restore/verify_dialog.h"
#include "gui/settings/settings_dialog.h"
#include "platform/ini_file.h"
#include "settings/language_table.h"

namespace {

using hktest::Child;

// Drops every '&' so a caption's mnemonic marker does not count when compared; "&New task..."
// becomes "New task...". Only hints are compared this way, since a tooltip shows no marker.
QString Plain(QString s) { return s.remove(QLatin1Char('&')); }

// What a control shows for one text, read back the way a user sees it.
QString Shown(QWidget* window, const LanguageText& t) {
  // A window title needs no child search; the window itself answers.
  if (t.kind == LanguageTarget::WindowTitle) return window->windowTitle();
  QObject* o = nullptr;
  // Searches all descendants and matches the name without regard to case, so a target written in
  // another case in the table still finds its control.
  for (QObject* c : window->findChildren<QObject*>()) {
    if (c->objectName().compare(t.target, Qt::CaseInsensitive) != 0) continue;
    // Only controls of this window, not of a dialog it owns.
    QObject* up = c->parent();
    while (up && up != window && !qobject_cast<QDialog*>(up)) up = up->parent();
    // The walk up stops at the first QDialog between the control and the window, so a same-named
    // control inside a dialog the window owns ends with up pointing at that dialog and is passed
    // over.
    if (up == window) {
      o = c;
      break;
    }
  }
  // Returns a readable marker instead of failing here, so the EXPECT_EQ in the caller prints which
  // target was not found.
  if (!o) return QStringLiteral("<no control %1>").arg(t.target);
  // Hints, columns and list entries read their text at the position the reading names; Column and
  // the two list kinds expect a tree widget or combo box under that name.
  switch (t.kind) {
    case LanguageTarget::Hint:
      // Actions are not widgets, so their tooltip is asked of the QAction before the widget cast.
      if (auto* a = qobject_cast<QAction*>(o)) return a->toolTip();
      return qobject_cast<QWidget*>(o)->toolTip();
    case LanguageTarget::Column: return qobject_cast<QTreeWidget*>(o)->headerItem()->text(t.index);
    case LanguageTarget::ListEntry:
    case LanguageTarget::ListItem: return qobject_cast<QComboBox*>(o)->itemText(t.index);
    default: break;
  }
  // All other kinds read the caption by control type: action text, label text, button text,
  // group-box title, tried in that order.
  if (auto* a = qobject_cast<QAction*>(o)) return a->text();
  if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
  if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
  // What is left is taken as a tab page; a QTabWidget keeps its pages in an inner stacked widget,
  // so the tab widget is the page's grandparent, not its parent.
  auto* page = qobject_cast<QWidget*>(o);
  auto* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget());
  return tabs ? tabs->tabText(tabs->indexOf(page)) : QStringLiteral("<not a page>");
}

// A stand-in for a window that is built elsewhere: one control of the right kind per target.
std::unique_ptr<QDialog> StandIn(const QString& windowName) {
  // Builds a bare dialog carrying the window's name, with a tab widget and a menu ready to hold
  // pages and actions.
  auto w = std::make_unique<QDialog>();
  w->setObjectName(windowName);
  auto* tabs = new QTabWidget(w.get());
  auto* menu = new QMenu(w.get());
  // One control per target of the named window; readings with no window, of another window, or for
  // the title are skipped, since Shown reads the title straight from the dialog.
  for (const LanguageReading& r : LanguageReadings()) {
    if (!r.window || windowName != QLatin1String(r.window) || r.kind == LanguageTarget::WindowTitle) continue;
    const QString name = QLatin1String(r.target);
    // A target can be read more than once (for example caption and hint), so only its first
    // reading creates a control.
    if (w->findChild<QObject*>(name)) continue;
    QObject* c = nullptr;
    // The control type follows the name prefix, checked in this order: "Tab" makes a page, "m" an
    // action in the menu, "GroupBox" or "FilesPath" a group box, a hint a line edit, "lbl" or
    // "Label" a label, and anything else a push button.
    if (name.startsWith(QLatin1String("Tab")))
      tabs->addTab(static_cast<QWidget*>(c = new QWidget), QString());
    else if (name.startsWith(QLatin1String("m")))
      menu->addAction(static_cast<QAction*>(c = new QAction(menu)));
    else if (name.startsWith(QLatin1String("GroupBox")) || name == QLatin1String("FilesPath"))
      c = new QGroupBox(w.get());
    else if (r.kind == LanguageTarget::Hint)
      c = new QLineEdit(w.get());
    else if (name.startsWith(QLatin1String("lbl")) || name.startsWith(QLatin1String("Label")))
      c = new QLabel(w.get());
    else
      c = new QPushButton(w.get());
    // Naming the control right away lets the findChild check above see it for later readings of
    // the same target.
    c->setObjectName(name);
  }
  // The caller owns the dialog; every control created here is parented to it, its tab widget or
  // its menu.
  return w;
}

// Starts the main window from the given settings, then hands the fake environment to both the
// program data and the settings dialog; calls made during Start are therefore not recorded, only
// those the dialog makes afterwards.
struct SettingsFixture : MainWindowFixture {
  hktest::FakeEnvironment env;  // records what the dialog asks of the desktop session
  SettingsDialog* t = nullptr;
  explicit SettingsFixture(
      const QString& settings = QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=0\n")) {
    WriteSettings(settings);
    Start();
    data().UseEnvironment(&env);
    // The settings dialog is found among the main window's children by its object name
    // "TfrmTools".
    Child<SettingsDialog>(w.get(), "TfrmTools")->SetEnvironment(&env);
    t = Child<SettingsDialog>(w.get(), "TfrmTools");
  }
  // Processing events after show lets the work done on showing (reading the autostart state,
  // filling the fields) finish before a test looks at the controls.
  void Open() {
    t->show();
    QCoreApplication::processEvents();
  }
  // Raw bytes, for checking that a step left the file untouched; Ini() is for reading single keys
  // and needs Load() first.
  QByteArray SettingsFile() { return hktest::ReadAll(folder + QStringLiteral("setting.ini")); }
  platform::IniFile Ini() { return platform::IniFile(folder + QStringLiteral("setting.ini")); }
};

}  // namespace

// Every reading of both files reaches its control: the main window, the settings dialog, the
// warning windows, the task editor, and a stand-in for the mask dialog.
TEST(LanguageOnWindows, EveryTextReachesItsTarget) {
  // Index 0 and 1 are the two language files; each pass loads one and checks every screen text of
  // it on every window.
  for (int index : {0, 1}) {
    SCOPED_TRACE(index);
    MainWindowFixture f;
    f.Start();
    f.data().Language().Load(index);
    // The task editor, the mask dialog, and the restore and verify dialogs are not children the
    // main window applies its language to, so each gets ApplyLanguageToWindow here.
    auto editor = std::make_unique<TaskEditor>(f.data().Paths(), f.data().Texts(), f.data().Language(), f.clock);
    auto masks = StandIn(QStringLiteral("TfrmSelectFiles"));
    ApplyLanguageToWindow(editor.get(), f.data().Language());
    ApplyLanguageToWindow(masks.get(), f.data().Language());
    RestoreDialog restore(QStringLiteral("T"), {}, {}, RestoreTexts(), {});
    VerifyDialog verify(QStringLiteral("T"), {}, {}, RestoreTexts(), nullptr);
    ApplyLanguageToWindow(&restore, f.data().Language());
    ApplyLanguageToWindow(&verify, f.data().Language());
    int checked = 0;
    for (const LanguageText& t : LanguageScreenTexts(*f.data().Language().Ini(), index)) {
      // These two kinds change a list rather than show a text, so they are not compared.
      if (t.kind == LanguageTarget::ListReset || t.kind == LanguageTarget::ListIndex) continue;
      // Windows built in this test are picked by name; any other name must be a dialog child of
      // the main window, and a missing one stops the pass at the ASSERT below.
      QWidget* window = t.window == QLatin1String("TfrmMain")          ? static_cast<QWidget*>(f.w.get())
                        : t.window == QLatin1String("TfrmNewEdit")     ? editor.get()
                        : t.window == QLatin1String("TfrmSelectFiles") ? masks.get()
                        : t.window == QLatin1String("TfrmRestore")     ? static_cast<QWidget*>(&restore)
                        : t.window == QLatin1String("TfrmVerify")      ? static_cast<QWidget*>(&verify)
                                                                       : f.w->findChild<QDialog*>(t.window);
      ASSERT_NE(window, nullptr) << t.window.toStdString();
      ASSERT_FALSE(t.text.isEmpty()) << t.target.toStdString();
      // The expected tooltip is the language text without '&', matching what Plain strips.
      const QString want = t.kind == LanguageTarget::Hint ? Plain(t.text) : t.text;
      EXPECT_EQ(Shown(window, t), want) << t.window.toStdString() << "/" << t.target.toStdString();
      ++checked;
    }
    // A floor on the count keeps the test from passing when the table yields only a handful of
    // texts.
    EXPECT_GT(checked, 150);
    // Read twice, shown the same: the day frames and the three file-or-folder menus.
    EXPECT_EQ(editor->findChild<QAbstractButton*>("checkDayDelete")->text(),
              editor->findChild<QAbstractButton*>("checkWeekDelete")->text());
    EXPECT_EQ(editor->findChild<QAction*>("mInputFileManually")->text(),
              editor->findChild<QAction*>("mInputPathSaveManually")->text());
    // The language box lists both files, and its selection follows the index just loaded.
    EXPECT_EQ(Child<QComboBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "cmbLanguage")->count(), 2);
    EXPECT_EQ(Child<QComboBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "cmbLanguage")->currentIndex(), index);
  }
}

TEST(LanguageOnWindows, StartedWindowShowsTheEnglishTexts) {
  MainWindowFixture f;
  f.Start();
  // With no language chosen, the started window shows the English file's texts on the main window,
  // its list header, toolbar, warning box and settings dialog.
  EXPECT_EQ(Child<QGroupBox>(f.w->centralWidget(), "GroupBoxGurnal")->title(), QStringLiteral("Event log"));
  EXPECT_EQ(f.TaskList()->headerItem()->text(3), QStringLiteral("Location for saving the results"));
  EXPECT_EQ(Child<QToolButton>(f.w.get(), "butRun")->toolTip(), QStringLiteral("Execute the task"));
  EXPECT_EQ(Child<WarningDialog>(f.w.get(), "TfrmWarningEdit")->Text(),
            QStringLiteral("Please select the task to edit"));
  EXPECT_EQ(Child<SettingsDialog>(f.w.get(), "TfrmTools")->windowTitle(), QStringLiteral("Settings"));
  EXPECT_TRUE(Child<QPlainTextEdit>(f.w.get(), "txtProtokol")
                  ->toPlainText()
                  .endsWith(QStringLiteral("] -> Vorbex has been started")));
  // Calling the tick directly fills the status clock without waiting a real second.
  f.w->onClockTick();
  EXPECT_TRUE(Child<QLabel>(f.w.get(), "statusClock")->text().startsWith(QStringLiteral("Current time: ")));
}

TEST(LanguageOnWindows, WithoutLanguageFilesTheBuiltInCaptionsStay) {
  MainWindowFixture f;
  // With both files gone the language box holds a single empty entry and the start text is empty,
  // so the log line ends right after "] -> ".
  QFile::remove(f.folder + "english.ini");
  QFile::remove(f.folder + "russian.ini");
  f.Start();
  EXPECT_EQ(Child<QGroupBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "GroupBoxGurnal")->title(),
            QStringLiteral("Event log"));
  EXPECT_EQ(Child<QAction>(f.w.get(), "mFileNew")->text(), QStringLiteral("&New task..."));
  EXPECT_EQ(Child<QComboBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "cmbLanguage")->count(), 1);
  EXPECT_TRUE(Child<QComboBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "cmbLanguage")->itemText(0).isEmpty());
  EXPECT_TRUE(f.data().Texts().lng_start.isEmpty());
  EXPECT_TRUE(Child<QPlainTextEdit>(f.w.get(), "txtProtokol")->toPlainText().endsWith(QStringLiteral("] -> ")));
}

TEST(LanguageOnWindows, EnglishFileWithoutMessagesShowsTheClockWithAnEmptyLabel) {
  MainWindowFixture f;
  // Erasing only the show_message section: the run-error text falls back to kRunTaskErrorFallback,
  // and the empty caption leaves the clock label beginning with a space.
  platform::IniFile ini(f.folder + "english.ini");
  ASSERT_TRUE(ini.Load());
  ASSERT_TRUE(ini.EraseSection("show_message"));
  f.Start();
  EXPECT_EQ(f.data().Texts().lng_warning_error_run_task, kRunTaskErrorFallback);
  EXPECT_TRUE(f.data().Texts().lng_caption_bar.isEmpty());
  EXPECT_TRUE(Child<WarningDialog>(f.w.get(), "TfrmWarningEdit")->Text().isEmpty());
  f.w->onClockTick();
  EXPECT_TRUE(Child<QLabel>(f.w.get(), "statusClock")->text().startsWith(QLatin1Char(' ')));
  EXPECT_EQ(Child<QGroupBox>(f.w->centralWidget(), "GroupBoxGurnal")->title(),
            QStringLiteral("Event log"));  // the rest still applies
}

// Keys beyond the table are optional: without one the control keeps its built-in text, while a
// missing key of the table empties its control.
TEST(LanguageOnWindows, OptionalKeysKeepTheBuiltInTextWhenMissing) {
  // The file holds only two keys: checkSendMail is optional and replaced, checkAutorization is
  // optional and missing so keeps "Authentication", and GroupBoxLoad belongs to the table, so its
  // missing key empties the title.
  MainWindowFixture f;
  hktest::WriteAll(f.folder + "english.ini",
                   "[window_tools]\ncheckSendMail=Mail a report\n"
                   "[windows_add_edit]\nCmbAddDataArchive_differential=Changes since the full backup\n");
  f.Start();
  EXPECT_EQ(Child<QCheckBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "checkSendMail")->text(),
            QStringLiteral("Mail a report"));
  EXPECT_EQ(Child<QCheckBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "checkAutorization")->text(),
            QStringLiteral("Authentication"));
  EXPECT_TRUE(Child<QGroupBox>(Child<SettingsDialog>(f.w.get(), "TfrmTools"), "GroupBoxLoad")->title().isEmpty());
  TaskEditor editor(f.data().Paths(), f.data().Texts(), f.data().Language(), f.clock);
  ApplyLanguageToWindow(&editor, f.data().Language());
  // Only list item 2 is given, so item 0 keeps its built-in "Full backup" while item 2 takes the
  // file's text.
  auto* modes = editor.findChild<QComboBox*>("CmbAddDataArchive");
  EXPECT_EQ(modes->itemText(0), QStringLiteral("Full backup"));
  EXPECT_EQ(modes->itemText(2), QStringLiteral("Changes since the full backup"));
  EXPECT_EQ(editor.findChild<QAbstractButton*>("cmbUndo")->text(),
            QStringLiteral("Restore the previous list of file types"));
}

// ---- Opening ---------------------------------------------------------------------------------

TEST(SettingsDialog, OpensFromMenuToolbarAndTrayWithTheTrayItemOffWhileOpen) {
  SettingsFixture f;
  // With the main UI switched off, the menu, toolbar button and tray item each still ask for the
  // dialog; modals records one "TfrmTools" per request.
  f.w->EnableMainUi(false);
  Child<QAction>(f.w.get(), "mToolsAll")->trigger();
  Child<QToolButton>(f.w.get(), "butTools")->click();
  Child<QAction>(f.w.get(), "mTrayTools")->trigger();
  EXPECT_EQ(f.modals, QStringList(3, QStringLiteral("TfrmTools")));
  f.Open();
  EXPECT_FALSE(Child<QAction>(f.w.get(), "mTrayTools")->isEnabled());
  // Only closing the dialog brings the tray item back, as the Escape below shows.
  f.w->EnableMainUi(true);  // the idle tick does not switch it back on
  EXPECT_FALSE(Child<QAction>(f.w.get(), "mTrayTools")->isEnabled());
  EXPECT_EQ(Child<QTabWidget>(f.t, "PageControl")->currentWidget(), Child<QWidget>(f.t, "SettingSheet"));
  EXPECT_FALSE(Child<QPushButton>(f.t, "cmbApply")->isEnabled());
  // Opening reads the autostart state and asks nothing else of the environment.
  EXPECT_EQ(f.env.calls, QStringList{QStringLiteral("ReadAutostart")});
  QTest::keyClick(f.t, Qt::Key_Escape);
  EXPECT_FALSE(f.t->isVisible());
  EXPECT_TRUE(Child<QAction>(f.w.get(), "mTrayTools")->isEnabled());
}

TEST(SettingsDialog, OkWithoutAChangeWritesNothing) {
  SettingsFixture f;
  const QByteArray before = f.SettingsFile();
  const QDateTime stamp = QFileInfo(f.folder + "setting.ini").lastModified();
  // The pause makes any rewrite of the file show up as a new modification time.
  QTest::qWait(20);
  f.Open();
  Child<QPushButton>(f.t, "cmbOk")->click();
  EXPECT_FALSE(f.t->isVisible());
  EXPECT_EQ(f.SettingsFile(), before);
  EXPECT_EQ(QFileInfo(f.folder + "setting.ini").lastModified(), stamp);
  EXPECT_TRUE(f.messages.isEmpty());
  EXPECT_EQ(f.env.calls, QStringList{QStringLiteral("ReadAutostart")});
}

// ---- Apply -----------------------------------------------------------------------------------

TEST(SettingsDialog, ApplyRefusesIncompleteMailSettingsInOrder) {
  // Each case fills every field checked before the one it leaves out, so the message shows the
  // order Apply checks: server, port, recipients, user name, password, each blank or spaces-only
  // counted as missing.
  struct Case {
    const char* what;
    std::function<void(SettingsDialog&)> fill;
    QString message;
    const char* focus;
  } cases[] = {
      {"all empty", [](SettingsDialog&) {}, "Specify the address of the SMTP server!", "txtSMTP"},
      {"blank server", [](SettingsDialog& t) { Child<QLineEdit>(&t, "txtSMTP")->setText("   "); },
       "Specify the address of the SMTP server!", "txtSMTP"},
      {"no port",
       [](SettingsDialog& t) {
         Child<QLineEdit>(&t, "txtSMTP")->setText("smtp.example.org");
         Child<QListWidget>(&t, "ListEMailSend")->addItem("a@example.org");
       },
       "Specify the port for the SMTP server!", "txtPort"},
      {"no recipient",
       [](SettingsDialog& t) {
         Child<QLineEdit>(&t, "txtSMTP")->setText("smtp.example.org");
         Child<QLineEdit>(&t, "txtPort")->setText("25");
       },
       "Specify the list of e-mail addresses to send messages to!", "txtKomu"},
      {"no user",
       [](SettingsDialog& t) {
         Child<QLineEdit>(&t, "txtSMTP")->setText("smtp.example.org");
         Child<QLineEdit>(&t, "txtPort")->setText("25");
         Child<QListWidget>(&t, "ListEMailSend")->addItem("a@example.org");
         Child<QCheckBox>(&t, "checkAutorization")->setChecked(true);
         Child<QLineEdit>(&t, "txtPassword")->setText("secret");
       },
       "Specify the username for the SMTP server!", "txtOtKogo"},
      {"blank password",
       [](SettingsDialog& t) {
         Child<QLineEdit>(&t, "txtSMTP")->setText("smtp.example.org");
         Child<QLineEdit>(&t, "txtPort")->setText("25");
         Child<QListWidget>(&t, "ListEMailSend")->addItem("a@example.org");
         Child<QCheckBox>(&t, "checkAutorization")->setChecked(true);
         Child<QLineEdit>(&t, "txtOtKogo")->setText("me");
         Child<QLineEdit>(&t, "txtPassword")->setText(" ");
       },
       "Specify the password for the SMTP server!", "txtPassword"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsFixture f;
    const QByteArray before = f.SettingsFile();
    f.Open();
    // Activating the window makes focusWidget report the field Apply moves the focus to.
    f.t->activateWindow();
    Child<QCheckBox>(f.t, "checkSendMail")->setChecked(true);
    c.fill(*f.t);
    // Ok runs the same checks as Apply; a refusal keeps the dialog open, shows the RunSheet page,
    // focuses the field and writes nothing.
    Child<QPushButton>(f.t, "cmbOk")->click();
    EXPECT_EQ(f.messages, QStringList{c.message});
    EXPECT_TRUE(f.t->ApplyRefused());
    EXPECT_TRUE(f.t->isVisible());
    EXPECT_EQ(Child<QTabWidget>(f.t, "PageControl")->currentWidget(), Child<QWidget>(f.t, "RunSheet"));
    EXPECT_EQ(f.t->focusWidget() ? f.t->focusWidget()->objectName() : QString(), QLatin1String(c.focus));
    EXPECT_EQ(f.SettingsFile(), before);
    // Closing the dialog before the fixture goes out of scope ends this case cleanly before the
    // next one starts.
    f.t->reject();
  }
}

TEST(SettingsDialog, ApplyStoresTheMailSettingsAndRecipients) {
  // email_script_url has no field in the dialog; the check below shows Apply leaves the program's
  // value as it was.
  SettingsFixture f(
      QStringLiteral("[start]\nstart_view_zastavka=0\n[email]\nemail_script_url=https://reports.example.org\n"));
  f.Open();
  Child<QCheckBox>(f.t, "checkSendMail")->setChecked(true);
  Child<QLineEdit>(f.t, "txtSMTP")->setText("smtp.example.org");
  Child<QLineEdit>(f.t, "txtPort")->setText("587");
  Child<QCheckBox>(f.t, "checkAutorization")->setChecked(true);
  Child<QLineEdit>(f.t, "txtOtKogo")->setText("me@example.org");
  Child<QLineEdit>(f.t, "txtPassword")->setText("s3cret");
  // Return in the address field adds each address in turn; the second lands under mail_send1,
  // since stored keys count from mail_send0.
  for (const char* a : {"a@example.org", "b@example.org"}) {
    Child<QLineEdit>(f.t, "txtKomu")->setText(a);
    QTest::keyClick(Child<QLineEdit>(f.t, "txtKomu"), Qt::Key_Return);
  }
  // Apply, unlike Ok, keeps the dialog open and greys the Apply button until the next change.
  f.t->onApply();
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.join('\n').toStdString();
  EXPECT_TRUE(f.t->isVisible());
  EXPECT_FALSE(Child<QPushButton>(f.t, "cmbApply")->isEnabled());
  auto ini = f.Ini();
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadString("email", "email_smtp_port", {}), "587");
  EXPECT_EQ(ini.ReadString("email", "email_smtp_password", {}), "s3cret");
  EXPECT_EQ(ini.ReadString("list_email", "mail_send1", {}), "b@example.org");
  // The report script is no field of the dialog: the running program keeps using it.
  EXPECT_EQ(f.data().Mail()->email_script_url, QStringLiteral("https://reports.example.org"));
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtPassword")->echoMode(), QLineEdit::Password);
  // Nothing of the password reaches the event log.
  EXPECT_FALSE(Child<QPlainTextEdit>(f.w.get(), "txtProtokol")->toPlainText().contains("s3cret"));
}

// A stored port stays what it was when the SSL flag is on; only ticking the box offers 465.
TEST(SettingsDialog, StoredSslPortIsShownAsStoredAndTheBoxOffers465) {
  // The stored port 2465 is shown as stored; unticking SSL empties the port, ticking it again
  // offers 465, and either click enables Apply.
  SettingsFixture f(
      QStringLiteral("[start]\nstart_view_zastavka=0\n[email]\nemail_check=1\n"
                     "email_smtp_server_address=smtp.example.org\nemail_smtp_port=2465\n"
                     "email_smtp_ssl=1\n[list_email]\nmail_send0=a@example.org\n"));
  f.Open();
  EXPECT_TRUE(Child<QCheckBox>(f.t, "checkSendMail")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(f.t, "checkSSL")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtPort")->text(), "2465");
  Child<QCheckBox>(f.t, "checkSSL")->click();
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtPort")->text(), "");
  Child<QCheckBox>(f.t, "checkSSL")->click();
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtPort")->text(), "465");
  EXPECT_TRUE(Child<QPushButton>(f.t, "cmbApply")->isEnabled());
}

TEST(SettingsDialog, IncompleteStoredMailIsShownOffAndStoredOffByTheNextApply) {
  // email_check=1 with a server and port but no recipient is not complete: the box shows off, the
  // fields are empty and greyed, and the running data holds email_check 0.
  SettingsFixture f(
      QStringLiteral("[start]\nstart_view_zastavka=0\n[email]\nemail_check=1\n"
                     "email_smtp_server_address=smtp.example.org\nemail_smtp_port=25\n"));
  f.Open();
  EXPECT_FALSE(Child<QCheckBox>(f.t, "checkSendMail")->isChecked());
  EXPECT_TRUE(Child<QLineEdit>(f.t, "txtSMTP")->text().isEmpty());
  EXPECT_FALSE(Child<QLineEdit>(f.t, "txtSMTP")->isEnabled());
  EXPECT_EQ(f.data().Mail()->email_check, 0);
  // An unrelated change is needed so Apply has something to store; it then writes email_check off
  // and an empty server.
  Child<QCheckBox>(f.t, "checkViewZastavka")->click();
  f.t->onApply();
  auto ini = f.Ini();
  ASSERT_TRUE(ini.Load());
  // The defaults true and "x" make a missing key fail the check, so only a written off and empty
  // value pass.
  EXPECT_FALSE(ini.ReadBool("email", "email_check", true));
  EXPECT_TRUE(ini.ReadString("email", "email_smtp_server_address", "x").isEmpty());
}

TEST(SettingsDialog, RecipientsAreUniqueWithoutRegardToCase) {
  SettingsFixture f;
  f.Open();
  Child<QCheckBox>(f.t, "checkSendMail")->setChecked(true);
  Child<QLineEdit>(f.t, "txtKomu")->setText("Backup@Example.org");
  Child<QToolButton>(f.t, "cmbAddEMail")->click();
  Child<QLineEdit>(f.t, "txtKomu")->setText("backup@example.ORG");
  Child<QToolButton>(f.t, "cmbAddEMail")->click();
  EXPECT_EQ(f.messages, QStringList{"The e-mail address: backup@example.ORG is already in the list!"});
  EXPECT_EQ(Child<QListWidget>(f.t, "ListEMailSend")->count(), 1);
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtKomu")->text(), "backup@example.ORG");
  Child<QLineEdit>(f.t, "txtKomu")->setText("  ");
  Child<QToolButton>(f.t, "cmbAddEMail")->click();
  EXPECT_EQ(f.messages.last(), "Specify the e-mail address!");
  EXPECT_TRUE(Child<QLineEdit>(f.t, "txtKomu")->text().isEmpty());
  Child<QListWidget>(f.t, "ListEMailSend")->setCurrentRow(0);
  QTest::keyClick(Child<QListWidget>(f.t, "ListEMailSend"), Qt::Key_Delete);
  EXPECT_EQ(Child<QListWidget>(f.t, "ListEMailSend")->count(), 0);
}

TEST(SettingsDialog, TypingLimitsOfTheMailFields) {
  SettingsFixture f;
  f.Open();
  Child<QCheckBox>(f.t, "checkSendMail")->setChecked(true);
  // The port field keeps only digits, up to four: from "5a8.7x12" the digits 5, 8, 7, 1 fit and
  // the final 2 does not, giving "5871".
  QTest::keyClicks(Child<QLineEdit>(f.t, "txtPort"), "5a8.7x12");
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtPort")->text(), "5871");
  QTest::keyClick(Child<QLineEdit>(f.t, "txtPort"), Qt::Key_Backspace);
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtPort")->text(), "587");
  // The server field takes at most 31 characters; 40 typed leave 31.
  QTest::keyClicks(Child<QLineEdit>(f.t, "txtSMTP"), QString(40, QLatin1Char('s')));
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtSMTP")->text().size(), 31);
}

// Ticking the autostart box while the service box is ticked unticks it, and Apply switches the
// service off and starts the remover.
TEST(SettingsDialog, AutostartAndServiceGoThroughTheEnvironment) {
  // The stored file has the service on; ticking autostart unticks it, and Ok switches the service
  // off, starts the remover, then sets autostart, in that order.
  SettingsFixture f(QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=0\nstart_auto_servis=1\n"));
  f.Open();
  EXPECT_TRUE(Child<QCheckBox>(f.t, "checkStartServis")->isChecked());
  f.env.calls.clear();
  Child<QCheckBox>(f.t, "checkStartAuto")->click();
  EXPECT_FALSE(Child<QCheckBox>(f.t, "checkStartServis")->isChecked());
  EXPECT_TRUE(f.t->ServiceBoxClicked());
  Child<QPushButton>(f.t, "cmbOk")->click();
  EXPECT_EQ(f.env.calls, (QStringList{"SetServiceMode(0)", "StartServiceRemover", "SetAutostart(1,1)"}));
  EXPECT_EQ(f.data().AppSettings().start_at_login, 1);
  EXPECT_EQ(f.data().AppSettings().service_mode, 0);

  // Autostart that cannot be changed: the box shows what is in force.
  SettingsFixture g(QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=0\n"));
  // An autostart_result of -1 makes the change fail; the box falls back to the state in force, 0
  // is stored, and the service, which was never on, is left alone.
  g.env.autostart_result = -1;
  g.Open();
  Child<QCheckBox>(g.t, "checkStartAuto")->click();
  g.t->onApply();
  EXPECT_FALSE(Child<QCheckBox>(g.t, "checkStartAuto")->isChecked());
  EXPECT_EQ(g.data().AppSettings().start_at_login, 0);
  EXPECT_FALSE(g.env.calls.contains("SetServiceMode(0)"));

  // A service that could not be installed is not shown or stored as on.
  SettingsFixture h(QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=0\nstart_auto_servis=0\n"));
  // A service_result of -1: the install is tried, but the box is unticked again and both the
  // running data and the file keep start_auto_servis 0.
  h.env.service_result = -1;
  h.Open();
  Child<QCheckBox>(h.t, "checkStartServis")->click();
  h.t->onApply();
  EXPECT_TRUE(h.env.calls.contains("SetServiceMode(1)"));
  EXPECT_FALSE(Child<QCheckBox>(h.t, "checkStartServis")->isChecked());
  EXPECT_EQ(h.data().AppSettings().service_mode, 0);
  auto ini = h.Ini();
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadInteger("start", "start_auto_servis", -1), 0);
}

TEST(SettingsDialog, ToolbarAndLogPaneSwitchAtOnceAndLogSizeFollowsItsBox) {
  SettingsFixture f;
  f.Open();
  Child<QTabWidget>(f.t, "PageControl")->setCurrentWidget(Child<QWidget>(f.t, "ViewSheet"));
  // Both boxes take effect on the main window at once, before any Apply.
  Child<QCheckBox>(f.t, "checkViewToolbar")->click();
  EXPECT_FALSE(Child<QToolBar>(f.w.get(), "ToolBar1")->isVisible());
  Child<QCheckBox>(f.t, "checkViewGurnal")->click();
  EXPECT_FALSE(Child<QGroupBox>(f.w->centralWidget(), "GroupBoxGurnal")->isVisible());
  f.t->reject();
  EXPECT_FALSE(Child<QToolBar>(f.w.get(), "ToolBar1")->isVisible());  // Cancel does not undo it
  // Reopening reloads the stored values, and the toolbar and log pane follow them back to shown.
  f.Open();                                                           // the stored values come back
  EXPECT_TRUE(Child<QToolBar>(f.w.get(), "ToolBar1")->isVisible());
  EXPECT_TRUE(Child<QGroupBox>(f.w->centralWidget(), "GroupBoxGurnal")->isVisible());

  // The size box is greyed until checkClearGurnal is ticked but keeps showing 256; after ticking,
  // index 2 is stored as 1024 with the limit flag set.
  EXPECT_FALSE(Child<QComboBox>(f.t, "cmbSizeGurnal")->isEnabled());
  EXPECT_EQ(Child<QComboBox>(f.t, "cmbSizeGurnal")->currentText(), "256");  // greyed out, not blank
  Child<QCheckBox>(f.t, "checkClearGurnal")->click();
  EXPECT_TRUE(Child<QComboBox>(f.t, "cmbSizeGurnal")->isEnabled());
  EXPECT_EQ(Child<QComboBox>(f.t, "cmbSizeGurnal")->currentText(), "256");
  Child<QComboBox>(f.t, "cmbSizeGurnal")->setCurrentIndex(2);
  f.t->onApply();
  auto ini = f.Ini();
  ASSERT_TRUE(ini.Load());
  EXPECT_EQ(ini.ReadInteger("gurnal", "gurnal_size_clear", 0), 1024);
  EXPECT_EQ(ini.ReadInteger("gurnal", "gurnal_clear_limited_size", 0), 1);
}

TEST(SettingsDialog, TemporaryFolderAndSwitchOffTime) {
  SettingsFixture f;
  f.Open();
  const QString chosen = f.dir.Path() + QStringLiteral("/scratch");
  QDir().mkpath(chosen);
  QString caption;
  // The picker hook replaces the folder dialog; the chosen folder is stored with a trailing slash.
  f.t->SetFolderPicker([&](const QString& c) {
    caption = c;
    return chosen;
  });
  Child<QToolButton>(f.t, "SpeedButton1")->click();
  EXPECT_EQ(caption, "Select the folder to temporarily store the backup in");
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtTempPath")->text(), chosen + "/");
  // Picking the program folder is refused with one message and the field keeps the earlier choice.
  f.t->SetFolderPicker([&](const QString&) { return f.folder; });  // the program folder is refused
  Child<QToolButton>(f.t, "SpeedButton1")->click();
  EXPECT_EQ(Child<QLineEdit>(f.t, "txtTempPath")->text(), chosen + "/");
  EXPECT_EQ(f.messages.size(), 1);
  Child<QCheckBox>(f.t, "checkShoutDown")->click();
  // The time is stored with seconds, as "23:30:15".
  Child<QTimeEdit>(f.t, "TimeShoutDown")->setTime(QTime(23, 30, 15));
  f.t->onApply();
  EXPECT_EQ(f.data().AppSettings().temp_folder, chosen + "/");
  EXPECT_EQ(f.data().AppSettings().switch_off_time, "23:30:15");
}

TEST(SettingsDialog, TestMessageUsesTheUnsavedValues) {
  SettingsFixture f;
  // Without a sender the test button is hidden.
  f.t->SetTestMailSender(nullptr);
  f.Open();
  EXPECT_FALSE(Child<QPushButton>(f.t, "butTestMail")->isVisible());
  f.t->reject();
  MailSettings seen;
  bool sendable = true;
  // The sender sets *sent and returns the message to show; sendable switches between success and
  // failure.
  f.t->SetTestMailSender([&](const MailSettings& m, bool* sent) {
    seen = m;
    *sent = sendable;
    return sendable ? QStringLiteral("The test message has been sent.") : QStringLiteral("Cannot connect.");
  });
  const QByteArray before = f.SettingsFile();
  f.Open();
  Child<QTabWidget>(f.t, "PageControl")->setCurrentWidget(Child<QWidget>(f.t, "RunSheet"));
  EXPECT_TRUE(Child<QPushButton>(f.t, "butTestMail")->isVisible());
  // The button stays greyed while reports are off and enables as soon as the box is ticked.
  EXPECT_FALSE(Child<QPushButton>(f.t, "butTestMail")->isEnabled());  // reports are off
  Child<QCheckBox>(f.t, "checkSendMail")->setChecked(true);
  EXPECT_TRUE(Child<QPushButton>(f.t, "butTestMail")->isEnabled());
  Child<QLineEdit>(f.t, "txtSMTP")->setText("smtp.example.org");
  // The test message uses the unsaved fields, including port 465 offered by ticking SSL; a sent
  // message is shown as information, one that did not go as a warning, and the file stays as it
  // was.
  Child<QCheckBox>(f.t, "checkSSL")->click();
  Child<QListWidget>(f.t, "ListEMailSend")->addItem("a@example.org");
  Child<QPushButton>(f.t, "butTestMail")->click();
  EXPECT_EQ(seen.email_smtp_server_address, "smtp.example.org");
  EXPECT_EQ(seen.email_smtp_port, "465");
  EXPECT_EQ(seen.recipients, QStringList{"a@example.org"});
  EXPECT_EQ(f.messages, QStringList{"The test message has been sent."});
  EXPECT_EQ(f.icons, QList<MessageIcon>{MessageIcon::Information});
  // A message that did not go is a warning.
  sendable = false;
  Child<QPushButton>(f.t, "butTestMail")->click();
  EXPECT_EQ(f.messages.last(), QStringLiteral("Cannot connect."));
  EXPECT_EQ(f.icons.last(), MessageIcon::Warning);
  EXPECT_EQ(f.SettingsFile(), before);
}

// Pictures of the dialog for the README: HK_SCREENSHOTS=<folder> (under Xvfb, platform xcb) writes
// one per page and language; skipped otherwise.
TEST(SettingsDialogPictures, EachPageInEachLanguage) {
  const QString out = qEnvironmentVariable("HK_SCREENSHOTS");
  if (out.isEmpty()) GTEST_SKIP() << "HK_SCREENSHOTS not set";
  // Run alone, this test is the first to make the application: it may use the X server.
  if (!QCoreApplication::instance() && !qEnvironmentVariable("DISPLAY").isEmpty()) qputenv("QT_QPA_PLATFORM", "xcb");
  // The settings fill every page with content: login start on, log limit 512, complete SSL mail
  // settings with two recipients, and a switch-off time.
  SettingsFixture f(
      QStringLiteral("[start]\nstart_view_zastavka=0\nstart_auto_load=1\n[gurnal]\n"
                     "gurnal_clear_limited_size=1\ngurnal_size_clear=512\n[email]\nemail_check=1\n"
                     "email_autorization=1\nemail_login=backup@example.org\nemail_smtp_password=x\n"
                     "email_smtp_server_address=smtp.example.org\nemail_smtp_port=465\n"
                     "email_smtp_ssl=1\n[list_email]\nmail_send0=admin@example.org\n"
                     "mail_send1=me@example.org\n[name_archive]\ntime_shoutdown=23:30:00\n"));
  // A sender that does nothing makes the test button visible in the pictures.
  f.t->SetTestMailSender([](const MailSettings&, bool*) { return QString(); });
  const char* languages[] = {"en", "ru"};
  const char* pages[] = {"startup", "interface", "notification"};
  for (int language : {0, 1}) {
    f.Open();
    // The language is loaded after opening, so the open dialog takes the texts of the page
    // language.
    f.data().Language().Load(language);
    // A home folder's path rather than the test's private one.
    Child<QLineEdit>(f.t, "txtTempPath")->setText(QStringLiteral("/home/anna/.cache/hoardkeep/VX_92FF/"));
    // Cursor at the start keeps the beginning of the long path in view.
    Child<QLineEdit>(f.t, "txtTempPath")->setCursorPosition(0);
    // Apply is greyed so each picture shows the dialog with nothing pending.
    Child<QPushButton>(f.t, "cmbApply")->setEnabled(false);
    for (int page = 0; page < 3; ++page) {
      Child<QTabWidget>(f.t, "PageControl")->setCurrentIndex(page);
      // The pause lets the new page paint before it is grabbed.
      QTest::qWait(100);
      const QString file = QStringLiteral("%1/settings-%2-%3.png").arg(out, languages[language], pages[page]);
      EXPECT_TRUE(f.t->grab().save(file)) << file.toStdString();
    }
    f.t->reject();
  }
}
