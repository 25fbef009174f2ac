#include "gui/editor/task_editor.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "settings/ftp_servers.h"
#include "settings/program_state.h"
#include "gui/common/language_forms.h"
#include "gui/ftp/ftp_server_list_dialog.h"
#include "gui/common/line_key_filter.h"
#include "gui/editor/pickers.h"
#include "platform/regional.h"
#include "store/task_store.h"

namespace {

constexpr int kTabHdd = 0, kTabFtp = 1, kTabCd = 2, kTabLan = 3;
constexpr int kSourceColumnWidth = 400;
constexpr int kEditModeUnknown = 6;
const QString kAtLeastOne = QStringLiteral("At least one location for saving the results must be selected!");

QString Or(const QString& text, const char* fallback) { return text.isEmpty() ? QLatin1String(fallback) : text; }

const char* kBackupModeHints[] = {
    "Backup data is completely updated", "New or modified data is added to a new backup",
    "New or modified data as well as the data of the previously generated backups is added to a new backup"};

}  // namespace

TaskEditor::TaskEditor(ProgramState& data, const IClock& clock, QWidget* parent)
    : QDialog(parent), data_(data), clock_(clock) {
  setObjectName(QStringLiteral("TfrmNewEdit"));
  setModal(true);
  BuildUi();
  maskDialog = new MaskDialog(this);
  fileEntryDialog = new FileEntryDialog(this);
  pathEntryDialog = new PathEntryDialog(this);
  folderEntryDialog = new FolderEntryDialog(this);
  ftpServerListDialog = new FtpServerListDialog(data.paths, this);
  choose_files = [this] {
    return QFileDialog::getOpenFileNames(this, QStringLiteral("Add a file..."), QDir::homePath());
  };
  choose_folder = [this](const QString& title) {
    return QFileDialog::getExistingDirectory(this, title, QDir::homePath());
  };
  special_folder = [](QStandardPaths::StandardLocation where) { return QStandardPaths::writableLocation(where); };
  // The language file's captions, when one is loaded already.
  ApplyLanguageToWindow(this, data_.language_file);
  ApplyLanguageToWindow(maskDialog, data_.language_file);
}

// ---- Layout --------------------------------------------------------------------------------------

void TaskEditor::BuildUi() {
  setWindowTitle(QStringLiteral("New task"));
  GroupBoxNameTask = Named(new QGroupBox(QStringLiteral("Task name"), this), "GroupBoxNameTask");
  txtNameZadanie = Named(new QLineEdit(GroupBoxNameTask), "txtNameZadanie");
  LineKeyFilter::Install(txtNameZadanie, editor::filters::TaskName());
  (new QHBoxLayout(GroupBoxNameTask))->addWidget(txtNameZadanie);

  GroupBoxPerformancemode = Named(new QGroupBox(QStringLiteral("Execution mode"), this), "GroupBoxPerformancemode");
  radOne = Named(new QRadioButton(QStringLiteral("Once"), GroupBoxPerformancemode), "radOne");
  radEveryDay = Named(new QRadioButton(QStringLiteral("Daily"), GroupBoxPerformancemode), "radEveryDay");
  radEveryWeek = Named(new QRadioButton(QStringLiteral("Weekly"), GroupBoxPerformancemode), "radEveryWeek");
  radEveryMesyac = Named(new QRadioButton(QStringLiteral("Monthly"), GroupBoxPerformancemode), "radEveryMesyac");
  radLoadProgram =
      Named(new QRadioButton(QStringLiteral("At program startup"), GroupBoxPerformancemode), "radLoadProgram");
  auto* modes = new QGridLayout(GroupBoxPerformancemode);
  modes->addWidget(radOne, 0, 0);
  modes->addWidget(radEveryDay, 1, 0);
  modes->addWidget(radEveryWeek, 2, 0);
  modes->addWidget(radEveryMesyac, 0, 1);
  modes->addWidget(radLoadProgram, 1, 1);

  GroupBoxDateTime = Named(new QGroupBox(QStringLiteral("Date and time of execution"), this), "GroupBoxDateTime");
  lblDate = Named(new QLabel(QStringLiteral("Date:"), GroupBoxDateTime), "lblDate");
  lblTime = Named(new QLabel(QStringLiteral("Time:"), GroupBoxDateTime), "lblTime");
  cmbDate = Named(new QDateEdit(GroupBoxDateTime), "cmbDate");
  cmbDate->setCalendarPopup(true);
  cmbDate->setDisplayFormat(platform::ShortDateFormat());
  cmbDate->setMinimumWidth(140);
  cmbTime = Named(new QTimeEdit(GroupBoxDateTime), "cmbTime");
  cmbTime->setDisplayFormat(platform::LongTimeFormat());
  for (QDateTimeEdit* box : {static_cast<QDateTimeEdit*>(cmbDate), static_cast<QDateTimeEdit*>(cmbTime)}) {
    box->installEventFilter(this);
    if (auto* text = box->findChild<QLineEdit*>()) text->installEventFilter(this);
  }
  txtWeek = Named(new QLineEdit(GroupBoxDateTime), "txtWeek");
  txtMesyac = Named(new QLineEdit(GroupBoxDateTime), "txtMesyac");
  txtWeek->setToolTip(QStringLiteral("Right-click to choose the day of the week"));
  txtMesyac->setToolTip(QStringLiteral("Right-click to choose the day of the month"));
  for (QLineEdit* e : {txtWeek, txtMesyac}) {
    e->setReadOnly(true);
    e->setContextMenuPolicy(Qt::CustomContextMenu);
    e->hide();
  }
  auto* dt = new QGridLayout(GroupBoxDateTime);
  dt->addWidget(lblDate, 0, 0);
  dt->addWidget(cmbDate, 0, 1);
  dt->addWidget(txtWeek, 0, 1);
  dt->addWidget(txtMesyac, 0, 1);
  dt->addWidget(lblTime, 1, 0);
  dt->addWidget(cmbTime, 1, 1);
  dt->setColumnStretch(1, 1);
  PanelVisible = Named(new QWidget(GroupBoxDateTime), "PanelVisible");
  PanelVisible->setAutoFillBackground(true);
  PanelVisible->hide();
  GroupBoxDateTime->installEventFilter(this);

  PopupMenuWeek = Named(new QMenu(this), "PopupMenuWeek");
  const char* weekNames[] = {"mPopPonedeknik", "mPopVtornik", "mPopSreda",      "mPopChetverg",
                             "mPopPyatnica",   "mPopSubbota", "mPopVoskresenie"};
  const char* weekCaptions[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  const int weekTags[] = {2, 3, 4, 5, 6, 7, 1};
  for (int i = 0; i < 7; ++i) {
    QAction* a = PopupMenuWeek->addAction(QLatin1String(weekCaptions[i]));
    a->setObjectName(QLatin1String(weekNames[i]));
    a->setCheckable(true);
    a->setData(weekTags[i]);
    connect(a, &QAction::triggered, this, [this, a] { ClickWeekday(a); });
    weekItems << a;
  }
  PopupMenuMesyac = Named(new QMenu(this), "PopupMenuMesyac");
  for (int d = 1; d <= 31; ++d) {
    QAction* a = PopupMenuMesyac->addAction(QString::number(d));
    a->setObjectName(QStringLiteral("N%1").arg(d));
    a->setCheckable(true);
    a->setData(d);
    connect(a, &QAction::triggered, this, [this, a] { ClickDay(a); });
    dayItems << a;
  }
  connect(txtWeek, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenuWeek->popup(txtWeek->mapToGlobal(p)); });
  connect(txtMesyac, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenuMesyac->popup(txtMesyac->mapToGlobal(p)); });

  PageControlMain = Named(new QTabWidget(this), "PageControlMain");
  TabDataCopy = BuildDataPage();
  TabOptions = BuildOptionsPage();
  TabSave = BuildSavePage();
  PageControlMain->addTab(TabDataCopy, QStringLiteral("Data to backup"));
  PageControlMain->addTab(TabOptions, QStringLiteral("Additional options"));
  PageControlMain->addTab(TabSave, QStringLiteral("Location for saving"));

  MessageErrorNameZadanie = Named(new QLabel(this), "MessageErrorNameZadanie");
  MessageErrorNameZadanie->setStyleSheet(QStringLiteral("color: #b00020;"));
  MessageErrorNameZadanie->hide();
  cmdAddEditZadanie = Named(new QPushButton(QStringLiteral("Add"), this), "cmdAddEditZadanie");
  cmdAddEditZadanie->setDefault(true);
  cmdAddEditZadanie->setMinimumWidth(110);
  connect(cmdAddEditZadanie, &QPushButton::clicked, this, &TaskEditor::accept);

  auto* top = new QGridLayout;
  top->addWidget(GroupBoxNameTask, 0, 0, 1, 2);
  top->addWidget(GroupBoxPerformancemode, 1, 0);
  top->addWidget(GroupBoxDateTime, 1, 1);
  top->setColumnStretch(0, 1);
  top->setColumnStretch(1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(MessageErrorNameZadanie, 1);
  bottom->addWidget(cmdAddEditZadanie, 0, Qt::AlignRight);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(top);
  lay->addWidget(PageControlMain, 1);
  lay->addLayout(bottom);

  for (QRadioButton* r : {radOne, radEveryDay, radEveryWeek, radEveryMesyac, radLoadProgram})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ApplySchedule();
    });
  connect(txtNameZadanie, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  resize(700, 640);
}

QWidget* TaskEditor::BuildDataPage() {
  auto* page = Named(new QWidget, "TabDataCopy");
  FilesPath = Named(new QGroupBox(QStringLiteral("Files and folders to back up"), page), "FilesPath");
  ListFiles = Named(new QTreeWidget(FilesPath), "ListFiles");
  ListFiles->setColumnCount(1);
  ListFiles->setHeaderHidden(true);
  ListFiles->setRootIsDecorated(false);
  ListFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListFiles->installEventFilter(this);
  cmdAddFiles = Named(new QPushButton(QStringLiteral("Add a file..."), FilesPath), "cmdAddFiles");
  cmdAddPath = Named(new QPushButton(QStringLiteral("Add a folder..."), FilesPath), "cmdAddPath");
  cmdDelete = Named(new QPushButton(QStringLiteral("Clear"), FilesPath), "cmdDelete");
  cmdDeleteAll = Named(new QPushButton(QStringLiteral("Clear all"), FilesPath), "cmdDeleteAll");
  cmdMyDoc = Named(new QPushButton(QStringLiteral("My document..."), FilesPath), "cmdMyDoc");
  cmdMyPicture = Named(new QPushButton(QStringLiteral("My pictures..."), FilesPath), "cmdMyPicture");
  cmdMyVideo = Named(new QPushButton(QStringLiteral("My video..."), FilesPath), "cmdMyVideo");
  cmdMyMusic = Named(new QPushButton(QStringLiteral("My music..."), FilesPath), "cmdMyMusic");
  auto makeMenu = [this](const char* menuName, const char* dialogName, const char* manualName, QAction** dialog,
                         QAction** manual) {
    auto* m = Named(new QMenu(this), menuName);
    *dialog = m->addAction(QStringLiteral("Use the WINDOWS dialog box..."));
    (*dialog)->setObjectName(QLatin1String(dialogName));
    *manual = m->addAction(QStringLiteral("Manually..."));
    (*manual)->setObjectName(QLatin1String(manualName));
    return m;
  };
  PopupMenuFile = makeMenu("PopupMenuFile", "mInputFileDialogWindows", "mInputFileManually", &mInputFileDialogWindows,
                           &mInputFileManually);
  PopupMenuPath = makeMenu("PopupMenuPath", "mInputPathDialogWindows", "mInputPathManually", &mInputPathDialogWindows,
                           &mInputPathManually);
  connect(mInputFileDialogWindows, &QAction::triggered, this, &TaskEditor::AddFilesWithDialog);
  connect(mInputFileManually, &QAction::triggered, this, &TaskEditor::AddFileManually);
  connect(mInputPathDialogWindows, &QAction::triggered, this, &TaskEditor::AddFolderWithDialog);
  connect(mInputPathManually, &QAction::triggered, this, &TaskEditor::AddFolderManually);
  // A mouse press opens the menu at the pointer; the keyboard goes straight to the dialog.
  for (QPushButton* b : {cmdAddFiles, cmdAddPath}) b->installEventFilter(this);
  connect(cmdAddFiles, &QPushButton::clicked, this, &TaskEditor::AddFilesWithDialog);
  connect(cmdAddPath, &QPushButton::clicked, this, &TaskEditor::AddFolderWithDialog);
  connect(cmdDelete, &QPushButton::clicked, this, &TaskEditor::RemoveSource);
  connect(cmdDeleteAll, &QPushButton::clicked, this, &TaskEditor::RemoveAllSources);
  connect(cmdMyDoc, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::DocumentsLocation); });
  connect(cmdMyPicture, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::PicturesLocation); });
  connect(cmdMyVideo, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::MoviesLocation); });
  connect(cmdMyMusic, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::MusicLocation); });
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {cmdAddFiles, cmdAddPath, cmdDelete, cmdDeleteAll}) buttons->addWidget(b);
  buttons->addSpacing(12);
  for (QPushButton* b : {cmdMyDoc, cmdMyPicture, cmdMyVideo, cmdMyMusic}) buttons->addWidget(b);
  buttons->addStretch();
  auto* box = new QHBoxLayout(FilesPath);
  box->addWidget(ListFiles, 1);
  box->addLayout(buttons);
  (new QVBoxLayout(page))->addWidget(FilesPath);
  return page;
}

QWidget* TaskEditor::BuildOptionsPage() {
  auto* page = Named(new QWidget, "TabOptions");
  AdditionalOptions = Named(new QGroupBox(QStringLiteral("Additional options"), page), "AdditionalOptions");
  PageControlSetOptions = Named(new QTabWidget(AdditionalOptions), "PageControlSetOptions");
  (new QVBoxLayout(AdditionalOptions))->addWidget(PageControlSetOptions);
  (new QVBoxLayout(page))->addWidget(AdditionalOptions);

  TabModeReserve = Named(new QWidget, "TabModeReserve");
  lblTypeReserve = Named(new QLabel(QStringLiteral("Backup type:"), TabModeReserve), "lblTypeReserve");
  lblCompressData = Named(new QLabel(QStringLiteral("Compression:"), TabModeReserve), "lblCompressData");
  CmbAddDataArchive = Named(new QComboBox(TabModeReserve), "CmbAddDataArchive");
  CmbAddDataArchive->addItems(
      {QStringLiteral("Full backup"), QStringLiteral("Incremental backup"), QStringLiteral("Differential backup")});
  cmbModeCompression = Named(new QComboBox(TabModeReserve), "cmbModeCompression");
  // Listed from least to most; each entry carries the value the task stores.
  cmbModeCompression->addItem(QStringLiteral("Low"), COMPRESSION_FAST);
  cmbModeCompression->addItem(QStringLiteral("Medium"), COMPRESSION_NORMAL);
  cmbModeCompression->addItem(QStringLiteral("High"), COMPRESSION_BEST);
  auto* mode = new QFormLayout(TabModeReserve);
  mode->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  mode->addRow(lblTypeReserve, CmbAddDataArchive);
  mode->addRow(lblCompressData, cmbModeCompression);
  connect(CmbAddDataArchive, &QComboBox::currentIndexChanged, this,
          [this](int i) { CmbAddDataArchive->setToolTip(QLatin1String(kBackupModeHints[qBound(0, i, 2)])); });

  TabBackupProtection = Named(new QWidget, "TabBackupProtection");
  checkSetPassword = Named(new QCheckBox(QStringLiteral("Set the password:"), TabBackupProtection), "checkSetPassword");
  txtPassword = Named(new QLineEdit(TabBackupProtection), "txtPassword");
  txtPassword->setEchoMode(QLineEdit::Password);
  LineKeyFilter::Install(txtPassword, editor::filters::Password());
  auto* prot = new QHBoxLayout(TabBackupProtection);
  prot->addWidget(checkSetPassword);
  prot->addWidget(txtPassword, 1);
  prot->setAlignment(Qt::AlignTop);
  connect(checkSetPassword, &QCheckBox::clicked, this, &TaskEditor::SetPasswordOn);

  TabBackupParameters = Named(new QWidget, "TabBackupParameters");
  checkStorePath = Named(
      new QCheckBox(QStringLiteral("Keep the folder structure in the backup (Mirror backup)"), TabBackupParameters),
      "checkStorePath");
  checkAddFileOnlyRead =
      Named(new QCheckBox(QStringLiteral("Add read-only files"), TabBackupParameters), "checkAddFileOnlyRead");
  checkAddFileHidden =
      Named(new QCheckBox(QStringLiteral("Add hidden files"), TabBackupParameters), "checkAddFileHidden");
  checkAddSystemFile =
      Named(new QCheckBox(QStringLiteral("Add system files"), TabBackupParameters), "checkAddSystemFile");
  checkAutoDeleteArchive =
      Named(new QCheckBox(QStringLiteral("To remove archive if it was empty"), TabBackupParameters),
            "checkAutoDeleteArchive");
  lblFileNoCompress =
      Named(new QLabel(QStringLiteral("Do not compress files of the following types:"), TabBackupParameters),
            "lblFileNoCompress");
  txtFileNameNoCompress = Named(new QLineEdit(TabBackupParameters), "txtFileNameNoCompress");
  LineKeyFilter::Install(txtFileNameNoCompress, editor::filters::NoCompress());
  cmbUndo =
      Named(new QPushButton(QStringLiteral("Restore the previous list of file types"), TabBackupParameters), "cmbUndo");
  auto* params = new QVBoxLayout(TabBackupParameters);
  for (QCheckBox* c :
       {checkStorePath, checkAddFileOnlyRead, checkAddFileHidden, checkAddSystemFile, checkAutoDeleteArchive})
    params->addWidget(c);
  params->addWidget(lblFileNoCompress);
  params->addWidget(txtFileNameNoCompress);
  params->addWidget(cmbUndo, 0, Qt::AlignLeft);
  params->addStretch();
  connect(txtFileNameNoCompress, &QLineEdit::textChanged, this,
          [this](const QString& t) { lblFileNoCompress->setEnabled(!t.isEmpty()); });
  connect(cmbUndo, &QPushButton::clicked, this, [this] { txtFileNameNoCompress->setText(kDefaultNoCompress); });

  TabBackupPreviosRemoval = Named(new QWidget, "TabBackupPreviosRemoval");
  checkDateDelete =
      Named(new QCheckBox(QStringLiteral("Created earlier than:"), TabBackupPreviosRemoval), "checkDateDelete");
  checkWeekDelete =
      Named(new QCheckBox(QStringLiteral("Created later than:"), TabBackupPreviosRemoval), "checkWeekDelete");
  checkDayDelete =
      Named(new QCheckBox(QStringLiteral("Created later than:"), TabBackupPreviosRemoval), "checkDayDelete");
  checkFreeHDD =
      Named(new QCheckBox(QStringLiteral("Free space is less than: "), TabBackupPreviosRemoval), "checkFreeHDD");
  cmbDateDelete = Named(new QDateEdit(TabBackupPreviosRemoval), "cmbDateDelete");
  cmbDateDelete->setCalendarPopup(true);
  cmbDateDelete->setDisplayFormat(platform::ShortDateFormat());
  cmbDateDelete->setMinimumWidth(140);
  cmbWeekDelete = Named(new QComboBox(TabBackupPreviosRemoval), "cmbWeekDelete");
  cmbWeekDelete->addItems(editor::WeekChoices());
  cmbDayDelete = Named(new QComboBox(TabBackupPreviosRemoval), "cmbDayDelete");
  cmbDayDelete->addItems(editor::DayChoices());
  cmbSizeDelete = Named(new QComboBox(TabBackupPreviosRemoval), "cmbSizeDelete");
  cmbSizeDelete->addItems(editor::SizeChoices());
  txtSizeDelete = Named(new QLineEdit(TabBackupPreviosRemoval), "txtSizeDelete");
  LineKeyFilter::Install(txtSizeDelete, editor::filters::SizeDelete());
  txtSizeDelete->setMaximumWidth(90);
  lblMB = Named(new QLabel(QStringLiteral("MB"), TabBackupPreviosRemoval), "lblMB");
  auto* rem = new QGridLayout(TabBackupPreviosRemoval);
  rem->addWidget(checkDateDelete, 0, 0);
  rem->addWidget(cmbDateDelete, 0, 1);
  rem->addWidget(checkWeekDelete, 1, 0);
  rem->addWidget(cmbWeekDelete, 1, 1);
  rem->addWidget(checkDayDelete, 2, 0);
  rem->addWidget(cmbDayDelete, 2, 1);
  rem->addWidget(checkFreeHDD, 3, 0);
  rem->addWidget(cmbSizeDelete, 3, 1);
  rem->addWidget(txtSizeDelete, 3, 2);
  rem->addWidget(lblMB, 3, 3);
  rem->setColumnStretch(4, 1);
  rem->setRowStretch(4, 1);
  for (QCheckBox* c : {checkDateDelete, checkWeekDelete, checkDayDelete, checkFreeHDD})
    connect(c, &QCheckBox::clicked, this, [this, c] { RemovalClicked(c); });
  connect(cmbSizeDelete, &QComboBox::activated, this, &TaskEditor::SizeChoiceChanged);

  PageControlSetOptions->addTab(TabModeReserve, QStringLiteral("Backup mode"));
  PageControlSetOptions->addTab(TabBackupProtection, QStringLiteral("Backup protection"));
  PageControlSetOptions->addTab(TabBackupParameters, QStringLiteral("Backup parameters"));
  PageControlSetOptions->addTab(TabBackupPreviosRemoval, QStringLiteral("Remove previous backup"));
  return page;
}

QWidget* TaskEditor::BuildSavePage() {
  auto* page = Named(new QWidget, "TabSave");
  pathtosave = Named(new QGroupBox(QStringLiteral("Save the backup to:"), page), "pathtosave");
  checkHDD = Named(new QCheckBox(QStringLiteral("HDD"), pathtosave), "checkHDD");
  checkFTP = Named(new QCheckBox(QStringLiteral("FTP"), pathtosave), "checkFTP");
  checkCDDVD = Named(new QCheckBox(QStringLiteral("CD-ROM"), pathtosave), "checkCDDVD");
  checkLAN = Named(new QCheckBox(QStringLiteral("HDD/USB/LAN"), pathtosave), "checkLAN");
  auto* checks = new QHBoxLayout;
  for (QCheckBox* c : {checkHDD, checkFTP, checkCDDVD, checkLAN}) {
    checks->addWidget(c);
    connect(c, &QCheckBox::clicked, this, [this, c] { TargetClicked(c); });
  }
  checks->addStretch();
  PageControlSaveArchive = Named(new QTabWidget(pathtosave), "PageControlSaveArchive");

  TabHDD = Named(new QWidget, "TabHDD");
  lblDirectorySaveArchive =
      Named(new QLabel(QStringLiteral("Folder for saving the backup:"), TabHDD), "lblDirectorySaveArchive");
  txtPathArchive = Named(new QLineEdit(TabHDD), "txtPathArchive");
  LineKeyFilter::Install(txtPathArchive, editor::filters::SaveFolder());
  cmdSelectSave =
      Named(new QPushButton(QStringLiteral("Add a folder for saving the backup..."), TabHDD), "cmdSelectSave");
  auto* hdd = new QVBoxLayout(TabHDD);
  hdd->addWidget(lblDirectorySaveArchive);
  hdd->addWidget(txtPathArchive);
  hdd->addWidget(cmdSelectSave, 0, Qt::AlignLeft);
  hdd->addStretch();
  connect(txtPathArchive, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  connect(cmdSelectSave, &QPushButton::clicked, this, &TaskEditor::ChooseSaveFolder);

  TabFTP = Named(new QWidget, "TabFTP");
  lblAddressFTP = Named(new QLabel(QStringLiteral("FTP server address:"), TabFTP), "lblAddressFTP");
  lblPortFTP = Named(new QLabel(QStringLiteral("Port:"), TabFTP), "lblPortFTP");
  lblLoginFTP = Named(new QLabel(QStringLiteral("Username:"), TabFTP), "lblLoginFTP");
  lblPasswordFTP = Named(new QLabel(QStringLiteral("Password:"), TabFTP), "lblPasswordFTP");
  lblChangeDirectory = Named(new QLabel(QStringLiteral("Folder on the server:"), TabFTP), "lblChangeDirectory");
  txtAddressFTP = Named(new QLineEdit(TabFTP), "txtAddressFTP");
  txtPortFTP = Named(new QLineEdit(QStringLiteral("21"), TabFTP), "txtPortFTP");
  txtPortFTP->setMaximumWidth(80);
  txtLoginFTP = Named(new QLineEdit(TabFTP), "txtLoginFTP");
  txtPasswordFTP = Named(new QLineEdit(TabFTP), "txtPasswordFTP");
  txtPasswordFTP->setEchoMode(QLineEdit::Password);
  txtChangeDirFTP = Named(new QLineEdit(TabFTP), "txtChangeDirFTP");
  LineKeyFilter::Install(txtAddressFTP, editor::filters::FtpAddress());
  LineKeyFilter::Install(txtPortFTP, editor::filters::FtpPort());
  LineKeyFilter::Install(txtLoginFTP, editor::filters::FtpLogin());
  LineKeyFilter::Install(txtPasswordFTP, editor::filters::FtpPassword());
  LineKeyFilter::Install(txtChangeDirFTP, editor::filters::FtpFolder());
  cmdSelectFTP = Named(new QPushButton(QStringLiteral("Select from the list..."), TabFTP), "cmdSelectFTP");
  auto* ftp = new QGridLayout(TabFTP);
  ftp->addWidget(lblAddressFTP, 0, 0);
  ftp->addWidget(txtAddressFTP, 0, 1);
  ftp->addWidget(lblPortFTP, 0, 2);
  ftp->addWidget(txtPortFTP, 0, 3);
  ftp->addWidget(lblLoginFTP, 1, 0);
  ftp->addWidget(txtLoginFTP, 1, 1);
  ftp->addWidget(lblPasswordFTP, 2, 0);
  ftp->addWidget(txtPasswordFTP, 2, 1);
  ftp->addWidget(lblChangeDirectory, 3, 0);
  ftp->addWidget(txtChangeDirFTP, 3, 1);
  ftp->addWidget(cmdSelectFTP, 4, 1, Qt::AlignLeft);
  ftp->setColumnStretch(1, 1);
  ftp->setRowStretch(5, 1);
  for (QLineEdit* e : {txtAddressFTP, txtPortFTP, txtLoginFTP})
    connect(e, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  connect(cmdSelectFTP, &QPushButton::clicked, this, &TaskEditor::SelectFtpFromList);

  TabCDDVD = Named(new QWidget, "TabCDDVD");
  lblCDDVDDrivers = Named(new QLabel(QStringLiteral("CD/DVD recorder:"), TabCDDVD), "lblCDDVDDrivers");
  cmbDrives = Named(new QComboBox(TabCDDVD), "cmbDrives");
  auto* cd = new QVBoxLayout(TabCDDVD);
  cd->addWidget(lblCDDVDDrivers);
  cd->addWidget(cmbDrives);
  cd->addStretch();
  connect(cmbDrives, &QComboBox::currentIndexChanged, this, &TaskEditor::UpdateOk);

  TabLAN = Named(new QWidget, "TabLAN");
  lblDopCopyArchive =
      Named(new QLabel(QStringLiteral("Folders for additional backup copies:"), TabLAN), "lblDopCopyArchive");
  txtPathLanArchive = Named(new QListWidget(TabLAN), "txtPathLanArchive");
  txtPathLanArchive->setSelectionMode(QAbstractItemView::ExtendedSelection);
  txtPathLanArchive->installEventFilter(this);
  cmbSavePath_1 =
      Named(new QPushButton(QStringLiteral("Add a folder for additional backup copies..."), TabLAN), "cmbSavePath_1");
  cmbDeleteFolderCopy = Named(new QPushButton(QStringLiteral("Remove a folder for additional backup copies"), TabLAN),
                              "cmbDeleteFolderCopy");
  cmbDeleteFolderCopy->setEnabled(false);
  PopupMenuSavePath = Named(new QMenu(this), "PopupMenuSavePath");
  mInputPathSaveDialogWindows = PopupMenuSavePath->addAction(QStringLiteral("Use the WINDOWS dialog box..."));
  mInputPathSaveDialogWindows->setObjectName(QStringLiteral("mInputPathSaveDialogWindows"));
  mInputPathSaveManually = PopupMenuSavePath->addAction(QStringLiteral("Manually..."));
  mInputPathSaveManually->setObjectName(QStringLiteral("mInputPathSaveManually"));
  cmbSavePath_1->installEventFilter(this);
  connect(cmbSavePath_1, &QPushButton::clicked, this, &TaskEditor::AddCopyFolderWithDialog);
  connect(mInputPathSaveDialogWindows, &QAction::triggered, this, &TaskEditor::AddCopyFolderWithDialog);
  connect(mInputPathSaveManually, &QAction::triggered, this, &TaskEditor::AddCopyFolderManually);
  connect(cmbDeleteFolderCopy, &QPushButton::clicked, this, &TaskEditor::RemoveCopyFolder);
  connect(txtPathLanArchive, &QListWidget::itemClicked, this, &TaskEditor::UpdateOk);
  auto* lan = new QGridLayout(TabLAN);
  lan->addWidget(lblDopCopyArchive, 0, 0, 1, 2);
  lan->addWidget(txtPathLanArchive, 1, 0, 1, 2);
  lan->addWidget(cmbSavePath_1, 2, 0);
  lan->addWidget(cmbDeleteFolderCopy, 2, 1);

  PageControlSaveArchive->addTab(TabHDD, QStringLiteral("HDD"));
  PageControlSaveArchive->addTab(TabFTP, QStringLiteral("FTP"));
  PageControlSaveArchive->addTab(TabCDDVD, QStringLiteral("CD-ROM"));
  PageControlSaveArchive->addTab(TabLAN, QStringLiteral("HDD/USB/LAN"));
  auto* box = new QVBoxLayout(pathtosave);
  box->addLayout(checks);
  box->addWidget(PageControlSaveArchive, 1);
  (new QVBoxLayout(page))->addWidget(pathtosave);
  return page;
}

// ---- Events --------------------------------------------------------------------------------------

bool TaskEditor::eventFilter(QObject* watched, QEvent* e) {
  // A click into a date or time box leaves the caret where it fell, and a whole value typed from
  // there lands in the wrong parts. The click that brings the focus selects the first part, so
  // the value is typed as it reads; a later click selects the part under it.
  if (e->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(e)->reason() == Qt::MouseFocusReason &&
      (watched == cmbDate || watched == cmbTime))
    clickedInto_ = static_cast<QDateTimeEdit*>(watched);
  if (e->type() == QEvent::MouseButtonRelease && watched->parent() &&
      (watched->parent() == cmbDate || watched->parent() == cmbTime)) {
    auto* box = static_cast<QDateTimeEdit*>(watched->parent());
    // Without an active window no focus moves: that click too comes from elsewhere.
    const bool into = box == clickedInto_ || !QApplication::focusWidget();
    box->setSelectedSection(into ? box->sectionAt(0) : box->currentSection());
    clickedInto_ = nullptr;
  }
  // A part filled by its digits moves on to the next by itself; the separator typed after it
  // must not move on once more.
  if (e->type() == QEvent::KeyPress && (watched == cmbDate || watched == cmbTime)) {
    auto* box = static_cast<QDateTimeEdit*>(watched);
    const QString typed = static_cast<QKeyEvent*>(e)->text();
    const bool digit = typed.size() == 1 && typed[0].isDigit();
    const bool separator = typed.size() == 1 && !digit && !typed[0].isLetter() && typed[0].isPrint();
    const bool movedOn = lastKeyWasDigit_ && box->currentSection() != sectionBeforeDigit_;
    lastKeyWasDigit_ = digit;
    sectionBeforeDigit_ = box->currentSection();
    if (separator && movedOn) return true;
  }
  if (watched == GroupBoxDateTime && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) {
    const int top = GroupBoxDateTime->fontMetrics().height() + 4;
    PanelVisible->setGeometry(GroupBoxDateTime->rect().adjusted(2, top, -2, -2));
    PanelVisible->raise();
  }
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    QMenu* menu = watched == cmdAddFiles     ? PopupMenuFile
                  : watched == cmdAddPath    ? PopupMenuPath
                  : watched == cmbSavePath_1 ? PopupMenuSavePath
                                             : nullptr;
    if (menu) {
      menu->popup(QCursor::pos());
      return true;
    }
  }
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    if (watched == ListFiles) {
      RemoveSource();
      return true;
    }
    if (watched == txtPathLanArchive) {
      RemoveCopyFolder();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

void TaskEditor::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) OpenForShowing();
}

// ---- Opening -------------------------------------------------------------------------------------

void TaskEditor::PrepareNew() {
  data_.edit_mode = 0;
  for (QLineEdit* e : findChildren<QLineEdit*>())
    if (e->window() == this) e->clear();  // not the boxes of the small dialogs
  ListFiles->clear();
  txtPathLanArchive->clear();
  txtPortFTP->setText(QStringLiteral("21"));
  loaded_ = TaskRecord{};
  loadedCopyFolders_.clear();
  data_.run.task_name.clear();
}

QString TaskEditor::OpeningName() const { return data_.edit_mode == 0 ? QString() : data_.run.task_name; }

bool TaskEditor::LoadTask(int id) {
  TaskStore* db = data_.db;
  if (!db) return false;
  ListFiles->clear();
  if (db->OpenSources(id) == 0) {
    for (db->First(); !db->Eof(); db->Next()) {
      const QString name = db->GetSourceName();
      AddSource(name + (db->GetSourceKind() == SOURCE_FOLDER ? QStringLiteral("p") : QStringLiteral("f")));
    }
  }
  db->OpenTask(id);
  if (db->RecordCount() == 0) return false;
  db->First();
  TaskRecord r;
  r.ID = id;
  r.name = db->GetTaskName();
  r.schedule_type = db->GetScheduleType();
  r.schedule_date = db->GetScheduleDate();
  r.schedule_time = db->GetScheduleTime();
  r.save_folder = db->GetSaveFolder();
  r.PASSWD = db->GetPassword();
  r.HDD_SAVE = db->IsHddTarget();
  r.FTP_SAVE = db->IsFtpTarget();
  r.CD_SAVE = db->IsCdTarget();
  r.LAN_SAVE = db->IsLanTarget();
  r.DEV_BURN = db->GetBurnDevice();
  r.ADRES_FTP = db->GetFtpAddress();
  r.LOGIN_FTP = db->GetFtpLogin();
  r.PASSWD_FTP = db->GetFtpPassword();
  r.DIRECT_FTP = db->GetFtpFolder();
  r.PORT_FTP = db->GetFtpPort();
  r.TYPE_ARCH = db->GetBackupMode();
  r.TYP_DEL_AR = db->GetRemovalMode();
  r.COMPRESS = db->GetCompression();
  r.MIRROR = db->GetKeepFolders();
  r.ONLY_READ = db->GetAddReadOnly();
  r.HIDDEN = db->GetAddHidden();
  r.SYSTEM = db->GetAddSystem();
  r.AUTO_DEL = db->GetRemoveIfEmpty();
  r.NO_COMPRES = db->GetNoCompress();
  switch (r.TYP_DEL_AR) {
    case REMOVAL_BEFORE_DATE: r.WDD_ARCH = db->GetRemovalDate(); break;
    case REMOVAL_OLDER_WEEKS: r.WDD_ARCH = db->GetRemovalWeeksText(); break;
    case REMOVAL_OLDER_DAYS: r.WDD_ARCH = db->GetRemovalDaysText(); break;
    case REMOVAL_LOW_FREE_SPACE: r.WDD_ARCH = db->GetRemovalSizeText(); break;
    default: break;
  }
  loadedCopyFolders_.clear();
  if (r.LAN_SAVE)
    if (const auto folders = db->LoadCopyFolders()) loadedCopyFolders_ = *folders;
  loaded_ = r;

  data_.run.task_name = r.name;
  txtNameZadanie->setText(r.name);
  const bool hasPassword = !r.PASSWD.isEmpty();
  checkSetPassword->setChecked(hasPassword);
  txtPassword->setText(hasPassword ? r.PASSWD : QString());
  txtPassword->setEnabled(hasPassword);

  // Removal of previous backups.
  for (QCheckBox* c : {checkDateDelete, checkWeekDelete, checkDayDelete, checkFreeHDD}) c->setChecked(false);
  auto selectText = [](QComboBox* box, const QString& text) {
    const int i = box->findText(text, Qt::MatchFixedString);
    box->setCurrentIndex(i >= 0 ? i : 0);
  };
  switch (r.TYP_DEL_AR) {
    case REMOVAL_BEFORE_DATE: checkDateDelete->setChecked(true); break;
    case REMOVAL_OLDER_WEEKS: checkWeekDelete->setChecked(true); break;
    case REMOVAL_OLDER_DAYS: checkDayDelete->setChecked(true); break;
    case REMOVAL_LOW_FREE_SPACE: checkFreeHDD->setChecked(true); break;
    default: break;
  }
  ApplyRemovalRule();
  if (r.TYP_DEL_AR == REMOVAL_BEFORE_DATE) {
    const QDate d = platform::ReadStoredDate(r.WDD_ARCH);
    cmbDateDelete->setDate(d.isValid() ? d : clock_.Now().date());
  } else if (r.TYP_DEL_AR == REMOVAL_OLDER_WEEKS) {
    selectText(cmbWeekDelete, r.WDD_ARCH);
  } else if (r.TYP_DEL_AR == REMOVAL_OLDER_DAYS) {
    selectText(cmbDayDelete, r.WDD_ARCH);
  } else if (r.TYP_DEL_AR == REMOVAL_LOW_FREE_SPACE) {
    const int i = cmbSizeDelete->findText(r.WDD_ARCH, Qt::MatchFixedString);
    if (i >= 0 && i != editor::kSizeManualIndex) {
      cmbSizeDelete->setCurrentIndex(i);
    } else if (!r.WDD_ARCH.isEmpty()) {
      cmbSizeDelete->setCurrentIndex(editor::kSizeManualIndex);
      SizeChoiceChanged(editor::kSizeManualIndex);
      txtSizeDelete->setText(r.WDD_ARCH);
    }
  }

  for (QLineEdit* e : {txtAddressFTP, txtPortFTP, txtLoginFTP, txtPasswordFTP, txtPathArchive}) e->clear();
  CmbAddDataArchive->setCurrentIndex(r.TYPE_ARCH >= 0 && r.TYPE_ARCH <= 2 ? r.TYPE_ARCH : 0);
  const int compression = cmbModeCompression->findData(r.COMPRESS);
  cmbModeCompression->setCurrentIndex(compression >= 0 ? compression
                                                       : cmbModeCompression->findData(COMPRESSION_NORMAL));
  checkStorePath->setChecked(r.MIRROR == 1);
  checkAddFileOnlyRead->setChecked(r.ONLY_READ != 0);
  checkAddFileHidden->setChecked(r.HIDDEN != 0);
  checkAddSystemFile->setChecked(r.SYSTEM != 0);
  checkAutoDeleteArchive->setChecked(r.AUTO_DEL != 0);
  txtFileNameNoCompress->setText(r.NO_COMPRES);

  // Schedule.
  data_.edit_mode = r.schedule_type >= SCHEDULE_ONCE && r.schedule_type <= SCHEDULE_AT_STARTUP ? r.schedule_type : kEditModeUnknown;
  const bool timed = r.schedule_type >= SCHEDULE_ONCE && r.schedule_type <= SCHEDULE_MONTHLY;
  bool unreadable = false;
  if (timed) {
    const QTime t = QTime::fromString(r.schedule_time, platform::LongTimeFormat());
    unreadable = !t.isValid();
    const QTime byValue = t.isValid() ? t : platform::ReadStoredTime(r.schedule_time);
    if (byValue.isValid()) cmbTime->setTime(byValue);
  }
  if (r.schedule_type == SCHEDULE_ONCE) {
    const QDate d = platform::ParseShortDate(r.schedule_date);
    unreadable = unreadable || !d.isValid();
    // A date written under another format is shown by its value when it can be read at all.
    const QDate byValue = d.isValid() ? d : platform::ReadStoredDate(r.schedule_date);
    cmbDate->setDate(byValue.isValid() ? byValue : clock_.Now().date());
  }
  ClickWeekday(weekItems.first());
  ClickDay(dayItems.first());
  if (r.schedule_type == SCHEDULE_WEEKLY) {
    for (QAction* a : weekItems)
      if (QString::number(a->data().toInt()) == r.schedule_date) ClickWeekday(a);
  } else if (r.schedule_type == SCHEDULE_MONTHLY) {
    for (QAction* a : dayItems)
      if (a->objectName() == QStringLiteral("N") + r.schedule_date) ClickDay(a);
  }
  if (unreadable && data_.shell) data_.shell->ShowWarning(WarningForm::ErrorFormatDate);
  return true;
}

void TaskEditor::OpenForShowing() {
  PageControlMain->setCurrentIndex(0);
  PageControlSetOptions->setCurrentIndex(0);
  ListFiles->setColumnWidth(0, kSourceColumnWidth);
  MessageErrorNameZadanie->hide();
  const QDateTime now = clock_.Now();
  if (data_.edit_mode == 0) {
    setWindowTitle(Or(data_.texts.lng_title_add, "New task"));
    cmdAddEditZadanie->setText(Or(data_.texts.lng_add_task_button, "Add"));
    radOne->setChecked(true);
    cmbDate->setDate(now.date());
    cmbTime->setTime(now.time());
    checkHDD->setChecked(true);
    for (QCheckBox* c : {checkFTP, checkCDDVD, checkLAN}) c->setChecked(false);
    PageControlSaveArchive->setTabVisible(kTabHdd, true);
    for (int t : {kTabFtp, kTabCd, kTabLan}) PageControlSaveArchive->setTabVisible(t, false);
    PageControlSaveArchive->setCurrentIndex(kTabHdd);
    checkSetPassword->setChecked(false);
    SetPasswordOn(false);
    for (QCheckBox* c :
         {checkStorePath, checkAddFileOnlyRead, checkAddFileHidden, checkAddSystemFile, checkAutoDeleteArchive})
      c->setChecked(true);
    txtFileNameNoCompress->setText(kDefaultNoCompress);
    for (QCheckBox* c : {checkDateDelete, checkWeekDelete, checkDayDelete, checkFreeHDD}) c->setChecked(false);
    ApplyRemovalRule();
    txtNameZadanie->setFocus();
    cmdDelete->setEnabled(false);
    cmdDeleteAll->setEnabled(false);
    cmdAddEditZadanie->setEnabled(false);
    CmbAddDataArchive->setCurrentIndex(0);
    cmbModeCompression->setCurrentIndex(cmbModeCompression->findData(COMPRESSION_NORMAL));
    ClickWeekday(weekItems.first());
    ClickDay(dayItems.first());
  } else {
    switch (data_.edit_mode) {
      case SCHEDULE_ONCE: radOne->setChecked(true); break;
      case SCHEDULE_DAILY:
        radEveryDay->setChecked(true);
        cmbDate->setDate(now.date());
        break;
      case SCHEDULE_WEEKLY: radEveryWeek->setChecked(true); break;
      case SCHEDULE_MONTHLY: radEveryMesyac->setChecked(true); break;
      case SCHEDULE_AT_STARTUP: radLoadProgram->setChecked(true); break;
      default: break;
    }
    txtNameZadanie->setFocus();
    cmdAddEditZadanie->setText(Or(data_.texts.lng_edit_task_button, "Save"));
    setWindowTitle(Or(data_.texts.lng_title_edit, "Edit task"));

    // Targets as stored.
    checkHDD->setChecked(true);
    for (QCheckBox* c : {checkFTP, checkCDDVD, checkLAN}) {
      c->setChecked(false);
      EmptyTargetPage(c);
    }
    for (int t : {kTabHdd, kTabFtp, kTabCd, kTabLan}) PageControlSaveArchive->setTabVisible(t, false);
    const TaskRecord& r = loaded_;
    if (r.LAN_SAVE) {
      if (!loadedCopyFolders_.isEmpty()) {
        txtPathLanArchive->clear();
        txtPathLanArchive->addItems(loadedCopyFolders_);
        cmbDeleteFolderCopy->setEnabled(true);
      }
      PageControlSaveArchive->setTabVisible(kTabLan, true);
      checkLAN->setChecked(true);
    }
    if (r.FTP_SAVE) {
      txtAddressFTP->setText(r.ADRES_FTP);
      txtPortFTP->setText(QString::number(r.PORT_FTP));
      txtLoginFTP->setText(r.LOGIN_FTP);
      txtPasswordFTP->setText(r.PASSWD_FTP);
      txtChangeDirFTP->setText(r.DIRECT_FTP);
      PageControlSaveArchive->setTabVisible(kTabFtp, true);
      checkFTP->setChecked(true);
    }
    if (r.HDD_SAVE) {
      txtPathArchive->setText(r.save_folder);
      PageControlSaveArchive->setTabVisible(kTabHdd, true);
      checkHDD->setChecked(true);
      PageControlSaveArchive->setCurrentIndex(kTabHdd);
    }
    bool cdFound = false;
    if (r.CD_SAVE) {
      checkCDDVD->setChecked(true);
      cdFound = DetectDrives();
      if (cdFound) {
        const int i = cmbDrives->findText(r.DEV_BURN, Qt::MatchFixedString | Qt::MatchCaseSensitive);
        cmbDrives->setCurrentIndex(i >= 0 ? i : 0);
      }
    }
    if (!r.HDD_SAVE && (r.FTP_SAVE || r.LAN_SAVE || cdFound)) {
      PageControlSaveArchive->setTabVisible(kTabHdd, false);
      checkHDD->setChecked(false);
      txtPathArchive->clear();
    }
    for (QCheckBox* c : {checkHDD, checkFTP, checkCDDVD, checkLAN})
      if (c->isChecked()) {
        ShowTargetPage(c, true);
        break;
      }
  }
  CmbAddDataArchive->setToolTip(QLatin1String(kBackupModeHints[qBound(0, CmbAddDataArchive->currentIndex(), 2)]));
  ApplySchedule();
  if (data_.edit_mode == SCHEDULE_WEEKLY) txtWeek->setFocus();
  txtNameZadanie->setFocus();
  UpdateOk();
}

// ---- Schedule ------------------------------------------------------------------------------------

void TaskEditor::ApplySchedule() {
  const bool weekly = radEveryWeek->isChecked(), monthly = radEveryMesyac->isChecked();
  if (radLoadProgram->isChecked()) {
    GroupBoxDateTime->setEnabled(false);
    PanelVisible->show();
    PanelVisible->raise();
    return;
  }
  GroupBoxDateTime->setEnabled(true);
  PanelVisible->hide();
  lblTime->setEnabled(true);
  lblDate->setEnabled(true);
  cmbDate->setVisible(!weekly && !monthly);
  txtWeek->setVisible(weekly);
  txtMesyac->setVisible(monthly);
  if (weekly) {
    lblDate->setText(Or(data_.texts.lng_dayofweek, "Day of the week:"));
    setTabOrder(txtWeek, cmbTime);
  } else if (monthly) {
    lblDate->setText(Or(data_.texts.lng_dayofmonth, "Day of the month:"));
    setTabOrder(txtMesyac, cmbTime);
  } else {
    lblDate->setText(Or(data_.texts.lng_date_run, "Date:"));
    const bool daily = radEveryDay->isChecked();
    lblDate->setEnabled(!daily);
    cmbDate->setEnabled(!daily);
    setTabOrder(cmbDate, cmbTime);
  }
}

void TaskEditor::ClickWeekday(QAction* item) {
  if (lastWeekday_) lastWeekday_->setChecked(false);
  item->setChecked(true);
  lastWeekday_ = item;
  weekday_ = item->data().toInt();
  txtWeek->setText(item->text().remove(QLatin1Char('&')));
}

void TaskEditor::ClickDay(QAction* item) {
  if (lastDay_) lastDay_->setChecked(false);
  item->setChecked(true);
  lastDay_ = item;
  txtMesyac->setText(QString::number(item->data().toInt()));
}

// ---- Options -------------------------------------------------------------------------------------

void TaskEditor::SetPasswordOn(bool on) {
  txtPassword->setEnabled(on);
  if (!on) txtPassword->clear();
}

void TaskEditor::RemovalClicked(QCheckBox* box) {
  if (box->isChecked())
    for (QCheckBox* c : {checkDateDelete, checkWeekDelete, checkDayDelete, checkFreeHDD})
      if (c != box) c->setChecked(false);
  ApplyRemovalRule();
}

void TaskEditor::ApplyRemovalRule() {
  cmbDateDelete->setEnabled(checkDateDelete->isChecked());
  if (!checkDateDelete->isChecked()) {
    cmbDateDelete->setDate(clock_.Now().date());
    // A date set by the program leaves its text selected, which a greyed box still paints.
    if (auto* text = cmbDateDelete->findChild<QLineEdit*>()) text->deselect();
  }
  for (auto [check, box] : {std::pair{checkWeekDelete, cmbWeekDelete}, std::pair{checkDayDelete, cmbDayDelete}}) {
    box->setEnabled(check->isChecked());
    if (!check->isChecked()) box->setCurrentIndex(0);
  }
  cmbSizeDelete->setEnabled(checkFreeHDD->isChecked());
  cmbSizeDelete->setCurrentIndex(0);
  if (!checkFreeHDD->isChecked()) {
    txtSizeDelete->setEnabled(false);
    txtSizeDelete->clear();
    lblMB->setEnabled(false);
  }
}

void TaskEditor::SizeChoiceChanged(int index) {
  const bool manual = index == editor::kSizeManualIndex;
  txtSizeDelete->setEnabled(manual);
  lblMB->setEnabled(manual);
  if (!manual) txtSizeDelete->clear();
}

// ---- Targets -------------------------------------------------------------------------------------

void TaskEditor::ShowTargetPage(QCheckBox* box, bool showTab) {
  const int tab = box == checkHDD ? kTabHdd : box == checkFTP ? kTabFtp : box == checkCDDVD ? kTabCd : kTabLan;
  if (showTab) PageControlSaveArchive->setTabVisible(tab, true);
  PageControlSaveArchive->setCurrentIndex(tab);
}

void TaskEditor::EmptyTargetPage(QCheckBox* box) {
  if (box == checkHDD) {
    txtPathArchive->clear();
  } else if (box == checkFTP) {
    for (QLineEdit* e : {txtAddressFTP, txtLoginFTP, txtPasswordFTP, txtChangeDirFTP}) e->clear();
    txtPortFTP->setText(QStringLiteral("21"));
  } else if (box == checkLAN) {
    txtPathLanArchive->clear();
    cmbDeleteFolderCopy->setEnabled(false);
  }
}

bool TaskEditor::DetectDrives() {
  QString problem;
  const QStringList drives = detect_devices ? detect_devices(&problem) : QStringList();
  cmbDrives->clear();
  cmbDrives->addItems(drives);
  devices_found_ = !drives.isEmpty();
  if (devices_found_) {
    ShowTargetPage(checkCDDVD, true);
    cmbDrives->setCurrentIndex(0);
    return true;
  }
  hooks.Warn(this, problem.isEmpty() ? QStringLiteral("No devices for burning CDs/DVDs are detected in the system!")
                                     : problem);
  PageControlSaveArchive->setTabVisible(kTabCd, false);
  checkCDDVD->setChecked(false);
  if (!PageControlSaveArchive->isTabVisible(kTabHdd) && !PageControlSaveArchive->isTabVisible(kTabFtp))
    PageControlSaveArchive->setTabVisible(kTabHdd, true);
  return false;
}

void TaskEditor::TargetClicked(QCheckBox* box) {
  if (box->isChecked()) {
    if (box == checkCDDVD)
      DetectDrives();
    else
      ShowTargetPage(box, true);
    UpdateOk();
    return;
  }
  bool another = false;
  for (QCheckBox* c : {checkHDD, checkFTP, checkCDDVD, checkLAN})
    if (c != box && c->isChecked()) another = true;
  if (!another) {
    ShowTargetPage(box, true);
    hooks.Warn(this, kAtLeastOne);
    box->setChecked(true);
    UpdateOk();
    return;
  }
  const int tab = box == checkHDD ? kTabHdd : box == checkFTP ? kTabFtp : box == checkCDDVD ? kTabCd : kTabLan;
  PageControlSaveArchive->setTabVisible(tab, false);
  EmptyTargetPage(box);
  if (checkHDD->isChecked())
    ShowTargetPage(checkHDD, false);
  else if (box == checkHDD && checkFTP->isChecked())
    ShowTargetPage(checkFTP, false);
  else
    for (QCheckBox* c : {checkFTP, checkCDDVD, checkLAN})
      if (c->isChecked()) {
        ShowTargetPage(c, false);
        break;
      }
  UpdateOk();
}

// ---- The OK rule and saving ----------------------------------------------------------------------

QStringList TaskEditor::Sources() const {
  QStringList out;
  for (int i = 0; i < ListFiles->topLevelItemCount(); ++i)
    out << ListFiles->topLevelItem(i)->data(0, Qt::UserRole).toString();
  return out;
}

QStringList TaskEditor::CopyFolders() const {
  QStringList out;
  for (int i = 0; i < txtPathLanArchive->count(); ++i) out << txtPathLanArchive->item(i)->text();
  return out;
}

editor::TaskForm TaskEditor::Form() const {
  editor::TaskForm f;
  f.name = txtNameZadanie->text();
  f.schedule = radEveryDay->isChecked()      ? SCHEDULE_DAILY
               : radEveryWeek->isChecked()   ? SCHEDULE_WEEKLY
               : radEveryMesyac->isChecked() ? SCHEDULE_MONTHLY
               : radLoadProgram->isChecked() ? SCHEDULE_AT_STARTUP
                                             : SCHEDULE_ONCE;
  f.date = cmbDate->date();
  f.time = cmbTime->time();
  f.weekday = weekday_;
  f.month_day = txtMesyac->text();
  f.password_on = checkSetPassword->isChecked();
  f.password = f.password_on ? txtPassword->text() : QString();
  f.hdd = checkHDD->isChecked();
  f.ftp = checkFTP->isChecked();
  f.cd = checkCDDVD->isChecked();
  f.lan = checkLAN->isChecked();
  f.save_folder = txtPathArchive->text();
  f.ftp_address = txtAddressFTP->text();
  f.ftp_port = txtPortFTP->text();
  f.ftp_login = txtLoginFTP->text();
  f.ftp_password = txtPasswordFTP->text();
  f.ftp_folder = txtChangeDirFTP->text();
  f.drive = cmbDrives->currentText();
  f.backup_mode = CmbAddDataArchive->currentIndex();
  f.compression = cmbModeCompression->currentData().toInt();
  f.mirror = checkStorePath->isChecked();
  f.read_only = checkAddFileOnlyRead->isChecked();
  f.hidden = checkAddFileHidden->isChecked();
  f.system = checkAddSystemFile->isChecked();
  f.auto_delete = checkAutoDeleteArchive->isChecked();
  f.no_compress = txtFileNameNoCompress->text();
  f.removal = checkDateDelete->isChecked()   ? REMOVAL_BEFORE_DATE
              : checkWeekDelete->isChecked() ? REMOVAL_OLDER_WEEKS
              : checkDayDelete->isChecked()  ? REMOVAL_OLDER_DAYS
              : checkFreeHDD->isChecked()    ? REMOVAL_LOW_FREE_SPACE
                                             : REMOVAL_NONE;
  f.removal_date = cmbDateDelete->date();
  f.removal_weeks = cmbWeekDelete->currentText();
  f.removal_days = cmbDayDelete->currentText();
  f.size_index = cmbSizeDelete->currentIndex();
  f.size_text = txtSizeDelete->text();
  f.sources = Sources();
  f.copy_folders = CopyFolders();
  return f;
}

void TaskEditor::UpdateOk() {
  if (txtNameZadanie->text().size() > 30) txtNameZadanie->setText(txtNameZadanie->text().left(30));
  const editor::OkVerdict v = editor::OkRule(Form(), data_.task_names, OpeningName());
  cmdAddEditZadanie->setEnabled(v.ok);
  MessageErrorNameZadanie->setText(
      Or(data_.texts.lng_warning_error_task_name_taken, "A task with this name already exists!"));
  MessageErrorNameZadanie->setVisible(v.name_taken);
}

bool TaskEditor::Save() {
  TaskStore* db = data_.db;
  if (!db) return false;
  const editor::TaskForm f = Form();
  if (!editor::OkRule(f, data_.task_names, OpeningName()).ok) return false;
  const TaskRecord image = editor::RecordImage(f);
  const QString problem = editor::LengthProblem(image, f.sources, f.copy_folders);
  if (!problem.isEmpty()) {
    hooks.Warn(this, problem);
    return false;
  }
  if (data_.edit_mode == 0) {
    if (db->InsertTaskFromEditor(image, f.sources, f.copy_folders) != 0) return false;
    WarnIfAlreadyPassed(f, image);
    return true;
  }
  if (db->UpdateTaskFromEditor(image, f.sources, f.copy_folders) == 0) {
    WarnIfAlreadyPassed(f, image);
    return true;
  }
  // A rewrite that did not reach the tables is said, not passed over.
  if (data_.shell) data_.shell->ShowWarning(WarningForm::ErrorSaveTask);
  return false;
}

void TaskEditor::WarnIfAlreadyPassed(const editor::TaskForm& f, const TaskRecord& image) {
  if (f.schedule != SCHEDULE_ONCE) return;
  // A once task that has run is saved again for other changes without a word.
  if (data_.edit_mode != 0 && loaded_.schedule_type == image.schedule_type && loaded_.schedule_date == image.schedule_date &&
      loaded_.schedule_time == image.schedule_time)
    return;
  const QDateTime now = clock_.Now();
  if (QDateTime(f.date, QTime(f.time.hour(), f.time.minute(), f.time.second())) >=
      QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())))
    return;
  hooks.Warn(this, QStringLiteral("The date and time of this task have already passed: it will not run by itself. "
                                  "Change them, or run the task by hand."));
}

void TaskEditor::accept() {
  if (Save()) QDialog::accept();
}

// ---- Sources -------------------------------------------------------------------------------------

void TaskEditor::AddSource(const QString& entryWithKind) {
  // The picture tells file from folder; the kind letter is kept only for the tables.
  auto* item = new QTreeWidgetItem(ListFiles, {entryWithKind.chopped(1)});
  item->setData(0, Qt::UserRole, entryWithKind);
  item->setIcon(
      0, style()->standardIcon(entryWithKind.endsWith(QLatin1Char('p')) ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
  ListFiles->setCurrentItem(item);
  cmdDelete->setEnabled(true);
  cmdDeleteAll->setEnabled(true);
  UpdateOk();
}

void TaskEditor::AddFilesWithDialog() {
  for (const QString& path : choose_files()) {
    if (editor::ContainsNoCase(Sources(), path + QLatin1Char('f'))) {
      hooks.Warn(this, QStringLiteral("The file: ") + path + QStringLiteral(" is already in the list."));
      continue;
    }
    AddSource(path + QLatin1Char('f'));
  }
}

void TaskEditor::AddFileManually() {
  fileEntryDialog->Prepare();
  if (!hooks.Run(fileEntryDialog)) return;
  const QString path = fileEntryDialog->txtInputNameFile->text();
  if (path.isEmpty()) return;
  if (editor::ContainsNoCase(Sources(), path + QLatin1Char('f'))) {
    hooks.Warn(this, QStringLiteral("The file: ") + path + QStringLiteral(" is already in the list."));
    return;
  }
  AddSource(path + QLatin1Char('f'));
}

bool TaskEditor::AskMasks(QString* include, QString* exclude) {
  maskDialog->Prepare();
  if (!hooks.Run(maskDialog)) return false;
  *include = maskDialog->txtMaskAdd->text();
  *exclude = maskDialog->txtMaskExclude->text();
  return true;
}

void TaskEditor::AddFolderWithDialog() {
  const QString folder = choose_folder(QStringLiteral("Select the folder to add to the backup:"));
  if (folder.isEmpty()) return;
  QString include, exclude;
  if (!AskMasks(&include, &exclude)) return;
  const QString entry = editor::FolderEntry(folder, include, exclude, editor::FolderFrom::Dialog);
  if (editor::ContainsNoCase(Sources(), entry + QLatin1Char('p'))) {
    hooks.Warn(this, QStringLiteral("The folder: ") + entry + QStringLiteral(" is already in the list."));
    return;
  }
  AddSource(entry + QLatin1Char('p'));
}

void TaskEditor::AddFolderManually() {
  pathEntryDialog->Prepare();
  if (!hooks.Run(pathEntryDialog)) return;
  const QString folder = pathEntryDialog->txtNamePath->text();
  if (folder.isEmpty()) return;
  const QString entry = editor::FolderEntry(folder, pathEntryDialog->txtMaskInclude->text(),
                                            pathEntryDialog->txtMaskExclude->text(), editor::FolderFrom::Manual);
  if (editor::ContainsNoCase(Sources(), entry + QLatin1Char('p'))) {
    hooks.Warn(this, QStringLiteral("The folder: ") + entry + QStringLiteral(" is already in the list."));
    return;
  }
  AddSource(entry + QLatin1Char('p'));
}

void TaskEditor::AddSpecialFolder(QStandardPaths::StandardLocation where) {
  // Checked before the masks are asked for: nothing to choose masks for otherwise.
  const QString folder = special_folder(where);
  if (folder.isEmpty() || !QFileInfo(folder + QLatin1Char('/')).isDir()) {
    const QString kind = QStandardPaths::displayName(where);
    hooks.Warn(this, QStringLiteral("No folder for copying is detected! ") +
                         (folder.isEmpty() ? QStringLiteral("The system names no %1 folder.").arg(kind)
                                           : QStringLiteral("The %1 folder '%2' does not exist.").arg(kind, folder)));
    return;
  }
  QString include, exclude;
  if (!AskMasks(&include, &exclude)) return;
  AddSource(editor::FolderEntry(folder, include, exclude, editor::FolderFrom::SpecialFolder) + QLatin1Char('p'));
}

void TaskEditor::RemoveSource() {
  const QList<QTreeWidgetItem*> selected = ListFiles->selectedItems();
  QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
  // The first selected in list order, as the list shows them.
  for (QTreeWidgetItem* s : selected)
    if (ListFiles->indexOfTopLevelItem(s) < ListFiles->indexOfTopLevelItem(item)) item = s;
  delete item;
  if (ListFiles->topLevelItemCount() == 0) {
    cmdDelete->setEnabled(false);
    cmdDeleteAll->setEnabled(false);
  }
  UpdateOk();
}

void TaskEditor::RemoveAllSources() {
  ListFiles->clear();
  cmdDelete->setEnabled(false);
  cmdDeleteAll->setEnabled(false);
  UpdateOk();
}

// ---- Folders of the targets ----------------------------------------------------------------------

void TaskEditor::ChooseSaveFolder() {
  const QString folder = choose_folder(QStringLiteral("Select the folder for saving the results:"));
  if (!folder.isEmpty()) txtPathArchive->setText(folder);
}

void TaskEditor::AddCopyFolder(const QString& folder) {
  if (editor::ContainsNoCase(CopyFolders(), folder)) {
    hooks.Warn(this, QStringLiteral("The folder: ") + folder + QStringLiteral(" is already in the list."));
    return;
  }
  txtPathLanArchive->addItem(folder);
  cmbDeleteFolderCopy->setEnabled(true);
  UpdateOk();
}

void TaskEditor::AddCopyFolderWithDialog() {
  const QString folder = choose_folder(QStringLiteral("Select the folder for saving the results:"));
  if (!folder.isEmpty()) AddCopyFolder(folder);
}

void TaskEditor::AddCopyFolderManually() {
  folderEntryDialog->Prepare();
  if (!hooks.Run(folderEntryDialog)) return;
  if (const auto folder = editor::TypedCopyFolder(folderEntryDialog->txtInputNameFoulder->text()))
    AddCopyFolder(*folder);
}

void TaskEditor::RemoveCopyFolder() {
  const QList<QListWidgetItem*> selected = txtPathLanArchive->selectedItems();
  if (!selected.isEmpty()) delete selected.first();
  cmbDeleteFolderCopy->setEnabled(txtPathLanArchive->count() > 0);
  UpdateOk();
}

void TaskEditor::SelectFtpFromList() {
  ftpServerListDialog->hooks = hooks;
  ftpServerListDialog->Prepare();
  if (!hooks.Run(ftpServerListDialog)) return;
  const std::optional<FtpConnection> c = FtpServerList(data_.paths.program).Read(ftpServerListDialog->SelectedTitle());
  if (!c) return;
  txtAddressFTP->setText(c->address);
  txtPortFTP->setText(c->port);
  txtLoginFTP->setText(c->login);
  txtPasswordFTP->setText(c->password);
  txtChangeDirFTP->setText(c->folder);
}
