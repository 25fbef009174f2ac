/*
 * Copies a finished archive into an additional folder and words the outcome for the log and for
 * the HTML report. A copy checks the archive's file name, resets the cancel flag and removes this
 * task's leftover partial copies. It then hands the work to platform::CopyFileChunked, which calls
 * back into CopyProgress to update the view and watches cancel_flag_ for a stop. The outcome is
 * kept in last_result_, and a successful copy is added to the task's archive history. Failed
 * copies are worded through FailureFor for the log; ReportLineFolder words the same codes, plus
 * the folder copy codes, for the report and falls back to ReportLinePreparation for anything else.
 */
#include "delivery/folder_copier.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "settings/run_context.h"
#include "shared/archive_names.h"
#include "shared/event_log.h"
#include "shared/run_progress.h"
#include "store/task_store.h"

namespace {

const QString kFolderPrefix = QStringLiteral("An error occurred while copying the backup to the additional folder: '");
const QString kDirectoryPrefix =
    QStringLiteral("An error occurred while copying the backup to the additional directory: '");

// prefix refers to one of the two namespace-level texts above, which outlive every FailureLine.
struct FailureLine {
  int result;
  const QString& prefix;
  const char* suffix;
};

// The log line and result of a failed copy, by Windows error code.
FailureLine FailureFor(int error) {
  // Folder or directory wording is chosen per code; any code not listed is reported as
  // kCopyAborted, so the result is always one of those worded here.
  switch (error) {
    case platform::kCopyFileNotFound: return {error, kFolderPrefix, "'. Cannot find the specified file"};
    case platform::kCopyPathNotFound:
      return {error, kFolderPrefix, "'. The system has failed to find the specified path"};
    case platform::kCopyAccessDenied: return {error, kFolderPrefix, "'. Access denied"};
    case platform::kCopyNotReady: return {error, kDirectoryPrefix, "'. The device is not ready"};
    case platform::kCopySharingViolation:
      return {error, kDirectoryPrefix,
              "'. The process cannot access the file because this file is being used by another process"};
    case platform::kCopyBadNetPath: return {error, kFolderPrefix, "'. The specified directory is not found"};
    case platform::kCopyNetNameDeleted:
      return {error, kFolderPrefix, "'. The specified directory is no longer available"};
    case platform::kCopyBadNetName: return {error, kFolderPrefix, "'. No folder for copying is detected"};
    case platform::kCopyFileInvalid: return {error, kFolderPrefix, "'. Copying has been interrupted"};
    default: return {platform::kCopyAborted, kFolderPrefix, "'. Copying has been interrupted"};
  }
}

}  // namespace

// log, view and store may each be null; every use below checks first.
FolderCopier::FolderCopier(const RunContext& run, EventLog* log, IRunView* view, TaskStore* store,
                           const platform::CopyOptions& options)
    : run_(run), log_(log), view_(view), store_(store), copy_options_(options) {}

void FolderCopier::Log(const QString& text) {
  if (log_) log_->LogEvent(text);
}

int FolderCopier::CopyToFolder(const QString& archive, const QString& folder) {
  // The file name is what follows the last '/': a path with no '/' or one ending in '/' gives an
  // empty name, and nothing is copied.
  const int slash = archive.lastIndexOf(QLatin1Char('/'));
  const QString fileName = slash < 0 ? QString() : archive.mid(slash + 1);
  if (fileName.isEmpty()) {
    last_result_ = FOLDER_COPY_NO_FILE;
    Log(QStringLiteral("Cannot copy to the additional folder: '") + folder +
        QStringLiteral("', make sure the settings are specified correctly"));
    return last_result_;
  }

  if (view_) view_->SetProgress(0, 100);
  // Reset before each copy so that a cancel of an earlier copy does not stop this one; the copy
  // routine reads it while it works.
  cancel_flag_.store(0);
  Log(QStringLiteral("Copying an additional backup to the directory: '") + folder +
      QStringLiteral("' has been started..."));
  // This task's unfinished copies from earlier runs are removed before the new copy starts, so
  // they do not pile up in the folder.
  RemoveAbandonedCopies(folder, fileName);
  // The separator is added even after a folder that ends in one; Linux reads "//" as "/".
  const QString destination = folder + QLatin1Char('/') + fileName;
  if (view_) view_->SetTrayRunAnimation(true);

  const int error = platform::CopyFileChunked(
      archive, destination, &cancel_flag_,
      [this](std::int64_t done, std::int64_t total) { return CopyProgress(done, total); }, copy_options_);

  // The bar is reset whatever the outcome.
  if (view_) view_->SetProgress(0, 100);
  if (error == platform::kCopyOk) {
    last_result_ = FOLDER_COPY_DONE;
    Log(QStringLiteral("Copying the backup to the additional folder: '") + folder +
        QStringLiteral("' has been successfully completed"));
    // The removal rules then also apply to this copy.
    if (store_) store_->AddArchiveHistory(run_.task_id, destination);
    return last_result_;
  }
  // The flag is looked at only after a failure, so a copy that finished despite a cancel counts as
  // done; a cancelled copy logs nothing here.
  if (cancel_flag_.load() != 0) {
    last_result_ = FOLDER_COPY_CANCELLED;
    return last_result_;
  }
  const FailureLine line = FailureFor(error);
  Log(line.prefix + folder + QLatin1String(line.suffix));
  last_result_ = line.result;
  return last_result_;
}

void FolderCopier::RemoveAbandonedCopies(const QString& folder, const QString& fileName) {
  // Only this task's own names: the task "Docs" never touches "Docs_old_...".
  const QString task = TaskOfArchiveName(fileName);
  // An archive name no task can be read from removes nothing.
  if (task.isEmpty()) return;
  const QRegularExpression partial = PartialArchivePattern(task);
  const QDir dir(folder);
  // Hidden and system files are included, folders and symbolic links are not; a removal is logged
  // only when RemoveStalePartial reports true.
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
    if (!partial.match(name).hasMatch()) continue;
    const QString path = dir.filePath(name);
    if (platform::RemoveStalePartial(QFile::encodeName(path).toStdString()))
      Log(QStringLiteral("The unfinished copy '") + path + QStringLiteral("' of an earlier run has been removed"));
  }
}

// Returns true every time, so progress never stops the copy; stopping goes through cancel_flag_
// alone. With 512 of 2048 bytes done, the bar, tray hint and row caption show 25.
bool FolderCopier::CopyProgress(std::int64_t done, std::int64_t total) {
  if (view_) {
    // An empty file shows 0; a source that grew meanwhile never shows more than 100.
    const int percent = total > 0 ? static_cast<int>(std::min<std::int64_t>(done * 100 / total, 100)) : 0;
    view_->SetProgress(percent, 100);
    view_->SetTrayHint(QStringLiteral("Task: ") + run_.task.name + QStringLiteral("\radditional copying: ") +
                       QString::number(percent) + QLatin1Char('%'));
    view_->SetRowCaption(run_.task_row, ProgressRowCaption(percent, run_.task.name));
  }
  return true;
}

QString FolderCopier::ReportLineFolder(int code, const QString& folderPath, const QString& timeText) const {
  // The line goes into the HTML report.
  const QString folder = folderPath.toHtmlEscaped();
  const QString time = QStringLiteral(". Time: ") + timeText;
  const QString folderLine =
      QStringLiteral(" - An error occurred while copying the backup to the additional folder: '") + folder;
  const QString directoryLine =
      QStringLiteral(" - An error occurred while copying the backup to the additional directory: '") + folder;
  // The code is narrowed to 16 bits before it is matched; -2 stands for a stopped preparation and
  // any unlisted code for a failed one. Some wordings differ from the log lines of FailureFor:
  // kCopyBadNetName here reads "The network name is not found".
  switch (static_cast<std::int16_t>(code)) {
    case FOLDER_COPY_DONE:
      return QStringLiteral(" - Copying data to the additional folder: '") + folder +
             QStringLiteral("' has been successfully completed") + time;
    // The user name is escaped as well, since it lands in the same HTML.
    case FOLDER_COPY_CANCELLED:
      return QStringLiteral(" - The process of copying data to the additional folder: '") + folder +
             QStringLiteral("' has been interrupted by the user: '") + platform::UserName().toHtmlEscaped() +
             QLatin1Char('\'') + time;
    case FOLDER_COPY_NO_FILE:
      return QStringLiteral(" - An error occurred while copying the backup to the additional folder '") + folder +
             QStringLiteral("'. The file is not found") + time;
    case platform::kCopyFileNotFound: return folderLine + QStringLiteral("'. Cannot find the specified file") + time;
    case platform::kCopyPathNotFound:
      return folderLine + QStringLiteral("'. The system has failed to find the specified path") + time;
    case platform::kCopyAccessDenied: return folderLine + QStringLiteral("'. Access denied") + time;
    case platform::kCopyNotReady: return directoryLine + QStringLiteral("'. The device is not ready") + time;
    case platform::kCopySharingViolation:
      return directoryLine +
             QStringLiteral(
                 "'. The process cannot access the file because this file is being used by another process") +
             time;
    case platform::kCopyBadNetPath:
      return QStringLiteral(" - An error occurred while copying the backup to the additional folder '") + folder +
             QStringLiteral("'. No folder for copying is found") + time;
    case platform::kCopyNetNameDeleted:
      return folderLine + QStringLiteral("'. The specified folder is not available") + time;
    case platform::kCopyBadNetName: return folderLine + QStringLiteral("'. The network name is not found") + time;
    case platform::kCopyFileInvalid:
      return folderLine + QStringLiteral("'. The process of copying has been interrupted") + time;
    case platform::kCopyAborted: return folderLine + QStringLiteral("'. Copying has been interrupted") + time;
    case -2: return ReportLinePreparation(ArchiveResult::Stopped, timeText);
    default: return ReportLinePreparation(ArchiveResult::Error, timeText);
  }
}

QString FolderCopier::ReportLinePreparation(ArchiveResult archive, const QString& timeText) const {
  const QString time = QStringLiteral(". Time: ") + timeText;
  // Any result other than Stopped gives the error line.
  if (archive == ArchiveResult::Stopped)
    return QStringLiteral(" - Preparing data for copying to additional folders has been interrupted by the user '") +
           platform::UserName().toHtmlEscaped() + QLatin1Char('\'') + time;
  return QStringLiteral(
             " - Preparing data for copying to additional folders has been finished with an error. The process of "
             "copying has been interrupted") +
         time;
}
