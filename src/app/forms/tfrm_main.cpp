#include "app/forms/tfrm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTextCursor>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include "app/forms/icons.h"
#include "app/forms/tfrm_title.h"
#include "app/forms/tfrm_warning.h"
#include "app/forms/tfrm_zastavka30.h"
#include "config/forms/language_forms.h"
#include "config/forms/tfrm_install_service.h"
#include "config/forms/tfrm_tools.h"
#include "config/forms/tfrm_updates.h"
#include "delivery/core/tburn_cd_dvd.h"
#include "delivery/core/tsend_report.h"
#include "editor/forms/tfrm_new_edit.h"
#include "platform/regional.h"
#include "shared/codes.h"
#include "shared/run_progress.h"
#include "shared/version.h"

namespace {
constexpr int kPanel0Width = 300;
constexpr int kPanel1Width = 200;
constexpr int kPanel2Width = 50;
}  // namespace

TfrmMain::TfrmMain(const IClock& clock, QWidget* parent)
    : QMainWindow(parent), core(std::make_unique<TShellCore>(clock)), clock_(clock) {
  setObjectName(QStringLiteral("frmMain"));
  BuildUi();
  core->environment->wait_box = [this] {
    TfrmInstallService box(this);
    ShowModal(&box);
  };
}

TfrmMain::~TfrmMain() = default;

QAction* TfrmMain::MakeAction(const QString& name, const QString& caption, const QKeySequence& key) {
  auto* a = new QAction(caption, this);
  a->setObjectName(name);
  QString tip = caption;
  a->setStatusTip(tip.remove(QLatin1Char('&')));
  if (!key.isEmpty()) a->setShortcut(key);
  return a;
}

QToolButton* TfrmMain::MakeButton(const QString& name, const QString& caption, int icon, QAction* like) {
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
  b->setStatusTip(tip);
  ToolBar1->addWidget(b);
  return b;
}

void TfrmMain::BuildUi() {
  setWindowTitle(ProgramCaption());
  setWindowIcon(ImageLists().value(IMAGE_PROGRAM));
  // A comfortable first size on any screen, centred.
  QSize size(1100, 720);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect avail = screen->availableGeometry();
    size = size.boundedTo(avail.size() * 0.9);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, avail));
  } else {
    resize(size);
  }

  // Menus.
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  mFile = file->menuAction();
  mFile->setObjectName(QStringLiteral("mFile"));
  mFileNew = MakeAction(QStringLiteral("mFileNew"), QStringLiteral("&New task..."), QKeySequence(Qt::CTRL | Qt::Key_N));
  mFileEdit =
      MakeAction(QStringLiteral("mFileEdit"), QStringLiteral("&Edit task..."), QKeySequence(Qt::CTRL | Qt::Key_S));
  mFileDelete = MakeAction(QStringLiteral("mFileDelete"), QStringLiteral("&Delete task"));
  mFileExit = MakeAction(QStringLiteral("mFileExit"), QStringLiteral("E&xit"), QKeySequence(Qt::SHIFT | Qt::Key_F4));
  file->addActions({mFileNew, mFileEdit, mFileDelete});
  file->addSeparator();
  file->addAction(mFileExit);

  QMenu* task = bar->addMenu(QStringLiteral("&Task"));
  mZadanie = task->menuAction();
  mZadanie->setObjectName(QStringLiteral("mZadanie"));
  mZadanieRun = MakeAction(QStringLiteral("mZadanieRun"), QStringLiteral("E&xecute the task"));
  mZadanieStop = MakeAction(QStringLiteral("mZadanieStop"), QStringLiteral("&Stop"));
  mZadanieStopAll = MakeAction(QStringLiteral("mZadanieStopAll"), QStringLiteral("Stop &all"));
  task->addActions({mZadanieRun, mZadanieStop, mZadanieStopAll});

  QMenu* tools = bar->addMenu(QStringLiteral("T&ools"));
  mTools = tools->menuAction();
  mTools->setObjectName(QStringLiteral("mTools"));
  mToolsAll =
      MakeAction(QStringLiteral("mToolsAll"), QStringLiteral("&Program settings..."), QKeySequence(Qt::Key_F11));
  mUpdate = MakeAction(QStringLiteral("mUpdate"), QStringLiteral("Check for &updates..."),
                       QKeySequence(Qt::CTRL | Qt::Key_R));
  tools->addActions({mToolsAll, mUpdate});

  QMenu* help = bar->addMenu(QStringLiteral("&Help"));
  mSpravka = help->menuAction();
  mSpravka->setObjectName(QStringLiteral("mSpravka"));
  mSprUser = MakeAction(QStringLiteral("mSprUser"), QStringLiteral("&Help"), QKeySequence(Qt::Key_F1));
  mSprProg = MakeAction(QStringLiteral("mSprProg"), QStringLiteral("&About..."), QKeySequence(Qt::CTRL | Qt::Key_F1));
  help->addActions({mSprUser, mSprProg});

  // Toolbar.
  ToolBar1 = addToolBar(QStringLiteral("Toolbar"));
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  butNew = MakeButton(QStringLiteral("butNew"), QStringLiteral("New"), int(ToolIcon::New), mFileNew);
  butEdit = MakeButton(QStringLiteral("butEdit"), QStringLiteral("Edit"), int(ToolIcon::Edit), mFileEdit);
  butDelete = MakeButton(QStringLiteral("butDelete"), QStringLiteral("Delete"), int(ToolIcon::Delete), mFileDelete);
  ToolBar1->addSeparator();
  butRun = MakeButton(QStringLiteral("butRun"), QStringLiteral("Execute"), int(ToolIcon::Run), mZadanieRun);
  butStop = MakeButton(QStringLiteral("butStop"), QStringLiteral("Stop"), int(ToolIcon::Stop), mZadanieStop);
  butStopAll =
      MakeButton(QStringLiteral("butStopAll"), QStringLiteral("Stop all"), int(ToolIcon::StopAll), mZadanieStopAll);
  ToolBar1->addSeparator();
  butTools = MakeButton(QStringLiteral("butTools"), QStringLiteral("Settings"), int(ToolIcon::Tools), mToolsAll);
  butUpdateProgram =
      MakeButton(QStringLiteral("butUpdateProgram"), QStringLiteral("Update"), int(ToolIcon::Update), mUpdate);
  butSpravka = MakeButton(QStringLiteral("butSpravka"), QStringLiteral("Help"), int(ToolIcon::Help), mSprUser);

  // Pop-up menus.
  PopupMenuList = new QMenu(this);
  PopupMenuList->setObjectName(QStringLiteral("PopupMenuList"));
  mFileNewPop = MakeAction(QStringLiteral("mFileNewPop"), mFileNew->text());
  mFileEditPop = MakeAction(QStringLiteral("mFileEditPop"), mFileEdit->text());
  mFileDeletePop = MakeAction(QStringLiteral("mFileDeletePop"), mFileDelete->text());
  mFileRunPop = MakeAction(QStringLiteral("mFileRunPop"), mZadanieRun->text());
  PopupMenuList->addActions({mFileNewPop, mFileEditPop, mFileDeletePop});
  PopupMenuList->addSeparator();
  PopupMenuList->addAction(mFileRunPop);

  PopupMenuTray = new QMenu(this);
  PopupMenuTray->setObjectName(QStringLiteral("PopupMenuTray"));
  // Where a left click opens this menu too, it is the way back to the window.
  mTrayShow = MakeAction(QStringLiteral("mTrayShow"), QStringLiteral("Show Vorbex"));
  QFont mainItem = mTrayShow->font();
  mainItem.setBold(true);
  mTrayShow->setFont(mainItem);
  mTrayAddZadanie = MakeAction(QStringLiteral("mTrayAddZadanie"), mFileNew->text());
  mTrayStopAll = MakeAction(QStringLiteral("mTrayStopAll"), mZadanieStopAll->text());
  mTrayTools = MakeAction(QStringLiteral("mTrayTools"), mToolsAll->text(), QKeySequence(Qt::Key_F11));
  mTrayUpdateAP = MakeAction(QStringLiteral("mTrayUpdateAP"), mUpdate->text(), QKeySequence(Qt::CTRL | Qt::Key_R));
  mTrayAbout = MakeAction(QStringLiteral("mTrayAbout"), mSprProg->text(), QKeySequence(Qt::CTRL | Qt::Key_F1));
  mTrayExit = MakeAction(QStringLiteral("mTrayExit"), mFileExit->text());
  // The tray menu's shortcuts are shown only; the main menu's own ones do the work.
  for (QAction* a : {mTrayTools, mTrayUpdateAP, mTrayAbout}) a->setShortcutContext(Qt::WidgetShortcut);
  PopupMenuTray->addAction(mTrayShow);
  PopupMenuTray->addSeparator();
  PopupMenuTray->addActions({mTrayAddZadanie, mTrayStopAll});
  PopupMenuTray->addSeparator();
  PopupMenuTray->addActions({mTrayTools, mTrayUpdateAP, mTrayAbout});
  PopupMenuTray->addSeparator();
  PopupMenuTray->addAction(mTrayExit);

  // Task list.
  auto* central = new QWidget(this);
  auto* splitter = new QSplitter(Qt::Vertical, central);
  splitter->setObjectName(QStringLiteral("Splitter1"));
  auto* listPanel = new QWidget(splitter);
  auto* listLay = new QVBoxLayout(listPanel);
  listLay->setContentsMargins(0, 0, 0, 0);
  listLay->setSpacing(4);
  LabelZadanie = new QLabel(QStringLiteral("List of tasks to EXECUTE"), listPanel);
  LabelZadanie->setObjectName(QStringLiteral("LabelZadanie"));
  QFont bold = LabelZadanie->font();
  bold.setBold(true);
  LabelZadanie->setFont(bold);
  LabelZadanie->setVisible(false);
  ListZadanie = new QTreeWidget(listPanel);
  ListZadanie->setObjectName(QStringLiteral("ListZadanie"));
  ListZadanie->setColumnCount(5);
  ListZadanie->setHeaderLabels({QStringLiteral("Task name"), QStringLiteral("Task type"), QStringLiteral("Time"),
                                QStringLiteral("Location for saving the results"),
                                QStringLiteral("Last execution result")});
  const int widths[] = {200, 150, 150, 200, 250};
  for (int c = 0; c < 5; ++c) ListZadanie->setColumnWidth(c, widths[c]);
  ListZadanie->setRootIsDecorated(false);
  ListZadanie->setUniformRowHeights(true);
  ListZadanie->setItemsExpandable(false);
  ListZadanie->setSelectionMode(QAbstractItemView::SingleSelection);
  ListZadanie->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListZadanie->setIconSize(QSize(20, 20));
  ListZadanie->setContextMenuPolicy(Qt::CustomContextMenu);
  ListZadanie->header()->setStretchLastSection(true);
  // A rule for the items draws their whole background, so the selection needs its own colours:
  // without them the selected row is white text on white. Busy rows keep black text.
  ListZadanie->setStyleSheet(QStringLiteral(
      "QTreeView::item { border-right: 1px solid palette(midlight); border-bottom: 1px solid palette(midlight); "
      "padding: 3px 2px; }"
      "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }"
      "QTreeView::item:disabled { color: black; }"
      "QTreeView::item:selected:disabled { background: palette(midlight); color: black; }"));
  ListZadanie->installEventFilter(this);
  listLay->addWidget(LabelZadanie);
  listLay->addWidget(ListZadanie);

  // Event log.
  GroupBoxGurnal = new QGroupBox(QStringLiteral("Event log"), splitter);
  GroupBoxGurnal->setObjectName(QStringLiteral("GroupBoxGurnal"));
  auto* gLay = new QVBoxLayout(GroupBoxGurnal);
  PanelGurnal = new QWidget(GroupBoxGurnal);
  PanelGurnal->setObjectName(QStringLiteral("PanelGurnal"));
  auto* pLay = new QVBoxLayout(PanelGurnal);
  pLay->setContentsMargins(0, 0, 0, 0);
  txtProtokol = new QPlainTextEdit(PanelGurnal);
  txtProtokol->setObjectName(QStringLiteral("txtProtokol"));
  txtProtokol->setReadOnly(true);
  txtProtokol->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtProtokol->setContextMenuPolicy(Qt::CustomContextMenu);
  pLay->addWidget(txtProtokol);
  gLay->addWidget(PanelGurnal);
  PopupMenuClearReport = new QMenu(this);
  PopupMenuClearReport->setObjectName(QStringLiteral("PopupMenuClearReport"));
  mPopClear = MakeAction(QStringLiteral("mPopClear"), QStringLiteral("&Clear the event log..."));
  PopupMenuClearReport->addAction(mPopClear);

  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  auto* cLay = new QVBoxLayout(central);
  cLay->setContentsMargins(6, 6, 6, 2);
  cLay->addWidget(splitter);
  setCentralWidget(central);

  // Status bar: hint, clock, an empty panel; the progress bar lies over it.
  StBar = statusBar();
  StBar->setObjectName(QStringLiteral("StBar"));
  StBar->setSizeGripEnabled(false);
  StPanel0 = new QLabel(StBar);
  StPanel0->setObjectName(QStringLiteral("StPanel0"));
  StPanel0->setFixedWidth(kPanel0Width);
  StPanel1 = new QLabel(QStringLiteral("Current time"), StBar);
  StPanel1->setObjectName(QStringLiteral("StPanel1"));
  StPanel1->setFixedWidth(kPanel1Width);
  StPanel2 = new QLabel(StBar);
  StPanel2->setObjectName(QStringLiteral("StPanel2"));
  StPanel2->setFixedWidth(kPanel2Width);
  StBar->addWidget(StPanel0);
  StBar->addWidget(StPanel1);
  StBar->addWidget(StPanel2);
  PrBar1 = new QProgressBar(this);
  PrBar1->setObjectName(QStringLiteral("PrBar1"));
  PrBar1->setRange(0, 100);
  PrBar1->setValue(0);
  PrBar1->setVisible(false);

  // Tray icon.
  TrayIcon = new QSystemTrayIcon(ImageLists().value(IMAGE_PROGRAM), this);
  TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
  TrayIcon->setContextMenu(PopupMenuTray);
  TrayIcon->setToolTip(ProgramCaption());

  // Timers, all stopped until the first activation.
  auto makeTimer = [this](const char* name) {
    auto* t = new QTimer(this);
    t->setObjectName(QLatin1String(name));
    t->setInterval(1000);
    return t;
  };
  Timers = makeTimer("Timers");
  // Re-armed to each next wall-clock second: a free-running interval drifts across seconds.
  Timers->setSingleShot(true);
  Timers->setTimerType(Qt::PreciseTimer);
  Timer_Temp = makeTimer("Timer_Temp");
  TimerCopyingFTP = makeTimer("TimerCopyingFTP");
  TimerCDDVD = makeTimer("TimerCDDVD");
  TimerTrayAnimation = makeTimer("TimerTrayAnimation");
  TimerTrayAnimation->setInterval(150);

  // Windows created once, shown modally when needed.
  frmTitle = new TfrmTitle(this);
  frmWarningEdit = new TfrmWarningEdit(this);
  frmWarningDelete = new TfrmWarningDelete(this);
  frmWarningErrorAddTask = new TfrmWarningErrorAddTask(this);
  frmWarningErrorSaveTask = new TfrmWarningErrorSaveTask(this);
  frmWarningErrorDeleteTask = new TfrmWarningErrorDeleteTask(this);
  frmWarningRunTask = new TfrmWarningRunTask(this);
  frmWarningErrorFormatDate = new TfrmWarningErrorFormatDate(this);
  frmTools = new TfrmTools(*core->data, clock_, this);
  frmTools->show_toolbar = [this](bool on) { ToolBar1->setVisible(on); };
  frmTools->show_log_pane = [this](bool on) { GroupBoxGurnal->setVisible(on); };
  frmTools->enable_tray_item = [tray = QPointer<QAction>(mTrayTools)](bool on) {
    if (tray) tray->setEnabled(on);
  };
  frmTools->test_mail_sender = [this](const TSEND_MAIL& settings, bool* sent) {
    *sent = false;
    return core && core->report ? core->report->SendTestMessage(settings, sent) : QString();
  };
  frmNewEdit = new TfrmNewEdit(*data(), clock_, this);
  // The editor's warnings and its own dialogs go where the window's do.
  frmNewEdit->hooks.warning = [this](const QString& text) { ShowMessage(text, MessageIcon::Warning); };
  frmNewEdit->hooks.modal = [this](QDialog* d) { ShowModal(d); };
  // The CD-ROM box asks the burner, whose detection also says which message the editor shows.
  frmNewEdit->detect_devices = [this](QString* problem) {
    if (core && core->burner) return core->burner->DetectForEditor(problem);
    if (problem) *problem = kBurnDetectErrorText;
    return QStringList();
  };

  // Until the first idle tick, only what needs no task is available.
  for (QWidget* w : std::initializer_list<QWidget*>{butEdit, butDelete, butRun, butStop, butStopAll})
    w->setEnabled(false);
  for (QAction* a : {mFileEdit, mFileDelete, mZadanieRun, mZadanieStop, mZadanieStopAll, mFileEditPop, mFileDeletePop,
                     mFileRunPop, mTrayStopAll})
    a->setEnabled(false);

  // Wiring: one handler per command.
  auto wire = [this](std::initializer_list<QObject*> controls, void (TfrmMain::*handler)()) {
    for (QObject* c : controls) {
      if (auto* a = qobject_cast<QAction*>(c))
        connect(a, &QAction::triggered, this, handler);
      else if (auto* b = qobject_cast<QToolButton*>(c))
        connect(b, &QToolButton::clicked, this, handler);
    }
  };
  wire({butNew, mFileNew, mFileNewPop, mTrayAddZadanie}, &TfrmMain::butNewClick);
  wire({butEdit, mFileEdit, mFileEditPop}, &TfrmMain::butEditClick);
  wire({butDelete, mFileDelete, mFileDeletePop}, &TfrmMain::butDeleteClick);
  wire({butRun, mZadanieRun, mFileRunPop}, &TfrmMain::butRunClick);
  wire({butStop, mZadanieStop}, &TfrmMain::butStopClick);
  wire({butStopAll, mZadanieStopAll, mTrayStopAll}, &TfrmMain::butStopAllClick);
  wire({butTools, mToolsAll}, &TfrmMain::butToolsClick);
  wire({butUpdateProgram, mUpdate}, &TfrmMain::butUpdateProgramClick);
  wire({butSpravka, mSprUser}, &TfrmMain::butSpravkaClick);
  wire({mSprProg}, &TfrmMain::mSprProgClick);
  wire({mPopClear}, &TfrmMain::mPopClearClick);
  wire({mFileExit, mTrayExit}, &TfrmMain::mFileExitClick);
  connect(mTrayShow, &QAction::triggered, this, &TfrmMain::RestoreFromTray);
  connect(TrayIcon, &QSystemTrayIcon::messageClicked, this, &TfrmMain::ShowTheLog);
  connect(mTrayTools, &QAction::triggered, this, [this] {
    RestoreFromTray();
    butToolsClick();
  });
  connect(mTrayUpdateAP, &QAction::triggered, this, [this] {
    RestoreFromTray();
    butUpdateProgramClick();
  });
  connect(mTrayAbout, &QAction::triggered, this, [this] {
    RestoreFromTray();
    mSprProgClick();
  });
  connect(ListZadanie, &QTreeWidget::itemSelectionChanged, this, &TfrmMain::ListZadanie1SelectItem);
  connect(ListZadanie, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (data() && !data()->run_active) butEditClick();
  });
  connect(ListZadanie, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenuList->popup(ListZadanie->viewport()->mapToGlobal(pos)); });
  connect(txtProtokol, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenuClearReport->popup(txtProtokol->viewport()->mapToGlobal(pos)); });
  connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger) RestoreFromTray();
  });
  connect(Timers, &QTimer::timeout, this, &TfrmMain::TimersTimer);
  connect(Timer_Temp, &QTimer::timeout, this, &TfrmMain::Timer_TempTimer);
  connect(TimerTrayAnimation, &QTimer::timeout, this, [this] {
    const auto& frames = ImageListRunZip();
    TrayIcon->setIcon(frames.at(trayFrame_++ % frames.size()));
  });
}

// ---- Life cycle ------------------------------------------------------------------------------

void TfrmMain::FormCreate(const QString& programFolder) {
  core->Create(programFolder, this, this);
  // A scheduled run that did not complete, where no notification service answers.
  core->run_watch.fallback = [this](const QString& summary, const QString& body) {
    if (TrayAvailable()) ShowBalloon(summary, body);
  };
  core->run_watch.opened = [this] { ShowTheLog(); };
  data()->language_view = this;
  DockProgressBar();
  if (data()->start_view_zastavka == 1) {
    TfrmZastavka30 splash(this);
    ShowModal(&splash);
  }
}

void TfrmMain::FormActivate() {
  if (activated_ || !core) return;
  activated_ = true;
  SetTrayHint(ProgramCaption());
  ToolBar1->setVisible(data()->view_toolbar == 1);
  GroupBoxGurnal->setVisible(data()->view_gurnal == 1);
  frmTools->ShowSettings();
  txtProtokol->setMaximumBlockCount(0);
  // Without a tray a start shows the window: hidden, it could not be reached again.
  if (core->ReconcileAutostart() && TrayAvailable()) HideToTray();
  if (!core->Activate(this, this)) {
    RestoreFromTray();
    ShowMessage(kCannotStartText, MessageIcon::Error);
    core.reset();
    exiting_ = true;
    TrayIcon->hide();
    if (quit_hook)
      quit_hook(1);
    else
      QCoreApplication::exit(1);
    return;
  }
  core->CreateRunner(*this, this);
  setWindowTitle(ProgramCaption());
  LabelZadanie->setVisible(true);
  ShowTrayIcon();
  SetSchedulerEnabled(true);
  Timer_Temp->start();
  showRequests_ = std::make_unique<platform::WindowCallService>([this] {
    if (core) RestoreFromTray();
  });
}

template <typename F>
void TfrmMain::InRunner(F&& f) {
  if (core && core->RunnerCall(std::forward<F>(f))) ExitProgram();
}

void TfrmMain::ExitProgram() {
  if (exiting_) return;
  if (core && core->HoldExit()) return;  // inside a run: ends once the run has unwound
  exiting_ = true;
  showRequests_.reset();
  // The settings dialog edits the program state, which goes with the core.
  if (frmTools->isVisible()) frmTools->reject();
  SetSchedulerEnabled(false);
  Timer_Temp->stop();
  TimerCDDVD->stop();
  if (core) {
    RestoreFromTray();
    core->Exit();
    if (shutdown_pending && data()->environment) data()->environment->PowerOff();
    core.reset();
  }
  TimerTrayAnimation->stop();
  TrayIcon->hide();
  if (quit_hook)
    quit_hook(1);
  else
    QCoreApplication::exit(1);
}

void TfrmMain::closeEvent(QCloseEvent* e) {
  if (exiting_) {
    e->accept();
    return;
  }
  // The close button keeps the program running in the tray.
  e->ignore();
  HideToTray();
  if (!isVisible() && !toldStillRunning_) {
    toldStillRunning_ = true;
    ShowBalloon(QStringLiteral("Vorbex"),
                QStringLiteral("Vorbex keeps running in the notification area and performs the tasks on schedule. "
                               "Double-click the icon to open the window; Exit in its menu ends the program."));
  }
}

bool TfrmMain::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::StatusTip: StPanel0->setText(static_cast<QStatusTipEvent*>(e)->tip()); return true;
    case QEvent::WindowActivate:
      ShowTrayIcon();
      if (!activated_) QMetaObject::invokeMethod(this, &TfrmMain::FormActivate, Qt::QueuedConnection);
      break;
    default: break;
  }
  return QMainWindow::event(e);
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e) {
  if (watched == ListZadanie && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (data() && data()->task_id != 0 && data()->task_count > 0 && !data()->run_active) butEditClick();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, e);
}

void TfrmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (PrBar1->isVisible()) PlaceProgressBar();
}

bool TfrmMain::TrayAvailable() const {
  return tray_available ? tray_available() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TfrmMain::HideToTray() {
  if (TrayAvailable())
    hide();
  else
    showMinimized();
}

void TfrmMain::RestoreFromTray() {
  if (!isVisible() || isMinimized()) showNormal();
  raise();
  activateWindow();
}

void TfrmMain::ShowBalloon(const QString& title, const QString& text) {
  if (balloon_hook)
    balloon_hook(title, text);
  else
    TrayIcon->showMessage(title, text, ImageLists().value(IMAGE_PROGRAM));
}

void TfrmMain::ShowTheLog() {
  RestoreFromTray();
  if (!GroupBoxGurnal->isVisible()) return;
  ScrollLogToEnd();
  txtProtokol->setFocus();
}

void TfrmMain::ShowTrayIcon() {
  if (TrayAvailable()) TrayIcon->show();
}

QList<QWidget*> TfrmMain::DialogForms() const {
  return {frmTitle,
          frmTools,
          frmNewEdit,
          frmWarningEdit,
          frmWarningDelete,
          frmWarningErrorSaveTask,
          frmWarningErrorDeleteTask,
          frmWarningErrorAddTask,
          frmWarningRunTask,
          frmWarningErrorFormatDate};
}

bool TfrmMain::AnyDialogOpen() const {
  for (QWidget* w : DialogForms())
    if (w->isVisible()) return true;
  return false;
}

void TfrmMain::CloseOpenDialogs() {
  for (QWidget* w : DialogForms())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
}

// ---- Enabling --------------------------------------------------------------------------------

void TfrmMain::EnableMainUi(bool anyTask) {
  ListZadanie->setEnabled(true);
  for (QWidget* w : std::initializer_list<QWidget*>{butNew, butTools, butUpdateProgram}) w->setEnabled(true);
  for (QAction* a : {mToolsAll, mFileNew, mUpdate, mSprProg, mTrayTools, mTrayUpdateAP, mTrayAbout, mFileNewPop})
    a->setEnabled(true);
  mTrayTools->setEnabled(!frmTools->isVisible());
  for (QAction* a : {mFileEdit, mFileDelete, mZadanieRun, mFileEditPop, mFileDeletePop, mFileRunPop})
    a->setEnabled(anyTask);
  for (QWidget* w : std::initializer_list<QWidget*>{butEdit, butDelete, butRun}) w->setEnabled(anyTask);
}

void TfrmMain::SetListBusyLook(bool busy) {
  QPalette pal = ListZadanie->palette();
  pal.setColor(QPalette::Base,
               busy ? QApplication::palette().color(QPalette::Button) : QApplication::palette().color(QPalette::Base));
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::Text, Qt::black);
  ListZadanie->setPalette(pal);
  ListZadanie->setEnabled(!busy);
}

void TfrmMain::SetBusyUi(bool on) {
  const std::initializer_list<QWidget*> idleButtons{butNew, butEdit, butDelete, butRun, butUpdateProgram, butTools};
  const std::initializer_list<QAction*> idleActions{mFileNew,    mFileEdit,     mFileDelete,    mZadanieRun,
                                                    mUpdate,     mFileEditPop,  mFileDeletePop, mFileRunPop,
                                                    mFileNewPop, mTrayUpdateAP, mTrayTools,     mTrayAddZadanie};
  const std::initializer_list<QWidget*> busyButtons{butStop, butStopAll};
  const std::initializer_list<QAction*> busyActions{mZadanieStop, mZadanieStopAll, mTrayStopAll};
  for (QWidget* w : idleButtons) w->setEnabled(!on);
  for (QAction* a : idleActions) a->setEnabled(!on);
  for (QWidget* w : busyButtons) w->setEnabled(on);
  for (QAction* a : busyActions) a->setEnabled(on);
  if (on) mToolsAll->setEnabled(false);
  SetListBusyLook(on);
  if (on) {
    PrBar1->setValue(0);
    PrBar1->setVisible(true);
    PlaceProgressBar();
    trayFrame_ = 0;
    TimerTrayAnimation->start();
  } else {
    PrBar1->setValue(0);
    PrBar1->setMaximum(100);
    PrBar1->setVisible(false);
    TimerTrayAnimation->stop();
    TrayIcon->setIcon(ImageLists().value(IMAGE_PROGRAM));
    SetTrayHint(ProgramCaption());
  }
}

void TfrmMain::DockProgressBar() {
  PrBar1->setParent(StBar);
  PrBar1->setFixedHeight(qMax(1, StBar->height() - 2));
  PrBar1->move(PrBar1->x(), 2);
}

void TfrmMain::PlaceProgressBar() {
  const int left = kPanel0Width + kPanel1Width + 2;
  const int room = width() - kPanel0Width - kPanel1Width;
  PrBar1->setFixedHeight(qMax(1, StBar->height() - 2));
  PrBar1->move(left, 2);
  if (room > 0) PrBar1->setFixedWidth(qMax(1, room - 50));
  PrBar1->raise();
}

// ---- Commands --------------------------------------------------------------------------------

void TfrmMain::butNewClick() {
  // A running task's settings, its burner among them, are never changed under it.
  if (!core || TaskEditorVisible() || data()->run_active) return;
  data()->ManageTask(0);
}

void TfrmMain::butEditClick() {
  if (!core || data()->run_active) return;
  if (data()->task_row >= 0)
    data()->ManageTask(1);
  else
    ShowWarning(WarningForm::SelectEdit);
}

void TfrmMain::butDeleteClick() {
  if (!core) return;
  if (data()->task_row >= 0)
    data()->ManageTask(2);
  else
    ShowWarning(WarningForm::SelectDelete);
}

void TfrmMain::butRunClick() {
  InRunner([](TTaskRunner& r) { r.ManualRun(); });
}

void TfrmMain::butStopClick() {
  if (core && core->runner) core->runner->Stop();
}

void TfrmMain::butStopAllClick() {
  if (core && core->runner) core->runner->StopAll();
}

void TfrmMain::butToolsClick() {
  if (core && !frmTools->isVisible()) ShowModal(frmTools);
}

void TfrmMain::butUpdateProgramClick() {
  if (!core) return;
  auto* updates = findChild<TfrmUpdates*>(QStringLiteral("TfrmUpdates"));
  if (!updates) {
    updates = new TfrmUpdates(*data(), this);
    updates->on_activate = [this] {
      for (QAction* a : {mUpdate, mTrayUpdateAP}) a->setEnabled(false);
      butUpdateProgram->setEnabled(false);
    };
  }
  if (updates->isVisible()) return;
  mTrayExit->setEnabled(false);
  ShowModal(updates);
  mTrayExit->setEnabled(true);
}

void TfrmMain::butSpravkaClick() {
  if (!core) return;
  const QUrl url = QUrl::fromLocalFile(data()->path_program + QStringLiteral("Vorbex.html"));
  const bool opened = open_url_hook ? open_url_hook(url) : QDesktopServices::openUrl(url);
  // No program to show it (no URL launcher installed): say where the file is.
  if (!opened)
    ShowMessage(QStringLiteral("The help cannot be opened: no program to show it was found.\nThe help file is:\n%1")
                    .arg(url.toLocalFile()),
                MessageIcon::Information);
}

void TfrmMain::mSprProgClick() {
  if (!frmTitle->isVisible()) ShowModal(frmTitle);
}

void TfrmMain::mPopClearClick() {
  if (core) core->log->Clear();
}

void TfrmMain::mFileExitClick() {
  exitRequested = true;
  ExitProgram();
}

// ---- Timers ----------------------------------------------------------------------------------

void TfrmMain::TimersTimer() {
  InRunner([](TTaskRunner& r) { r.TimersTimer(); });
  if (schedulerOn_ && !exiting_) ArmTimers();
}

void TfrmMain::ArmTimers() { Timers->start(MsecToNextTick(clock_.Now())); }

void TfrmMain::Timer_TempTimer() {
  if (!core) return;
  const QDateTime now = clock_.Now();
  StPanel1->setText(data()->lng_caption_bar + QLatin1Char(' ') + platform::FormatLongTime(now.time()));
  ShowTrayIcon();
  // A run in progress holds the switch-off back until the first tick after it ends.
  if (core->switch_off.Due(data()->time_shoutdown, now)) shutdown_pending = true;
  if (shutdown_pending && !data()->run_active) ExitProgram();
}

// ---- Selection -------------------------------------------------------------------------------

void TfrmMain::ListZadanie1SelectItem() {
  if (!core) return;
  const QList<QTreeWidgetItem*> selected = ListZadanie->selectedItems();
  // A deselection keeps the item it deselected as the current task.
  QTreeWidgetItem* item = selected.isEmpty() ? lastSelected_ : selected.first();
  if (!item) return;
  lastSelected_ = item;
  const int index = ListZadanie->indexOfTopLevelItem(item);
  for (RowMapNode* node = data()->row_map_head; node; node = node->next) {
    if (node->item != index) continue;
    data()->task_id = node->task_id;
    data()->task_row = index;
    data()->task_caption = item->text(0);
    break;
  }
}

// ---- Views -----------------------------------------------------------------------------------

void TfrmMain::ClearRows() {
  lastSelected_ = nullptr;
  const QSignalBlocker block(ListZadanie);
  ListZadanie->clear();
}

void TfrmMain::AddRow(const TaskListRow& row) {
  auto* item = new QTreeWidgetItem(ListZadanie);
  item->setText(0, row.caption);
  item->setIcon(0, ImageLists().value(row.image));
  for (int c = 0; c < row.sub_texts.size() && c < 4; ++c) item->setText(c + 1, row.sub_texts.at(c));
  item->setIcon(2, ImageLists().value(IMAGE_TIME));
  item->setIcon(3, ImageLists().value(IMAGE_LOCATION));
  item->setIcon(4, ImageLists().value(row.status));
}

void TfrmMain::AppendLine(const QString& line) {
  if (PanelGurnal->isVisible()) txtProtokol->setFocus();
  txtProtokol->appendPlainText(line);
}

void TfrmMain::SetLines(const QStringList& lines) {
  txtProtokol->setPlainText(lines.join(QLatin1Char('\n')));
  // The newest line in view, so that the lines appended next keep it there.
  ScrollLogToEnd();
}

void TfrmMain::ScrollLogToEnd() {
  txtProtokol->moveCursor(QTextCursor::End);
  txtProtokol->ensureCursorVisible();
}

void TfrmMain::SetTrayHint(const QString& hint) {
  QString tip = hint;
  tip.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // A tray drawn by the program itself shows the hint as an ordinary tooltip, which keeps its
  // text while it stays open: follow the run in it.
  const bool shown = QToolTip::isVisible() && QToolTip::text() == TrayIcon->toolTip();
  TrayIcon->setToolTip(tip);
  if (shown && tip != QToolTip::text()) QToolTip::showText(QCursor::pos(), tip);
}

void TfrmMain::SetRowCaption(int row, const QString& caption) {
  if (QTreeWidgetItem* item = ListZadanie->topLevelItem(row)) item->setText(0, caption);
}

void TfrmMain::SetProgress(int position, int maximum) {
  PlaceProgressBar();
  PrBar1->setMaximum(qMax(1, maximum));
  PrBar1->setValue(qBound(0, position, PrBar1->maximum()));
}

void TfrmMain::PumpEvents() { QCoreApplication::processEvents(); }

void TfrmMain::SetTrayRunAnimation(bool on) {
  trayFrame_ = 0;
  if (on)
    TimerTrayAnimation->start();
  else
    TimerTrayAnimation->stop();
}

void TfrmMain::SetSchedulerEnabled(bool on) {
  schedulerOn_ = on;
  if (on)
    ArmTimers();
  else
    Timers->stop();
}

bool TfrmMain::SchedulerEnabled() const { return schedulerOn_; }

QString TfrmMain::RowCaption(int row) const {
  const QTreeWidgetItem* item = ListZadanie->topLevelItem(row);
  return item ? item->text(0) : QString();
}

void TfrmMain::SetRowImage(int row, int image) {
  if (QTreeWidgetItem* item = ListZadanie->topLevelItem(row)) item->setIcon(0, ImageLists().value(image));
}

void TfrmMain::ApplyLanguageText(const LanguageText& text) { ::ApplyLanguageText(this, text); }

// ---- Messages --------------------------------------------------------------------------------

void TfrmMain::ShowModal(QDialog* dialog) {
  if (modal_hook)
    modal_hook(dialog);
  else
    dialog->exec();
}

void TfrmMain::ShowMessage(const QString& text, MessageIcon icon) {
  if (message_hook) {
    message_hook(text, icon);
    return;
  }
  const QMessageBox::Icon i = icon == MessageIcon::Error     ? QMessageBox::Critical
                              : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                             : QMessageBox::Information;
  QMessageBox box(i, QStringLiteral("Vorbex"), text, QMessageBox::Ok, isVisible() ? this : nullptr);
  box.exec();
}

void TfrmMain::ShowWarning(WarningForm form) {
  TfrmWarning* w = nullptr;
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

bool TfrmMain::RunTaskEditor(bool isNew) {
  if (!core) return false;
  TDATA_PROGRAM& d = *data();
  if (isNew)
    frmNewEdit->PrepareNew();
  else if (!frmNewEdit->LoadTask(d.task_id))
    return false;
  // The tray cannot start a second editor while this one is open.
  mTrayAddZadanie->setEnabled(false);
  frmNewEdit->setResult(QDialog::Rejected);
  ShowModal(frmNewEdit);
  mTrayAddZadanie->setEnabled(!d.run_active);
  frmNewEdit->MessageErrorNameZadanie->hide();
  return frmNewEdit->result() == QDialog::Accepted;
}

bool TfrmMain::TaskEditorVisible() const { return frmNewEdit && frmNewEdit->isVisible(); }
