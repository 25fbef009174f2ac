#pragma once
// Texts of the progress displays that accompany long operations (no log lines).
#include <QString>

#include "shared/ui_ports.h"

// The run the displays speak of: its task-list row and task name, and the language file's word
// for "Task".
struct RunSubject {
  int row = -1;
  QString task_name;
  QString task_word;
};

// "   [N%] name": the caption of the running task's row.
QString ProgressRowCaption(int percent, const QString& taskName);

// Archiving: tray hint, progress bar and row caption for N percent done.
void ShowArchiveProgress(IRunView& view, const RunSubject& run, int percent);

// Disc burning, once a second: erasing (percent) or writing (bytes written of maximum blocks).
void ShowEraseProgress(IRunView& view, const RunSubject& run, int percent);
void ShowBurnProgress(IRunView& view, const RunSubject& run, long long bytesWritten, int maximumBlocks);

// The run has ended: the row shows the task name again, the tray its idle hint.
void ShowRunEnded(IRunView& view, const RunSubject& run);
