/*
 * Keeps one record of backed-up files at a fixed path in the program folder and opens it only on
 * first use, so a program that never asks for it never creates the file. ForgetTask and
 * ForgetFolderCopy reach the record through State. SetAsideIfDamaged works on the opened record
 * directly: when it is damaged, it moves the file aside and logs where it went. ForgetTask uses
 * that to retry once on a new record.
 */
#include "tasks/archive_records.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "shared/event_log.h"

ArchiveRecords::ArchiveRecords(const QString& programFolder, EventLog& log) : path_(PathIn(programFolder)), log_(log) {}

platform::ArchiveState& ArchiveRecords::State() {
  // Opening is tried again on each call for as long as the record is not open. The path is passed
  // in the file system's encoding, so non-ASCII folder names reach the file API intact.
  if (!state_.IsOpen()) state_.Open(QFile::encodeName(path_).toStdString());
  return state_;
}

bool ArchiveRecords::SetAsideIfDamaged() {
  // A damaged record would fail every run that reads it. A new, empty one makes every file
  // count as new: the backups take everything again, which loses nothing.
  if (!state_.Damaged()) return false;
  const QString why = QString::fromStdString(state_.LastError());
  std::string aside;
  // SetAside reports the new location through aside. When it fails, the log line carries both the
  // damage and the error from setting it aside.
  if (!state_.SetAside(&aside)) {
    log_.LogEvent(QStringLiteral("The record of backed-up files '") + path_ + QStringLiteral("' is damaged (") + why +
                  QStringLiteral(") and cannot be moved aside: ") + QString::fromStdString(state_.LastError()));
    return false;
  }
  log_.LogEvent(QStringLiteral("The record of backed-up files '") + path_ + QStringLiteral("' is damaged (") + why +
                QStringLiteral("); it has been moved aside to '") +
                QFile::decodeName(QByteArray::fromStdString(aside)) +
                QStringLiteral("', and every file counts as new until it is backed up again"));
  return true;
}

void ArchiveRecords::ForgetTask(int taskId) {
  // Existence is checked only while the record is closed. Deleting a task in a program that never
  // recorded anything therefore creates no file.
  if (!state_.IsOpen() && !QFileInfo::exists(path_)) return;  // nothing was ever recorded
  // If the first ForgetTask fails and the record proves damaged and is set aside, the forget is
  // tried once more through State. Any other failure is logged with the error State reports.
  if (State().ForgetTask(taskId) || (SetAsideIfDamaged() && State().ForgetTask(taskId))) return;
  log_.LogEvent(QStringLiteral("Cannot remove the record of the deleted task's backed-up files: ") +
                QString::fromStdString(State().LastError()));
}

void ArchiveRecords::ForgetFolderCopy(int taskId, const QString& archivePath) {
  const QFileInfo file(archivePath);
  // The check is keyed by task, archive file name and the cleaned absolute folder from
  // FolderPlace, so differently written paths to one folder give the same key.
  State().ForgetCheck(taskId, file.fileName().toStdString(), FolderPlace(file.absolutePath()).toStdString());
}

QString ArchiveRecords::FolderPlace(const QString& folder) { return QDir::cleanPath(QDir(folder).absolutePath()); }
