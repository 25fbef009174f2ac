// Pictures of every page of the task editor, for the README, in English or Russian:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/hk_editor_screens docs/editor en
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/hk_editor_screens docs/editor/ru ru
// The editor is filled with a sample task on a throw-away program folder that holds the
// language file, loaded and applied as the program does.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>

#include "gui/editor/mask_dialog.h"
#include "gui/editor/task_editor.h"
#include "settings/app_paths.h"
#include "settings/language_loader.h"
#include "settings/language_table.h"
#include "settings/run_context.h"
#include "settings/ui_texts.h"
#include "shared/clock.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"
#include "tasks/archive_records.h"
#include "tasks/task_service.h"

namespace {

// A control of the editor by its object name.
template <typename T>
T* Control(const QObject& window, const char* name) {
  // findChild searches all descendants for an object of type T with this object name and returns
  // null when there is none. Every caller below dereferences the result at once, so each name used
  // here must exist in the editor.
  return window.findChild<T*>(QLatin1String(name));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // With no arguments the pictures go to docs/editor.
  const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/editor");
  // The language defaults to English.
  const QString lang = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("en");
  // Only en and ru are accepted. Anything else exits with status 2 before any window is made.
  if (lang != QLatin1String("en") && lang != QLatin1String("ru")) {
    QTextStream(stderr) << "usage: hk_editor_screens [folder] [en|ru]\n";
    return 2;
  }
  // Language index: en gives 0 and ru gives 1. The same index picks the file name, is passed to
  // Load and is compared with Applied.
  const int language = lang == QLatin1String("ru") ? 1 : 0;
  // Creates the output folder and any missing parents, so the grabs below have somewhere to go.
  QDir().mkpath(outDir);
  // The temporary folder stands in for the program folder and is removed when main returns.
  QTemporaryDir home;
  const SystemClock clock;
  EventLog log(clock);
  AppPaths paths;
  // The trailing slash matters because paths.program is passed on as a folder prefix.
  paths.program = home.path() + QLatin1Char('/');
  UiTexts texts;
  LanguageLoader language_file{paths, texts};
  const RunContext run;
  // The task tables are seeded in the temporary folder before TaskStore opens it. No error text is
  // wanted, so null is passed.
  store::SeedTables(home.path(), nullptr);
  TaskStore db(paths.program, log, clock);
  ArchiveRecords records(paths.program, log);
  TaskService tasks(run, texts, db, records, log, clock);
  const QString langFile = LanguageFileName(language);
  // The language file is copied from HK_LANG_DIR into the temporary program folder, where the
  // loader reads it. The tool exits with 1 if the copy fails.
  if (!QFile::copy(QStringLiteral(HK_LANG_DIR "/") + langFile, home.filePath(langFile))) {
    QTextStream(stderr) << "cannot copy " << langFile << "\n";
    return 1;
  }
  language_file.Load(language);
  // Applied reports the language actually in effect. If it differs from the one requested, the
  // file did not load and the pictures would show the wrong captions.
  if (language_file.Applied() != language) {
    QTextStream(stderr) << "cannot load " << langFile << "\n";
    return 1;
  }

  // The editor puts the captions on itself and on its mask dialog as it is made.
  TaskEditor ed(paths, texts, language_file, clock);
  ed.SetTaskService(&tasks);
  // The hooks are replaced so no warning box or modal dialog blocks the run. Every modal dialog is
  // accepted as soon as it is shown.
  ed.hooks().warning = [](const QString&) {};
  ed.hooks().modal = [](QDialog* d) { d->accept(); };
  // Drive detection returns one fixed line, so the drive list fills without real hardware.
  ed.detect_devices() = [](QString*) {
    return QStringList{QStringLiteral("0,0,0 HL-DT-ST DVDRAM GH24NSD1 (/dev/sr0)")};
  };
  // The editor is set up for a new task before it is shown and filled in.
  ed.PrepareNew();
  ed.show();
  Control<QLineEdit>(ed, "txtTaskName")->setText(QStringLiteral("Documents"));
  // The file chooser is replaced before the action is triggered, so the trigger adds this path
  // without opening a file dialog.
  ed.choose_files() = [] { return QStringList{QStringLiteral("/home/anna/Notes/plan.odt")}; };
  Control<QAction>(ed, "mInputFileDialogWindows")->trigger();
  // The folder chooser is replaced in the same way for the folder action below.
  ed.choose_folder() = [](const QString&) { return QStringLiteral("/home/anna/Projects"); };
  // The mask dialog is found by its object name and prepared. The modal hook set next compares
  // each dialog against this pointer.
  auto* mask = Control<MaskDialog>(ed, "TfrmSelectFiles");
  mask->Prepare();
  // From here on, the mask dialog gets an exclude mask before it is accepted. Any other dialog is
  // accepted unchanged.
  ed.hooks().modal = [&](QDialog* d) {
    if (d == mask) d->findChild<QLineEdit*>(QStringLiteral("txtMaskExclude"))->setText(QStringLiteral("*.tmp"));
    d->accept();
  };
  Control<QAction>(ed, "mInputPathDialogWindows")->trigger();
  Control<QLineEdit>(ed, "txtSaveFolder")->setText(QStringLiteral("/media/backup/Vorbex"));
  // click sends the same signals as a user's click, so the editor's own handlers react to the
  // weekly choice.
  Control<QRadioButton>(ed, "radEveryWeek")->click();
  ed.findChild<QAction*>(QStringLiteral("mPopPyatnica"))->trigger();
  // The run time is set to 18:30:00.
  Control<QTimeEdit>(ed, "cmbTime")->setTime(QTime(18, 30, 0));
  // Each click toggles its box and runs the handlers, so these boxes must start unchecked for the
  // pages to show them on.
  Control<QCheckBox>(ed, "checkFreeHDD")->click();
  for (QCheckBox* c : {Control<QCheckBox>(ed, "checkFTP"), Control<QCheckBox>(ed, "checkDisc"),
                       Control<QCheckBox>(ed, "checkCopyFolders")})
    c->click();
  // The drives are scanned off the window's thread.
  while (Control<QComboBox>(ed, "cmbDrives")->count() == 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // These fields are filled only after the drive list is non-empty.
  Control<QLineEdit>(ed, "txtAddressFTP")->setText(QStringLiteral("backup-nas.lan"));
  Control<QLineEdit>(ed, "txtLoginFTP")->setText(QStringLiteral("vorbex"));
  Control<QLineEdit>(ed, "txtPasswordFTP")->setText(QStringLiteral("secret"));
  Control<QLineEdit>(ed, "txtChangeDirFTP")->setText(QStringLiteral("/srv/backups"));
  // The folders are added to the list directly, not through the editor's add command. That is why
  // the delete button is enabled by hand on the next line.
  Control<QListWidget>(ed, "listCopyFolders")
      ->addItems({QStringLiteral("/mnt/nas/copies"), QStringLiteral("/media/usb-stick/Vorbex")});
  Control<QPushButton>(ed, "cmbDeleteFolderCopy")->setEnabled(true);
  // The state of the OK button is recomputed after the fields were set directly.
  ed.UpdateOk();

  // Pending events are processed first, so the tab switch and layout are painted before grab
  // renders the window to a PNG named after the page.
  auto shoot = [&](const QString& name) {
    QApplication::processEvents();
    ed.grab().save(outDir + QLatin1Char('/') + name + QStringLiteral(".png"));
  };
  Control<QTabWidget>(ed, "PageControlMain")->setCurrentIndex(0);
  shoot(QStringLiteral("editor-data"));
  Control<QTabWidget>(ed, "PageControlMain")->setCurrentIndex(1);
  // There are four option sub-pages, matched by index to these four file names.
  const char* options[] = {"editor-options-mode", "editor-options-protection", "editor-options-parameters",
                           "editor-options-removal"};
  for (int i = 0; i < 4; ++i) {
    Control<QTabWidget>(ed, "PageControlSetOptions")->setCurrentIndex(i);
    shoot(QLatin1String(options[i]));
  }
  Control<QTabWidget>(ed, "PageControlMain")->setCurrentIndex(2);
  // There are four save targets, matched by index to these four file names.
  const char* targets[] = {"editor-save-hdd", "editor-save-ftp", "editor-save-cd", "editor-save-lan"};
  for (int i = 0; i < 4; ++i) {
    Control<QTabWidget>(ed, "PageControlSaveArchive")->setCurrentIndex(i);
    shoot(QLatin1String(targets[i]));
  }
  return 0;
}
