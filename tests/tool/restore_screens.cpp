// A picture of the restore window on a real chain of archives, for the README, in English or
// Russian:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/hk_restore_screens ARCHIVES TASK docs/restore.png en
// ARCHIVES is the folder that holds the task's archives, made by runs of the program on a task
// that this tool puts into a program folder first:
//   build/tests/hk_restore_screens --task HOME TASK ARCHIVES SOURCE [incremental|differential]
//   build/src/hoardkeep --run-task TASK --program-folder HOME     (once per point)
// The window reads them as it does for the user, on the language file applied as the program
// does, and tells on standard error how long it took and how long the window went unanswered.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

#include "common/task_sources.h"
#include "gui/common/language_forms.h"
#include "gui/restore/restore_dialog.h"
#include "platform/ini_file.h"
#include "settings/app_paths.h"
#include "settings/language_loader.h"
#include "settings/language_table.h"
#include "settings/ui_texts.h"
#include "shared/clock.h"
#include "shared/codes.h"
#include "shared/event_log.h"
#include "store/schema.h"
#include "store/task_store.h"

namespace {

int AddTask(const QStringList& a) {
  const SystemClock clock;
  EventLog log(clock);
  store::SeedTables(a[0], nullptr);
  TaskStore db(a[0] + QLatin1Char('/'), log, clock);
  TaskRecord r;
  r.name = a[1];
  r.schedule_type = SCHEDULE_DAILY;
  r.schedule_time = QStringLiteral("23:00:00");
  r.save_folder = a[2];
  r.destinations.saveFolder = true;
  r.backup_mode = a.size() > 4 && a[4] == QLatin1String("differential") ? BACKUP_DIFFERENTIAL : BACKUP_INCREMENTAL;
  r.keep_folders = 1;
  r.no_compress_types = kDefaultNoCompress;
  return db.InsertTask(hktest::WithSources(r, {a[3] + QStringLiteral("/*.*p")}, {})) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc >= 6 && QLatin1String(argv[1]) == QLatin1String("--task")) {
    QStringList a;
    for (int i = 2; i < argc; ++i) a << QString::fromLocal8Bit(argv[i]);
    return AddTask(a);
  }
  if (argc < 5) {
    QTextStream(stderr) << "usage: hk_restore_screens ARCHIVES TASK PICTURE en|ru [TARGET [UNCHECK]]\n";
    return 2;
  }
  const QString archives = QString::fromLocal8Bit(argv[1]), task = QString::fromLocal8Bit(argv[2]);
  const QString picture = QString::fromLocal8Bit(argv[3]);
  const int language = QLatin1String(argv[4]) == QLatin1String("ru") ? 1 : 0;
  QTemporaryDir home;
  AppPaths paths;
  paths.program = home.path() + QLatin1Char('/');
  UiTexts texts;
  LanguageLoader language_file{paths, texts};
  const QString langFile = LanguageFileName(language);
  if (!QFile::copy(QStringLiteral(HK_LANG_DIR "/") + langFile, home.filePath(langFile))) return 1;
  language_file.Load(language);
  RestoreTexts restoreTexts;
  if (language_file.Ini()) restoreTexts.Load(*language_file.Ini());

  ArchiveSource source;
  source.location = archives;
  RestoreDialog d(task, {source}, QByteArray(), restoreTexts, {});
  ApplyLanguageToWindow(&d, language_file);
  d.resize(900, 700);
  d.show();
  QElapsedTimer waited;
  waited.start();
  // The longest the window went without answering while it found the archives and read the files.
  qint64 longest = 0, last = 0;
  while ((d.Busy() || d.Files().FileCount() == 0) && waited.elapsed() < 600000) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    longest = std::max(longest, waited.elapsed() - last);
    last = waited.elapsed();
  }
  QTextStream err(stderr);
  err << d.Files().FileCount() << " files listed in " << waited.elapsed() << " ms; the window answered within "
      << longest << " ms\n";
  // What the picture shows: a target folder, a folder unchecked (partly checked above it).
  if (argc > 5) d.findChild<QLineEdit*>(QStringLiteral("folderEdit"))->setText(QString::fromLocal8Bit(argv[5]));
  if (argc > 6) d.Files().setData(d.Files().IndexOf(argv[6]), Qt::Unchecked, Qt::CheckStateRole);
  QApplication::processEvents();
  if (!d.grab().save(picture)) return 1;
  QElapsedTimer step;
  step.start();
  d.Files().SetFilter(QStringLiteral("*7.txt"));
  err << "filter: " << step.restart() << " ms, ";
  d.Files().SetFilter(QString());
  d.Files().setData(d.Files().index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  d.Files().setData(d.Files().index(0, 0), Qt::Checked, Qt::CheckStateRole);
  err << "a top folder unchecked and checked: " << step.restart() << " ms, ";
  const size_t checked = d.Files().CheckedPaths().size();
  err << checked << " checked paths: " << step.restart() << " ms\n";
  return 0;
}
