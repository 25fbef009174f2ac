#pragma once
// "Use the filter to select files": an include and an exclude mask. Prepare resets the boxes
// before every showing.
#include <QDialog>
#include <memory>

namespace Ui {
class MaskDialog;
}

class MaskDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MaskDialog(QWidget* parent = nullptr);
  ~MaskDialog() override;
  void Prepare();
  // The masks as typed.
  QString Include() const;
  QString Exclude() const;

 private:
  void Update();

  std::unique_ptr<Ui::MaskDialog> ui_;
};
