#pragma once
// One status line that a task run from the command line rewrites in place on a terminal.
#include <QString>
#include <functional>

class TProgressLine {
 public:
  // write prints raw text (no line end added); without it the line stays silent.
  explicit TProgressLine(std::function<void(const QString&)> write);
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // A run's tray hint ("task\rstage: N%") becomes the line; any other hint (the idle caption
  // once the run has ended) wipes it.
  void Show(const QString& trayHint);
  // Wipes the line so an ordinary line can be printed; the next Show draws it again.
  void Clear();
  // Leaves the line standing and moves to the next one.
  void End();

 private:
  std::function<void(const QString&)> write_;
  QString shown_;  // the text on the terminal now; empty when none
};
