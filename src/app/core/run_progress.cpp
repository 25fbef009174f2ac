/*
 * Builds the texts that the running task's row, the tray hint and the progress bar show while
 * archiving, erasing and burning a disc, and restores the idle texts when the run ends. Every
 * function drives only the given IRunView. Tray hints join the task and the stage with '\r', the
 * form TProgressLine::Show splits again.
 */
#include "app/core/run_progress.h"

#include "app/core/shell_core.h"
#include "config/core/tdata_program.h"

QString ProgressRowCaption(int percent, const QString& taskName) {
  return QStringLiteral("   [") + QString::number(percent) + QStringLiteral("%] ") + taskName;
}

void ShowArchiveProgress(IRunView& view, const TDATA_PROGRAM& data, int percent) {
  // Events are pumped before the texts change; the other functions here do not pump.
  view.PumpEvents();
  view.SetTrayHint(data.lng_warning_task + QStringLiteral(": ") + data.run_task_name + QLatin1Char('\r') +
                   QStringLiteral("archiving: ") + QString::number(percent) + QLatin1Char('%'));
  view.SetProgress(percent, 100);
  view.SetRowCaption(data.task_item, ProgressRowCaption(percent, data.run_task_name));
}

void ShowEraseProgress(IRunView& view, const TDATA_PROGRAM& data, int percent) {
  view.SetProgress(percent, 100);
  view.SetTrayHint(QStringLiteral("Task: ") + data.run_task_name + QLatin1Char('\r') + QStringLiteral("Checking the CD/DVD: ") +
                   QString::number(percent) + QLatin1Char('%'));
  view.SetRowCaption(data.task_item, ProgressRowCaption(percent, data.run_task_name));
}

void ShowBurnProgress(IRunView& view, const TDATA_PROGRAM& data, long long bytesWritten, int maximumBlocks) {
  // Positions are 2048-byte blocks: 1,048,576 bytes written is block 512, and with maximumBlocks
  // 2048 that is 25 percent. A zero maximum gives 0 percent instead of a division by zero.
  const long long position = bytesWritten / 2048;
  const int percent = maximumBlocks > 0 ? static_cast<int>(position * 100 / maximumBlocks) : 0;
  view.SetProgress(static_cast<int>(position), maximumBlocks);
  view.SetTrayHint(QStringLiteral("Task: ") + data.run_task_name + QLatin1Char('\r') + QStringLiteral("record on CD/DVD: ") +
                   QString::number(percent) + QLatin1Char('%'));
  view.SetRowCaption(data.task_item, ProgressRowCaption(percent, data.run_task_name));
}

void ShowRunEnded(IRunView& view, const TDATA_PROGRAM& data) {
  // Only the row caption and the tray hint are restored; the progress bar keeps its last value.
  view.SetRowCaption(data.task_item, data.run_task_name);
  view.SetTrayHint(ProgramCaption());
}
