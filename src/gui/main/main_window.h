#pragma once
// The main window: the task list above, the event log below, toolbar, menus, tray icon.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVector>
#include <functional>
#include <memory>

#include "engine/app_core.h"
#include "engine/task_runner.h"
#include "platform/window_call.h"
#include "restore/archive_source.h"
#include "settings/restore_texts.h"
#include "shared/ui_ports.h"

namespace Ui {
class MainWindow;
}
class TaskEditor;
class AboutDialog;
class SettingsDialog;
class WarningDialog;

class MainWindow : public QMainWindow,
                   public IMessages,
                   public IShell,
                   public ITaskListView,
                   public ILogView,
                   public IRunView,
                   public IRunHost,
                   public ILanguageView {
  Q_OBJECT
 public:
  explicit MainWindow(const IClock& clock, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The program objects; null once the program has ended (ExitProgram).
  AppCore* Core() const { return core_.get(); }
  // Started by the login entry (--autostart): with the start at login on, it goes to the tray.
  void SetStartedAtLogin(bool on) { started_at_login_ = on; }
  // Where the companions (_sd, parting) are; the program's own folder unless set.
  void SetHelperFolder(const QString& folder) { helper_folder_ = folder; }
  // The switch-off time has come: the program ends and powers off once no task runs.
  bool ShutdownPending() const { return shutdown_pending_; }

  // Start-up steps after construction; shows the splash when the settings ask for it.
  void FormCreate(const QString& programFolder);
  // First activation; runs once.
  void onFirstShow();
  void ExitProgram() override;
  void EnableMainUi(bool anyTask) override;
  void SetBusyUi(bool on) override;
  void DockProgressBar();
  void PlaceProgressBar();
  bool AnyDialogOpen() const override;
  // Rejects every dialog on the screen, also those a window opened of its own (a message box, a
  // folder picker).
  void CloseOpenDialogs();
  // The end of the desktop session or a termination signal: every dialog closes and the program
  // ends as Exit does, once the dialogs' own loops have returned.
  void EndSession();
  // Into the tray; where the desktop has none, the window is minimised instead and stays reachable.
  void HideToTray();
  void RestoreFromTray() override;
  bool TrayAvailable() const;

  // IMessages / IShell / views.
  void ShowMessage(const QString& text, MessageIcon icon) override;
  void ShowWarning(WarningForm form) override;
  bool RunTaskEditor(bool isNew) override;
  bool TaskEditorVisible() const override;
  void ClearRows() override;
  void AddRow(const TaskListRow& row) override;
  void AppendLine(const QString& line) override;
  void SetLines(const QStringList& lines) override;
  void SetTrayHint(const QString& hint) override;
  void SetTrayWarning(const QString& warning) override;
  void SetRowCaption(int row, const QString& caption) override;
  void SetProgress(int position, int maximum) override;
  void SetTrayRunAnimation(bool on) override;
  // IRunHost.
  void SetSchedulerEnabled(bool on) override;
  bool SchedulerEnabled() const override;
  QString RowCaption(int row) const override;
  void SetRowImage(int row, int image) override;
  void ShowWarningRunTask() override;
  bool Ask(const QString& question);
  // ILanguageView: the texts of the language file, on this window and the dialogs it owns.
  void ApplyLanguageText(const LanguageText& text) override;

  // Tests replace these: message boxes and modal windows cannot be answered offscreen, and
  // opening a document must not start a viewer.
  std::function<void(const QString&, MessageIcon)>& message_hook() { return message_hook_; }
  std::function<void(QDialog*)>& modal_hook() { return modal_hook_; }
  std::function<bool(const QUrl&)>& open_url_hook() { return open_url_hook_; }
  // Whether the desktop shows a tray; tests stand in for one, offscreen has none.
  std::function<bool()>& tray_available() { return tray_available_; }
  // A balloon by the tray icon; tests record it, offscreen has no tray to show it.
  std::function<void(const QString& title, const QString& text)>& balloon_hook() { return balloon_hook_; }
  // How the process ends (exit code 1); tests record it instead.
  std::function<void(int)>& quit_hook() { return quit_hook_; }
  // A yes-or-no question; tests answer it.
  std::function<bool(const QString&)>& ask_hook() { return ask_hook_; }
  // The file "Export tasks..." writes or "Import tasks..." reads (save: true for export); tests
  // name one. Empty: cancelled.
  std::function<QString(bool save)>& choose_task_file_hook() { return choose_task_file_hook_; }

  bool activated() const { return activated_; }

  // The selected task: its key (0: none), its row in the list (-1: none) and its caption there.
  int SelectedTaskId() const { return selected_task_id_; }
  int SelectedRow() const { return selected_row_; }
  const QString& SelectedCaption() const { return selected_caption_; }

  // Command handlers.
  void onNewTask();
  void onEditTask();
  void onDeleteTask();
  void onRunTask();
  void onStop();
  void onStopAll();
  void onRestoreTask();
  void onVerifyTask();
  void onComputers();
  void onSettings();
  void onCheckUpdate();
  void onHelp();
  void onAbout();
  void onClearLog();
  void onExit();
  void onRemoveFromAccount();
  void onExportTasks();
  void onImportTasks();
  void onTick();
  void onClockTick();
  void onTaskSelected();

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void BuildUi();
  QToolButton* MakeButton(const QString& name, const QString& caption, int icon, QAction* like);
  void ShowModal(QDialog* dialog);
  // Shows a window in a loop of its own. An end of the session asked for meanwhile waits until the
  // outermost such loop has returned: its callers still use the program objects.
  void InModalLoop(const std::function<void()>& show);
  void ShowTrayIcon();
  void ShowBalloon(const QString& title, const QString& text);
  // The window brought back with the event log's newest line in view.
  void ShowTheLog();
  void ScrollLogToEnd();
  QList<QWidget*> DialogForms() const;
  void ArmTimers();
  QList<QAction*> RestoreActions() const;
  // On while no task runs and a task is selected.
  void EnableRestoreActions();
  // The selected task's archive places, password and the windows' texts; false when none.
  void LogRestoreLine(const QString& line);
  void SelectTaskNamed(const QString& name);
  bool TaskArchives(QString* task, TaskRecord* record, std::vector<ArchiveSource>* sources, RestoreTexts* texts);
  // The restore window of the selected task, or with verify its check window.
  void OpenArchiveWindow(bool verify);

  // True on a thread other than the window's: a port called from a run's worker passes the call
  // on to the window's thread.
  bool Elsewhere() const;

  std::unique_ptr<Ui::MainWindow> ui_;
  std::unique_ptr<AppCore> core_;
  const IClock& clock_;

  // Made here, beside the form's: the toolbar's buttons (their object names are the language
  // file's), the pop-up menus, the status bar's panels and progress, the tray icon and the timers.
  QToolButton *new_button_, *edit_button_, *delete_button_, *run_button_, *stop_button_, *stop_all_button_,
      *settings_button_, *help_button_, *update_button_;
  QMenu* list_menu_;
  QMenu* tray_menu_;
  QMenu* log_menu_;
  QLabel *status_hint_, *status_clock_, *status_spare_;
  QProgressBar* run_progress_;
  QSystemTrayIcon* tray_icon_;
  QTimer *tick_timer_, *clock_timer_, *tray_animation_;
  AboutDialog* aboutDialog;
  SettingsDialog* settingsDialog;
  TaskEditor* taskEditor;
  WarningDialog *frmWarningEdit, *frmWarningDelete, *frmWarningRunTask, *frmWarningErrorAddTask,
      *frmWarningErrorSaveTask, *frmWarningErrorDeleteTask, *frmWarningErrorFormatDate;

  std::function<void(const QString&, MessageIcon)> message_hook_;
  std::function<void(QDialog*)> modal_hook_;
  std::function<bool(const QUrl&)> open_url_hook_;
  std::function<bool()> tray_available_;
  std::function<void(const QString& title, const QString& text)> balloon_hook_;
  std::function<void(int)> quit_hook_;
  std::function<bool(const QString&)> ask_hook_;
  std::function<QString(bool save)> choose_task_file_hook_;
  QString helper_folder_;
  bool shutdown_pending_ = false;
  bool started_at_login_ = false;
  bool activated_ = false;
  bool exiting_ = false;
  // Exit during a run: the program ends once the run has unwound.
  bool exit_after_run_ = false;
  bool session_ending_ = false;  // nothing new opens, and no question is asked
  int modal_depth_ = 0;
  bool end_after_modal_ = false;
  bool scheduler_on_ = false;
  int tray_frame_ = 0;
  bool told_still_running_ = false;
  bool restore_idle_ = false;  // what editing is enabled by: tasks there, none running
  QTreeWidgetItem* last_selected_ = nullptr;
  int selected_task_id_ = 0;
  int selected_row_ = -1;
  QString selected_caption_;
  QVector<int> row_task_ids_;  // the task key of each list row, in list order
  // A second start asks this window to come forward.
  std::unique_ptr<platform::WindowCallService> show_requests_;
  QString tray_warning_;  // the stale tasks, under every hint
};
