/*
 * Declares a dialog type with one public label pointer and its own show-event handling.
 */
#pragma once
// The about box.
#include <QDialog>
#include <QLabel>

class TfrmTitle : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTitle(QWidget* parent = nullptr);
  // Null until assigned; public, so code holding the dialog can reach it.
  QLabel* lblNumberVersion = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
};
