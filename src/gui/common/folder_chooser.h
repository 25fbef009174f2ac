#pragma once
// The folder picker of every folder field: besides an existing folder it takes one typed there
// that does not exist yet, and makes it at once, while the disc the user means is there.
#include <QFileDialog>
#include <QString>

class FolderChooser : public QFileDialog {
  Q_OBJECT
 public:
  FolderChooser(QWidget* parent, const QString& title, const QString& start);
  // Runs the picker; the chosen folder, or empty when the user cancelled.
  static QString Choose(QWidget* parent, const QString& title, const QString& start);
  const QString& Folder() const { return folder_; }

 public Q_SLOTS:
  void accept() override;

 private:
  QString folder_;
};
