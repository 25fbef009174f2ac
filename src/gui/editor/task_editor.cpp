#include "gui/editor/task_editor.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStyle>

#include "gui/common/folder_chooser.h"
#include "gui/common/language_forms.h"
#include "gui/common/line_key_filter.h"
#include "gui/editor/file_entry_dialog.h"
#include "gui/editor/folder_entry_dialog.h"
#include "gui/editor/mask_dialog.h"
#include "gui/editor/path_entry_dialog.h"
#include "gui/ftp/ftp_server_list_dialog.h"
#include "platform/regional.h"
#include "settings/app_paths.h"
#include "settings/ftp_servers.h"
#include "settings/language_loader.h"
#include "settings/ui_texts.h"
#include "store/task_store.h"
#include "tasks/task_service.h"

namespace {

constexpr int kTabHdd = 0, kTabFtp = 1, kTabCd = 2, kTabLan = 3;
constexpr int kSourceColumnWidth = 400;

bool IsModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
  }
}

// A whole time typed into a 24-hour box: HH:MM:SS with any separators, or HHMMSS.
std::optional<QTime> WholeTypedTime(const QString& typed, const QString& format) {
  if (format.contains(QLatin1String("ap"), Qt::CaseInsensitive)) return std::nullopt;
  static const QRegularExpression parts(
      QStringLiteral("^(\\d{1,2})\\D(\\d{2})\\D(\\d{2})$|^(\\d{2})(\\d{2})(\\d{2})$"));
  const QRegularExpressionMatch m = parts.match(typed);
  if (!m.hasMatch()) return std::nullopt;
  const int first = m.capturedLength(1) > 0 ? 1 : 4;
  const QTime t(m.captured(first).toInt(), m.captured(first + 1).toInt(), m.captured(first + 2).toInt());
  if (!t.isValid()) return std::nullopt;
  return t;
}
const QString kAtLeastOne = QStringLiteral("At least one location for saving the results must be selected!");

QString Or(const QString& text, const char* fallback) { return text.isEmpty() ? QLatin1String(fallback) : text; }

const char* kBackupModeHints[] = {
    "Backup data is completely updated", "New or modified data is added to a new backup",
    "New or modified data as well as the data of the previously generated backups is added to a new backup"};

}  // namespace

TaskEditor::TaskEditor(const AppPaths& paths, const UiTexts& texts, const LanguageLoader& language, const IClock& clock,
                       QWidget* parent)
    : QDialog(parent), paths_(paths), texts_(texts), language_(language), clock_(clock) {
  BuildUi();
  maskDialog = new MaskDialog(this);
  fileEntryDialog = new FileEntryDialog(this);
  pathEntryDialog = new PathEntryDialog(this);
  folderEntryDialog = new FolderEntryDialog(this);
  ftpServerListDialog = new FtpServerListDialog(paths_, this);
  choose_files = [this] {
    return QFileDialog::getOpenFileNames(this, QStringLiteral("Add a file..."), QDir::homePath());
  };
  choose_folder = [this](const QString& title) { return FolderChooser::Choose(this, title, QDir::homePath()); };
  special_folder = [](QStandardPaths::StandardLocation where) { return QStandardPaths::writableLocation(where); };
  // The language file's captions, when one is loaded already.
  ApplyLanguageToWindow(this, language_);
  ApplyLanguageToWindow(maskDialog, language_);
}

// ---- Layout --------------------------------------------------------------------------------------

void TaskEditor::BuildUi() {
  setupUi(this);
  LineKeyFilter::Install(txtNameZadanie, engine::filters::TaskName());

  cmbDate->setDisplayFormat(platform::ShortDateFormat());
  cmbTime->setDisplayFormat(platform::LongTimeFormat());
  for (QDateTimeEdit* box : {static_cast<QDateTimeEdit*>(cmbDate), static_cast<QDateTimeEdit*>(cmbTime)}) {
    box->installEventFilter(this);
    if (auto* text = box->findChild<QLineEdit*>()) text->installEventFilter(this);
  }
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

  SetUpDataPage();
  SetUpOptionsPage();
  SetUpSavePage();

  connect(cmdAddEditZadanie, &QPushButton::clicked, this, &TaskEditor::accept);

  for (QRadioButton* r : {radOne, radEveryDay, radEveryWeek, radEveryMesyac, radLoadProgram})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ApplySchedule();
    });
  connect(txtNameZadanie, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
}

void TaskEditor::SetUpDataPage() {
  ListFiles->installEventFilter(this);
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
  // A mouse press opens the menu at the pointer; a key press opens it under the button (below).
  for (QPushButton* b : {cmdAddFiles, cmdAddPath}) b->installEventFilter(this);
  connect(cmdDelete, &QPushButton::clicked, this, &TaskEditor::RemoveSource);
  connect(cmdDeleteAll, &QPushButton::clicked, this, &TaskEditor::RemoveAllSources);
  connect(cmdMyDoc, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::DocumentsLocation); });
  connect(cmdMyPicture, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::PicturesLocation); });
  connect(cmdMyVideo, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::MoviesLocation); });
  connect(cmdMyMusic, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::MusicLocation); });
}

void TaskEditor::SetUpOptionsPage() {
  // Listed from least to most; each entry carries the value the task stores.
  const int levels[] = {COMPRESSION_FAST, COMPRESSION_NORMAL, COMPRESSION_BEST};
  for (int i = 0; i < 3; ++i) cmbModeCompression->setItemData(i, levels[i]);
  connect(CmbAddDataArchive, &QComboBox::currentIndexChanged, this, [this](int i) {
    CmbAddDataArchive->setToolTip(QLatin1String(kBackupModeHints[qBound(0, i, 2)]));
    // Only a chain of incremental or differential backups can be cut short.
    spinFullEvery->setEnabled(i != BACKUP_FULL);
    lblFullEvery->setEnabled(i != BACKUP_FULL);
  });
  spinFullEvery->setMaximum(engine::kMaxFullEvery);
  spinCommandLimit->setRange(1, engine::kMaxCommandLimit);
  spinSpeedCap->setRange(0, engine::kMaxSpeedKb);
  connect(txtCommandBefore, &QLineEdit::textChanged, this,
          [this](const QString& text) { checkCommandNeeded->setEnabled(!text.trimmed().isEmpty()); });

  LineKeyFilter::Install(txtPassword, engine::filters::Password());
  LineKeyFilter::Install(txtPasswordRepeat, engine::filters::Password());
  prot->setAlignment(Qt::AlignTop);
  connect(checkSetPassword, &QCheckBox::clicked, this, &TaskEditor::SetPasswordOn);
  for (QLineEdit* e : {txtPassword, txtPasswordRepeat})
    connect(e, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  // Held down, the button shows what was typed; let go, the dots come back.
  auto showPassword = [this](bool shown) {
    for (QLineEdit* e : {txtPassword, txtPasswordRepeat})
      e->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  };
  connect(cmdShowPassword, &QPushButton::pressed, this, [showPassword] { showPassword(true); });
  connect(cmdShowPassword, &QPushButton::released, this, [showPassword] { showPassword(false); });
  lblPasswordsDiffer->hide();

  LineKeyFilter::Install(txtFileNameNoCompress, engine::filters::NoCompress());
  connect(txtFileNameNoCompress, &QLineEdit::textChanged, this,
          [this](const QString& t) { lblFileNoCompress->setEnabled(!t.isEmpty()); });
  connect(cmbUndo, &QPushButton::clicked, this, [this] { txtFileNameNoCompress->setText(kDefaultNoCompress); });

  cmbDateDelete->setDisplayFormat(platform::ShortDateFormat());
  cmbWeekDelete->addItems(engine::WeekChoices());
  cmbDayDelete->addItems(engine::DayChoices());
  cmbSizeDelete->addItems(engine::SizeChoices());
  LineKeyFilter::Install(txtSizeDelete, engine::filters::SizeDelete());
  for (QCheckBox* c : {checkDateDelete, checkWeekDelete, checkDayDelete, checkFreeHDD})
    connect(c, &QCheckBox::clicked, this, [this, c] { RemovalClicked(c); });
  connect(cmbSizeDelete, &QComboBox::activated, this, &TaskEditor::SizeChoiceChanged);
}

void TaskEditor::SetUpSavePage() {
  for (QCheckBox* c : {checkHDD, checkFTP, checkCDDVD, checkLAN})
    connect(c, &QCheckBox::clicked, this, [this, c] { TargetClicked(c); });

  LineKeyFilter::Install(txtPathArchive, engine::filters::SaveFolder());
  connect(txtPathArchive, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  connect(cmdSelectSave, &QPushButton::clicked, this, &TaskEditor::ChooseSaveFolder);

  LineKeyFilter::Install(txtAddressFTP, engine::filters::FtpAddress());
  LineKeyFilter::Install(txtPortFTP, engine::filters::FtpPort());
  LineKeyFilter::Install(txtLoginFTP, engine::filters::FtpLogin());
  LineKeyFilter::Install(txtPasswordFTP, engine::filters::FtpPassword());
  LineKeyFilter::Install(txtChangeDirFTP, engine::filters::FtpFolder());
  for (QLineEdit* e : {txtAddressFTP, txtPortFTP, txtLoginFTP})
    connect(e, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  connect(cmdSelectFTP, &QPushButton::clicked, this, &TaskEditor::SelectFtpFromList);

  connect(cmbDrives, &QComboBox::currentIndexChanged, this, &TaskEditor::UpdateOk);

  txtPathLanArchive->installEventFilter(this);
  PopupMenuSavePath = Named(new QMenu(this), "PopupMenuSavePath");
  mInputPathSaveDialogWindows = PopupMenuSavePath->addAction(QStringLiteral("Use the WINDOWS dialog box..."));
  mInputPathSaveDialogWindows->setObjectName(QStringLiteral("mInputPathSaveDialogWindows"));
  mInputPathSaveManually = PopupMenuSavePath->addAction(QStringLiteral("Manually..."));
  mInputPathSaveManually->setObjectName(QStringLiteral("mInputPathSaveManually"));
  cmbSavePath_1->installEventFilter(this);
  // The mouse opens the menu where it was pressed; a key press opens it under the button, so that
  // "Manually..." is as near to the keyboard as to the mouse.
  for (auto [button, menu] : {std::pair<QPushButton*, QMenu*>{cmdAddFiles, PopupMenuFile},
                              std::pair<QPushButton*, QMenu*>{cmdAddPath, PopupMenuPath},
                              std::pair<QPushButton*, QMenu*>{cmbSavePath_1, PopupMenuSavePath}})
    connect(button, &QPushButton::clicked, this, [button, menu] {
      menu->popup(button->mapToGlobal(QPoint(0, button->height())));
      menu->setActiveAction(menu->actions().value(0));
    });
  connect(mInputPathSaveDialogWindows, &QAction::triggered, this, &TaskEditor::AddCopyFolderWithDialog);
  connect(mInputPathSaveManually, &QAction::triggered, this, &TaskEditor::AddCopyFolderManually);
  connect(cmbDeleteFolderCopy, &QPushButton::clicked, this, &TaskEditor::RemoveCopyFolder);
  connect(txtPathLanArchive, &QListWidget::itemClicked, this, &TaskEditor::UpdateOk);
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
  if ((e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress) &&
      (watched == cmbTime || watched->parent() == cmbTime))
    typedTime_.clear();
  // A part filled by its digits moves on to the next by itself; the separator typed after it
  // must not move on once more. A modifier alone (the Shift of a colon) types nothing.
  if (e->type() == QEvent::KeyPress && (watched == cmbDate || watched == cmbTime)) {
    auto* box = static_cast<QDateTimeEdit*>(watched);
    const auto* key = static_cast<QKeyEvent*>(e);
    const QString typed = key->text();
    if (typed.isEmpty() && IsModifierKey(key->key())) return false;
    const bool digit = typed.size() == 1 && typed[0].isDigit();
    const bool separator = typed.size() == 1 && !digit && !typed[0].isLetter() && typed[0].isPrint();
    const bool movedOn = lastKeyWasDigit_ && box->currentSection() != sectionBeforeDigit_;
    lastKeyWasDigit_ = digit;
    sectionBeforeDigit_ = box->currentSection();
    // A whole time typed in one go is that time, wherever the caret was when the typing began.
    if (box == cmbTime) {
      typedTime_ = digit || separator ? typedTime_ + typed : QString();
      if (const std::optional<QTime> t = WholeTypedTime(typedTime_, cmbTime->displayFormat())) {
        typedTime_.clear();
        cmbTime->setTime(*t);
        cmbTime->setSelectedSection(cmbTime->sectionAt(cmbTime->sectionCount() - 1));
        return true;
      }
    }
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
  isNew_ = true;
  for (QLineEdit* e : findChildren<QLineEdit*>())
    if (e->window() == this) e->clear();  // not the boxes of the small dialogs
  ListFiles->clear();
  txtPathLanArchive->clear();
  txtPortFTP->setText(QStringLiteral("21"));
  loaded_ = TaskRecord{};
  loadedCopyFolders_.clear();
}

QString TaskEditor::OpeningName() const { return isNew_ ? QString() : loaded_.name; }

bool TaskEditor::LoadTask(int id) {
  if (!tasks) return false;
  TaskStore& store = tasks->Store();
  ListFiles->clear();
  const std::optional<TaskRecord> task = store.LoadTask(id);
  if (!task) return false;
  const TaskRecord& r = *task;
  for (const store::SourceEntry& entry : r.sources) AddSource(entry);
  loadedCopyFolders_.clear();
  if (r.destinations.folders) loadedCopyFolders_ = r.copy_folders;
  loaded_ = r;

  txtNameZadanie->setText(r.name);
  const bool hasPassword = !r.password.isEmpty();
  checkSetPassword->setChecked(hasPassword);
  for (QLineEdit* e : {txtPassword, txtPasswordRepeat}) {
    e->setText(hasPassword ? r.password : QString());
    e->setEnabled(hasPassword);
  }
  cmdShowPassword->setEnabled(hasPassword);
  lblPasswordRepeat->setEnabled(hasPassword);
  (hasPassword && r.aes ? radAesZip : radClassicZip)->setChecked(true);
  for (QRadioButton* b : {radClassicZip, radAesZip}) b->setEnabled(hasPassword);

  // Removal of previous backups.
  for (QCheckBox* c : {checkDateDelete, checkWeekDelete, checkDayDelete, checkFreeHDD}) c->setChecked(false);
  auto selectText = [](QComboBox* box, const QString& text) {
    const int i = box->findText(text, Qt::MatchFixedString);
    box->setCurrentIndex(i >= 0 ? i : 0);
  };
  switch (r.removal_rule) {
    case REMOVAL_BEFORE_DATE: checkDateDelete->setChecked(true); break;
    case REMOVAL_OLDER_WEEKS: checkWeekDelete->setChecked(true); break;
    case REMOVAL_OLDER_DAYS: checkDayDelete->setChecked(true); break;
    case REMOVAL_LOW_FREE_SPACE: checkFreeHDD->setChecked(true); break;
    default: break;
  }
  ApplyRemovalRule();
  if (r.removal_rule == REMOVAL_BEFORE_DATE) {
    const QDate d = platform::ReadStoredDate(r.removal_value);
    cmbDateDelete->setDate(d.isValid() ? d : clock_.Now().date());
  } else if (r.removal_rule == REMOVAL_OLDER_WEEKS) {
    selectText(cmbWeekDelete, r.removal_value);
  } else if (r.removal_rule == REMOVAL_OLDER_DAYS) {
    selectText(cmbDayDelete, r.removal_value);
  } else if (r.removal_rule == REMOVAL_LOW_FREE_SPACE) {
    const int i = cmbSizeDelete->findText(r.removal_value, Qt::MatchFixedString);
    if (i >= 0 && i != engine::kSizeManualIndex) {
      cmbSizeDelete->setCurrentIndex(i);
    } else if (!r.removal_value.isEmpty()) {
      cmbSizeDelete->setCurrentIndex(engine::kSizeManualIndex);
      SizeChoiceChanged(engine::kSizeManualIndex);
      txtSizeDelete->setText(r.removal_value);
    }
  }

  for (QLineEdit* e : {txtAddressFTP, txtPortFTP, txtLoginFTP, txtPasswordFTP, txtPathArchive}) e->clear();
  CmbAddDataArchive->setCurrentIndex(r.backup_mode >= 0 && r.backup_mode <= 2 ? r.backup_mode : 0);
  const int compression = cmbModeCompression->findData(r.compression);
  cmbModeCompression->setCurrentIndex(compression >= 0 ? compression
                                                       : cmbModeCompression->findData(COMPRESSION_NORMAL));
  checkStorePath->setChecked(r.keep_folders);
  checkAddFileOnlyRead->setChecked(r.add_read_only);
  checkAddFileHidden->setChecked(r.add_hidden);
  checkAddSystemFile->setChecked(r.add_system);
  checkAutoDeleteArchive->setChecked(r.remove_if_empty);
  txtFileNameNoCompress->setText(r.no_compress_types);
  checkCatchUp->setChecked(r.catch_up);
  spinFullEvery->setValue(r.full_every);
  cmbCheckCopies->setCurrentIndex(r.check_copies);
  spinStaleDays->setValue(r.stale_days);
  ShowAroundRun(r);

  // Schedule.
  isNew_ = false;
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
  if (unreadable && shell) shell->ShowWarning(WarningForm::ErrorFormatDate);
  return true;
}

void TaskEditor::OpenForShowing() {
  PageControlMain->setCurrentIndex(0);
  PageControlSetOptions->setCurrentIndex(0);
  ListFiles->setColumnWidth(0, kSourceColumnWidth);
  MessageErrorNameZadanie->hide();
  const QDateTime now = clock_.Now();
  if (isNew_) {
    setWindowTitle(Or(texts_.lng_title_add, "New task"));
    cmdAddEditZadanie->setText(Or(texts_.lng_add_task_button, "Add"));
    radOne->setChecked(true);
    checkCatchUp->setChecked(engine::TaskForm{}.catch_up);
    cmbDate->setDate(now.date());
    cmbTime->setTime(now.time());
    checkHDD->setChecked(true);
    for (QCheckBox* c : {checkFTP, checkCDDVD, checkLAN}) c->setChecked(false);
    ShowTargetTab(kTabHdd, true);
    for (int t : {kTabFtp, kTabCd, kTabLan}) ShowTargetTab(t, false);
    PageControlSaveArchive->setCurrentIndex(kTabHdd);
    checkSetPassword->setChecked(false);
    radClassicZip->setChecked(true);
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
    spinFullEvery->setValue(0);
    spinStaleDays->setValue(-1);
    cmbCheckCopies->setCurrentIndex(CHECK_COPIES_NONE);
    ShowAroundRun(TaskRecord{});
    cmbModeCompression->setCurrentIndex(cmbModeCompression->findData(COMPRESSION_NORMAL));
    ClickWeekday(weekItems.first());
    ClickDay(dayItems.first());
  } else {
    switch (loaded_.schedule_type) {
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
    cmdAddEditZadanie->setText(Or(texts_.lng_edit_task_button, "Save"));
    setWindowTitle(Or(texts_.lng_title_edit, "Edit task"));

    // Targets as stored.
    checkHDD->setChecked(true);
    for (QCheckBox* c : {checkFTP, checkCDDVD, checkLAN}) {
      c->setChecked(false);
      EmptyTargetPage(c);
    }
    for (int t : {kTabHdd, kTabFtp, kTabCd, kTabLan}) ShowTargetTab(t, false);
    const TaskRecord& r = loaded_;
    if (r.destinations.folders) {
      if (!loadedCopyFolders_.isEmpty()) {
        txtPathLanArchive->clear();
        txtPathLanArchive->addItems(loadedCopyFolders_);
        cmbDeleteFolderCopy->setEnabled(true);
      }
      ShowTargetTab(kTabLan, true);
      checkLAN->setChecked(true);
    }
    if (r.destinations.ftp) {
      txtAddressFTP->setText(r.ftp_address);
      txtPortFTP->setText(QString::number(r.ftp_port));
      txtLoginFTP->setText(r.ftp_login);
      txtPasswordFTP->setText(r.ftp_password);
      txtChangeDirFTP->setText(r.ftp_folder);
      ShowTargetTab(kTabFtp, true);
      checkFTP->setChecked(true);
    }
    if (r.destinations.saveFolder) {
      txtPathArchive->setText(r.save_folder);
      ShowTargetTab(kTabHdd, true);
      checkHDD->setChecked(true);
      PageControlSaveArchive->setCurrentIndex(kTabHdd);
    }
    if (r.destinations.disc) {
      checkCDDVD->setChecked(true);
      DetectDrives(r.burn_device);
    }
    if (!r.destinations.saveFolder && (r.destinations.ftp || r.destinations.folders || r.destinations.disc)) {
      ShowTargetTab(kTabHdd, false);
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
  spinFullEvery->setEnabled(CmbAddDataArchive->currentIndex() != BACKUP_FULL);
  lblFullEvery->setEnabled(CmbAddDataArchive->currentIndex() != BACKUP_FULL);
  ApplySchedule();
  if (!isNew_ && loaded_.schedule_type == SCHEDULE_WEEKLY) txtWeek->setFocus();
  txtNameZadanie->setFocus();
  UpdateOk();
}

// ---- Schedule ------------------------------------------------------------------------------------

void TaskEditor::ApplySchedule() {
  const bool weekly = radEveryWeek->isChecked(), monthly = radEveryMesyac->isChecked();
  checkCatchUp->setEnabled(!radLoadProgram->isChecked());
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
    lblDate->setText(Or(texts_.lng_dayofweek, "Day of the week:"));
    setTabOrder(txtWeek, cmbTime);
  } else if (monthly) {
    lblDate->setText(Or(texts_.lng_dayofmonth, "Day of the month:"));
    setTabOrder(txtMesyac, cmbTime);
  } else {
    lblDate->setText(Or(texts_.lng_date_run, "Date:"));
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

// A page of a destination that is not ticked is out of reach: a hidden tab that stays enabled
// is still taken by the arrow keys.
void TaskEditor::ShowTargetTab(int tab, bool shown) {
  PageControlSaveArchive->setTabVisible(tab, shown);
  PageControlSaveArchive->setTabEnabled(tab, shown);
}

// ---- Options -------------------------------------------------------------------------------------

void TaskEditor::SetPasswordOn(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{txtPassword, txtPasswordRepeat, lblPasswordRepeat, cmdShowPassword,
                                                    radClassicZip, radAesZip})
    w->setEnabled(on);
  if (!on)
    for (QLineEdit* e : {txtPassword, txtPasswordRepeat}) e->clear();
  UpdateOk();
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
  const bool manual = index == engine::kSizeManualIndex;
  txtSizeDelete->setEnabled(manual);
  lblMB->setEnabled(manual);
  if (!manual) txtSizeDelete->clear();
}

// ---- Targets -------------------------------------------------------------------------------------

void TaskEditor::ShowTargetPage(QCheckBox* box, bool showTab) {
  const int tab = box == checkHDD ? kTabHdd : box == checkFTP ? kTabFtp : box == checkCDDVD ? kTabCd : kTabLan;
  if (showTab) ShowTargetTab(tab, true);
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

TaskEditor::~TaskEditor() {
  if (drive_scan_.joinable()) drive_scan_.join();
}

// Asking the system for its drives can take seconds, so it is not done on the window's thread. A
// scan under way also answers a request made meanwhile: the drives are the same.
void TaskEditor::DetectDrives(const QString& wanted) {
  wanted_drive_ = wanted;
  cmbDrives->clear();
  if (drive_scan_.joinable()) return;
  drive_scan_ = std::thread([this, detect = detect_devices] {
    QString problem;
    const QStringList drives = detect ? detect(&problem) : QStringList();
    QMetaObject::invokeMethod(
        this,
        [this, drives, problem] {
          drive_scan_.join();
          DrivesFound(drives, problem);
        },
        Qt::QueuedConnection);
  });
}

void TaskEditor::DrivesFound(const QStringList& drives, const QString& problem) {
  // Unticked meanwhile: nothing waits for the list.
  if (!checkCDDVD->isChecked()) return;
  cmbDrives->clear();
  cmbDrives->addItems(drives);
  devices_found_ = !drives.isEmpty();
  if (devices_found_) {
    ShowTargetPage(checkCDDVD, true);
    const int i = cmbDrives->findText(wanted_drive_, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    cmbDrives->setCurrentIndex(i >= 0 ? i : 0);
    UpdateOk();
    return;
  }
  hooks.Warn(this, problem.isEmpty() ? QStringLiteral("No devices for burning CDs/DVDs are detected in the system!")
                                     : problem);
  ShowTargetTab(kTabCd, false);
  checkCDDVD->setChecked(false);
  if (!PageControlSaveArchive->isTabVisible(kTabHdd) && !PageControlSaveArchive->isTabVisible(kTabFtp))
    ShowTargetTab(kTabHdd, true);
  UpdateOk();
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
  ShowTargetTab(tab, false);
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

store::SourceList TaskEditor::Sources() const {
  store::SourceList out;
  for (int i = 0; i < ListFiles->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ListFiles->topLevelItem(i);
    out.push_back(store::SourceEntry::FromStored(item->data(0, Qt::UserRole).toInt(), item->text(0)));
  }
  return out;
}

QStringList TaskEditor::CopyFolders() const {
  QStringList out;
  for (int i = 0; i < txtPathLanArchive->count(); ++i) out << txtPathLanArchive->item(i)->text();
  return out;
}

void TaskEditor::ShowAroundRun(const TaskRecord& r) {
  txtCommandBefore->setText(r.command_before);
  txtCommandAfter->setText(r.command_after);
  checkCommandNeeded->setChecked(r.command_needed);
  checkCommandNeeded->setEnabled(!r.command_before.isEmpty());
  spinCommandLimit->setValue(r.command_limit > 0 ? r.command_limit : engine::kDefaultCommandLimit);
  spinSpeedCap->setValue(r.speed_kb);
  checkWaitPower->setChecked(r.wait_for_power);
}

void TaskEditor::ReadAroundRun(engine::TaskForm& f) const {
  f.command_before = txtCommandBefore->text();
  f.command_after = txtCommandAfter->text();
  f.command_needed = checkCommandNeeded->isChecked();
  f.command_limit = spinCommandLimit->value();
  f.speed_kb = spinSpeedCap->value();
  f.wait_power = checkWaitPower->isChecked();
}

engine::TaskForm TaskEditor::Form() const {
  engine::TaskForm f;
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
  f.password_repeat = f.password_on ? txtPasswordRepeat->text() : QString();
  f.zip_aes = f.password_on && radAesZip->isChecked();
  f.destinations.saveFolder = checkHDD->isChecked();
  f.destinations.ftp = checkFTP->isChecked();
  f.destinations.disc = checkCDDVD->isChecked();
  f.destinations.folders = checkLAN->isChecked();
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
  f.catch_up = checkCatchUp->isChecked();
  f.full_every = spinFullEvery->value();
  // -1: as the schedule suggests (three times its interval), worked out when the task is saved.
  if (spinStaleDays->value() >= 0) f.stale_days = spinStaleDays->value();
  f.check_copies = cmbCheckCopies->currentIndex();
  ReadAroundRun(f);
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
  const engine::OkVerdict v = engine::OkRule(Form(), TaskNames(), OpeningName());
  cmdAddEditZadanie->setEnabled(v.ok);
  MessageErrorNameZadanie->setText(
      Or(texts_.lng_warning_error_task_name_taken, "A task with this name already exists!"));
  MessageErrorNameZadanie->setVisible(v.name_taken);
  // Said only once the second field holds something: while it is being typed it differs anyway.
  lblPasswordsDiffer->setVisible(v.passwords_differ && !txtPasswordRepeat->text().isEmpty());
}

QStringList TaskEditor::TaskNames() const { return tasks ? tasks->TaskNames() : QStringList(); }

bool TaskEditor::Save() {
  if (!tasks) return false;
  const engine::TaskForm f = Form();
  if (!engine::OkRule(f, TaskNames(), OpeningName()).ok) return false;
  TaskRecord image = engine::RecordImage(f);
  const QString problem = engine::LengthProblem(image);
  if (!problem.isEmpty()) {
    hooks.Warn(this, problem);
    return false;
  }
  if (isNew_) {
    if (tasks->InsertTask(image) != 0) return false;
    WarnIfAlreadyPassed(f, image);
    return true;
  }
  image.id = loaded_.id;
  if (tasks->UpdateTask(image) == 0) {
    WarnIfAlreadyPassed(f, image);
    return true;
  }
  // A rewrite that did not reach the tables is said, not passed over.
  if (shell) shell->ShowWarning(WarningForm::ErrorSaveTask);
  return false;
}

void TaskEditor::WarnIfAlreadyPassed(const engine::TaskForm& f, const TaskRecord& image) {
  if (f.schedule != SCHEDULE_ONCE) return;
  // A once task that has run is saved again for other changes without a word.
  if (!isNew_ && loaded_.schedule_type == image.schedule_type && loaded_.schedule_date == image.schedule_date &&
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

void TaskEditor::AddSource(const store::SourceEntry& entry) {
  // The picture tells file from folder.
  auto* item = new QTreeWidgetItem(ListFiles, {entry.StoredName()});
  item->setData(0, Qt::UserRole, entry.StoredKind());
  const bool folder = entry.kind == store::SourceEntry::Kind::Folder;
  item->setIcon(0, style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
  ListFiles->setCurrentItem(item);
  cmdDelete->setEnabled(true);
  cmdDeleteAll->setEnabled(true);
  UpdateOk();
}

bool TaskEditor::NewToList(bool listed, const QString& shown, bool folder) {
  if (!listed) return true;
  hooks.Warn(this, (folder ? QStringLiteral("The folder: ") : QStringLiteral("The file: ")) + shown +
                       QStringLiteral(" is already in the list."));
  return false;
}

void TaskEditor::AddFilesWithDialog() {
  for (const QString& path : choose_files()) {
    const store::SourceEntry entry = store::SourceEntry::File(path);
    if (NewToList(engine::ContainsNoCase(Sources(), entry), path, false)) AddSource(entry);
  }
}

void TaskEditor::AddFileManually() {
  fileEntryDialog->Prepare();
  if (!hooks.Run(fileEntryDialog)) return;
  const QString path = fileEntryDialog->Text();
  if (path.isEmpty()) return;
  const store::SourceEntry entry = store::SourceEntry::File(path);
  if (NewToList(engine::ContainsNoCase(Sources(), entry), path, false)) AddSource(entry);
}

bool TaskEditor::AskMasks(QString* include, QString* exclude) {
  maskDialog->Prepare();
  if (!hooks.Run(maskDialog)) return false;
  *include = maskDialog->Include();
  *exclude = maskDialog->Exclude();
  return true;
}

void TaskEditor::AddFolderWithDialog() {
  const QString folder = choose_folder(QStringLiteral("Select the folder to add to the backup:"));
  if (folder.isEmpty()) return;
  QString include, exclude;
  if (!AskMasks(&include, &exclude)) return;
  const store::SourceEntry entry = engine::FolderEntry(folder, include, exclude, engine::FolderFrom::Dialog);
  if (NewToList(engine::ContainsNoCase(Sources(), entry), entry.StoredName(), true)) AddSource(entry);
}

void TaskEditor::AddFolderManually() {
  pathEntryDialog->Prepare();
  if (!hooks.Run(pathEntryDialog)) return;
  const QString folder = pathEntryDialog->Folder();
  if (folder.isEmpty()) return;
  const store::SourceEntry entry =
      engine::FolderEntry(folder, pathEntryDialog->Include(), pathEntryDialog->Exclude(), engine::FolderFrom::Manual);
  if (NewToList(engine::ContainsNoCase(Sources(), entry), entry.StoredName(), true)) AddSource(entry);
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
  AddSource(engine::FolderEntry(folder, include, exclude, engine::FolderFrom::SpecialFolder));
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
  if (!NewToList(engine::ContainsNoCase(CopyFolders(), folder), folder, true)) return;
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
  if (const auto folder = engine::TypedCopyFolder(folderEntryDialog->Text())) AddCopyFolder(*folder);
}

void TaskEditor::RemoveCopyFolder() {
  const QList<QListWidgetItem*> selected = txtPathLanArchive->selectedItems();
  if (!selected.isEmpty()) delete selected.first();
  cmbDeleteFolderCopy->setEnabled(txtPathLanArchive->count() > 0);
  UpdateOk();
}

void TaskEditor::SelectFtpFromList() {
  ftpServerListDialog->SetHooks(hooks);
  ftpServerListDialog->Prepare();
  if (!hooks.Run(ftpServerListDialog)) return;
  const std::optional<FtpConnection> c = FtpServerList(paths_.program).Read(ftpServerListDialog->SelectedTitle());
  if (!c) return;
  txtAddressFTP->setText(c->address);
  txtPortFTP->setText(c->port);
  txtLoginFTP->setText(c->login);
  txtPasswordFTP->setText(c->password);
  txtChangeDirFTP->setText(c->folder);
}
