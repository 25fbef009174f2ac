#pragma once
// How a dialog shows a warning box or runs another dialog modally. Tests replace both: modal
// windows cannot be answered offscreen.
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <functional>

struct FormHooks {
  std::function<void(const QString&)> warning;
  // Runs the dialog; its result() tells how it was left.
  std::function<void(QDialog*)> modal;

  void Warn(QWidget* parent, const QString& text) const {
    if (warning)
      warning(text);
    else
      QMessageBox::warning(parent, QStringLiteral("Vorbex"), text);
  }
  bool Run(QDialog* d) const {
    d->setResult(QDialog::Rejected);
    if (modal)
      modal(d);
    else
      d->exec();
    return d->result() == QDialog::Accepted;
  }
};
