#pragma once
// The survey window: why is the program being removed? One answer is posted, then the program ends.
#include <QDialog>
#include <QThread>
#include <memory>

namespace Ui {
class SurveyDialog;
}

class SurveyDialog : public QDialog {
  Q_OBJECT
 public:
  explicit SurveyDialog(QWidget* parent = nullptr);
  ~SurveyDialog() override;

  static constexpr int kInfoDeleteMaxLength = 3000;
  static constexpr int kEmailMaxLength = 50;

  // Reason text sent as type_delete: that of the first checked choice.
  QString ChosenReason() const;

 public Q_SLOTS:
  // Escape has nothing to cancel: the survey ends only through cmbContinue.
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void onFirstShow();
  void onClose(QCloseEvent* event);
  void onReasonEdited();
  void onContinue();
  void LimitInfoDelete(int position, int added);

  std::unique_ptr<Ui::SurveyDialog> ui_;
  bool continue_pressed_ = false;
  bool activated_ = false;
  QString reason_;
  std::unique_ptr<QThread> post_;
};
