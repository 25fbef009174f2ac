#pragma once
// "Enter the full directory name": a folder and its two masks. Prepare resets the boxes before
// every showing.
#include <QDialog>
#include <memory>

namespace Ui {
class PathEntryDialog;
}

class PathEntryDialog : public QDialog {
  Q_OBJECT
 public:
  explicit PathEntryDialog(QWidget* parent = nullptr);
  ~PathEntryDialog() override;
  void Prepare();
  // The folder and its masks as typed.
  QString Folder() const;
  QString Include() const;
  QString Exclude() const;

 private:
  void Update();

  std::unique_ptr<Ui::PathEntryDialog> ui_;
};
