#pragma once
// Checks every copy of every archive of a task on a worker thread: one row per copy, named by
// where it is, sound or damaged, with the damaged entries below it; progress and Stop.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "gui/restore/archive_session.h"
#include "restore/archive_verifier.h"
#include "settings/restore_texts.h"

class QTreeWidgetItem;
namespace Ui {
class VerifyDialog;
}

class VerifyDialog : public QDialog {
  Q_OBJECT
 public:
  // log_event takes a line for the program's event log: a check's start, its damaged entries
  // and its outcome; may be empty.
  VerifyDialog(const QString& task, std::vector<ArchiveSource> sources, const QByteArray& password,
               const RestoreTexts& texts, std::function<void(const QString&)> log_event, QWidget* parent = nullptr);
  ~VerifyDialog() override;

  std::function<bool(const QString& prompt, QString* typed)>& ask_password() { return session_.AskPassword(); }
  bool Busy() const { return session_.Busy(); }
  // Whether the check has run to its end (or was stopped).
  bool Finished() const { return finished_; }
  const VerifyResult& Result() const { return result_; }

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

  std::unique_ptr<Ui::VerifyDialog> ui_;
  RestoreTexts texts_;
  std::function<void(const QString&)> log_event_;
  bool finished_ = false;
  ArchiveSession session_;
  ArchiveVerifier verifier_;
  VerifyResult result_;
  QString task_;
  bool started_ = false;
  QStringList damaged_lines_;
  long long damaged_count_ = 0;
  QTimer progress_;
};
