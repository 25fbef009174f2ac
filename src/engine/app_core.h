#pragma once
// The program's life cycle without any window: the objects the main window owns, start-up,
// first activation and the orderly exit. The main window and the headless service both drive it.
#include <QString>
#include <QStringList>
#include <memory>

#include "engine/run_marker.h"
#include "engine/run_watch.h"
#include "engine/scheduler_stamp.h"
#include "engine/start_messages.h"
#include "engine/switch_off.h"
#include "settings/app_paths.h"
#include "settings/desktop_environment.h"
#include "settings/language_loader.h"
#include "settings/mail_settings.h"
#include "settings/run_context.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/ui_texts.h"
#include "shared/clock.h"
#include "shared/event_log.h"
#include "store/task_store.h"
#include "tasks/task_service.h"

class IFtpStage;
class IRunHost;
class DiscBurner;
class FolderCopier;
class ReportMailer;
class RunWorker;
class TaskRunner;
namespace platform {
class WakeWatch;
}

// Creates what a new program folder needs: the four tables, the help document and the language
// files (a language file the user changed is kept).
bool SeedProgramFolder(const QString& folder, QString* error);

class AppCore {
 public:
  // The program's folders, its settings and the interface texts of the language file.
  AppPaths paths;
  Settings settings;
  SettingsFile settings_file{paths};
  UiTexts texts;
  LanguageLoader language_file{paths, texts};
  // The run under way, which the stages of a run share.
  RunContext run;
  // Where messages and the main window's controls are (the window, or the service's stand-ins).
  IMessages* messages = nullptr;
  IShell* shell = nullptr;

  // Created in this order, destroyed by Exit.
  std::unique_ptr<EventLog> log;
  std::unique_ptr<TaskStore> db;       // on the program folder, from Create on
  std::unique_ptr<TaskService> tasks;  // task management on db, from Create on
  std::unique_ptr<MailSettings> mail;
  std::unique_ptr<FolderCopier> folderCopier;
  std::unique_ptr<ReportMailer> report;
  std::unique_ptr<DiscBurner> burner;  // the disc stage the window and the service hand the runner
  std::unique_ptr<IFtpStage> ftp;      // the upload stage the window or the service hands the runner
  std::unique_ptr<TaskRunner> runner;
  std::unique_ptr<RunWorker> worker;  // the thread each run works on
  // Autostart, service mode and switch-off.
  std::unique_ptr<DesktopEnvironment> environment;
  // What the program reaches them through: environment, or a double a test puts in its place.
  IEnvironment* environment_port = nullptr;
  SwitchOff switch_off;                             // checked by the one-second clock tick
  RunWatch run_watch;                               // sleep held back during runs; the runner tells it
  std::unique_ptr<RunMarker> run_marker;            // in the program folder, from Create on
  std::unique_ptr<SchedulerStamp> scheduler_stamp;  // in the program folder, from Create on
  std::unique_ptr<platform::WakeWatch> wake_watch;  // from WatchForWake on

  // Every part of the program reads the time from this clock.
  explicit AppCore(const IClock& clock);
  ~AppCore();

  // Paths, temporary folders emptied, settings loaded. programFolder ends in "/".
  void Create(const QString& programFolder, IMessages* messages, IShell* shell);
  // First activation: the language, the log file, the start line, the task list. False when the task
  // database cannot be opened (the caller shows kCannotStartText and ends the program); the
  // reason is then on standard error and in the saved log.
  bool Activate(ITaskListView* list, ILogView* logView);
  // The autostart entry brought in line with start_at_login at the first activation, without
  // messages, and entries of an earlier version brought up to date. True when the entry is
  // present: a start from it then goes to the tray.
  bool ReconcileAutostart();
  // The scheduler and the run pipeline, reporting to the window or the service.
  void CreateRunner(IRunHost& host, IRunView* view);
  // A scheduler that runs (the window, the service) hears of the computer waking from sleep.
  void WatchForWake();
  // True while a run works on the worker.
  bool RunBusy() const;
  // Asked to exit during a run: the run is stopped, and the caller exits once the worker says it
  // has finished (true). Without a run, nothing to wait for (false).
  bool StopForExit();
  // Exit steps that touch no window: close the store, log the end, save and trim the log.
  void Exit();
  bool Exited() const { return exited_; }
  // Writes the log file when the settings ask for it; a failure is told on standard error.
  void SaveLog();
  const IClock& Clock() const { return clock_; }

 private:
  void EmptyTemporaryFolders();
  // Creates the tables missing from a folder that holds the others, with a log line each.
  bool SeedMissingTables(QString* error);
  // A run the last process never finished: its task is marked failed, with a log line.
  void MarkUnfinishedRun();
  const IClock& clock_;
  bool exited_ = false;
};
