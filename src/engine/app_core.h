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

class ArchiveRecords;
class BucketRuleRemoval;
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
  // Every part of the program reads the time from this clock.
  explicit AppCore(const IClock& clock);
  ~AppCore();

  // Paths, temporary folders emptied, settings loaded. programFolder ends in "/".
  void Create(const QString& programFolder, IMessages* messages, IShell* shell, ITaskListView* list = nullptr);
  // First activation: the language, the log file, the start line, the task list. False when the task
  // database cannot be opened (the caller shows kCannotStartText and ends the program); the
  // reason is then on standard error and in the saved log.
  bool Activate(ILogView* logView);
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

  // The program's folders, its settings and the interface texts of the language file.
  AppPaths& Paths() { return paths_; }
  Settings& AppSettings() { return settings_; }
  SettingsFile& IniFile() { return settings_file_; }
  UiTexts& Texts() { return texts_; }
  LanguageLoader& Language() { return language_file_; }
  // The run under way, which the stages of a run share.
  RunContext& CurrentRun() { return run_; }
  EventLog* Log() { return log_.get(); }
  // From Create on; null after Exit.
  TaskStore* Store() { return db_.get(); }
  TaskService* Tasks() { return tasks_.get(); }
  MailSettings* Mail() { return mail_.get(); }
  // From CreateRunner on.
  ReportMailer* Reporter() { return report_.get(); }
  DiscBurner* Burner() { return burner_.get(); }
  TaskRunner* Runner() { return runner_.get(); }
  RunWorker* Worker() { return worker_.get(); }
  // Autostart, service mode and switch-off, and what the program reaches them through: the
  // desktop, or a double a test puts in its place.
  DesktopEnvironment* Desktop() { return environment_.get(); }
  IEnvironment* Environment() { return environment_port_; }
  void UseEnvironment(IEnvironment* environment) { environment_port_ = environment; }
  SwitchOff& SwitchOffClock() { return switch_off_; }  // checked by the one-second clock tick
  RunWatch& Watch() { return run_watch_; }             // sleep held back during runs; the runner tells it

 private:
  void EmptyTemporaryFolders();
  // Creates the tables missing from a folder that holds the others, with a log line each.
  bool SeedMissingTables(QString* error);
  // A run the last process never finished: its task is marked failed, with a log line.
  void MarkUnfinishedRun();
  const IClock& clock_;
  AppPaths paths_;
  Settings settings_;
  SettingsFile settings_file_{paths_};
  UiTexts texts_;
  LanguageLoader language_file_{paths_, texts_};
  RunContext run_;

  // Created in this order, destroyed by Exit.
  std::unique_ptr<EventLog> log_;
  std::unique_ptr<TaskStore> db_;               // on the program folder, from Create on
  std::unique_ptr<ArchiveRecords> records_;     // beside it, opened on first use
  std::unique_ptr<BucketRuleRemoval> buckets_;  // the removal rules' reach into a bucket
  std::unique_ptr<TaskService> tasks_;          // task management on db, from Create on
  std::unique_ptr<MailSettings> mail_;
  std::unique_ptr<FolderCopier> folder_copier_;
  std::unique_ptr<ReportMailer> report_;
  std::unique_ptr<DiscBurner> burner_;  // the disc stage the window and the service hand the runner
  std::unique_ptr<IFtpStage> ftp_;      // the upload stage the window or the service hands the runner
  std::unique_ptr<TaskRunner> runner_;
  std::unique_ptr<RunWorker> worker_;  // the thread each run works on
  std::unique_ptr<DesktopEnvironment> environment_;
  IEnvironment* environment_port_ = nullptr;
  SwitchOff switch_off_;
  RunWatch run_watch_;
  std::unique_ptr<RunMarker> run_marker_;            // in the program folder, from Create on
  std::unique_ptr<SchedulerStamp> scheduler_stamp_;  // in the program folder, from Create on
  std::unique_ptr<platform::WakeWatch> wake_watch_;  // from WatchForWake on
  bool exited_ = false;
};
