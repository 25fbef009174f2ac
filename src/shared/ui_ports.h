#pragma once
// The small interfaces through which the core reaches the screen. The windows implement them;
// the headless host implements them with standard output and standard error.
#include <QString>
#include <QStringList>

#include "shared/codes.h"

enum class MessageIcon { Information, Warning, Error };

// Message boxes with the caption "Vorbex".
class IMessages {
 public:
  virtual ~IMessages() = default;
  virtual void ShowMessage(const QString& text, MessageIcon icon) = 0;
};

// The one-message warning windows of the main window.
enum class WarningForm {
  SelectEdit,
  SelectDelete,
  SelectRun,
  ErrorAddTask,
  ErrorSaveTask,
  ErrorDeleteTask,
  ErrorFormatDate
};

// One row of the task list as the main window shows it.
struct TaskListRow {
  QString caption;  // task name
  int image = IMAGE_TASK_IDLE;
  QStringList sub_texts;  // schedule, time, targets, status
  TaskStatus status = TaskStatus::NotExecuted;
  int task_id = 0;
  int stale_days = 0;  // the task's number of days before it counts as stale; 0: never
};

// The task list of the main window.
class ITaskListView {
 public:
  virtual ~ITaskListView() = default;
  virtual void ClearRows() = 0;
  virtual void AddRow(const TaskListRow& row) = 0;
};

// The event-log pane.
class ILogView {
 public:
  virtual ~ILogView() = default;
  virtual void AppendLine(const QString& line) = 0;
  virtual void SetLines(const QStringList& lines) = 0;
};

// Progress of a run as the user sees it: tray hint, the running row's caption, progress bar.
class IRunView {
 public:
  virtual ~IRunView() = default;
  virtual void SetTrayHint(const QString& hint) = 0;
  virtual void SetRowCaption(int row, const QString& caption) = 0;
  virtual void SetProgress(int position, int maximum) = 0;
  // The tray shows the animated run icons while a run works on its archive.
  virtual void SetTrayRunAnimation(bool /*on*/) {}
  // While an archive is packed: the file being packed and the bytes packed so far; an empty
  // file when packing has ended. For views that show more than the percentage.
  virtual void SetPackingDetail(const QString& /*file*/, long long /*bytesDone*/) {}
  // The tasks that have gone stale, one line each; empty when none has.
  virtual void SetTrayWarning(const QString& /*warning*/) {}
};

// Where a text of the language file goes on the screen.
enum class LanguageTarget {
  Caption,      // label, button, check box, frame, tab page, menu item
  WindowTitle,  // the window itself
  Column,       // column `index` of a list's header
  Hint,         // tool tip and status-bar hint
  ListReset,    // the list is emptied
  ListEntry,    // an entry appended to the list
  ListIndex,    // entry `index` of the list is selected
  ListItem,     // entry `index` of the list takes the text; the choice stays
  Member,       // a message text of the interface texts, not on the screen
};

// One text for one control, found by the object names of its window and of itself.
struct LanguageText {
  QString window;
  QString target;
  LanguageTarget kind = LanguageTarget::Caption;
  int index = 0;
  QString text;
};

// The windows that show the language file's captions.
class ILanguageView {
 public:
  virtual ~ILanguageView() = default;
  virtual void ApplyLanguageText(const LanguageText& text) = 0;
};

// What the core asks of the shell (main window or service).
class IShell {
 public:
  virtual ~IShell() = default;
  virtual void EnableMainUi(bool anyTask) = 0;
  virtual void ShowWarning(WarningForm form) = 0;
  // Shows the task editor modally; true when the user left it with OK. isNew: add, else edit.
  virtual bool RunTaskEditor(bool isNew) = 0;
  virtual bool TaskEditorVisible() const = 0;
  virtual void ExitProgram() = 0;
};

// The window (or the service) around a run.
class IRunHost {
 public:
  virtual ~IRunHost() = default;
  virtual void SetBusyUi(bool on) = 0;
  virtual void SetSchedulerEnabled(bool on) = 0;
  virtual bool SchedulerEnabled() const = 0;
  virtual bool AnyDialogOpen() const = 0;
  virtual void EnableMainUi(bool anyTask) = 0;
  virtual QString RowCaption(int row) const = 0;
  virtual void SetRowImage(int row, int image) = 0;
  virtual void RestoreFromTray() = 0;
  virtual void ShowMessage(const QString& text, MessageIcon icon) = 0;
  virtual void ShowWarningRunTask() = 0;
  // The task list could not be reopened after a run: the program ends.
  virtual void ExitProgram() = 0;
};
