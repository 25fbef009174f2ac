#pragma once
// Recording fakes of the ports through which the core reaches the screen (shared/ui_ports.h).
// Each keeps what it was asked to show, so a test reads it back instead of looking at a window.
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

#include "shared/ui_ports.h"

namespace hktest {

class FakeMessages : public IMessages {
 public:
  void ShowMessage(const QString& text, MessageIcon icon) override {
    texts << text;
    icons.push_back(icon);
  }
  QStringList texts;
  std::vector<MessageIcon> icons;
};

class FakeTaskListView : public ITaskListView {
 public:
  void ClearRows() override { rows.clear(); }
  void AddRow(const TaskListRow& row) override { rows.push_back(row); }
  std::vector<TaskListRow> rows;
};

class FakeLogView : public ILogView {
 public:
  void AppendLine(const QString& line) override { appended << line; }
  void SetLines(const QStringList& lines) override {
    shown = lines;
    ++sets;
  }
  QStringList appended, shown;
  int sets = 0;
};

// What a run showed: every call in order in `events` ("hint ...", "caption R ...",
// "progress P/M", "animate"), and each kind on its own. on_show runs at every call with the
// number of calls so far, which is how a test presses Stop or moves its clock mid-run.
class FakeRunView : public IRunView {
 public:
  void SetTrayHint(const QString& hint) override {
    hints << hint;
    events << QStringLiteral("hint ") + hint;
    Shown();
  }
  void SetRowCaption(int row, const QString& caption) override {
    captions << caption;
    events << QStringLiteral("caption %1 ").arg(row) + caption;
    Shown();
  }
  void SetProgress(int position, int maximum) override {
    positions.push_back(position);
    progress = position;
    events << QStringLiteral("progress %1/%2").arg(position).arg(maximum);
    Shown();
  }
  void SetTrayRunAnimation(bool on) override {
    if (on) events << QStringLiteral("animate");
    Shown();
  }
  void SetPackingDetail(const QString&, long long) override { Shown(); }
  void SetTrayWarning(const QString& warning) override { tray_warning = warning; }

  // The events of one kind, e.g. Only("progress").
  QStringList Only(const QString& kind) const {
    QStringList out;
    for (const QString& e : events)
      if (e.startsWith(kind)) out << e;
    return out;
  }

  QStringList events, hints, captions;
  QString tray_warning;
  std::vector<int> positions;
  int progress = 0;  // the last position
  int shows = 0;
  std::function<void(int show)> on_show;

 private:
  void Shown() {
    ++shows;
    if (on_show) on_show(shows);
  }
};

class FakeLanguageView : public ILanguageView {
 public:
  void ApplyLanguageText(const LanguageText& t) override { texts.push_back(t); }
  std::vector<LanguageText> texts;
};

// The task editor is never shown: it always comes back as cancelled.
class FakeShell : public IShell {
 public:
  void EnableMainUi(bool anyTask) override { enabled.push_back(anyTask); }
  void ShowWarning(WarningForm form) override { warnings.push_back(form); }
  bool RunTaskEditor(bool) override { return false; }
  bool TaskEditorVisible() const override { return false; }
  void ExitProgram() override { ++exits; }

  std::vector<WarningForm> warnings;
  std::vector<bool> enabled;
  int exits = 0;
};

// A run's host without a window. Row captions come from `list` when the test gives one.
class FakeRunHost : public IRunHost {
 public:
  void SetBusyUi(bool on) override { busy.push_back(on); }
  void SetSchedulerEnabled(bool on) override { enabled = on; }
  bool SchedulerEnabled() const override { return enabled; }
  bool AnyDialogOpen() const override { return dialog_open; }
  void EnableMainUi(bool) override {}
  QString RowCaption(int row) const override {
    return list && row >= 0 && row < static_cast<int>(list->rows.size()) ? list->rows[row].caption : QString();
  }
  void SetRowImage(int row, int image) override { images.push_back({row, image}); }
  void RestoreFromTray() override {}
  void ShowMessage(const QString& text, MessageIcon) override { messages << text; }
  void ShowWarningRunTask() override { ++run_warnings; }
  void ExitProgram() override { ++exits; }

  const FakeTaskListView* list = nullptr;
  bool enabled = true, dialog_open = false;
  std::vector<bool> busy;
  std::vector<std::pair<int, int>> images;
  QStringList messages;
  int run_warnings = 0, exits = 0;
};

}  // namespace hktest
