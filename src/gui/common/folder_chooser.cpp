/*
 * Sets up a non-native, folders-only dialog; on accept it takes an existing folder the stock way,
 * but makes a typed folder that does not exist yet and keeps its cleaned path for Folder(); Choose
 * runs it modally and returns that path or empty.
 */
#include "gui/common/folder_chooser.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

FolderChooser::FolderChooser(QWidget* parent, const QString& title, const QString& start)
    : QFileDialog(parent, title, start) {
  setObjectName(QStringLiteral("FolderChooser"));
  // The desktop's own picker would refuse a folder that is not there before this class sees it.
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::ShowDirsOnly);
  setFileMode(QFileDialog::Directory);
  setAcceptMode(QFileDialog::AcceptOpen);
}

QString FolderChooser::Choose(QWidget* parent, const QString& title, const QString& start) {
  FolderChooser chooser(parent, title, start);
  return chooser.exec() == QDialog::Accepted ? chooser.Folder() : QString();
}

void FolderChooser::accept() {
  const QStringList chosen = selectedFiles();
  // Zero or several selections give an empty folder, which is left to the stock accept.
  const QString folder = chosen.size() == 1 ? QDir::cleanPath(chosen.first()) : QString();
  if (folder.isEmpty() || QFileInfo::exists(folder)) {
    QFileDialog::accept();
    // The stock accept may leave the dialog open, so folder_ is set only once the dialog was
    // accepted.
    if (result() == QDialog::Accepted) folder_ = QDir::cleanPath(selectedFiles().value(0));
    return;
  }
  // mkpath also makes missing parents; on failure the dialog stays open for another choice.
  if (!QDir().mkpath(folder)) {
    QMessageBox::warning(this, windowTitle(), QStringLiteral("The folder %1 cannot be created.").arg(folder));
    return;
  }
  folder_ = folder;
  // QDialog's accept, bypassing QFileDialog's own checks of the new folder.
  QDialog::accept();
}
