/*
 * Turns a run's progress into the row caption, the progress bar and the tray hint of the given
 * view; the last call puts the row and the tray back to idle.
 */
#include "shared/run_progress.h"

#include "shared/version.h"

QString ProgressRowCaption(int percent, const QString& taskName) {
  return QStringLiteral("   [") + QString::number(percent) + QStringLiteral("%] ") + taskName;
}

void ShowArchiveProgress(IRunView& view, const RunSubject& run, int percent) {
  // The '\r' separates the task line from the progress line of the hint.
  view.SetTrayHint(run.task_word + QStringLiteral(": ") + run.task_name + QLatin1Char('\r') +
                   QStringLiteral("archiving: ") + QString::number(percent) + QLatin1Char('%'));
  view.SetProgress(percent, 100);
  view.SetRowCaption(run.row, ProgressRowCaption(percent, run.task_name));
}

void ShowEraseProgress(IRunView& view, const RunSubject& run, int percent) {
  view.SetProgress(percent, 100);
  view.SetTrayHint(QStringLiteral("Task: ") + run.task_name + QLatin1Char('\r') +
                   QStringLiteral("Checking the CD/DVD: ") + QString::number(percent) + QLatin1Char('%'));
  view.SetRowCaption(run.row, ProgressRowCaption(percent, run.task_name));
}

void ShowBurnProgress(IRunView& view, const RunSubject& run, long long bytesWritten, int maximumBlocks) {
  // Bytes become 2048-byte blocks to share a unit with maximumBlocks: 1,024,000 bytes is 500
  // blocks, 50% of 1000; with no blocks known the percent is 0.
  const long long position = bytesWritten / 2048;
  const int percent = maximumBlocks > 0 ? static_cast<int>(position * 100 / maximumBlocks) : 0;
  view.SetProgress(static_cast<int>(position), maximumBlocks);
  view.SetTrayHint(QStringLiteral("Task: ") + run.task_name + QLatin1Char('\r') + QStringLiteral("record on CD/DVD: ") +
                   QString::number(percent) + QLatin1Char('%'));
  view.SetRowCaption(run.row, ProgressRowCaption(percent, run.task_name));
}

void ShowRunEnded(IRunView& view, const RunSubject& run) {
  // The bare name replaces the percent caption set while running.
  view.SetRowCaption(run.row, run.task_name);
  view.SetTrayHint(ProgramCaption());
}
