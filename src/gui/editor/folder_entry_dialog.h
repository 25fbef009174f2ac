#pragma once
// "Enter the name and the full path to the folder": a copy folder. Prepare empties the box
// before every showing.
#include <QDialog>
#include <memory>

namespace Ui {
class FolderEntryDialog;
}

class FolderEntryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FolderEntryDialog(QWidget* parent = nullptr);
  ~FolderEntryDialog() override;
  void Prepare();
  // The folder as typed.
  QString Text() const;

 private:
  std::unique_ptr<Ui::FolderEntryDialog> ui_;
};
