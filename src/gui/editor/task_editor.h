#pragma once
// The task editor: the modal dialog in which a task is created or changed.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <thread>

#include "engine/task_form.h"
#include "gui/common/form_hooks.h"
#include "shared/clock.h"
#include "shared/ui_ports.h"

namespace Ui {
class TaskEditor;
}
struct AppPaths;
class LanguageLoader;
struct UiTexts;
class TaskService;
class MaskDialog;
class FileEntryDialog;
class PathEntryDialog;
class FolderEntryDialog;
class FtpServerListDialog;

class TaskEditor : public QDialog {
  Q_OBJECT
 public:
  // The FTP server list is in the program folder of paths; titles and captions come from texts
  // and the language file.
  TaskEditor(const AppPaths& paths, const UiTexts& texts, const LanguageLoader& language, const IClock& clock,
             QWidget* parent = nullptr);
  ~TaskEditor() override;

  // The recordable drives; empty: none found, and problem then holds the text to show (which
  // tells no drive from a detection that failed).
  std::function<QStringList(QString* problem)>& detect_devices() { return detect_devices_; }
  // Message boxes and the editor's own dialogs (tests answer them).
  FormHooks& hooks() { return hooks_; }
  // The desktop's file and folder choosers (tests give the answer).
  std::function<QStringList()>& choose_files() { return choose_files_; }
  std::function<QString(const QString& title)>& choose_folder() { return choose_folder_; }
  // The user's special folders; empty when the desktop knows none.
  std::function<QString(QStandardPaths::StandardLocation)>& special_folder() { return special_folder_; }
  // Where a task is loaded from and saved to; set by the owner once the program folder is known.
  void SetTaskService(TaskService* tasks) { tasks_ = tasks; }
  // Where the editor's warnings show; may stay unset.
  void SetShell(IShell* shell) { shell_ = shell; }

  // Opening: empties the boxes for a new task, or loads a stored one (false when it is gone).
  void PrepareNew();
  bool LoadTask(int id);
  // A new task is being edited, not a stored one.
  bool IsNew() const { return is_new_; }
  // What the controls hold.
  engine::TaskForm Form() const;
  // Saves through the task service; true when saved. On failure the dialog stays open.
  bool Save();
  // The task's name as typed.
  QString TaskName() const;
  // The note that the name is taken goes, once the editor has closed.
  void HideNameTaken();

  // Pickers.
  void AddFilesWithDialog();
  void AddFileManually();
  void AddFolderWithDialog();
  void AddFolderManually();
  void AddSpecialFolder(QStandardPaths::StandardLocation where);
  void RemoveSource();
  void RemoveAllSources();
  void ChooseSaveFolder();
  void AddCopyFolderWithDialog();
  void AddCopyFolderManually();
  void RemoveCopyFolder();
  void SelectFtpFromList();

  // The OK-button rule.
  void UpdateOk();

 public Q_SLOTS:
  void accept() override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildUi();
  void SetUpDataPage();
  void SetUpOptionsPage();
  void SetUpSavePage();
  void ApplySchedule();
  void ClickWeekday(QAction* item);
  void ClickDay(QAction* item);
  void ApplyRemovalRule();
  // The page of what happens around a run: the commands, the speed cap, the wait for power.
  void ShowAroundRun(const TaskRecord& r);
  void ReadAroundRun(engine::TaskForm& f) const;
  void RemovalClicked(QCheckBox* box);
  void SizeChoiceChanged(int index);
  void SetPasswordOn(bool on);
  void TargetClicked(QCheckBox* box);
  void EmptyTargetPage(QCheckBox* box);
  // Scans for the drives off this thread; the box is filled, and wanted chosen when listed, once
  // the scan is done.
  void DetectDrives(const QString& wanted = QString());
  void DrivesFound(const QStringList& drives, const QString& problem);
  void ShowTargetPage(QCheckBox* box, bool showTab);
  void ShowTargetTab(int tab, bool shown);
  void AddSource(const store::SourceEntry& entry);
  // Whether an item is new to its list (listed: found there, in any case); when it is not, the
  // user is told, with the item named as shown.
  bool NewToList(bool listed, const QString& shown, bool folder);
  bool AskMasks(QString* include, QString* exclude);
  void AddCopyFolder(const QString& folder);
  void OpenForShowing();
  QString OpeningName() const;
  // The names of the tasks in the list, which a new name must not repeat.
  QStringList TaskNames() const;
  store::SourceList Sources() const;
  QStringList CopyFolders() const;
  // A once task saved for a moment already gone never runs by itself: the user is told.
  void WarnIfAlreadyPassed(const engine::TaskForm& f, const TaskRecord& image);

  std::unique_ptr<Ui::TaskEditor> ui_;
  // Made here, beside the form's: the cover over the date and time, the pop-up menus (their
  // items named as the language file knows them) and the editor's own dialogs.
  QWidget* date_time_cover_;
  QMenu *week_menu_, *day_menu_;
  QList<QAction*> week_items_;  // Monday ... Sunday
  QList<QAction*> day_items_;   // N1 ... N31
  QMenu *file_menu_, *folder_menu_, *copy_folder_menu_;
  MaskDialog* maskDialog;
  FileEntryDialog* fileEntryDialog;
  PathEntryDialog* pathEntryDialog;
  FolderEntryDialog* folderEntryDialog;
  FtpServerListDialog* ftpServerListDialog;

  std::function<QStringList(QString* problem)> detect_devices_;
  FormHooks hooks_;
  TaskService* tasks_ = nullptr;
  IShell* shell_ = nullptr;
  std::function<QStringList()> choose_files_;
  std::function<QString(const QString& title)> choose_folder_;
  std::function<QString(QStandardPaths::StandardLocation)> special_folder_;
  const AppPaths& paths_;
  const UiTexts& texts_;
  const LanguageLoader& language_;
  const IClock& clock_;
  QStringList loaded_copy_folders_;
  // A new task is edited, else the stored task loaded_ as it was loaded.
  bool is_new_ = true;
  TaskRecord loaded_;
  bool devices_found_ = false;
  std::thread drive_scan_;
  QString wanted_drive_;
  QDateTimeEdit* clicked_into_ = nullptr;  // the date or time box a click just gave the focus
  // The part of the date or time box the last typed digit went into.
  bool last_key_was_digit_ = false;
  QDateTimeEdit::Section section_before_digit_ = QDateTimeEdit::NoSection;
  // The digits and separators typed into the time box since it got the focus or a click.
  QString typed_time_;
  QAction* last_weekday_ = nullptr;
  QAction* last_day_ = nullptr;
  int weekday_ = 2;
};
