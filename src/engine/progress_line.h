#pragma once
// One status line that a task run from the command line rewrites in place on a terminal.
#include <QString>
#include <functional>

// What follows the stage on the line while an archive is packed: the rate (once a second has
// passed) and the name of the file being packed, the whole line cut to the terminal's width.
QString PackingDetailText(const QString& file, long long bytesDone, double seconds);
// The line as shown on a terminal of the given width: longer text is cut with an ellipsis.
QString FitToWidth(const QString& text, int columns);

class ProgressLine {
 public:
  // write prints raw text (no line end added); without it the line stays silent.
  // columns: the terminal's width.
  explicit ProgressLine(std::function<void(const QString&)> write, int columns = 80);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A run's tray hint ("task\rstage: N%") becomes the line; any other hint (the idle caption
  // once the run has ended) wipes it.
  void Show(const QString& trayHint);
  // Wipes the line so an ordinary line can be printed; the next Show draws it again.
  void Clear();
  // Leaves the line standing and moves to the next one.
  void End();

 private:
  std::function<void(const QString&)> write_;
  int columns_;
  QString shown_;  // the text on the terminal now; empty when none
};
