/*
 * Builds the main window: toolbar buttons beside menu actions, the task list, the event log, a
 * status bar with a progress bar laid over it, and a tray icon. Command handlers check core_,
 * which is reset on a failed start or at exit, and whether a run is active, then call the core's
 * task service, runner or store. Setters the core calls test Elsewhere() and re-post themselves to
 * the window's thread; queries answer through AskOn. Construction and BuildUi come first, then
 * FormCreate, then onFirstShow on the first activation, ending in ExitProgram; modal windows go
 * through ShowModal and InModalLoop, which count nesting.
 */
#include "gui/main/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTextCursor>
#include <QToolTip>
#include <QUrl>

#include "delivery/disc_burner.h"
#include "delivery/report_mailer.h"
#include "engine/account_removal.h"
#include "engine/run_worker.h"
#include "engine/task_file.h"
#include "gui/common/icons.h"
#include "gui/common/language_forms.h"
#include "gui/common/screen_fit.h"
#include "gui/common/warning_dialog.h"
#include "gui/editor/task_editor.h"
#include "gui/main/about_dialog.h"
#include "gui/main/splash_screen.h"
#include "gui/restore/computers_dialog.h"
#include "gui/restore/restore_dialog.h"
#include "gui/restore/verify_dialog.h"
#include "gui/settings/service_install_dialog.h"
#include "gui/settings/settings_dialog.h"
#include "gui/update/update_dialog.h"
#include "platform/ini_file.h"
#include "platform/process_events.h"
#include "platform/regional.h"
#include "restore/task_archive_sources.h"
#include "shared/codes.h"
#include "shared/run_progress.h"
#include "shared/thread_call.h"
#include "shared/version.h"
#include "ui_main_window.h"

namespace {
// Fixed widths of the hint and clock panels; PlaceProgressBar puts the progress bar just right of
// these two, so changing them moves it.
constexpr int kPanel0Width = 300;
constexpr int kPanel1Width = 200;
// Width of the empty third panel, which the progress bar covers while a run is shown.
constexpr int kPanel2Width = 50;
// A stopped run ends between files; a disc burn may take a minute more.
constexpr int kRemovalStopWaitMs = 180000;
}  // namespace

// The clock is kept by reference and shared with the core, the settings dialog, the task editor
// and the Computers window, so it must outlive the window.
MainWindow::MainWindow(const IClock& clock, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::MainWindow>()),
      core_(std::make_unique<AppCore>(clock)),
      clock_(clock) {
  setObjectName(QStringLiteral("frmMain"));
  BuildUi();
  // Hands the desktop a callback that shows the service install box modally over this window.
  core_->Desktop()->ShowWhileStarting([this] {
    ServiceInstallDialog box(this);
    ShowModal(&box);
  });
}

MainWindow::~MainWindow() = default;

// Makes a toolbar button for the given action, whose text, minus accelerator ampersands, becomes
// the tool and status tip: "&New" becomes "New". The handler is connected later by wire; the int
// icon is cast to ToolIcon.
QToolButton* MainWindow::MakeButton(const QString& name, const QString& caption, int icon, QAction* like) {
  auto* b = new QToolButton(this);
  b->setObjectName(name);
  b->setText(caption);
  b->setIcon(ToolbarIcon(static_cast<ToolIcon>(icon)));
  b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  b->setAutoRaise(true);
  b->setIconSize(QSize(32, 32));
  b->setMinimumWidth(78);
  QString tip = like->text();
  tip.remove(QLatin1Char('&'));
  b->setToolTip(tip);
  // The status tip reaches event(), which writes it into the hint panel.
  b->setStatusTip(tip);
  ui_->ToolBar1->addWidget(b);
  return b;
}

// Called once from the constructor; setupUi must run first, since every widget reached through ui_
// is made there.
void MainWindow::BuildUi() {
  ui_->setupUi(this);
  setWindowTitle(ProgramCaption());
  setWindowIcon(ImageLists().value(IMAGE_PROGRAM));
  // A comfortable first size on any screen, centred.
  QSize size(1100, 720);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    // 90% of the available area caps the size: with 1024 by 768 available it becomes 922 by 691;
    // on a larger screen 1100 by 720 stays.
    size = size.boundedTo(avail.size() * 0.9);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, avail));
  } else {
    // Without a primary screen only the size is set, not the position.
    resize(size);
  }

  // The menus' own entries carry the names the language texts use.
  ui_->menuFile->menuAction()->setObjectName(QStringLiteral("mFile"));
  ui_->menuTask->menuAction()->setObjectName(QStringLiteral("mZadanie"));
  ui_->menuTools->menuAction()->setObjectName(QStringLiteral("mTools"));
  ui_->menuHelp->menuAction()->setObjectName(QStringLiteral("mSpravka"));

  // Toolbar.
  new_button_ = MakeButton(QStringLiteral("butNew"), QStringLiteral("New"), int(ToolIcon::New), ui_->mFileNew);
  edit_button_ = MakeButton(QStringLiteral("butEdit"), QStringLiteral("Edit"), int(ToolIcon::Edit), ui_->mFileEdit);
  delete_button_ =
      MakeButton(QStringLiteral("butDelete"), QStringLiteral("Delete"), int(ToolIcon::Delete), ui_->mFileDelete);
  ui_->ToolBar1->addSeparator();
  run_button_ = MakeButton(QStringLiteral("butRun"), QStringLiteral("Execute"), int(ToolIcon::Run), ui_->mZadanieRun);
  stop_button_ = MakeButton(QStringLiteral("butStop"), QStringLiteral("Stop"), int(ToolIcon::Stop), ui_->mZadanieStop);
  stop_all_button_ = MakeButton(QStringLiteral("butStopAll"), QStringLiteral("Stop all"), int(ToolIcon::StopAll),
                                ui_->mZadanieStopAll);
  ui_->ToolBar1->addSeparator();
  settings_button_ =
      MakeButton(QStringLiteral("butTools"), QStringLiteral("Settings"), int(ToolIcon::Tools), ui_->mToolsAll);
  update_button_ =
      MakeButton(QStringLiteral("butUpdateProgram"), QStringLiteral("Update"), int(ToolIcon::Update), ui_->mUpdate);
  help_button_ = MakeButton(QStringLiteral("butSpravka"), QStringLiteral("Help"), int(ToolIcon::Help), ui_->mSprUser);
  // Tab runs through the toolbar first, then the list and the log: taken out and put back, the
  // central widget goes to the end of the focus chain, after the buttons made here.
  setCentralWidget(takeCentralWidget());

  // Pop-up menus.
  list_menu_ = new QMenu(this);
  list_menu_->setObjectName(QStringLiteral("PopupMenuList"));
  // The list's context menu, popped up at the click point by the customContextMenuRequested
  // handler below.
  list_menu_->addActions({ui_->mFileNewPop, ui_->mFileEditPop, ui_->mFileDeletePop});
  list_menu_->addSeparator();
  list_menu_->addAction(ui_->mFileRunPop);
  list_menu_->addSeparator();
  list_menu_->addActions({ui_->mFileRestorePop, ui_->mFileVerifyPop});

  tray_menu_ = new QMenu(this);
  tray_menu_->setObjectName(QStringLiteral("PopupMenuTray"));
  // Where a left click opens this menu too, it is the way back to the window (mTrayShow).
  tray_menu_->addAction(ui_->mTrayShow);
  tray_menu_->addSeparator();
  tray_menu_->addActions({ui_->mTrayAddZadanie, ui_->mTrayStopAll});
  tray_menu_->addSeparator();
  tray_menu_->addActions({ui_->mTrayTools, ui_->mTrayUpdateAP, ui_->mTrayAbout});
  tray_menu_->addSeparator();
  tray_menu_->addAction(ui_->mTrayExit);
  // Keys reach the window, not the tray's menu: its items show none.
  for (QAction* a : tray_menu_->actions()) a->setShortcutVisibleInContextMenu(false);

  // Task list.
  const int widths[] = {240, 150, 150, 200, 210};
  // Widths of the five task list columns: the name and the four sub-texts that AddRow fills.
  for (int c = 0; c < 5; ++c) ui_->ListZadanie->setColumnWidth(c, widths[c]);
  // Watched by eventFilter, which turns Return and Enter on the list into Edit.
  ui_->ListZadanie->installEventFilter(this);

  // Event log.
  log_menu_ = new QMenu(this);
  log_menu_->setObjectName(QStringLiteral("PopupMenuClearReport"));
  log_menu_->addAction(ui_->mPopClear);

  // Extra space is shared three parts to the task list for two parts to the log.
  ui_->Splitter1->setStretchFactor(0, 3);
  ui_->Splitter1->setStretchFactor(1, 2);

  // Status bar: hint, clock, an empty panel; the progress bar lies over it.
  status_hint_ = new QLabel(ui_->StBar);
  status_hint_->setObjectName(QStringLiteral("statusHint"));
  status_hint_->setFixedWidth(kPanel0Width);
  status_clock_ = new QLabel(QStringLiteral("Current time"), ui_->StBar);
  status_clock_->setObjectName(QStringLiteral("statusClock"));
  status_clock_->setFixedWidth(kPanel1Width);
  status_spare_ = new QLabel(ui_->StBar);
  status_spare_->setObjectName(QStringLiteral("statusSpare"));
  status_spare_->setFixedWidth(kPanel2Width);
  ui_->StBar->addWidget(status_hint_);
  ui_->StBar->addWidget(status_clock_);
  ui_->StBar->addWidget(status_spare_);
  // Parented to the window for now; DockProgressBar moves it into the status bar in FormCreate,
  // and it stays hidden until a run starts.
  run_progress_ = new QProgressBar(this);
  run_progress_->setObjectName(QStringLiteral("runProgress"));
  run_progress_->setRange(0, 100);
  run_progress_->setValue(0);
  run_progress_->setVisible(false);

  // Tray icon.
  tray_icon_ = new QSystemTrayIcon(ImageLists().value(IMAGE_PROGRAM), this);
  tray_icon_->setObjectName(QStringLiteral("TrayIcon"));
  tray_icon_->setContextMenu(tray_menu_);
  tray_icon_->setToolTip(ProgramCaption());

  // Timers, all stopped until the first activation.
  auto makeTimer = [this](const char* name) {
    auto* t = new QTimer(this);
    t->setObjectName(QLatin1String(name));
    // Every timer ticks each second unless changed below.
    t->setInterval(1000);
    return t;
  };
  tick_timer_ = makeTimer("tickTimer");
  // Re-armed to each next wall-clock second: a free-running interval drifts across seconds.
  tick_timer_->setSingleShot(true);
  tick_timer_->setTimerType(Qt::PreciseTimer);
  clock_timer_ = makeTimer("clockTimer");
  tray_animation_ = makeTimer("TimerTrayAnimation");
  // 150 ms per frame of the run animation, which the timeout handler at the end of BuildUi steps
  // through.
  tray_animation_->setInterval(150);

  // Windows created once, shown modally when needed.
  aboutDialog = new AboutDialog(this);
  // One warning dialog per WarningForm, picked by ShowWarning; DialogForms lists them so
  // AnyDialogOpen can test whether one is showing.
  frmWarningEdit = new WarningDialog(WarningForm::SelectEdit, this);
  frmWarningDelete = new WarningDialog(WarningForm::SelectDelete, this);
  frmWarningErrorAddTask = new WarningDialog(WarningForm::ErrorAddTask, this);
  frmWarningErrorSaveTask = new WarningDialog(WarningForm::ErrorSaveTask, this);
  frmWarningErrorDeleteTask = new WarningDialog(WarningForm::ErrorDeleteTask, this);
  frmWarningRunTask = new WarningDialog(WarningForm::SelectRun, this);
  frmWarningErrorFormatDate = new WarningDialog(WarningForm::ErrorFormatDate, this);
  settingsDialog =
      new SettingsDialog(core_->AppSettings(), core_->IniFile(), core_->Language(), core_->Paths(), clock_, this);
  settingsDialog->SetMail(core_->Mail());
  settingsDialog->SetMessages(this);
  settingsDialog->SetEnvironment(core_->Environment());
  // These callbacks let the settings dialog show or hide the toolbar and the log pane directly.
  settingsDialog->SetToolbarSwitch([this](bool on) { ui_->ToolBar1->setVisible(on); });
  settingsDialog->SetLogPaneSwitch([this](bool on) { ui_->GroupBoxGurnal->setVisible(on); });
  // A QPointer guards the tray action: if it is gone by the time the settings dialog calls back,
  // nothing happens.
  settingsDialog->SetTrayItemSwitch([tray = QPointer<QAction>(ui_->mTrayTools)](bool on) {
    if (tray) tray->setEnabled(on);
  });
  // sent is cleared first, so with no core or reporter the caller sees false with an empty result
  // string.
  settingsDialog->SetTestMailSender([this](const MailSettings& settings, bool* sent) {
    *sent = false;
    return core_ && core_->Reporter() ? core_->Reporter()->SendTestMessage(settings, sent) : QString();
  });
  // The editor shares the core's paths, texts and language; its task service is handed over in
  // FormCreate, once the core is created.
  taskEditor = new TaskEditor(core_->Paths(), core_->Texts(), core_->Language(), clock_, this);
  taskEditor->SetShell(this);
  // The editor's warnings and its own dialogs go where the window's do.
  taskEditor->hooks().warning = [this](const QString& text) { ShowMessage(text, MessageIcon::Warning); };
  taskEditor->hooks().modal = [this](QDialog* d) { ShowModal(d); };
  // The CD-ROM box asks the burner, whose detection also says which message the editor shows.
  taskEditor->detect_devices() = [this](QString* problem) {
    if (core_ && core_->Burner()) return core_->Burner()->DetectForEditor(problem);
    if (problem) *problem = kBurnDetectErrorText;
    return QStringList();
  };

  // Until the first idle tick, only what needs no task is available.
  for (QWidget* w :
       std::initializer_list<QWidget*>{edit_button_, delete_button_, run_button_, stop_button_, stop_all_button_})
    w->setEnabled(false);
  // Together with the buttons above, the menu, pop-up and tray items for task commands stay off
  // until EnableMainUi or SetBusyUi turns them on.
  for (QAction* a : {ui_->mFileEdit, ui_->mFileDelete, ui_->mZadanieRun, ui_->mZadanieStop, ui_->mZadanieStopAll,
                     ui_->mFileEditPop, ui_->mFileDeletePop, ui_->mFileRunPop, ui_->mTrayStopAll})
    a->setEnabled(false);
  // Restore and verify follow their own rule in EnableRestoreActions, applied here to the starting
  // state.
  EnableRestoreActions();

  // Wiring: one handler per command.
  auto wire = [this](std::initializer_list<QObject*> controls, void (MainWindow::*handler)()) {
    for (QObject* c : controls) {
      if (auto* a = qobject_cast<QAction*>(c))
        connect(a, &QAction::triggered, this, handler);
      else if (auto* b = qobject_cast<QToolButton*>(c))
        connect(b, &QToolButton::clicked, this, handler);
    }
  };
  wire({new_button_, ui_->mFileNew, ui_->mFileNewPop, ui_->mTrayAddZadanie}, &MainWindow::onNewTask);
  wire({edit_button_, ui_->mFileEdit, ui_->mFileEditPop}, &MainWindow::onEditTask);
  wire({delete_button_, ui_->mFileDelete, ui_->mFileDeletePop}, &MainWindow::onDeleteTask);
  wire({run_button_, ui_->mZadanieRun, ui_->mFileRunPop}, &MainWindow::onRunTask);
  wire({stop_button_, ui_->mZadanieStop}, &MainWindow::onStop);
  wire({ui_->mZadanieRestore, ui_->mFileRestorePop}, &MainWindow::onRestoreTask);
  wire({ui_->mZadanieVerify, ui_->mFileVerifyPop}, &MainWindow::onVerifyTask);
  wire({stop_all_button_, ui_->mZadanieStopAll, ui_->mTrayStopAll}, &MainWindow::onStopAll);
  wire({settings_button_, ui_->mToolsAll}, &MainWindow::onSettings);
  wire({update_button_, ui_->mUpdate}, &MainWindow::onCheckUpdate);
  wire({help_button_, ui_->mSprUser}, &MainWindow::onHelp);
  wire({ui_->mSprProg}, &MainWindow::onAbout);
  wire({ui_->mPopClear}, &MainWindow::onClearLog);
  wire({ui_->mFileExit, ui_->mTrayExit}, &MainWindow::onExit);
  wire({ui_->mFileRemoveAccount}, &MainWindow::onRemoveFromAccount);
  wire({ui_->mFileExportTasks}, &MainWindow::onExportTasks);
  wire({ui_->mFileImportTasks}, &MainWindow::onImportTasks);
  // View: the Computers window, before Tools.
  auto* viewMenu = new QMenu(QStringLiteral("&View"), this);
  viewMenu->setObjectName(QStringLiteral("menuView"));
  menuBar()->insertMenu(ui_->menuTools->menuAction(), viewMenu);
  connect(viewMenu->addAction(QStringLiteral("&Computers...")), &QAction::triggered, this, &MainWindow::onComputers);
  connect(ui_->mTrayShow, &QAction::triggered, this, &MainWindow::RestoreFromTray);
  connect(tray_icon_, &QSystemTrayIcon::messageClicked, this, &MainWindow::ShowTheLog);
  // Tray items that open a window bring the main window back first, so their dialogs open over a
  // visible parent.
  connect(ui_->mTrayTools, &QAction::triggered, this, [this] {
    RestoreFromTray();
    onSettings();
  });
  connect(ui_->mTrayUpdateAP, &QAction::triggered, this, [this] {
    RestoreFromTray();
    onCheckUpdate();
  });
  connect(ui_->mTrayAbout, &QAction::triggered, this, [this] {
    RestoreFromTray();
    onAbout();
  });
  connect(ui_->ListZadanie, &QTreeWidget::itemSelectionChanged, this, &MainWindow::onTaskSelected);
  connect(ui_->ListZadanie, &QTreeWidget::itemDoubleClicked, this, [this] {
    // Double-click edits only while no run is active, as the Edit command itself requires.
    if (core_ && !core_->CurrentRun().active) onEditTask();
  });
  connect(ui_->ListZadanie, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { list_menu_->popup(ui_->ListZadanie->viewport()->mapToGlobal(pos)); });
  connect(ui_->txtProtokol, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { log_menu_->popup(ui_->txtProtokol->viewport()->mapToGlobal(pos)); });
  connect(tray_icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Trigger is a single click; either click restores the window, while a context click opens the
    // tray menu set by setContextMenu.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) RestoreFromTray();
  });
  connect(tick_timer_, &QTimer::timeout, this, &MainWindow::onTick);
  connect(clock_timer_, &QTimer::timeout, this, &MainWindow::onClockTick);
  // tray_frame_ counts up and its remainder by the frame count picks the icon, so with 4 frames
  // the fifth tick shows the first again.
  connect(tray_animation_, &QTimer::timeout, this, [this] {
    const auto& frames = ImageListRunZip();
    tray_icon_->setIcon(frames.at(tray_frame_++ % frames.size()));
  });
}

// ---- Life cycle ------------------------------------------------------------------------------

void MainWindow::FormCreate(const QString& programFolder) {
  // Creates the core for the program folder with this window passed three times for its callbacks,
  // then hands the editor the core's task service.
  core_->Create(programFolder, this, this, this);
  taskEditor->SetTaskService(core_->Tasks());
  // A scheduled run that did not complete, where no notification service answers.
  core_->Watch().ShowWhereNoNotification([this](const QString& summary, const QString& body) {
    // A balloon only where a tray exists to show it.
    if (TrayAvailable()) ShowBalloon(summary, body);
  });
  core_->Watch().OpenOnClick([this] { ShowTheLog(); });
  // The language's view is this window, so its texts arrive through ApplyLanguageText.
  core_->Language().SetView(this);
  // Moves the progress bar into the status bar, sized to the bar's current height.
  DockProgressBar();
  // The splash shows only when the setting equals 1.
  if (core_->AppSettings().show_splash == 1) {
    SplashScreen splash(this);
    ShowModal(&splash);
  }
}

// Runs once, queued from event() on the first window activation: activated_ stops repeats, and a
// missing core means startup has already failed.
void MainWindow::onFirstShow() {
  if (activated_ || !core_) return;
  activated_ = true;
  SetTrayHint(ProgramCaption());
  ui_->ToolBar1->setVisible(core_->AppSettings().view_toolbar == 1);
  ui_->GroupBoxGurnal->setVisible(core_->AppSettings().show_log == 1);
  settingsDialog->ShowSettings();
  // A maximum block count of 0 lets the log grow without limit.
  ui_->txtProtokol->setMaximumBlockCount(0);
  // Without a tray a start shows the window: hidden, it could not be reached again.
  if (core_->ReconcileAutostart() && started_at_login_ && TrayAvailable()) HideToTray();
  // A failed activation shows the window and an error, drops the core and ends the program with
  // code 1; exiting_ makes closeEvent accept from here on.
  if (!core_->Activate(this)) {
    RestoreFromTray();
    ShowMessage(kCannotStartText, MessageIcon::Error);
    core_.reset();
    exiting_ = true;
    tray_icon_->hide();
    if (quit_hook_)
      quit_hook_(1);
    else
      QCoreApplication::exit(1);
    return;
  }
  // The runner is made only after activation; its worker's Finished signal completes an exit that
  // ExitProgram deferred while a run had to unwind.
  core_->CreateRunner(*this, this);
  connect(core_->Worker(), &RunWorker::Finished, this, [this] {
    if (exit_after_run_) ExitProgram();
  });
  core_->WatchForWake();
  setWindowTitle(ProgramCaption());
  ui_->LabelZadanie->setVisible(true);
  ShowTrayIcon();
  // Starts the per-second tick that drives the runner, then the status bar clock.
  SetSchedulerEnabled(true);
  clock_timer_->start();
  // Each call the service delivers restores the window, provided a core still exists; ExitProgram
  // drops the service first.
  show_requests_ = std::make_unique<platform::WindowCallService>([this] {
    if (core_) RestoreFromTray();
  });
}

// True when called from a thread other than the one owning the window; such calls are re-posted
// with PostTo or asked with AskOn.
bool MainWindow::Elsewhere() const { return QThread::currentThread() != thread(); }

// Ends the program once only (exiting_), deferring while the core has a run to stop, then shuts
// down the UI and the core.
void MainWindow::ExitProgram() {
  if (Elsewhere()) return PostTo(this, [this] { ExitProgram(); });
  if (exiting_) return;
  // StopForExit returning true means a run is unwinding; exit_after_run_ makes the worker's
  // Finished signal call here again.
  if (core_ && core_->StopForExit()) {  // ends once the run has unwound
    exit_after_run_ = true;
    return;
  }
  exiting_ = true;
  // Dropped first so no show request restores the window during shutdown.
  show_requests_.reset();
  // The settings dialog edits the settings, which go with the core.
  if (settingsDialog->isVisible()) settingsDialog->reject();
  // The scheduler and clock stop before the core goes, so no tick reaches a core being torn down.
  SetSchedulerEnabled(false);
  clock_timer_->stop();
  if (core_) {
    RestoreFromTray();
    core_->Exit();
    // A pending switch-off, set by onClockTick, powers the machine off after the core has exited
    // and before it is released.
    if (shutdown_pending_ && core_->Environment()) core_->Environment()->PowerOff();
    core_.reset();
  }
  tray_animation_->stop();
  tray_icon_->hide();
  // A quit hook, when set, replaces ending the application's event loop.
  if (quit_hook_)
    quit_hook_(1);
  else
    QCoreApplication::exit(1);
}

// Only an exit in progress lets the window close; otherwise it goes to the tray or is minimized.
void MainWindow::closeEvent(QCloseEvent* e) {
  if (exiting_) {
    e->accept();
    return;
  }
  // The close button keeps the program running in the tray.
  e->ignore();
  HideToTray();
  // The balloon comes once per program run, and only when the window really disappeared, not when
  // it was merely minimized for lack of a tray.
  if (!isVisible() && !told_still_running_) {
    told_still_running_ = true;
    ShowBalloon(QStringLiteral("Vorbex"),
                QStringLiteral("Vorbex keeps running in the notification area and performs the tasks on schedule. "
                               "Double-click the icon to open the window; Exit in its menu ends the program."));
  }
}

// Status tips from any toolbar button or menu item are consumed here and shown in the hint panel.
bool MainWindow::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::StatusTip: status_hint_->setText(static_cast<QStatusTipEvent*>(e)->tip()); return true;
    case QEvent::WindowActivate:
      ShowTrayIcon();
      // Queued so onFirstShow runs after this activation has been handled; the activated_ test
      // skips the posting on later activations.
      if (!activated_) QMetaObject::invokeMethod(this, &MainWindow::onFirstShow, Qt::QueuedConnection);
      break;
    default: break;
  }
  return QMainWindow::event(e);
}

// Return and Enter on the task list are always swallowed; they open the editor only with a task
// selected, no run active and at least one task stored.
bool MainWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == ui_->ListZadanie && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (core_ && selected_task_id_ != 0 && !core_->CurrentRun().active && core_->Store() &&
          core_->Store()->CountTasks() > 0)
        onEditTask();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

// The progress bar is placed by hand, so a resize re-places it while shown.
void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (run_progress_->isVisible()) PlaceProgressBar();
}

// A tray_available_ function, when set, overrides Qt's own check for a system tray.
bool MainWindow::TrayAvailable() const {
  return tray_available_ ? tray_available_() : QSystemTrayIcon::isSystemTrayAvailable();
}

// Without a tray, hiding would leave no way back, so the window is minimized instead.
void MainWindow::HideToTray() {
  if (TrayAvailable())
    hide();
  else
    showMinimized();
}

void MainWindow::RestoreFromTray() {
  // showNormal only when hidden or minimized, so a maximized window already on screen stays
  // maximized.
  if (Elsewhere()) return PostTo(this, [this] { RestoreFromTray(); });
  if (!isVisible() || isMinimized()) showNormal();
  raise();
  activateWindow();
}

// A balloon hook, when set, takes the message instead of the tray icon.
void MainWindow::ShowBalloon(const QString& title, const QString& text) {
  if (balloon_hook_)
    balloon_hook_(title, text);
  else
    tray_icon_->showMessage(title, text, ImageLists().value(IMAGE_PROGRAM));
}

void MainWindow::ShowTheLog() {
  RestoreFromTray();
  // With the log pane hidden there is nothing to scroll or focus.
  if (!ui_->GroupBoxGurnal->isVisible()) return;
  ScrollLogToEnd();
  ui_->txtProtokol->setFocus();
}

void MainWindow::ShowTrayIcon() {
  if (TrayAvailable()) tray_icon_->show();
}

// The dialogs AnyDialogOpen checks; windows made per use, such as the update, restore and verify
// windows, are not in this list.
QList<QWidget*> MainWindow::DialogForms() const {
  return {aboutDialog,
          settingsDialog,
          taskEditor,
          frmWarningEdit,
          frmWarningDelete,
          frmWarningErrorSaveTask,
          frmWarningErrorDeleteTask,
          frmWarningErrorAddTask,
          frmWarningRunTask,
          frmWarningErrorFormatDate};
}

bool MainWindow::AnyDialogOpen() const {
  // From another thread the question is asked on the window's thread through AskOn, whose result
  // is returned.
  if (Elsewhere()) return AskOn<bool>(const_cast<MainWindow*>(this), [this] { return AnyDialogOpen(); });
  for (QWidget* w : DialogForms())
    if (w->isVisible()) return true;
  return false;
}

// Rejects every visible top-level dialog, not just those in DialogForms, so each open modal loop
// returns.
void MainWindow::CloseOpenDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
}

// Marks the session as ending, which makes ShowModal, Ask and ShowMessage open nothing more, tells
// the runner, and closes dialogs.
void MainWindow::EndSession() {
  session_ending_ = true;
  if (core_ && core_->Runner()) core_->Runner()->SessionEnding();
  CloseOpenDialogs();
  // Inside a modal loop the exit waits: InModalLoop queues EndSession again once the outermost
  // loop has returned.
  if (modal_depth_ > 0) {
    end_after_modal_ = true;
    return;
  }
  ExitProgram();
}

// Counts nested modal loops around show: with two nested dialogs the depth goes 1, 2, 1, 0, and
// only on reaching 0 is a deferred session end queued.
void MainWindow::InModalLoop(const std::function<void()>& show) {
  ++modal_depth_;
  show();
  if (--modal_depth_ == 0 && end_after_modal_) {
    end_after_modal_ = false;
    // Queued rather than called, so the exit runs after the caller of the modal loop has finished
    // with its own state.
    QMetaObject::invokeMethod(this, &MainWindow::EndSession, Qt::QueuedConnection);
  }
}

// ---- Enabling --------------------------------------------------------------------------------

void MainWindow::EnableMainUi(bool anyTask) {
  // Turns on the idle commands, while those acting on a task follow anyTask; re-posted when called
  // off the window's thread.
  if (Elsewhere()) return PostTo(this, [this, anyTask] { EnableMainUi(anyTask); });
  ui_->ListZadanie->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{new_button_, settings_button_, update_button_}) w->setEnabled(true);
  for (QAction* a : {ui_->mToolsAll, ui_->mFileNew, ui_->mUpdate, ui_->mSprProg, ui_->mTrayTools, ui_->mTrayUpdateAP,
                     ui_->mTrayAbout, ui_->mFileNewPop})
    a->setEnabled(true);
  // The tray's Settings item, just enabled, stays off while the settings dialog is already open.
  ui_->mTrayTools->setEnabled(!settingsDialog->isVisible());
  for (QAction* a :
       {ui_->mFileEdit, ui_->mFileDelete, ui_->mZadanieRun, ui_->mFileEditPop, ui_->mFileDeletePop, ui_->mFileRunPop})
    a->setEnabled(anyTask);
  for (QWidget* w : std::initializer_list<QWidget*>{edit_button_, delete_button_, run_button_}) w->setEnabled(anyTask);
  // restore_idle_ lets restore and verify on when tasks exist, but EnableRestoreActions still
  // requires a selected row.
  restore_idle_ = anyTask;
  EnableRestoreActions();
}

// Switches between the idle set of controls and the Stop controls; on set to true means a run has
// started.
void MainWindow::SetBusyUi(bool on) {
  if (Elsewhere()) return PostTo(this, [this, on] { SetBusyUi(on); });
  const std::initializer_list<QWidget*> idleButtons{new_button_, edit_button_,   delete_button_,
                                                    run_button_, update_button_, settings_button_};
  const std::initializer_list<QAction*> idleActions{
      ui_->mFileNew,     ui_->mFileEdit,       ui_->mFileDelete,      ui_->mZadanieRun,     ui_->mUpdate,
      ui_->mFileEditPop, ui_->mFileDeletePop,  ui_->mFileRunPop,      ui_->mFileNewPop,     ui_->mTrayUpdateAP,
      ui_->mTrayTools,   ui_->mTrayAddZadanie, ui_->mFileImportTasks, ui_->mFileExportTasks};
  const std::initializer_list<QWidget*> busyButtons{stop_button_, stop_all_button_};
  const std::initializer_list<QAction*> busyActions{ui_->mZadanieStop, ui_->mZadanieStopAll, ui_->mTrayStopAll};
  for (QWidget* w : idleButtons) w->setEnabled(!on);
  for (QAction* a : idleActions) a->setEnabled(!on);
  for (QWidget* w : busyButtons) w->setEnabled(on);
  for (QAction* a : busyActions) a->setEnabled(on);
  // A running task's archives are still being written: restore and verify wait, as editing does.
  restore_idle_ = !on;
  EnableRestoreActions();
  // mToolsAll goes off for the run; EnableMainUi, not the busy-off branch, turns it on again.
  if (on) ui_->mToolsAll->setEnabled(false);
  // The list itself stays as it is, every row readable: the running row shows its own picture.
  if (on) {
    run_progress_->setValue(0);
    run_progress_->setVisible(true);
    PlaceProgressBar();
    // The tray animation restarts from its first frame.
    tray_frame_ = 0;
    tray_animation_->start();
  } else {
    run_progress_->setValue(0);
    // The maximum goes back to 100, undoing what SetProgress set during the run.
    run_progress_->setMaximum(100);
    run_progress_->setVisible(false);
    tray_animation_->stop();
    // The plain program icon replaces the last animation frame, and the hint returns to the
    // caption plus any tray warning.
    tray_icon_->setIcon(ImageLists().value(IMAGE_PROGRAM));
    SetTrayHint(ProgramCaption());
  }
}

// Reparents the progress bar into the status bar, 2 pixels shorter than it and 2 from its top: a
// 24-pixel bar gives a 22-pixel progress bar. Its x is set later by PlaceProgressBar.
void MainWindow::DockProgressBar() {
  run_progress_->setParent(ui_->StBar);
  run_progress_->setFixedHeight(qMax(1, ui_->StBar->height() - 2));
  run_progress_->move(run_progress_->x(), 2);
}

// Lays the progress bar over the third panel: a 1100-pixel window puts it at 502 with 600 pixels
// of room and 550 of width. A room of 0 or less keeps the previous width.
void MainWindow::PlaceProgressBar() {
  const int left = kPanel0Width + kPanel1Width + 2;
  const int room = width() - kPanel0Width - kPanel1Width;
  run_progress_->setFixedHeight(qMax(1, ui_->StBar->height() - 2));
  run_progress_->move(left, 2);
  if (room > 0) run_progress_->setFixedWidth(qMax(1, room - 50));
  // Raised so it covers the spare panel.
  run_progress_->raise();
}

// ---- Commands --------------------------------------------------------------------------------

void MainWindow::onNewTask() {
  // A running task's settings, its burner among them, are never changed under it.
  if (!core_ || !core_->Tasks() || TaskEditorVisible() || core_->CurrentRun().active) return;
  core_->Tasks()->AddTask();
  // core_ is tested again because an event loop run during AddTask can reach ExitProgram, which
  // releases it; an accepted editor then selects the row of the name it saved.
  if (core_ && taskEditor->result() == QDialog::Accepted) SelectTaskNamed(taskEditor->TaskName());
}

// The task just made or changed is the selected one, with the list in focus: Execute, Edit and
// Delete act on it at once.
void MainWindow::SelectTaskNamed(const QString& name) {
  // Names match without regard to case; the first match wins, and no match leaves the selection as
  // it was.
  for (int row = 0; row < ui_->ListZadanie->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = ui_->ListZadanie->topLevelItem(row);
    if (item->text(0).compare(name, Qt::CaseInsensitive) != 0) continue;
    ui_->ListZadanie->setCurrentItem(item);
    item->setSelected(true);
    ui_->ListZadanie->setFocus();
    return;
  }
}

// A selected row is edited by its stored task id; no selection shows the SelectEdit warning.
void MainWindow::onEditTask() {
  if (!core_ || !core_->Tasks() || core_->CurrentRun().active) return;
  if (selected_row_ >= 0) {
    core_->Tasks()->EditTask(selected_task_id_);
    if (core_ && taskEditor->result() == QDialog::Accepted) SelectTaskNamed(taskEditor->TaskName());
  } else
    ShowWarning(WarningForm::SelectEdit);
}

void MainWindow::onDeleteTask() {
  if (!core_ || !core_->Tasks() || core_->CurrentRun().active) return;
  // Deletion goes through the task service with the id and the shown caption; the selection is
  // cleared only when DeleteTask returns true.
  if (selected_row_ < 0)
    ShowWarning(WarningForm::SelectDelete);
  else if (core_->Tasks()->DeleteTask(selected_task_id_, selected_caption_)) {
    // The list has been shown again without the task.
    selected_task_id_ = 0;
    selected_row_ = -1;
    EnableRestoreActions();
  }
}

// The runner gets the id and row as they stand, without the active-run or selection checks the
// editing commands make here.
void MainWindow::onRunTask() {
  if (core_ && core_->Runner()) core_->Runner()->ManualRun(selected_task_id_, selected_row_);
}

void MainWindow::onStop() {
  if (core_ && core_->Runner()) core_->Runner()->Stop();
}

void MainWindow::onStopAll() {
  if (core_ && core_->Runner()) core_->Runner()->StopAll();
}

// The settings dialog is a single instance; a second request while it is shown does nothing.
void MainWindow::onSettings() {
  if (core_ && !settingsDialog->isVisible()) ShowModal(settingsDialog);
}

void MainWindow::onCheckUpdate() {
  if (!core_) return;
  // The update window is made on first use and found by its object name afterwards; its
  // checkStarted connection is made once, when it is created.
  auto* updates = findChild<UpdateDialog*>(QStringLiteral("TfrmUpdates"));
  if (!updates) {
    updates = new UpdateDialog(core_->AppSettings(), core_->CurrentRun(), this);
    connect(updates, &UpdateDialog::checkStarted, this, [this] {
      for (QAction* a : {ui_->mUpdate, ui_->mTrayUpdateAP}) a->setEnabled(false);
      update_button_->setEnabled(false);
    });
  }
  if (updates->isVisible()) return;
  // Exit in the tray is off while the update window is open, so the program is not ended from
  // inside its modal loop.
  ui_->mTrayExit->setEnabled(false);
  ShowModal(updates);
  ui_->mTrayExit->setEnabled(true);
}

void MainWindow::onHelp() {
  if (!core_) return;
  // The help file is looked for in the program folder; an open-URL hook, when set, replaces the
  // desktop service.
  const QUrl url = QUrl::fromLocalFile(core_->Paths().program + QStringLiteral("Vorbex.html"));
  const bool opened = open_url_hook_ ? open_url_hook_(url) : QDesktopServices::openUrl(url);
  // No program to show it (no URL launcher installed): say where the file is.
  if (!opened)
    ShowMessage(QStringLiteral("The help cannot be opened: no program to show it was found.\nThe help file is:\n%1")
                    .arg(url.toLocalFile()),
                MessageIcon::Information);
}

void MainWindow::onAbout() {
  if (!aboutDialog->isVisible()) ShowModal(aboutDialog);
}

void MainWindow::onClearLog() {
  if (core_) core_->Log()->Clear();
}

void MainWindow::onExit() { ExitProgram(); }

// What the uninstaller did for one user: the service and the login start go, the program folder
// stays, the survey starts and the program ends.
void MainWindow::onRemoveFromAccount() {
  // Nothing happens without a core, during an exit, or unless the user agrees to the removal
  // question.
  if (!core_ || exiting_ || !Ask(AccountRemoval::Question())) return;
  if (core_->CurrentRun().active) {
    if (!Ask(QStringLiteral("A task is running. Stop it and go on?"))) return;
    onStopAll();
    QElapsedTimer waited;
    waited.start();
    // Waits in 100 ms steps for the run to stop, at most kRemovalStopWaitMs (three minutes),
    // inside InModalLoop so a session end meanwhile is deferred.
    InModalLoop([&] {
      while (core_ && core_->CurrentRun().active && waited.elapsed() < kRemovalStopWaitMs && !session_ending_)
        platform::WaitWhileShown(this, 100);
    });
    // A session end during the wait abandons the removal; the deferred exit follows once this loop
    // has returned.
    if (!core_ || session_ending_) return;
    if (core_->CurrentRun().active) {
      ShowMessage(QStringLiteral("The task has not stopped yet; nothing was removed."), MessageIcon::Warning);
      return;
    }
  }
  // The removal helper is looked for in helper_folder_, or in the application's own folder when
  // that is empty.
  const AccountRemoval removal(helper_folder_.isEmpty() ? QCoreApplication::applicationDirPath() : helper_folder_);
  QString error;
  if (!removal.Remove(&error)) {
    ShowMessage(error, MessageIcon::Error);
    return;
  }
  // A later start of this program, should the package stay, does not bring them back.
  core_->AppSettings().start_at_login = 0;
  core_->AppSettings().service_mode = 0;
  // Both settings are written to the ini file together with the mail settings before the program
  // ends.
  core_->IniFile().Write(core_->AppSettings(), core_->Mail(), this);
  ShowMessage(AccountRemoval::KeptText(core_->Paths().program), MessageIcon::Information);
  // The survey wants an answer before it closes: it opens only for a user who said they would give one.
  if (Ask(AccountRemoval::SurveyQuestion()) && !removal.StartSurvey())
    ShowMessage(AccountRemoval::SurveyFailedText(), MessageIcon::Warning);
  // Ends through ExitProgram, which defers while a run unwinds.
  onExit();
}

void MainWindow::onExportTasks() {
  // The run reads and writes the tables meanwhile; the item is off while one is under way.
  if (!core_ || !core_->Store() || core_->CurrentRun().active) return;
  QString path;
  // The file dialog runs inside InModalLoop so a session end meanwhile waits; a hook, when set,
  // picks the path, true meaning save.
  InModalLoop([&] {
    path = choose_task_file_hook_ ? choose_task_file_hook_(true)
                                  : QFileDialog::getSaveFileName(this, QStringLiteral("Export tasks"), QString(),
                                                                 QStringLiteral("Tasks (*.json)"));
  });
  // An empty path, from a cancelled dialog or hook, ends the export.
  if (path.isEmpty()) return;
  // Passwords go into the file only on a yes to this question.
  const bool withPasswords =
      Ask(QStringLiteral("Write the passwords of the tasks too? The file is then readable by you alone; without "
                         "them, the tasks need their passwords typed again after an import."));
  QString error;
  // On success the path is reported; on failure the exporter's error text is shown as an error.
  if (TaskFile::ExportToFile(*core_->Store(), path, {}, withPasswords, &error))
    ShowMessage(QStringLiteral("The tasks were written to %1.").arg(path), MessageIcon::Information);
  else
    ShowMessage(error, MessageIcon::Error);
}

void MainWindow::onImportTasks() {
  // A run may change the tables meanwhile; the item is off while one is under way.
  if (!core_ || !core_->Store() || !core_->Tasks() || core_->CurrentRun().active) return;
  QString path;
  InModalLoop([&] {
    path = choose_task_file_hook_ ? choose_task_file_hook_(false)
                                  : QFileDialog::getOpenFileName(this, QStringLiteral("Import tasks"), QString(),
                                                                 QStringLiteral("Tasks (*.json);;All files (*)"));
  });
  if (path.isEmpty()) return;
  TaskFile::ImportReport report;
  QString error;
  // The import reports separately whether it succeeded, which names were added and why others were
  // refused.
  const bool ok = TaskFile::ImportFromFile(*core_->Store(), path, &report, &error);
  // The list is rebuilt and the last added task selected, even when the import as a whole failed.
  if (!report.added.isEmpty()) {
    core_->Tasks()->ShowTaskList();
    SelectTaskNamed(report.added.back());
  }
  QStringList lines;
  lines << (report.added.isEmpty() ? QStringLiteral("No task was added.")
                                   : QStringLiteral("Added: %1").arg(report.added.join(QStringLiteral(", "))));
  for (const QString& why : report.refused) lines << QStringLiteral("Not added: ") + why;
  lines << report.warnings;
  if (!ok) lines << error;
  // Information only when the import succeeded and refused nothing: two added and one refused
  // gives a warning.
  ShowMessage(lines.join(QLatin1Char('\n')),
              ok && report.refused.isEmpty() ? MessageIcon::Information : MessageIcon::Warning);
}

// An ask hook answers first, even during a session end; otherwise a session end counts as no, and
// the question box has no parent while the window is hidden.
bool MainWindow::Ask(const QString& question) {
  if (ask_hook_) return ask_hook_(question);
  if (session_ending_) return false;
  bool yes = false;
  InModalLoop([&] {
    yes = QMessageBox::question(isVisible() ? this : nullptr, QStringLiteral("Vorbex"), question) == QMessageBox::Yes;
  });
  return yes;
}

// ---- Timers ----------------------------------------------------------------------------------

void MainWindow::onTick() {
  // Each tick goes to the runner, then the single-shot timer is re-armed for the next second
  // unless the scheduler is off or an exit has started.
  if (core_ && core_->Runner()) core_->Runner()->onTick();
  if (scheduler_on_ && !exiting_) ArmTimers();
}

// The delay comes from MsecToNextTick at the clock's present time, so the timer stays aligned to
// wall-clock seconds.
void MainWindow::ArmTimers() { tick_timer_->start(MsecToNextTick(clock_.Now())); }

void MainWindow::onClockTick() {
  if (!core_) return;
  const QDateTime now = clock_.Now();
  // The status clock shows the language's caption text and the time in long format.
  status_clock_->setText(core_->Texts().lng_caption_bar + QLatin1Char(' ') + platform::FormatLongTime(now.time()));
  // Calling ShowTrayIcon each second shows the icon whenever a tray is available.
  ShowTrayIcon();
  // A run in progress holds the switch-off back until the first tick after it ends.
  if (core_->SwitchOffClock().Due(core_->AppSettings().switch_off_time, now)) shutdown_pending_ = true;
  // shutdown_pending_ stays set, so ExitProgram, which then powers off, runs at the first tick
  // with no run active.
  if (shutdown_pending_ && !core_->CurrentRun().active) ExitProgram();
}

// ---- Restore and verify --------------------------------------------------------------------

QList<QAction*> MainWindow::RestoreActions() const {
  // The four restore and verify items: the main menu and the list pop-up each have both.
  return {ui_->mZadanieRestore, ui_->mZadanieVerify, ui_->mFileRestorePop, ui_->mFileVerifyPop};
}

void MainWindow::EnableRestoreActions() {
  // Unlike editing, these never ask which task is meant: without a selected task they are off.
  const bool on = restore_idle_ && selected_row_ >= 0;
  for (QAction* a : RestoreActions()) a->setEnabled(on);
}

// Gathers what a restore or verify window needs for the selected task: its shown name, stored
// record, archive sources and language texts; false means no window opens.
bool MainWindow::TaskArchives(QString* task, TaskRecord* record, std::vector<ArchiveSource>* sources,
                              RestoreTexts* texts) {
  if (!core_ || !core_->Tasks() || core_->CurrentRun().active) return false;
  if (selected_row_ < 0) {
    ShowWarning(WarningForm::SelectEdit);
    return false;
  }
  std::optional<TaskRecord> read = core_->Tasks()->Store().LoadTask(selected_task_id_);
  // A task that cannot be loaded or has no archive sources ends with false and no warning shown.
  if (!read) return false;
  *sources = TaskArchiveSources(*read);
  if (sources->empty()) return false;
  // The list shows the task's name, which its archives carry.
  *task = selected_caption_;
  *record = std::move(*read);
  // Texts are loaded only when the language has an ini file.
  if (const platform::IniFile* ini = core_->Language().Ini()) texts->Load(*ini);
  return true;
}

// A restore or a check leaves its trace as a run does: in the event log and in the log file.
void MainWindow::LogRestoreLine(const QString& line) {
  if (!core_) return;
  core_->Log()->LogEvent(line);
  // The log is saved after each such line.
  core_->SaveLog();
}

void MainWindow::onRestoreTask() { OpenArchiveWindow(false); }

void MainWindow::onComputers() {
  // Starts at the selected task's server or bucket, one folder up: where its computers' prefixes are.
  QString source, password;
  // Without a core or a selected task id the window opens with no source or password.
  const std::optional<TaskRecord> task = core_ && core_->Tasks() && selected_task_id_ > 0
                                             ? core_->Tasks()->Store().LoadTask(selected_task_id_)
                                             : std::nullopt;
  if (task)
    for (const ArchiveSource& s : TaskArchiveSources(*task)) {
      if (s.kind != ArchiveSource::Kind::Bucket && s.kind != ArchiveSource::Kind::Server) continue;
      // A location without a scheme is taken as FTP; the login goes right after the scheme and a
      // server's positive port at the end. Location H, login u, port 2121 and folder /pc/daily
      // give an FTP address for u at H, port 2121, path pc.
      QString address = s.location.contains(QLatin1String("://")) ? s.location : QStringLiteral("ftp://") + s.location;
      if (!s.login.isEmpty()) address.insert(address.indexOf(QLatin1String("://")) + 3, s.login + QLatin1Char('@'));
      if (s.kind == ArchiveSource::Kind::Server && s.port > 0) address += QLatin1Char(':') + QString::number(s.port);
      // section with SkipEmpty drops the last folder part: /pc/daily gives pc, while a single part
      // gives nothing and no path is added.
      const QString parent = s.folder.section(QLatin1Char('/'), 0, -2, QString::SectionSkipEmpty);
      source = address + (parent.isEmpty() ? QString() : QLatin1Char('/') + parent);
      password = s.password;
    }
  RestoreTexts texts;
  if (core_)
    if (const platform::IniFile* ini = core_->Language().Ini()) texts.Load(*ini);
  ComputersDialog dialog(source, password, texts, clock_, this);
  // Its log lines go to the event log and the log file as a restore's do.
  dialog.LogTo([this](const QString& line) { LogRestoreLine(line); });
  ShowModal(&dialog);
}

void MainWindow::onVerifyTask() { OpenArchiveWindow(true); }

void MainWindow::OpenArchiveWindow(bool verify) {
  QString task;
  TaskRecord record;
  std::vector<ArchiveSource> sources;
  RestoreTexts texts;
  if (!TaskArchives(&task, &record, &sources, &texts)) return;
  // The task's password goes to the window as UTF-8 bytes.
  const QByteArray password = record.password.toUtf8();
  auto log = [this](const QString& line) { LogRestoreLine(line); };
  // The dialog is owned here and destroyed when this returns, after its modal loop.
  std::unique_ptr<QDialog> dialog;
  if (verify) {
    // Every copy is checked: the disc's too.
    if (std::optional<ArchiveSource> disc = TaskDiscSource(record)) sources.push_back(*disc);
    dialog = std::make_unique<VerifyDialog>(task, std::move(sources), password, texts, log, this);
  } else {
    dialog = std::make_unique<RestoreDialog>(task, std::move(sources), password, texts,
                                             RestoreWindowOptions{TaskSourcePlaces(record), log}, this);
  }
  // core_ is used without a test: TaskArchives has already returned false when there is no core.
  ApplyLanguageToWindow(dialog.get(), core_->Language());
  ShowModal(dialog.get());
}

// ---- Selection -------------------------------------------------------------------------------

void MainWindow::onTaskSelected() {
  if (!core_) return;
  const QList<QTreeWidgetItem*> selected = ui_->ListZadanie->selectedItems();
  // A deselection keeps the item it deselected as the current task.
  QTreeWidgetItem* item = selected.isEmpty() ? last_selected_ : selected.first();
  if (!item) return;
  last_selected_ = item;
  // The item's row indexes row_task_ids_, which AddRow fills in list order; an out-of-range row
  // leaves the selection unchanged.
  const int index = ui_->ListZadanie->indexOfTopLevelItem(item);
  if (index < 0 || index >= row_task_ids_.size()) return;
  selected_task_id_ = row_task_ids_.at(index);
  selected_row_ = index;
  // The caption is kept for deletion and for naming the task in restore windows.
  selected_caption_ = item->text(0);
  EnableRestoreActions();
}

// ---- Views -----------------------------------------------------------------------------------

void MainWindow::ClearRows() {
  // Signals are blocked while clearing so no selection change reaches onTaskSelected for items
  // being deleted; last_selected_ is cleared as its item goes.
  if (Elsewhere()) return PostTo(this, [this] { ClearRows(); });
  last_selected_ = nullptr;
  row_task_ids_.clear();
  const QSignalBlocker block(ui_->ListZadanie);
  ui_->ListZadanie->clear();
}

void MainWindow::AddRow(const TaskListRow& row) {
  // The row is captured by value, so a row posted from another thread stays valid until the
  // window's thread adds it.
  if (Elsewhere()) return PostTo(this, [this, row] { AddRow(row); });
  row_task_ids_.append(row.task_id);
  auto* item = new QTreeWidgetItem(ui_->ListZadanie);
  item->setText(0, row.caption);
  item->setIcon(0, ImageLists().value(row.image));
  // Up to four sub-texts fill columns 1 to 4; more are dropped, fewer leave columns blank. Columns
  // 2 to 4 carry fixed time, location and status icons.
  for (int c = 0; c < row.sub_texts.size() && c < 4; ++c) item->setText(c + 1, row.sub_texts.at(c));
  item->setIcon(2, ImageLists().value(IMAGE_TIME));
  item->setIcon(3, ImageLists().value(IMAGE_LOCATION));
  item->setIcon(4, ImageLists().value(StatusPicture(row.status)));
}

void MainWindow::AppendLine(const QString& line) {
  if (Elsewhere()) return PostTo(this, [this, line] { AppendLine(line); });
  // When the log panel is visible, each appended line moves focus to the log.
  if (ui_->PanelGurnal->isVisible()) ui_->txtProtokol->setFocus();
  ui_->txtProtokol->appendPlainText(line);
}

void MainWindow::SetLines(const QStringList& lines) {
  if (Elsewhere()) return PostTo(this, [this, lines] { SetLines(lines); });
  ui_->txtProtokol->setPlainText(lines.join(QLatin1Char('\n')));
  // The newest line in view, so that the lines appended next keep it there.
  ScrollLogToEnd();
}

void MainWindow::ScrollLogToEnd() {
  ui_->txtProtokol->moveCursor(QTextCursor::End);
  ui_->txtProtokol->ensureCursorVisible();
}

void MainWindow::SetTrayWarning(const QString& warning) {
  if (Elsewhere()) return PostTo(this, [this, warning] { SetTrayWarning(warning); });
  tray_warning_ = warning;
  // A non-empty warning swaps the tray icon for the stale-task picture; an empty one restores the
  // program icon.
  tray_icon_->setIcon(ImageLists().value(warning.isEmpty() ? IMAGE_PROGRAM : IMAGE_TASK_STALE));
  // The tooltip's part before the first blank line is the hint without any earlier warning;
  // SetTrayHint adds the current one back.
  SetTrayHint(tray_icon_->toolTip().section(QStringLiteral("\n\n"), 0, 0));
}

void MainWindow::SetTrayHint(const QString& hint) {
  if (Elsewhere()) return PostTo(this, [this, hint] { SetTrayHint(hint); });
  QString tip = hint;
  // Carriage returns become line feeds in the tooltip.
  tip.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  if (!tray_warning_.isEmpty()) tip += QStringLiteral("\n\n") + tray_warning_;
  // A tray drawn by the program itself shows the hint as an ordinary tooltip, which keeps its
  // text while it stays open: follow the run in it.
  const bool shown = QToolTip::isVisible() && QToolTip::text() == tray_icon_->toolTip();
  tray_icon_->setToolTip(tip);
  // A tooltip already open is redrawn at the cursor only when its text changed.
  if (shown && tip != QToolTip::text()) QToolTip::showText(QCursor::pos(), tip);
}

void MainWindow::SetRowCaption(int row, const QString& caption) {
  if (Elsewhere()) return PostTo(this, [this, row, caption] { SetRowCaption(row, caption); });
  // A row that does not exist is ignored.
  if (QTreeWidgetItem* item = ui_->ListZadanie->topLevelItem(row)) item->setText(0, caption);
}

void MainWindow::SetProgress(int position, int maximum) {
  if (Elsewhere()) return PostTo(this, [this, position, maximum] { SetProgress(position, maximum); });
  PlaceProgressBar();
  // The maximum is at least 1 and the position is clamped into range: 150 of 100 shows 100, and 5
  // of 0 shows 1 of 1.
  run_progress_->setMaximum(qMax(1, maximum));
  run_progress_->setValue(qBound(0, position, run_progress_->maximum()));
}

void MainWindow::SetTrayRunAnimation(bool on) {
  if (Elsewhere()) return PostTo(this, [this, on] { SetTrayRunAnimation(on); });
  // Starting or stopping, the animation restarts at frame 0.
  tray_frame_ = 0;
  if (on)
    tray_animation_->start();
  else
    tray_animation_->stop();
}

void MainWindow::SetSchedulerEnabled(bool on) {
  if (Elsewhere()) return PostTo(this, [this, on] { SetSchedulerEnabled(on); });
  // The flag also tells onTick whether to re-arm; stopping cancels the pending single shot.
  scheduler_on_ = on;
  if (on)
    ArmTimers();
  else
    tick_timer_->stop();
}

bool MainWindow::SchedulerEnabled() const {
  if (Elsewhere()) return AskOn<bool>(const_cast<MainWindow*>(this), [this] { return SchedulerEnabled(); });
  return scheduler_on_;
}

QString MainWindow::RowCaption(int row) const {
  // Returns an empty string for a row that does not exist.
  if (Elsewhere()) return AskOn<QString>(const_cast<MainWindow*>(this), [this, row] { return RowCaption(row); });
  const QTreeWidgetItem* item = ui_->ListZadanie->topLevelItem(row);
  return item ? item->text(0) : QString();
}

void MainWindow::SetRowImage(int row, int image) {
  if (Elsewhere()) return PostTo(this, [this, row, image] { SetRowImage(row, image); });
  if (QTreeWidgetItem* item = ui_->ListZadanie->topLevelItem(row)) item->setIcon(0, ImageLists().value(image));
}

// Forwards to the global ApplyLanguageText with this window as its target.
void MainWindow::ApplyLanguageText(const LanguageText& text) { ::ApplyLanguageText(this, text); }

// ---- Messages --------------------------------------------------------------------------------

void MainWindow::ShowModal(QDialog* dialog) {
  // Nothing new opens while the session ends.
  if (session_ending_) return;
  // Each dialog is fitted into the screen before it shows; a modal hook, when set, shows it
  // instead of exec.
  FitIntoScreen(dialog);
  if (modal_hook_)
    modal_hook_(dialog);
  else
    InModalLoop([dialog] { dialog->exec(); });
}

void MainWindow::ShowWarningRunTask() { ShowWarning(WarningForm::SelectRun); }

void MainWindow::ShowMessage(const QString& text, MessageIcon icon) {
  // A message hook takes the message even during a session end; without one, nothing shows then.
  if (Elsewhere()) return PostTo(this, [this, text, icon] { ShowMessage(text, icon); });
  if (message_hook_) {
    message_hook_(text, icon);
    return;
  }
  // Any icon other than Error and Warning shows as Information.
  const QMessageBox::Icon i = icon == MessageIcon::Error     ? QMessageBox::Critical
                              : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                             : QMessageBox::Information;
  if (session_ending_) return;
  // With the window hidden the box has no parent, so it is not tied to a hidden window.
  QMessageBox box(i, QStringLiteral("Vorbex"), text, QMessageBox::Ok, isVisible() ? this : nullptr);
  InModalLoop([&box] { box.exec(); });
}

void MainWindow::ShowWarning(WarningForm form) {
  if (Elsewhere()) return PostTo(this, [this, form] { ShowWarning(form); });
  // A form with no case here leaves w null and shows nothing.
  WarningDialog* w = nullptr;
  switch (form) {
    case WarningForm::SelectEdit: w = frmWarningEdit; break;
    case WarningForm::SelectDelete: w = frmWarningDelete; break;
    case WarningForm::SelectRun: w = frmWarningRunTask; break;
    case WarningForm::ErrorAddTask: w = frmWarningErrorAddTask; break;
    case WarningForm::ErrorSaveTask: w = frmWarningErrorSaveTask; break;
    case WarningForm::ErrorDeleteTask: w = frmWarningErrorDeleteTask; break;
    case WarningForm::ErrorFormatDate: w = frmWarningErrorFormatDate; break;
  }
  if (w) ShowModal(w);
}

// Opens the editor for a new task or the selected one and returns true when it was accepted; a
// task that fails to load returns false without showing it.
bool MainWindow::RunTaskEditor(bool isNew) {
  if (!core_) return false;
  if (isNew)
    taskEditor->PrepareNew();
  else if (!taskEditor->LoadTask(selected_task_id_))
    return false;
  // The tray cannot start a second editor while this one is open.
  ui_->mTrayAddZadanie->setEnabled(false);
  // The result is reset first, so closing the editor any way other than accepting reads as
  // rejected rather than as the previous result.
  taskEditor->setResult(QDialog::Rejected);
  ShowModal(taskEditor);
  // Re-enabled only when no run is active, since SetBusyUi keeps it off during a run.
  ui_->mTrayAddZadanie->setEnabled(!core_->CurrentRun().active);
  taskEditor->HideNameTaken();
  return taskEditor->result() == QDialog::Accepted;
}

bool MainWindow::TaskEditorVisible() const { return taskEditor && taskEditor->isVisible(); }
