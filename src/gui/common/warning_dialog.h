#pragma once
// The one-message warning windows of the main window.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

// A small dialog with the caption "Vorbex", a picture, one label and OK.
class WarningDialog : public QDialog {
  Q_OBJECT
 public:
  WarningDialog(const QString& formName, const QString& labelName, const QString& text, QWidget* parent);
  void SetText(const QString& text) { label_->setText(text); }
  QString Text() const { return label_->text(); }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QLabel* label_;
  QPushButton* ok_;
};

#define HK_WARNING_FORM(Name, Label, Text)                                                           \
  class Name : public WarningDialog {                                                                  \
   public:                                                                                           \
    explicit Name(QWidget* parent = nullptr)                                                         \
        : WarningDialog(QStringLiteral(#Name), QStringLiteral(Label), QStringLiteral(Text), parent) {} \
  };

HK_WARNING_FORM(TfrmWarningEdit, "lblWarningEdit", "Please select the task to edit")
HK_WARNING_FORM(TfrmWarningDelete, "lblWarningDelete", "Please select the task to delete.")
HK_WARNING_FORM(TfrmWarningRunTask, "lblWarningRuntask", "Please select the task to execute")
HK_WARNING_FORM(TfrmWarningErrorAddTask, "lblWarningErrorAddTask", "Cannot create the task, please try again...")
HK_WARNING_FORM(TfrmWarningErrorSaveTask, "lblWarningErrorSaveTask", "Cannot save the task, please try again...")
HK_WARNING_FORM(TfrmWarningErrorDeleteTask, "lblWarningErrorDeleteTask",
                "Cannot remove the task, please try once again...")
HK_WARNING_FORM(TfrmWarningErrorFormatDate, "lblWarningErrorFormatDate",
                "The date format in the task does not match that set in Windows")

#undef HK_WARNING_FORM
