#pragma once
// The editor's own small dialogs: the mask dialog and the three boxes for typing a file, a folder
// with masks, or a copy folder by hand. Each resets its boxes in Prepare, before every showing.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class ProgramState;

// "Use the filter to select files": an include and an exclude mask.
class MaskDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MaskDialog(QWidget* parent = nullptr);
  void Prepare();
  QLabel *LabelSelectFiles, *LabelExcludeFiles;
  QLineEdit *txtMaskAdd, *txtMaskExclude;
  QPushButton *cmbOk, *cmbClear, *cmbCancel;

 private:
  void Update();
};

// "Enter the file name".
class FileEntryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FileEntryDialog(QWidget* parent = nullptr);
  void Prepare();
  QLabel* lblInputNameFile;
  QLineEdit* txtInputNameFile;
  QPushButton *cmdClear, *cmdAccept;
};

// "Enter the full directory name": a folder and its two masks.
class PathEntryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PathEntryDialog(QWidget* parent = nullptr);
  void Prepare();
  QLabel *lblNamePath, *lblMaskInclude, *lblMaskExclude;
  QLineEdit *txtNamePath, *txtMaskInclude, *txtMaskExclude;
  QPushButton *cmdClear, *cmdOK, *cmdClearAll, *cmdCancel;

 private:
  void Update();
};

// "Enter the name and the full path to the folder": a copy folder.
class FolderEntryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FolderEntryDialog(QWidget* parent = nullptr);
  void Prepare();
  QLabel* lblInputNameFoulder;
  QLineEdit* txtInputNameFoulder;
  QPushButton *cmdClear, *cmdAccept;
};
