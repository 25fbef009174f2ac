/*
 * TaskEditor is the dialog that creates or edits one backup task. The caller first calls
 * PrepareNew or LoadTask, which set is_new_ and loaded_. On each program-made show, OpenForShowing
 * either fills in defaults or copies the stored destinations and schedule into the widgets. Almost
 * every edit then re-runs UpdateOk, which builds an engine::TaskForm snapshot through Form() and
 * lets engine::OkRule decide whether Save is enabled. accept() closes the window only when Save()
 * has inserted or updated the record through tasks_. An event filter handles typing in the date
 * and time boxes, the pop-up menus on three buttons and the Delete key in two lists. Drive
 * detection runs on a worker thread.
 */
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
#include "ui_task_editor.h"

namespace {

// Tab indices of PageControlSaveArchive. ShowTargetPage and TargetClicked map the four destination
// check boxes onto them in this same order.
constexpr int kTabHdd = 0, kTabFtp = 1, kTabCd = 2, kTabLan = 3;
// Reapplied to the first column of ListFiles on every showing, in OpenForShowing.
constexpr int kSourceColumnWidth = 400;

// These keys produce no text on their own. eventFilter lets them through before it touches its
// typing state, so a Shift pressed between "12" and ":" does not break the sequence.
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
  // With an am/pm marker in the display format the three captured numbers could not be read as
  // 24-hour fields, so the shortcut is skipped. CaseInsensitive catches both "ap" and "AP".
  if (format.contains(QLatin1String("ap"), Qt::CaseInsensitive)) return std::nullopt;
  // The first alternative fills groups 1–3, for example "9:05:30" gives 9, 05 and 30. The second
  // alternative fills groups 4–6, for example "093000" gives 09, 30 and 00. The pattern is static,
  // so it is compiled once.
  static const QRegularExpression parts(
      QStringLiteral("^(\\d{1,2})\\D(\\d{2})\\D(\\d{2})$|^(\\d{2})(\\d{2})(\\d{2})$"));
  const QRegularExpressionMatch m = parts.match(typed);
  if (!m.hasMatch()) return std::nullopt;
  // Group 1 has a length only when the separated form matched. For "235959" it is empty, so
  // reading starts at group 4.
  const int first = m.capturedLength(1) > 0 ? 1 : 4;
  const QTime t(m.captured(first).toInt(), m.captured(first + 1).toInt(), m.captured(first + 2).toInt());
  // Out-of-range parts such as "25:00:00" or "12:60:00" make an invalid QTime. They are rejected,
  // and the box keeps handling the keys one by one.
  if (!t.isValid()) return std::nullopt;
  return t;
}
// Warned when the user unticks the only destination still ticked.
const QString kAtLeastOne = QStringLiteral("At least one location for saving the results must be selected!");

// Falls back to the built-in English text when the language file left the caption empty.
QString Or(const QString& text, const char* fallback) { return text.isEmpty() ? QLatin1String(fallback) : text; }

// Indexed by the current index of CmbAddDataArchive. Every reader clamps the index to 0..2 with
// qBound first.
const char* kBackupModeHints[] = {
    "Backup data is completely updated", "New or modified data is added to a new backup",
    "New or modified data as well as the data of the previously generated backups is added to a new backup"};

}  // namespace

// The three chooser members wrap the system file dialog, the folder chooser and QStandardPaths.
// The rest of this code reaches those only through the members.
TaskEditor::TaskEditor(const AppPaths& paths, const UiTexts& texts, const LanguageLoader& language, const IClock& clock,
                       QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::TaskEditor>()),
      paths_(paths),
      texts_(texts),
      language_(language),
      clock_(clock) {
  BuildUi();
  // The small dialogs get this window as their parent, so Qt deletes them together with the
  // editor.
  maskDialog = new MaskDialog(this);
  fileEntryDialog = new FileEntryDialog(this);
  pathEntryDialog = new PathEntryDialog(this);
  folderEntryDialog = new FolderEntryDialog(this);
  ftpServerListDialog = new FtpServerListDialog(paths_, this);
  choose_files_ = [this] {
    return QFileDialog::getOpenFileNames(this, QStringLiteral("Add a file..."), QDir::homePath());
  };
  choose_folder_ = [this](const QString& title) { return FolderChooser::Choose(this, title, QDir::homePath()); };
  special_folder_ = [](QStandardPaths::StandardLocation where) { return QStandardPaths::writableLocation(where); };
  // The language file's captions, when one is loaded already.
  ApplyLanguageToWindow(this, language_);
  // Of the small dialogs, only the mask dialog is passed through ApplyLanguageToWindow here.
  ApplyLanguageToWindow(maskDialog, language_);
}

// ---- Layout --------------------------------------------------------------------------------------

void TaskEditor::BuildUi() {
  // Must come first: every later step looks widgets up through ui_.
  ui_->setupUi(this);
  LineKeyFilter::Install(ui_->txtTaskName, engine::filters::TaskName());

  // WholeTypedTime later reads cmbTime's display format to tell a 24-hour layout from an am/pm
  // one.
  ui_->cmbDate->setDisplayFormat(platform::ShortDateFormat());
  ui_->cmbTime->setDisplayFormat(platform::LongTimeFormat());
  // The filter goes on the box and on its inner line edit. FocusIn and key presses are matched
  // against the box, while mouse releases are matched by their parent, which is the inner edit's
  // case.
  for (QDateTimeEdit* box : {static_cast<QDateTimeEdit*>(ui_->cmbDate), static_cast<QDateTimeEdit*>(ui_->cmbTime)}) {
    box->installEventFilter(this);
    if (auto* text = box->findChild<QLineEdit*>()) text->installEventFilter(this);
  }
  // The cover hides the date and time controls while the "at program start" schedule is chosen. It
  // is created hidden, and eventFilter resizes it whenever the group box resizes or shows, which
  // is why the group box gets the filter below.
  date_time_cover_ = Named(new QWidget(ui_->GroupBoxDateTime), "dateTimeCover");
  date_time_cover_->setAutoFillBackground(true);
  date_time_cover_->hide();
  ui_->GroupBoxDateTime->installEventFilter(this);

  week_menu_ = Named(new QMenu(this), "PopupMenuWeek");
  const char* weekNames[] = {"mPopPonedeknik", "mPopVtornik", "mPopSreda",      "mPopChetverg",
                             "mPopPyatnica",   "mPopSubbota", "mPopVoskresenie"};
  const char* weekCaptions[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  // The stored weekday values: Monday to Saturday are 2 to 7 and Sunday is 1. LoadTask compares
  // schedule_date with QString::number of this tag, so a stored "1" ticks Sunday.
  const int weekTags[] = {2, 3, 4, 5, 6, 7, 1};
  for (int i = 0; i < 7; ++i) {
    QAction* a = week_menu_->addAction(QLatin1String(weekCaptions[i]));
    a->setObjectName(QLatin1String(weekNames[i]));
    a->setCheckable(true);
    a->setData(weekTags[i]);
    // Each action's lambda captures its own QAction, so one slot serves all seven.
    connect(a, &QAction::triggered, this, [this, a] { ClickWeekday(a); });
    week_items_ << a;
  }
  day_menu_ = Named(new QMenu(this), "PopupMenuMesyac");
  // Object names run from "N1" to "N31". LoadTask selects a day by matching "N" plus
  // schedule_date, so a stored "15" ticks N15.
  for (int d = 1; d <= 31; ++d) {
    QAction* a = day_menu_->addAction(QString::number(d));
    a->setObjectName(QStringLiteral("N%1").arg(d));
    a->setCheckable(true);
    a->setData(d);
    connect(a, &QAction::triggered, this, [this, a] { ClickDay(a); });
    day_items_ << a;
  }
  // A context-menu request on either text box opens its menu at that point, mapped to screen
  // coordinates.
  connect(ui_->txtWeek, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { week_menu_->popup(ui_->txtWeek->mapToGlobal(p)); });
  connect(ui_->txtMesyac, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { day_menu_->popup(ui_->txtMesyac->mapToGlobal(p)); });

  // Order matters: SetUpSavePage connects the clicks of cmdAddFiles and cmdAddPath to file_menu_
  // and folder_menu_, which SetUpDataPage creates.
  SetUpDataPage();
  SetUpOptionsPage();
  SetUpSavePage();

  // Goes through the overridden accept(), which closes the window only when Save() succeeds.
  connect(ui_->cmdSave, &QPushButton::clicked, this, &TaskEditor::accept);

  // ApplySchedule runs only for the button that turns on. Switching buttons therefore calls it
  // once, not also for the one turned off.
  for (QRadioButton* r : {ui_->radOne, ui_->radEveryDay, ui_->radEveryWeek, ui_->radEveryMesyac, ui_->radLoadProgram})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (on) ApplySchedule();
    });
  // UpdateOk also cuts the name to 30 characters.
  connect(ui_->txtTaskName, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
}

void TaskEditor::SetUpDataPage() {
  // The filter makes the Delete key remove the chosen source.
  ui_->ListFiles->installEventFilter(this);
  // Builds a two-entry menu and returns its actions through the out-pointers so the caller can
  // connect them.
  auto makeMenu = [this](const char* menuName, const char* dialogName, const char* manualName, QAction** dialog,
                         QAction** manual) {
    auto* m = Named(new QMenu(this), menuName);
    *dialog = m->addAction(QStringLiteral("Use the WINDOWS dialog box..."));
    (*dialog)->setObjectName(QLatin1String(dialogName));
    *manual = m->addAction(QStringLiteral("Manually..."));
    (*manual)->setObjectName(QLatin1String(manualName));
    return m;
  };
  QAction *mInputFileDialogWindows, *mInputFileManually, *mInputPathDialogWindows, *mInputPathManually;
  file_menu_ = makeMenu("PopupMenuFile", "mInputFileDialogWindows", "mInputFileManually", &mInputFileDialogWindows,
                        &mInputFileManually);
  folder_menu_ = makeMenu("PopupMenuPath", "mInputPathDialogWindows", "mInputPathManually", &mInputPathDialogWindows,
                          &mInputPathManually);
  // Both the dialog entry and the manual entry end in AddSource, after a duplicate check.
  connect(mInputFileDialogWindows, &QAction::triggered, this, &TaskEditor::AddFilesWithDialog);
  connect(mInputFileManually, &QAction::triggered, this, &TaskEditor::AddFileManually);
  connect(mInputPathDialogWindows, &QAction::triggered, this, &TaskEditor::AddFolderWithDialog);
  connect(mInputPathManually, &QAction::triggered, this, &TaskEditor::AddFolderManually);
  // A mouse press opens the menu at the pointer; a key press opens it under the button (below).
  for (QPushButton* b : {ui_->cmdAddFiles, ui_->cmdAddPath}) b->installEventFilter(this);
  connect(ui_->cmdDelete, &QPushButton::clicked, this, &TaskEditor::RemoveSource);
  connect(ui_->cmdDeleteAll, &QPushButton::clicked, this, &TaskEditor::RemoveAllSources);
  // Each of the four buttons passes its own QStandardPaths location to the same adder.
  connect(ui_->cmdMyDoc, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::DocumentsLocation); });
  connect(ui_->cmdMyPicture, &QPushButton::clicked, this,
          [this] { AddSpecialFolder(QStandardPaths::PicturesLocation); });
  connect(ui_->cmdMyVideo, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::MoviesLocation); });
  connect(ui_->cmdMyMusic, &QPushButton::clicked, this, [this] { AddSpecialFolder(QStandardPaths::MusicLocation); });
}

void TaskEditor::SetUpOptionsPage() {
  // Listed from least to most; each entry carries the value the task stores.
  const int levels[] = {COMPRESSION_FAST, COMPRESSION_NORMAL, COMPRESSION_BEST};
  // Form reads the level back from currentData, and LoadTask looks the stored level up with
  // findData. The item order therefore never reaches the stored value.
  for (int i = 0; i < 3; ++i) ui_->cmbModeCompression->setItemData(i, levels[i]);
  connect(ui_->CmbAddDataArchive, &QComboBox::currentIndexChanged, this, [this](int i) {
    // qBound maps the -1 of an emptied combo, or any larger index, onto an existing hint.
    ui_->CmbAddDataArchive->setToolTip(QLatin1String(kBackupModeHints[qBound(0, i, 2)]));
    // Only a chain of incremental or differential backups can be cut short.
    ui_->spinFullEvery->setEnabled(i != BACKUP_FULL);
    ui_->lblFullEvery->setEnabled(i != BACKUP_FULL);
  });
  ui_->spinFullEvery->setMaximum(engine::kMaxFullEvery);
  // The command time limit never goes below 1. ShowAroundRun replaces a stored limit of 0 or less
  // with the default.
  ui_->spinCommandLimit->setRange(1, engine::kMaxCommandLimit);
  ui_->spinSpeedCap->setRange(0, engine::kMaxSpeedKb);
  connect(ui_->txtCommandBefore, &QLineEdit::textChanged, this,
          [this](const QString& text) { ui_->checkCommandNeeded->setEnabled(!text.trimmed().isEmpty()); });

  LineKeyFilter::Install(ui_->txtPassword, engine::filters::Password());
  LineKeyFilter::Install(ui_->txtPasswordRepeat, engine::filters::Password());
  ui_->prot->setAlignment(Qt::AlignTop);
  // Connected to clicked, which only a user click emits. Code that calls setChecked must call
  // SetPasswordOn itself, as OpenForShowing does.
  connect(ui_->checkSetPassword, &QCheckBox::clicked, this, &TaskEditor::SetPasswordOn);
  for (QLineEdit* e : {ui_->txtPassword, ui_->txtPasswordRepeat})
    connect(e, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  // Held down, the button shows what was typed; let go, the dots come back.
  auto showPassword = [this](bool shown) {
    for (QLineEdit* e : {ui_->txtPassword, ui_->txtPasswordRepeat})
      e->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  };
  // Each lambda holds its own copy of showPassword, which in turn captures this.
  connect(ui_->cmdShowPassword, &QPushButton::pressed, this, [showPassword] { showPassword(true); });
  connect(ui_->cmdShowPassword, &QPushButton::released, this, [showPassword] { showPassword(false); });
  // Shown later only by UpdateOk.
  ui_->lblPasswordsDiffer->hide();

  LineKeyFilter::Install(ui_->txtFileNameNoCompress, engine::filters::NoCompress());
  connect(ui_->txtFileNameNoCompress, &QLineEdit::textChanged, this,
          [this](const QString& t) { ui_->lblFileNoCompress->setEnabled(!t.isEmpty()); });
  connect(ui_->cmbUndo, &QPushButton::clicked, this,
          [this] { ui_->txtFileNameNoCompress->setText(kDefaultNoCompress); });

  ui_->cmbDateDelete->setDisplayFormat(platform::ShortDateFormat());
  ui_->cmbWeekDelete->addItems(engine::WeekChoices());
  ui_->cmbDayDelete->addItems(engine::DayChoices());
  ui_->cmbSizeDelete->addItems(engine::SizeChoices());
  LineKeyFilter::Install(ui_->txtSizeDelete, engine::filters::SizeDelete());
  // clicked fires only for user clicks. RemovalClicked makes the four boxes mutually exclusive.
  for (QCheckBox* c : {ui_->checkDateDelete, ui_->checkWeekDelete, ui_->checkDayDelete, ui_->checkFreeHDD})
    connect(c, &QCheckBox::clicked, this, [this, c] { RemovalClicked(c); });
  // activated fires only on a user choice. When LoadTask sets the manual entry itself, it must
  // also call SizeChoiceChanged.
  connect(ui_->cmbSizeDelete, &QComboBox::activated, this, &TaskEditor::SizeChoiceChanged);
}

void TaskEditor::SetUpSavePage() {
  // Only user clicks reach TargetClicked; ticks set by code skip its checks.
  for (QCheckBox* c : {ui_->checkSaveFolder, ui_->checkFTP, ui_->checkDisc, ui_->checkCopyFolders})
    connect(c, &QCheckBox::clicked, this, [this, c] { TargetClicked(c); });

  LineKeyFilter::Install(ui_->txtSaveFolder, engine::filters::SaveFolder());
  connect(ui_->txtSaveFolder, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  connect(ui_->cmdSelectSave, &QPushButton::clicked, this, &TaskEditor::ChooseSaveFolder);

  LineKeyFilter::Install(ui_->txtAddressFTP, engine::filters::FtpAddress());
  LineKeyFilter::Install(ui_->txtPortFTP, engine::filters::FtpPort());
  LineKeyFilter::Install(ui_->txtLoginFTP, engine::filters::FtpLogin());
  LineKeyFilter::Install(ui_->txtPasswordFTP, engine::filters::FtpPassword());
  LineKeyFilter::Install(ui_->txtChangeDirFTP, engine::filters::FtpFolder());
  // Editing these three fields re-runs UpdateOk.
  for (QLineEdit* e : {ui_->txtAddressFTP, ui_->txtPortFTP, ui_->txtLoginFTP})
    connect(e, &QLineEdit::textChanged, this, &TaskEditor::UpdateOk);
  connect(ui_->cmdSelectFTP, &QPushButton::clicked, this, &TaskEditor::SelectFtpFromList);

  connect(ui_->cmbDrives, &QComboBox::currentIndexChanged, this, &TaskEditor::UpdateOk);

  ui_->listCopyFolders->installEventFilter(this);
  copy_folder_menu_ = Named(new QMenu(this), "PopupMenuSavePath");
  QAction* mInputPathSaveDialogWindows = copy_folder_menu_->addAction(QStringLiteral("Use the WINDOWS dialog box..."));
  mInputPathSaveDialogWindows->setObjectName(QStringLiteral("mInputPathSaveDialogWindows"));
  QAction* mInputPathSaveManually = copy_folder_menu_->addAction(QStringLiteral("Manually..."));
  mInputPathSaveManually->setObjectName(QStringLiteral("mInputPathSaveManually"));
  // Gets the filter so that a left press opens the copy-folder menu at the pointer.
  ui_->cmbSavePath_1->installEventFilter(this);
  // The mouse opens the menu where it was pressed; a key press opens it under the button, so that
  // "Manually..." is as near to the keyboard as to the mouse.
  for (auto [button, menu] : {std::pair<QPushButton*, QMenu*>{ui_->cmdAddFiles, file_menu_},
                              std::pair<QPushButton*, QMenu*>{ui_->cmdAddPath, folder_menu_},
                              std::pair<QPushButton*, QMenu*>{ui_->cmbSavePath_1, copy_folder_menu_}})
    connect(button, &QPushButton::clicked, this, [button, menu] {
      // Opened at the button's lower-left corner.
      menu->popup(button->mapToGlobal(QPoint(0, button->height())));
      // The first entry is made active, so Return chooses the dialog entry at once.
      menu->setActiveAction(menu->actions().value(0));
    });
  connect(mInputPathSaveDialogWindows, &QAction::triggered, this, &TaskEditor::AddCopyFolderWithDialog);
  connect(mInputPathSaveManually, &QAction::triggered, this, &TaskEditor::AddCopyFolderManually);
  connect(ui_->cmbDeleteFolderCopy, &QPushButton::clicked, this, &TaskEditor::RemoveCopyFolder);
  // Clicking an entry re-runs UpdateOk.
  connect(ui_->listCopyFolders, &QListWidget::itemClicked, this, &TaskEditor::UpdateOk);
}

// ---- Events --------------------------------------------------------------------------------------

bool TaskEditor::eventFilter(QObject* watched, QEvent* e) {
  // A click into a date or time box leaves the caret where it fell, and a whole value typed from
  // there lands in the wrong parts. The click that brings the focus selects the first part, so
  // the value is typed as it reads; a later click selects the part under it.
  if (e->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(e)->reason() == Qt::MouseFocusReason &&
      (watched == ui_->cmbDate || watched == ui_->cmbTime))
    clicked_into_ = static_cast<QDateTimeEdit*>(watched);
  // The release is delivered to the inner line edit, whose parent is the date or time box.
  if (e->type() == QEvent::MouseButtonRelease && watched->parent() &&
      (watched->parent() == ui_->cmbDate || watched->parent() == ui_->cmbTime)) {
    auto* box = static_cast<QDateTimeEdit*>(watched->parent());
    // Without an active window no focus moves: that click too comes from elsewhere.
    const bool into = box == clicked_into_ || !QApplication::focusWidget();
    box->setSelectedSection(into ? box->sectionAt(0) : box->currentSection());
    // Cleared, so the next click in the same focused box counts as a later click.
    clicked_into_ = nullptr;
  }
  // Any new focus or click in the time box starts the typed-time buffer afresh, so digits from
  // before cannot combine with new ones.
  if ((e->type() == QEvent::FocusIn || e->type() == QEvent::MouseButtonPress) &&
      (watched == ui_->cmbTime || watched->parent() == ui_->cmbTime))
    typed_time_.clear();
  // A part filled by its digits moves on to the next by itself; the separator typed after it
  // must not move on once more. A modifier alone (the Shift of a colon) types nothing.
  if (e->type() == QEvent::KeyPress && (watched == ui_->cmbDate || watched == ui_->cmbTime)) {
    auto* box = static_cast<QDateTimeEdit*>(watched);
    const auto* key = static_cast<QKeyEvent*>(e);
    const QString typed = key->text();
    // Returns before the digit state and the buffer change, and false lets the key reach the box.
    if (typed.isEmpty() && IsModifierKey(key->key())) return false;
    const bool digit = typed.size() == 1 && typed[0].isDigit();
    // One printable character that is neither digit nor letter, for example ':', '.', '/' or a
    // space.
    const bool separator = typed.size() == 1 && !digit && !typed[0].isLetter() && typed[0].isPrint();
    // True when the previous key was a digit and the box has since moved to another part. For
    // example, "12" in the hour part moves the box to the minutes, so the ':' that follows is
    // eaten by the check below instead of skipping the minutes.
    const bool movedOn = last_key_was_digit_ && box->currentSection() != section_before_digit_;
    last_key_was_digit_ = digit;
    section_before_digit_ = box->currentSection();
    // A whole time typed in one go is that time, wherever the caret was when the typing began.
    if (box == ui_->cmbTime) {
      // The buffer keeps only digits and separators, and any other key empties it. For "9:05:30"
      // it grows one key at a time until the final '0' makes a match.
      typed_time_ = digit || separator ? typed_time_ + typed : QString();
      if (const std::optional<QTime> t = WholeTypedTime(typed_time_, ui_->cmbTime->displayFormat())) {
        typed_time_.clear();
        ui_->cmbTime->setTime(*t);
        // The last part is selected, as if the caret had walked through the whole time.
        ui_->cmbTime->setSelectedSection(ui_->cmbTime->sectionAt(ui_->cmbTime->sectionCount() - 1));
        // Consumed, so the box does not also apply the final key to its current part.
        return true;
      }
    }
    if (separator && movedOn) return true;
  }
  if (watched == ui_->GroupBoxDateTime && (e->type() == QEvent::Resize || e->type() == QEvent::Show)) {
    // The cover starts one text line plus 4 pixels below the top, clear of the group box title,
    // and is inset 2 pixels on the other sides.
    const int top = ui_->GroupBoxDateTime->fontMetrics().height() + 4;
    date_time_cover_->setGeometry(ui_->GroupBoxDateTime->rect().adjusted(2, top, -2, -2));
    date_time_cover_->raise();
  }
  if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    QMenu* menu = watched == ui_->cmdAddFiles     ? file_menu_
                  : watched == ui_->cmdAddPath    ? folder_menu_
                  : watched == ui_->cmbSavePath_1 ? copy_folder_menu_
                                                  : nullptr;
    if (menu) {
      // Opened at the pointer. Returning true keeps the press from the button, so no clicked
      // follows.
      menu->popup(QCursor::pos());
      return true;
    }
  }
  // Delete in ListFiles removes a source, and Delete in listCopyFolders removes a copy folder. The
  // key stops here in both cases.
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    if (watched == ui_->ListFiles) {
      RemoveSource();
      return true;
    }
    if (watched == ui_->listCopyFolders) {
      RemoveCopyFolder();
      return true;
    }
  }
  // All other events go on to the default handling.
  return QDialog::eventFilter(watched, e);
}

void TaskEditor::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous shows come from the window system, for example restoring a minimized window. Only
  // a show() made by the program resets the fields.
  if (!e->spontaneous()) OpenForShowing();
}

// ---- Opening -------------------------------------------------------------------------------------

void TaskEditor::PrepareNew() {
  // For a new task, called before the window is shown. OpenForShowing then fills in the defaults
  // because is_new_ is true.
  is_new_ = true;
  // The small dialogs are separate windows, so window() tells their line edits apart from the
  // editor's own.
  for (QLineEdit* e : findChildren<QLineEdit*>())
    if (e->window() == this) e->clear();  // not the boxes of the small dialogs
  ui_->ListFiles->clear();
  ui_->listCopyFolders->clear();
  // Port 21 is the default, as EmptyTargetPage also sets it.
  ui_->txtPortFTP->setText(QStringLiteral("21"));
  // Reset so that nothing from an earlier opening reaches OpenForShowing or WarnIfAlreadyPassed.
  loaded_ = TaskRecord{};
  loaded_copy_folders_.clear();
}

// Empty for a new task. Otherwise it is the stored name, which is passed to OkRule next to
// TaskNames().
QString TaskEditor::OpeningName() const { return is_new_ ? QString() : loaded_.name; }

// Returns false when no task service is attached or when the id is not found. ListFiles is cleared
// before the lookup, so a failed load leaves it empty, and is_new_ stays unchanged until the load
// has succeeded.
bool TaskEditor::LoadTask(int id) {
  if (!tasks_) return false;
  TaskStore& store = tasks_->Store();
  ui_->ListFiles->clear();
  const std::optional<TaskRecord> task = store.LoadTask(id);
  if (!task) return false;
  const TaskRecord& r = *task;
  for (const store::SourceEntry& entry : r.sources) AddSource(entry);
  loaded_copy_folders_.clear();
  // The stored copy folders are kept only when that destination is stored. OpenForShowing puts
  // them into the list.
  if (r.destinations.folders) loaded_copy_folders_ = r.copy_folders;
  loaded_ = r;

  ui_->txtTaskName->setText(r.name);
  const bool hasPassword = !r.password.isEmpty();
  ui_->checkSetPassword->setChecked(hasPassword);
  for (QLineEdit* e : {ui_->txtPassword, ui_->txtPasswordRepeat}) {
    e->setText(hasPassword ? r.password : QString());
    e->setEnabled(hasPassword);
  }
  ui_->cmdShowPassword->setEnabled(hasPassword);
  ui_->lblPasswordRepeat->setEnabled(hasPassword);
  (hasPassword && r.aes ? ui_->radAesZip : ui_->radClassicZip)->setChecked(true);
  for (QRadioButton* b : {ui_->radClassicZip, ui_->radAesZip}) b->setEnabled(hasPassword);

  // Removal of previous backups.
  for (QCheckBox* c : {ui_->checkDateDelete, ui_->checkWeekDelete, ui_->checkDayDelete, ui_->checkFreeHDD})
    c->setChecked(false);
  // MatchFixedString compares the whole text without regard to case. Text that is not found
  // selects index 0.
  auto selectText = [](QComboBox* box, const QString& text) {
    const int i = box->findText(text, Qt::MatchFixedString);
    box->setCurrentIndex(i >= 0 ? i : 0);
  };
  switch (r.removal_rule) {
    case REMOVAL_BEFORE_DATE: ui_->checkDateDelete->setChecked(true); break;
    case REMOVAL_OLDER_WEEKS: ui_->checkWeekDelete->setChecked(true); break;
    case REMOVAL_OLDER_DAYS: ui_->checkDayDelete->setChecked(true); break;
    case REMOVAL_LOW_FREE_SPACE: ui_->checkFreeHDD->setChecked(true); break;
    default: break;
  }
  // Enables only the control of the ticked rule and resets the others, including the size choice.
  // The stored values must therefore be set after this call, not before.
  ApplyRemovalRule();
  if (r.removal_rule == REMOVAL_BEFORE_DATE) {
    const QDate d = platform::ReadStoredDate(r.removal_value);
    // A stored date that cannot be read shows as today.
    ui_->cmbDateDelete->setDate(d.isValid() ? d : clock_.Now().date());
  } else if (r.removal_rule == REMOVAL_OLDER_WEEKS) {
    selectText(ui_->cmbWeekDelete, r.removal_value);
  } else if (r.removal_rule == REMOVAL_OLDER_DAYS) {
    selectText(ui_->cmbDayDelete, r.removal_value);
  } else if (r.removal_rule == REMOVAL_LOW_FREE_SPACE) {
    const int i = ui_->cmbSizeDelete->findText(r.removal_value, Qt::MatchFixedString);
    // A stored value that matches a preset other than the manual one selects that preset. Any
    // other non-empty value is a typed size: the manual entry is chosen, its field enabled, then
    // filled. An empty value stays at index 0.
    if (i >= 0 && i != engine::kSizeManualIndex) {
      ui_->cmbSizeDelete->setCurrentIndex(i);
    } else if (!r.removal_value.isEmpty()) {
      ui_->cmbSizeDelete->setCurrentIndex(engine::kSizeManualIndex);
      SizeChoiceChanged(engine::kSizeManualIndex);
      ui_->txtSizeDelete->setText(r.removal_value);
    }
  }

  // The target fields are blanked here, and OpenForShowing refills them from loaded_.
  for (QLineEdit* e : {ui_->txtAddressFTP, ui_->txtPortFTP, ui_->txtLoginFTP, ui_->txtPasswordFTP, ui_->txtSaveFolder})
    e->clear();
  // A mode outside 0..2 shows as the first entry.
  ui_->CmbAddDataArchive->setCurrentIndex(r.backup_mode >= 0 && r.backup_mode <= 2 ? r.backup_mode : 0);
  const int compression = ui_->cmbModeCompression->findData(r.compression);
  // A level not among the three items falls back to the normal level.
  ui_->cmbModeCompression->setCurrentIndex(compression >= 0 ? compression
                                                            : ui_->cmbModeCompression->findData(COMPRESSION_NORMAL));
  ui_->checkStorePath->setChecked(r.keep_folders);
  ui_->checkAddFileOnlyRead->setChecked(r.add_read_only);
  ui_->checkAddFileHidden->setChecked(r.add_hidden);
  ui_->checkAddSystemFile->setChecked(r.add_system);
  ui_->checkAutoDeleteArchive->setChecked(r.remove_if_empty);
  ui_->txtFileNameNoCompress->setText(r.no_compress_types);
  ui_->checkCatchUp->setChecked(r.catch_up);
  ui_->spinFullEvery->setValue(r.full_every);
  ui_->cmbCheckCopies->setCurrentIndex(r.check_copies);
  ui_->spinStaleDays->setValue(r.stale_days);
  ShowAroundRun(r);

  // Schedule.
  is_new_ = false;
  // Covers the schedule types that lie between SCHEDULE_ONCE and SCHEDULE_MONTHLY by value.
  const bool timed = r.schedule_type >= SCHEDULE_ONCE && r.schedule_type <= SCHEDULE_MONTHLY;
  bool unreadable = false;
  if (timed) {
    // First read in today's regional format. unreadable is set when that fails, even if
    // ReadStoredTime can still recover the value, so the warning below appears in both cases.
    const QTime t = QTime::fromString(r.schedule_time, platform::LongTimeFormat());
    unreadable = !t.isValid();
    const QTime byValue = t.isValid() ? t : platform::ReadStoredTime(r.schedule_time);
    if (byValue.isValid()) ui_->cmbTime->setTime(byValue);
  }
  if (r.schedule_type == SCHEDULE_ONCE) {
    const QDate d = platform::ParseShortDate(r.schedule_date);
    unreadable = unreadable || !d.isValid();
    // A date written under another format is shown by its value when it can be read at all.
    const QDate byValue = d.isValid() ? d : platform::ReadStoredDate(r.schedule_date);
    // A once date that cannot be read in any way shows as today.
    ui_->cmbDate->setDate(byValue.isValid() ? byValue : clock_.Now().date());
  }
  // Both menus go back to their first entry, Monday and day 1, so a tick left from an earlier task
  // cannot remain. The stored entry is ticked next.
  ClickWeekday(week_items_.first());
  ClickDay(day_items_.first());
  if (r.schedule_type == SCHEDULE_WEEKLY) {
    for (QAction* a : week_items_)
      if (QString::number(a->data().toInt()) == r.schedule_date) ClickWeekday(a);
  } else if (r.schedule_type == SCHEDULE_MONTHLY) {
    for (QAction* a : day_items_)
      if (a->objectName() == QStringLiteral("N") + r.schedule_date) ClickDay(a);
  }
  // Without a shell_ the format warning is skipped; the task still loads.
  if (unreadable && shell_) shell_->ShowWarning(WarningForm::ErrorFormatDate);
  return true;
}

// Runs on each showing made by the program, after PrepareNew or LoadTask. The is_new_ branch sets
// defaults; the other branch mirrors loaded_.
void TaskEditor::OpenForShowing() {
  ui_->PageControlMain->setCurrentIndex(0);
  ui_->PageControlSetOptions->setCurrentIndex(0);
  ui_->ListFiles->setColumnWidth(0, kSourceColumnWidth);
  ui_->lblNameTaken->hide();
  const QDateTime now = clock_.Now();
  if (is_new_) {
    setWindowTitle(Or(texts_.lng_title_add, "New task"));
    ui_->cmdSave->setText(Or(texts_.lng_add_task_button, "Add"));
    ui_->radOne->setChecked(true);
    // The catch-up default is the one engine::TaskForm itself starts with.
    ui_->checkCatchUp->setChecked(engine::TaskForm{}.catch_up);
    ui_->cmbDate->setDate(now.date());
    ui_->cmbTime->setTime(now.time());
    ui_->checkSaveFolder->setChecked(true);
    for (QCheckBox* c : {ui_->checkFTP, ui_->checkDisc, ui_->checkCopyFolders}) c->setChecked(false);
    ShowTargetTab(kTabHdd, true);
    for (int t : {kTabFtp, kTabCd, kTabLan}) ShowTargetTab(t, false);
    ui_->PageControlSaveArchive->setCurrentIndex(kTabHdd);
    ui_->checkSetPassword->setChecked(false);
    ui_->radClassicZip->setChecked(true);
    // Called directly, because setChecked does not emit the clicked signal that normally runs it.
    SetPasswordOn(false);
    for (QCheckBox* c : {ui_->checkStorePath, ui_->checkAddFileOnlyRead, ui_->checkAddFileHidden,
                         ui_->checkAddSystemFile, ui_->checkAutoDeleteArchive})
      c->setChecked(true);
    ui_->txtFileNameNoCompress->setText(kDefaultNoCompress);
    for (QCheckBox* c : {ui_->checkDateDelete, ui_->checkWeekDelete, ui_->checkDayDelete, ui_->checkFreeHDD})
      c->setChecked(false);
    ApplyRemovalRule();
    ui_->txtTaskName->setFocus();
    ui_->cmdDelete->setEnabled(false);
    ui_->cmdDeleteAll->setEnabled(false);
    // Disabled until the UpdateOk call at the end decides.
    ui_->cmdSave->setEnabled(false);
    ui_->CmbAddDataArchive->setCurrentIndex(0);
    ui_->spinFullEvery->setValue(0);
    // -1 stands for the automatic value described in Form.
    ui_->spinStaleDays->setValue(-1);
    ui_->cmbCheckCopies->setCurrentIndex(CHECK_COPIES_NONE);
    ShowAroundRun(TaskRecord{});
    ui_->cmbModeCompression->setCurrentIndex(ui_->cmbModeCompression->findData(COMPRESSION_NORMAL));
    ClickWeekday(week_items_.first());
    ClickDay(day_items_.first());
  } else {
    switch (loaded_.schedule_type) {
      case SCHEDULE_ONCE: ui_->radOne->setChecked(true); break;
      case SCHEDULE_DAILY:
        ui_->radEveryDay->setChecked(true);
        // A daily task's date is greyed by ApplySchedule and shows today.
        ui_->cmbDate->setDate(now.date());
        break;
      case SCHEDULE_WEEKLY: ui_->radEveryWeek->setChecked(true); break;
      case SCHEDULE_MONTHLY: ui_->radEveryMesyac->setChecked(true); break;
      case SCHEDULE_AT_STARTUP: ui_->radLoadProgram->setChecked(true); break;
      default: break;
    }
    ui_->txtTaskName->setFocus();
    ui_->cmdSave->setText(Or(texts_.lng_edit_task_button, "Save"));
    setWindowTitle(Or(texts_.lng_title_edit, "Edit task"));

    // Targets as stored.
    ui_->checkSaveFolder->setChecked(true);
    for (QCheckBox* c : {ui_->checkFTP, ui_->checkDisc, ui_->checkCopyFolders}) {
      c->setChecked(false);
      // Blanks the FTP fields and the copy-folder list. The disc box has no fields to blank.
      EmptyTargetPage(c);
    }
    // Every tab is hidden, then each stored destination shows its own tab again.
    for (int t : {kTabHdd, kTabFtp, kTabCd, kTabLan}) ShowTargetTab(t, false);
    const TaskRecord& r = loaded_;
    if (r.destinations.folders) {
      if (!loaded_copy_folders_.isEmpty()) {
        ui_->listCopyFolders->clear();
        ui_->listCopyFolders->addItems(loaded_copy_folders_);
        ui_->cmbDeleteFolderCopy->setEnabled(true);
      }
      ShowTargetTab(kTabLan, true);
      ui_->checkCopyFolders->setChecked(true);
    }
    if (r.destinations.ftp) {
      ui_->txtAddressFTP->setText(r.ftp_address);
      ui_->txtPortFTP->setText(QString::number(r.ftp_port));
      ui_->txtLoginFTP->setText(r.ftp_login);
      ui_->txtPasswordFTP->setText(r.ftp_password);
      ui_->txtChangeDirFTP->setText(r.ftp_folder);
      ShowTargetTab(kTabFtp, true);
      ui_->checkFTP->setChecked(true);
    }
    if (r.destinations.saveFolder) {
      ui_->txtSaveFolder->setText(r.save_folder);
      ShowTargetTab(kTabHdd, true);
      ui_->checkSaveFolder->setChecked(true);
      ui_->PageControlSaveArchive->setCurrentIndex(kTabHdd);
    }
    if (r.destinations.disc) {
      ui_->checkDisc->setChecked(true);
      // Detection runs in the background. DrivesFound later fills the combo and shows the disc
      // tab.
      DetectDrives(r.burn_device);
    }
    if (!r.destinations.saveFolder && (r.destinations.ftp || r.destinations.folders || r.destinations.disc)) {
      ShowTargetTab(kTabHdd, false);
      ui_->checkSaveFolder->setChecked(false);
      ui_->txtSaveFolder->clear();
    }
    // The first ticked box in this order opens its page.
    for (QCheckBox* c : {ui_->checkSaveFolder, ui_->checkFTP, ui_->checkDisc, ui_->checkCopyFolders})
      if (c->isChecked()) {
        ShowTargetPage(c, true);
        break;
      }
  }
  // Repeated here because currentIndexChanged does not fire when the index set is the same as
  // before.
  ui_->CmbAddDataArchive->setToolTip(
      QLatin1String(kBackupModeHints[qBound(0, ui_->CmbAddDataArchive->currentIndex(), 2)]));
  ui_->spinFullEvery->setEnabled(ui_->CmbAddDataArchive->currentIndex() != BACKUP_FULL);
  ui_->lblFullEvery->setEnabled(ui_->CmbAddDataArchive->currentIndex() != BACKUP_FULL);
  // Called directly: toggled fires only on a change, so reopening with the same schedule radio
  // would not run it.
  ApplySchedule();
  if (!is_new_ && loaded_.schedule_type == SCHEDULE_WEEKLY) ui_->txtWeek->setFocus();
  ui_->txtTaskName->setFocus();
  UpdateOk();
}

// ---- Schedule ------------------------------------------------------------------------------------

void TaskEditor::ApplySchedule() {
  const bool weekly = ui_->radEveryWeek->isChecked(), monthly = ui_->radEveryMesyac->isChecked();
  // Catch-up is meaningless for the start-of-program schedule, so it is disabled only there.
  ui_->checkCatchUp->setEnabled(!ui_->radLoadProgram->isChecked());
  if (ui_->radLoadProgram->isChecked()) {
    // Disabled and covered, so the date and time cannot be seen or reached.
    ui_->GroupBoxDateTime->setEnabled(false);
    date_time_cover_->show();
    date_time_cover_->raise();
    return;
  }
  ui_->GroupBoxDateTime->setEnabled(true);
  date_time_cover_->hide();
  ui_->lblTime->setEnabled(true);
  ui_->lblDate->setEnabled(true);
  // The date box serves once and daily tasks; weekly tasks show txtWeek and monthly tasks show
  // txtMesyac.
  ui_->cmbDate->setVisible(!weekly && !monthly);
  ui_->txtWeek->setVisible(weekly);
  ui_->txtMesyac->setVisible(monthly);
  if (weekly) {
    ui_->lblDate->setText(Or(texts_.lng_dayofweek, "Day of the week:"));
    // Keeps whichever day field is visible just before the time in the Tab order.
    setTabOrder(ui_->txtWeek, ui_->cmbTime);
  } else if (monthly) {
    ui_->lblDate->setText(Or(texts_.lng_dayofmonth, "Day of the month:"));
    setTabOrder(ui_->txtMesyac, ui_->cmbTime);
  } else {
    ui_->lblDate->setText(Or(texts_.lng_date_run, "Date:"));
    const bool daily = ui_->radEveryDay->isChecked();
    // Daily tasks keep the date visible but greyed.
    ui_->lblDate->setEnabled(!daily);
    ui_->cmbDate->setEnabled(!daily);
    setTabOrder(ui_->cmbDate, ui_->cmbTime);
  }
}

void TaskEditor::ClickWeekday(QAction* item) {
  // Works like a radio group: the previous tick is removed and last_weekday_ remembers the new
  // one.
  if (last_weekday_) last_weekday_->setChecked(false);
  item->setChecked(true);
  last_weekday_ = item;
  // weekday_ holds the stored tag (Sunday is 1), which Form passes on.
  weekday_ = item->data().toInt();
  // '&' is the menu shortcut marker and is not part of the name.
  ui_->txtWeek->setText(item->text().remove(QLatin1Char('&')));
}

void TaskEditor::ClickDay(QAction* item) {
  // Same single-tick rule as ClickWeekday.
  if (last_day_) last_day_->setChecked(false);
  item->setChecked(true);
  last_day_ = item;
  // Form reads the month day back from this text.
  ui_->txtMesyac->setText(QString::number(item->data().toInt()));
}

// A page of a destination that is not ticked is out of reach: a hidden tab that stays enabled
// is still taken by the arrow keys.
void TaskEditor::ShowTargetTab(int tab, bool shown) {
  ui_->PageControlSaveArchive->setTabVisible(tab, shown);
  ui_->PageControlSaveArchive->setTabEnabled(tab, shown);
}

// ---- Options -------------------------------------------------------------------------------------

void TaskEditor::SetPasswordOn(bool on) {
  // One switch enables or disables both fields, their label, the show button and both zip choices.
  for (QWidget* w : std::initializer_list<QWidget*>{ui_->txtPassword, ui_->txtPasswordRepeat, ui_->lblPasswordRepeat,
                                                    ui_->cmdShowPassword, ui_->radClassicZip, ui_->radAesZip})
    w->setEnabled(on);
  // Switching off also empties what was typed.
  if (!on)
    for (QLineEdit* e : {ui_->txtPassword, ui_->txtPasswordRepeat}) e->clear();
  UpdateOk();
}

void TaskEditor::RemovalClicked(QCheckBox* box) {
  // Ticking one removal rule unticks the others; unticking leaves none ticked.
  if (box->isChecked())
    for (QCheckBox* c : {ui_->checkDateDelete, ui_->checkWeekDelete, ui_->checkDayDelete, ui_->checkFreeHDD})
      if (c != box) c->setChecked(false);
  ApplyRemovalRule();
}

// A control whose rule is unticked goes back to its starting value: the date to today and the
// weeks and days to index 0.
void TaskEditor::ApplyRemovalRule() {
  ui_->cmbDateDelete->setEnabled(ui_->checkDateDelete->isChecked());
  if (!ui_->checkDateDelete->isChecked()) {
    ui_->cmbDateDelete->setDate(clock_.Now().date());
    // A date set by the program leaves its text selected, which a greyed box still paints.
    if (auto* text = ui_->cmbDateDelete->findChild<QLineEdit*>()) text->deselect();
  }
  for (auto [check, box] :
       {std::pair{ui_->checkWeekDelete, ui_->cmbWeekDelete}, std::pair{ui_->checkDayDelete, ui_->cmbDayDelete}}) {
    box->setEnabled(check->isChecked());
    if (!check->isChecked()) box->setCurrentIndex(0);
  }
  ui_->cmbSizeDelete->setEnabled(ui_->checkFreeHDD->isChecked());
  // The size choice returns to index 0 on every call, ticked or not.
  ui_->cmbSizeDelete->setCurrentIndex(0);
  // The typed-size field is disabled here, but only SizeChoiceChanged ever enables it.
  if (!ui_->checkFreeHDD->isChecked()) {
    ui_->txtSizeDelete->setEnabled(false);
    ui_->txtSizeDelete->clear();
    ui_->lblMB->setEnabled(false);
  }
}

void TaskEditor::SizeChoiceChanged(int index) {
  // Only the manual entry takes a typed size in MB. Any other choice disables the field and
  // empties it.
  const bool manual = index == engine::kSizeManualIndex;
  ui_->txtSizeDelete->setEnabled(manual);
  ui_->lblMB->setEnabled(manual);
  if (!manual) ui_->txtSizeDelete->clear();
}

// ---- Targets -------------------------------------------------------------------------------------

void TaskEditor::ShowTargetPage(QCheckBox* box, bool showTab) {
  // The copy-folder box, or any other box, falls through to the LAN tab.
  const int tab = box == ui_->checkSaveFolder ? kTabHdd
                  : box == ui_->checkFTP      ? kTabFtp
                  : box == ui_->checkDisc     ? kTabCd
                                              : kTabLan;
  // With showTab false, only the current page changes.
  if (showTab) ShowTargetTab(tab, true);
  ui_->PageControlSaveArchive->setCurrentIndex(tab);
}

// The disc box has nothing to empty here.
void TaskEditor::EmptyTargetPage(QCheckBox* box) {
  if (box == ui_->checkSaveFolder) {
    ui_->txtSaveFolder->clear();
  } else if (box == ui_->checkFTP) {
    for (QLineEdit* e : {ui_->txtAddressFTP, ui_->txtLoginFTP, ui_->txtPasswordFTP, ui_->txtChangeDirFTP}) e->clear();
    // The port goes back to 21 rather than to empty.
    ui_->txtPortFTP->setText(QStringLiteral("21"));
  } else if (box == ui_->checkCopyFolders) {
    ui_->listCopyFolders->clear();
    ui_->cmbDeleteFolderCopy->setEnabled(false);
  }
}

TaskEditor::~TaskEditor() {
  // A std::thread that is still joinable when destroyed ends the program, so any scan is waited
  // for here.
  if (drive_scan_.joinable()) drive_scan_.join();
}

// Asking the system for its drives can take seconds, so it is not done on the window's thread. A
// scan under way also answers a request made meanwhile: the drives are the same.
void TaskEditor::DetectDrives(const QString& wanted) {
  // Recorded even while a scan is running, so the results select the most recent wanted drive.
  wanted_drive_ = wanted;
  ui_->cmbDrives->clear();
  // The thread stays joinable until the queued callback joins it, so a running scan's results also
  // answer this request.
  if (drive_scan_.joinable()) return;
  // The detector is copied into the thread, and the thread reads no other member.
  drive_scan_ = std::thread([this, detect = detect_devices_] {
    QString problem;
    // Without a detector the list is empty, and DrivesFound shows its warning.
    const QStringList drives = detect ? detect(&problem) : QStringList();
    // The queued call runs on this object's thread. There it joins the worker, which has already
    // reached its last step, and passes the results on.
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
  if (!ui_->checkDisc->isChecked()) return;
  ui_->cmbDrives->clear();
  ui_->cmbDrives->addItems(drives);
  // Records whether any drive was found.
  devices_found_ = !drives.isEmpty();
  if (devices_found_) {
    ShowTargetPage(ui_->checkDisc, true);
    // The exact, case-sensitive name is selected; when it is missing, the first drive is selected.
    const int i = ui_->cmbDrives->findText(wanted_drive_, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    ui_->cmbDrives->setCurrentIndex(i >= 0 ? i : 0);
    UpdateOk();
    return;
  }
  // The detector's own message is shown when it gave one; otherwise a general one.
  hooks_.Warn(this, problem.isEmpty() ? QStringLiteral("No devices for burning CDs/DVDs are detected in the system!")
                                      : problem);
  ShowTargetTab(kTabCd, false);
  // Unticked by code, so TargetClicked does not run for it.
  ui_->checkDisc->setChecked(false);
  // When neither the HDD tab nor the FTP tab is visible, the HDD tab is shown again.
  if (!ui_->PageControlSaveArchive->isTabVisible(kTabHdd) && !ui_->PageControlSaveArchive->isTabVisible(kTabFtp))
    ShowTargetTab(kTabHdd, true);
  UpdateOk();
}

// Ticking the disc box starts a drive scan, and ticking any other box shows its page. Unticking
// the only ticked box is undone with a warning.
void TaskEditor::TargetClicked(QCheckBox* box) {
  if (box->isChecked()) {
    if (box == ui_->checkDisc)
      DetectDrives();
    else
      ShowTargetPage(box, true);
    UpdateOk();
    return;
  }
  bool another = false;
  for (QCheckBox* c : {ui_->checkSaveFolder, ui_->checkFTP, ui_->checkDisc, ui_->checkCopyFolders})
    if (c != box && c->isChecked()) another = true;
  if (!another) {
    ShowTargetPage(box, true);
    hooks_.Warn(this, kAtLeastOne);
    box->setChecked(true);
    UpdateOk();
    return;
  }
  // The same box-to-tab mapping as in ShowTargetPage.
  const int tab = box == ui_->checkSaveFolder ? kTabHdd
                  : box == ui_->checkFTP      ? kTabFtp
                  : box == ui_->checkDisc     ? kTabCd
                                              : kTabLan;
  ShowTargetTab(tab, false);
  EmptyTargetPage(box);
  // The next page shown is the save folder if it is ticked, then FTP, then the first ticked box
  // among FTP, disc and copy folders.
  if (ui_->checkSaveFolder->isChecked())
    ShowTargetPage(ui_->checkSaveFolder, false);
  else if (box == ui_->checkSaveFolder && ui_->checkFTP->isChecked())
    ShowTargetPage(ui_->checkFTP, false);
  else
    for (QCheckBox* c : {ui_->checkFTP, ui_->checkDisc, ui_->checkCopyFolders})
      if (c->isChecked()) {
        ShowTargetPage(c, false);
        break;
      }
  UpdateOk();
}

// ---- The OK rule and saving ----------------------------------------------------------------------

store::SourceList TaskEditor::Sources() const {
  // Reads back the kind that AddSource stored under UserRole and the name shown in column 0, in
  // list order.
  store::SourceList out;
  for (int i = 0; i < ui_->ListFiles->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ui_->ListFiles->topLevelItem(i);
    out.push_back(store::SourceEntry::FromStored(item->data(0, Qt::UserRole).toInt(), item->text(0)));
  }
  return out;
}

QStringList TaskEditor::CopyFolders() const {
  QStringList out;
  for (int i = 0; i < ui_->listCopyFolders->count(); ++i) out << ui_->listCopyFolders->item(i)->text();
  return out;
}

// A stored limit of 0 or less shows the default limit.
void TaskEditor::ShowAroundRun(const TaskRecord& r) {
  ui_->txtCommandBefore->setText(r.command_before);
  ui_->txtCommandAfter->setText(r.command_after);
  ui_->checkCommandNeeded->setChecked(r.command_needed);
  ui_->checkCommandNeeded->setEnabled(!r.command_before.isEmpty());
  ui_->spinCommandLimit->setValue(r.command_limit > 0 ? r.command_limit : engine::kDefaultCommandLimit);
  ui_->spinSpeedCap->setValue(r.speed_kb);
  ui_->checkWaitPower->setChecked(r.wait_for_power);
}

// The reverse of ShowAroundRun, written into the form.
void TaskEditor::ReadAroundRun(engine::TaskForm& f) const {
  f.command_before = ui_->txtCommandBefore->text();
  f.command_after = ui_->txtCommandAfter->text();
  f.command_needed = ui_->checkCommandNeeded->isChecked();
  f.command_limit = ui_->spinCommandLimit->value();
  f.speed_kb = ui_->spinSpeedCap->value();
  f.wait_power = ui_->checkWaitPower->isChecked();
}

// Copies the widgets without checking anything. UpdateOk and Save both judge the result with
// OkRule.
engine::TaskForm TaskEditor::Form() const {
  engine::TaskForm f;
  f.name = ui_->txtTaskName->text();
  // When none of the other four buttons is checked, the schedule is a once task.
  f.schedule = ui_->radEveryDay->isChecked()      ? SCHEDULE_DAILY
               : ui_->radEveryWeek->isChecked()   ? SCHEDULE_WEEKLY
               : ui_->radEveryMesyac->isChecked() ? SCHEDULE_MONTHLY
               : ui_->radLoadProgram->isChecked() ? SCHEDULE_AT_STARTUP
                                                  : SCHEDULE_ONCE;
  f.date = ui_->cmbDate->date();
  f.time = ui_->cmbTime->time();
  f.weekday = weekday_;
  f.month_day = ui_->txtMesyac->text();
  f.password_on = ui_->checkSetPassword->isChecked();
  // With the password switched off, both password fields reach the form empty and AES is off.
  f.password = f.password_on ? ui_->txtPassword->text() : QString();
  f.password_repeat = f.password_on ? ui_->txtPasswordRepeat->text() : QString();
  f.zip_aes = f.password_on && ui_->radAesZip->isChecked();
  f.destinations.saveFolder = ui_->checkSaveFolder->isChecked();
  f.destinations.ftp = ui_->checkFTP->isChecked();
  f.destinations.disc = ui_->checkDisc->isChecked();
  f.destinations.folders = ui_->checkCopyFolders->isChecked();
  f.save_folder = ui_->txtSaveFolder->text();
  f.ftp_address = ui_->txtAddressFTP->text();
  f.ftp_port = ui_->txtPortFTP->text();
  f.ftp_login = ui_->txtLoginFTP->text();
  f.ftp_password = ui_->txtPasswordFTP->text();
  f.ftp_folder = ui_->txtChangeDirFTP->text();
  f.drive = ui_->cmbDrives->currentText();
  f.backup_mode = ui_->CmbAddDataArchive->currentIndex();
  f.compression = ui_->cmbModeCompression->currentData().toInt();
  f.mirror = ui_->checkStorePath->isChecked();
  f.read_only = ui_->checkAddFileOnlyRead->isChecked();
  f.hidden = ui_->checkAddFileHidden->isChecked();
  f.system = ui_->checkAddSystemFile->isChecked();
  f.auto_delete = ui_->checkAutoDeleteArchive->isChecked();
  f.no_compress = ui_->txtFileNameNoCompress->text();
  f.catch_up = ui_->checkCatchUp->isChecked();
  f.full_every = ui_->spinFullEvery->value();
  // -1: as the schedule suggests (three times its interval), worked out when the task is saved.
  if (ui_->spinStaleDays->value() >= 0) f.stale_days = ui_->spinStaleDays->value();
  f.check_copies = ui_->cmbCheckCopies->currentIndex();
  ReadAroundRun(f);
  f.removal = ui_->checkDateDelete->isChecked()   ? REMOVAL_BEFORE_DATE
              : ui_->checkWeekDelete->isChecked() ? REMOVAL_OLDER_WEEKS
              : ui_->checkDayDelete->isChecked()  ? REMOVAL_OLDER_DAYS
              : ui_->checkFreeHDD->isChecked()    ? REMOVAL_LOW_FREE_SPACE
                                                  : REMOVAL_NONE;
  f.removal_date = ui_->cmbDateDelete->date();
  f.removal_weeks = ui_->cmbWeekDelete->currentText();
  f.removal_days = ui_->cmbDayDelete->currentText();
  f.size_index = ui_->cmbSizeDelete->currentIndex();
  f.size_text = ui_->txtSizeDelete->text();
  f.sources = Sources();
  f.copy_folders = CopyFolders();
  return f;
}

void TaskEditor::UpdateOk() {
  // setText emits textChanged, which runs UpdateOk once more. For example, a 31-character name
  // becomes 30 characters, the second pass finds nothing to cut, and it runs the rule.
  if (ui_->txtTaskName->text().size() > 30) ui_->txtTaskName->setText(ui_->txtTaskName->text().left(30));
  const engine::OkVerdict v = engine::OkRule(Form(), TaskNames(), OpeningName());
  ui_->cmdSave->setEnabled(v.ok);
  // Set on every pass so a language change shows up.
  ui_->lblNameTaken->setText(Or(texts_.lng_warning_error_task_name_taken, "A task with this name already exists!"));
  ui_->lblNameTaken->setVisible(v.name_taken);
  // Said only once the second field holds something: while it is being typed it differs anyway.
  ui_->lblPasswordsDiffer->setVisible(v.passwords_differ && !ui_->txtPasswordRepeat->text().isEmpty());
}

QString TaskEditor::TaskName() const { return ui_->txtTaskName->text(); }

void TaskEditor::HideNameTaken() { ui_->lblNameTaken->hide(); }

QStringList TaskEditor::TaskNames() const { return tasks_ ? tasks_->TaskNames() : QStringList(); }

// The rule is checked again at save time. A length problem is warned about and stops the save.
bool TaskEditor::Save() {
  if (!tasks_) return false;
  const engine::TaskForm f = Form();
  if (!engine::OkRule(f, TaskNames(), OpeningName()).ok) return false;
  TaskRecord image = engine::RecordImage(f);
  const QString problem = engine::LengthProblem(image);
  if (!problem.isEmpty()) {
    hooks_.Warn(this, problem);
    return false;
  }
  if (is_new_) {
    // InsertTask returns 0 on success. On failure this returns false without a warning.
    if (tasks_->InsertTask(image) != 0) return false;
    WarnIfAlreadyPassed(f, image);
    return true;
  }
  // An update keeps the id the task was loaded with.
  image.id = loaded_.id;
  if (tasks_->UpdateTask(image) == 0) {
    WarnIfAlreadyPassed(f, image);
    return true;
  }
  // A rewrite that did not reach the tables is said, not passed over.
  if (shell_) shell_->ShowWarning(WarningForm::ErrorSaveTask);
  return false;
}

void TaskEditor::WarnIfAlreadyPassed(const engine::TaskForm& f, const TaskRecord& image) {
  // Only once tasks have a start time that can pass.
  if (f.schedule != SCHEDULE_ONCE) return;
  // A once task that has run is saved again for other changes without a word.
  if (!is_new_ && loaded_.schedule_type == image.schedule_type && loaded_.schedule_date == image.schedule_date &&
      loaded_.schedule_time == image.schedule_time)
    return;
  const QDateTime now = clock_.Now();
  // Both sides are cut to whole seconds. For example, a once task for 10:00:00 today saved at
  // 10:00:30 is warned about; saved at 09:59:00 it is not.
  if (QDateTime(f.date, QTime(f.time.hour(), f.time.minute(), f.time.second())) >=
      QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second())))
    return;
  hooks_.Warn(this, QStringLiteral("The date and time of this task have already passed: it will not run by itself. "
                                   "Change them, or run the task by hand."));
}

void TaskEditor::accept() {
  // When Save fails the window stays open, with the user's input intact.
  if (Save()) QDialog::accept();
}

// ---- Sources -------------------------------------------------------------------------------------

void TaskEditor::AddSource(const store::SourceEntry& entry) {
  // The picture tells file from folder.
  auto* item = new QTreeWidgetItem(ui_->ListFiles, {entry.StoredName()});
  // Sources() reads the kind back from UserRole.
  item->setData(0, Qt::UserRole, entry.StoredKind());
  const bool folder = entry.kind == store::SourceEntry::Kind::Folder;
  item->setIcon(0, style()->standardIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
  // The newest source becomes current, and both delete buttons are enabled.
  ui_->ListFiles->setCurrentItem(item);
  ui_->cmdDelete->setEnabled(true);
  ui_->cmdDeleteAll->setEnabled(true);
  UpdateOk();
}

// Returns true for an entry not yet listed. Otherwise it warns with the file or folder wording and
// returns false.
bool TaskEditor::NewToList(bool listed, const QString& shown, bool folder) {
  if (!listed) return true;
  hooks_.Warn(this, (folder ? QStringLiteral("The folder: ") : QStringLiteral("The file: ")) + shown +
                        QStringLiteral(" is already in the list."));
  return false;
}

void TaskEditor::AddFilesWithDialog() {
  // Sources() is read again for each file, so files added earlier in the loop count as listed.
  for (const QString& path : choose_files_()) {
    const store::SourceEntry entry = store::SourceEntry::File(path);
    if (NewToList(engine::ContainsNoCase(Sources(), entry), path, false)) AddSource(entry);
  }
}

void TaskEditor::AddFileManually() {
  fileEntryDialog->Prepare();
  // Cancelling the dialog, or leaving it empty, adds nothing.
  if (!hooks_.Run(fileEntryDialog)) return;
  const QString path = fileEntryDialog->Text();
  if (path.isEmpty()) return;
  const store::SourceEntry entry = store::SourceEntry::File(path);
  if (NewToList(engine::ContainsNoCase(Sources(), entry), path, false)) AddSource(entry);
}

// When the mask dialog is cancelled, include and exclude are left untouched and the call returns
// false.
bool TaskEditor::AskMasks(QString* include, QString* exclude) {
  maskDialog->Prepare();
  if (!hooks_.Run(maskDialog)) return false;
  *include = maskDialog->Include();
  *exclude = maskDialog->Exclude();
  return true;
}

// The folder is chosen first and the masks after. Cancelling either step adds nothing.
void TaskEditor::AddFolderWithDialog() {
  const QString folder = choose_folder_(QStringLiteral("Select the folder to add to the backup:"));
  if (folder.isEmpty()) return;
  QString include, exclude;
  if (!AskMasks(&include, &exclude)) return;
  const store::SourceEntry entry = engine::FolderEntry(folder, include, exclude, engine::FolderFrom::Dialog);
  // The warning names the entry by its stored name.
  if (NewToList(engine::ContainsNoCase(Sources(), entry), entry.StoredName(), true)) AddSource(entry);
}

void TaskEditor::AddFolderManually() {
  pathEntryDialog->Prepare();
  if (!hooks_.Run(pathEntryDialog)) return;
  const QString folder = pathEntryDialog->Folder();
  if (folder.isEmpty()) return;
  const store::SourceEntry entry =
      engine::FolderEntry(folder, pathEntryDialog->Include(), pathEntryDialog->Exclude(), engine::FolderFrom::Manual);
  if (NewToList(engine::ContainsNoCase(Sources(), entry), entry.StoredName(), true)) AddSource(entry);
}

void TaskEditor::AddSpecialFolder(QStandardPaths::StandardLocation where) {
  // Checked before the masks are asked for: nothing to choose masks for otherwise.
  const QString folder = special_folder_(where);
  // An empty location or a path that is not a directory stops here, with a warning naming the
  // location by QStandardPaths::displayName.
  if (folder.isEmpty() || !QFileInfo(folder + QLatin1Char('/')).isDir()) {
    const QString kind = QStandardPaths::displayName(where);
    hooks_.Warn(this, QStringLiteral("No folder for copying is detected! ") +
                          (folder.isEmpty() ? QStringLiteral("The system names no %1 folder.").arg(kind)
                                            : QStringLiteral("The %1 folder '%2' does not exist.").arg(kind, folder)));
    return;
  }
  QString include, exclude;
  if (!AskMasks(&include, &exclude)) return;
  // Added directly from the special folder and its masks.
  AddSource(engine::FolderEntry(folder, include, exclude, engine::FolderFrom::SpecialFolder));
}

// Removes a single item: the earliest in list order among those selected.
void TaskEditor::RemoveSource() {
  const QList<QTreeWidgetItem*> selected = ui_->ListFiles->selectedItems();
  // With nothing selected, item stays null and the loop below does not run; deleting a null
  // pointer does nothing.
  QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
  // The first selected in list order, as the list shows them.
  for (QTreeWidgetItem* s : selected)
    if (ui_->ListFiles->indexOfTopLevelItem(s) < ui_->ListFiles->indexOfTopLevelItem(item)) item = s;
  // Deleting a QTreeWidgetItem also takes it out of its tree.
  delete item;
  // The delete buttons are disabled once the list is empty.
  if (ui_->ListFiles->topLevelItemCount() == 0) {
    ui_->cmdDelete->setEnabled(false);
    ui_->cmdDeleteAll->setEnabled(false);
  }
  UpdateOk();
}

void TaskEditor::RemoveAllSources() {
  ui_->ListFiles->clear();
  ui_->cmdDelete->setEnabled(false);
  ui_->cmdDeleteAll->setEnabled(false);
  UpdateOk();
}

// ---- Folders of the targets ----------------------------------------------------------------------

void TaskEditor::ChooseSaveFolder() {
  // Cancelling the chooser leaves the current folder as it is.
  const QString folder = choose_folder_(QStringLiteral("Select the folder for saving the results:"));
  if (!folder.isEmpty()) ui_->txtSaveFolder->setText(folder);
}

void TaskEditor::AddCopyFolder(const QString& folder) {
  // Duplicates are found without regard to case and are warned about.
  if (!NewToList(engine::ContainsNoCase(CopyFolders(), folder), folder, true)) return;
  ui_->listCopyFolders->addItem(folder);
  ui_->cmbDeleteFolderCopy->setEnabled(true);
  UpdateOk();
}

void TaskEditor::AddCopyFolderWithDialog() {
  const QString folder = choose_folder_(QStringLiteral("Select the folder for saving the results:"));
  if (!folder.isEmpty()) AddCopyFolder(folder);
}

void TaskEditor::AddCopyFolderManually() {
  folderEntryDialog->Prepare();
  if (!hooks_.Run(folderEntryDialog)) return;
  // TypedCopyFolder yields nothing for text it does not accept, and then nothing is added.
  if (const auto folder = engine::TypedCopyFolder(folderEntryDialog->Text())) AddCopyFolder(*folder);
}

void TaskEditor::RemoveCopyFolder() {
  const QList<QListWidgetItem*> selected = ui_->listCopyFolders->selectedItems();
  // Only the first entry that selectedItems returns is removed.
  if (!selected.isEmpty()) delete selected.first();
  // The delete button stays enabled while entries remain.
  ui_->cmbDeleteFolderCopy->setEnabled(ui_->listCopyFolders->count() > 0);
  UpdateOk();
}

void TaskEditor::SelectFtpFromList() {
  // The hooks are handed over before Prepare, so the list dialog uses the same warning and run
  // paths.
  ftpServerListDialog->SetHooks(hooks_);
  ftpServerListDialog->Prepare();
  if (!hooks_.Run(ftpServerListDialog)) return;
  // The chosen title is read from the server list under the program folder. When the title is not
  // found, the FTP fields are left as they were.
  const std::optional<FtpConnection> c = FtpServerList(paths_.program).Read(ftpServerListDialog->SelectedTitle());
  if (!c) return;
  ui_->txtAddressFTP->setText(c->address);
  // The port is copied as text, exactly as stored.
  ui_->txtPortFTP->setText(c->port);
  ui_->txtLoginFTP->setText(c->login);
  ui_->txtPasswordFTP->setText(c->password);
  ui_->txtChangeDirFTP->setText(c->folder);
}
