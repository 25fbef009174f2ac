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
#include "ui_main_window.h"

class TaskEditor;
class AboutDialog;
class SettingsDialog;
class WarningDialog;

class MainWindow : public QMainWindow,
                   public Ui::MainWindow,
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

  // Owned program objects (null after ExitProgram).
  std::unique_ptr<AppCore> core;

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
  std::function<void(const QString&, MessageIcon)> message_hook;
  std::function<void(QDialog*)> modal_hook;
  std::function<bool(const QUrl&)> open_url_hook;
  // Whether the desktop shows a tray; tests stand in for one, offscreen has none.
  std::function<bool()> tray_available;
  // A balloon by the tray icon; tests record it, offscreen has no tray to show it.
  std::function<void(const QString& title, const QString& text)> balloon_hook;
  // How the process ends (exit code 1); tests record it instead.
  std::function<void(int)> quit_hook;
  // A yes-or-no question; tests answer it.
  std::function<bool(const QString&)> ask_hook;
  // The file "Export tasks..." writes or "Import tasks..." reads (save: true for export); tests
  // name one. Empty: cancelled.
  std::function<QString(bool save)> choose_task_file_hook;
  // Where the companions (_sd, parting) are; the program's own folder unless a test says.
  QString helper_folder;

  // Flags of the shell.
  bool shutdown_pending = false;
  // Started by the login entry (--autostart): with the start at login on, it goes to the tray.
  bool started_at_login = false;
  bool activated() const { return activated_; }

  // The selected task: its key (0: none), its row in the list (-1: none) and its caption there.
  int SelectedTaskId() const { return selectedTaskId_; }
  int SelectedRow() const { return selectedRow_; }
  const QString& SelectedCaption() const { return selectedCaption_; }

  // Controls, named as the user and the tests know them.
  // The rest come from the window's .ui file.
  QToolButton *butNew, *butEdit, *butDelete, *butRun, *butStop, *butStopAll, *butTools, *butSpravka, *butUpdateProgram;
  QAction *mFile, *mZadanie, *mTools, *mSpravka;
  QMenu* PopupMenuList;
  QMenu* PopupMenuTray;
  QMenu* PopupMenuClearReport;
  QLabel *StPanel0, *StPanel1, *StPanel2;
  QProgressBar* PrBar1;
  QSystemTrayIcon* TrayIcon;
  QTimer *Timers, *Timer_Temp, *TimerTrayAnimation;
  AboutDialog* aboutDialog;
  SettingsDialog* settingsDialog;
  TaskEditor* taskEditor;
  WarningDialog *frmWarningEdit, *frmWarningDelete, *frmWarningRunTask, *frmWarningErrorAddTask,
      *frmWarningErrorSaveTask, *frmWarningErrorDeleteTask, *frmWarningErrorFormatDate;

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

  const IClock& clock_;
  bool activated_ = false;
  bool exiting_ = false;
  bool exitAfterRun_ = false;
  bool sessionEnding_ = false;  // nothing new opens, and no question is asked  // Exit during a run: the program ends
                                // once the run has unwound
  int modalDepth_ = 0;
  bool endAfterModal_ = false;
  bool schedulerOn_ = false;
  int trayFrame_ = 0;
  bool toldStillRunning_ = false;
  bool restoreIdle_ = false;  // what editing is enabled by: tasks there, none running
  QTreeWidgetItem* lastSelected_ = nullptr;
  int selectedTaskId_ = 0;
  int selectedRow_ = -1;
  QString selectedCaption_;
  QVector<int> rowTaskIds_;  // the task key of each list row, in list order
  // A second start asks this window to come forward.
  std::unique_ptr<platform::WindowCallService> showRequests_;
  QString tray_warning_;  // the stale tasks, under every hint
};
