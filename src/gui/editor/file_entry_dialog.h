#pragma once
// "Enter the file name". Prepare empties the box before every showing.
#include <QDialog>
#include <memory>

namespace Ui {
class FileEntryDialog;
}

class FileEntryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FileEntryDialog(QWidget* parent = nullptr);
  ~FileEntryDialog() override;
  void Prepare();
  // The name as typed.
  QString Text() const;

 private:
  std::unique_ptr<Ui::FileEntryDialog> ui_;
};
