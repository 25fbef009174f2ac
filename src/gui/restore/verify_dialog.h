#pragma once
// Checks every copy of every archive of a task on a worker thread: one row per copy, named by
// where it is, sound or damaged, with the damaged entries below it; progress and Stop.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <vector>

#include "gui/restore/archive_session.h"
#include "restore/archive_verifier.h"
#include "settings/restore_texts.h"
#include "ui_verify_dialog.h"

class VerifyDialog : public QDialog, public Ui::VerifyDialog {
  Q_OBJECT
 public:
  VerifyDialog(const QString& task, std::vector<ArchiveSource> sources, const QByteArray& password,
               const RestoreTexts& texts, QWidget* parent = nullptr);
  ~VerifyDialog() override;

  std::function<bool(const QString& prompt, QString* typed)>& ask_password() { return session_.ask_password; }
  bool Busy() const { return session_.Busy(); }
  // Whether the check has run to its end (or was stopped).
  bool finished = false;
  const VerifyResult& Result() const { return result_; }
  // A line for the program's event log: a check's start, its damaged entries and its outcome.
  std::function<void(const QString&)> log_event;

  void onStop() { session_.Stop(); }

 public:
  // Stops the work under way first.
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void onScanned();
  void onChecked();
  void onLine(const QString& line);
  void onArchive(const QString& archive, ArchiveVerifier::Outcome outcome, long long entries);
  QTreeWidgetItem* Row(const QString& archive);

  RestoreTexts texts_;
  ArchiveSession session_;
  ArchiveVerifier verifier_;
  VerifyResult result_;
  QString task_;
  bool started_ = false;
  QStringList damagedLines_;
  long long damagedCount_ = 0;
  QTimer progress_;
};
