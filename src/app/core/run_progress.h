#pragma once
// Texts of the progress displays that accompany long operations (no log lines).
#include <QString>

#include "app/core/ui_interfaces.h"

class TDATA_PROGRAM;

// "   [N%] name": the caption of the running task's row.
QString ProgressRowCaption(int percent, const QString& taskName);

// Archiving: tray hint, progress bar and row caption for N percent done.
void ShowArchiveProgress(IRunView& view, const TDATA_PROGRAM& data, int percent);

// Disc burning, once a second: erasing (percent) or writing (bytes written of maximum blocks).
void ShowEraseProgress(IRunView& view, const TDATA_PROGRAM& data, int percent);
void ShowBurnProgress(IRunView& view, const TDATA_PROGRAM& data, long long bytesWritten, int maximumBlocks);

// The run has ended: the row shows the task name again, the tray its idle hint.
void ShowRunEnded(IRunView& view, const TDATA_PROGRAM& data);
