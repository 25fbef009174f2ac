#pragma once
// The restore window of a task: its points in time, newest first; the files of the chosen point
// as a tree to check; where they go and what happens to a file that is there already; then the
// restore with progress by bytes, Stop, and a summary. All the work runs on a worker thread.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/restore/archive_session.h"
#include "gui/restore/file_tree_model.h"
#include "restore/restore_job.h"
#include "settings/restore_texts.h"

namespace Ui {
class RestoreDialog;
}

// What a restore window is given besides the archives.
struct RestoreWindowOptions {
  // Without a folder chosen: the task's sources as they are stored now, where files go without
  // a question (see RestoreOptions::trusted).
  std::vector<std::string> trusted;
  // A line for the program's event log: a restore's start and its outcome.
  std::function<void(const QString&)> log_event;
};

class RestoreDialog : public QDialog {
  Q_OBJECT
 public:
  // task is the task's name as its archives carry it; password the task's own (may be empty).
  RestoreDialog(const QString& task, std::vector<ArchiveSource> sources, const QByteArray& password,
                const RestoreTexts& texts, RestoreWindowOptions options, QWidget* parent = nullptr);
  ~RestoreDialog() override;

  // The masked question for the archives' password; tests answer it.
  std::function<bool(const QString& prompt, QString* typed)>& ask_password() { return session_.AskPassword(); }
  // The folder dialog; tests put their own answer here. Empty: the user cancelled.
  void SetFolderChooser(std::function<QString()> choose) { choose_folder_ = std::move(choose); }
  // Asked, with the folders listed, before files go to original places outside the trusted
  // ones; a message box unless a test puts its own answer here.
  void SetPlacesConfirmation(std::function<bool(const QString& question, const QString& folders)> confirm) {
    confirm_places_ = std::move(confirm);
  }
  // Called on the worker as a restore writes; tests stop it half-way from here.
  void SetByteWatch(std::function<void(long long done)> watch) { on_bytes_ = std::move(watch); }

  FileTreeModel& Files() { return files_; }
  bool Busy() const { return session_.Busy(); }
  // The points as listed, newest first.
  const std::vector<RestorePoint>& Points() const { return points_; }
  // Selects the point at that row of the list (0: the newest) and reads its files.
  void ChoosePoint(int row);
  // How many restores have ended since the dialog opened.
  int RestoresEnded() const { return restores_ended_; }

  void onRestore();
  void onStop();

 public:
  // Stops the work under way first.
  void reject() override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  // Runs the restore; unless confirmed, stops before anything is written when files would go
  // outside trusted, and asks.
  void StartRestore(RestoreOptions options, bool confirmed);
  bool AskPlaces(const std::vector<std::pair<std::string, long long>>& folders, long long files);
  void onScanned();
  void onPointChosen();
  void onFilesRead(std::shared_ptr<FileTreeModel::Tree> tree, const QString& error);
  void onRestored();
  void onBrowse();
  void onProgressTick();
  void UpdateButtons();
  void ShowCounts();
  void Log(const QString& line);
  // Into the event log: the first names of a list, then how many more.
  void LogNames(const QString& format, const QStringList& names, long long count);
  QString Describe(const RestorePoint& p, QString* state) const;

  std::unique_ptr<Ui::RestoreDialog> ui_;
  RestoreTexts texts_;
  RestoreWindowOptions options_;
  std::function<QString()> choose_folder_;
  std::function<bool(const QString& question, const QString& folders)> confirm_places_;
  std::function<void(long long done)> on_bytes_;
  int restores_ended_ = 0;
  ArchiveSession session_;
  FileTreeModel files_;
  RestoreJob job_;
  RestoreSummary summary_;
  std::vector<RestorePoint> points_;  // newest first, as listed
  int shown_point_ = -1;
  QString task_;
  bool started_ = false;
  bool restoring_ = false;
  QTimer progress_;
  // What the restore under way skipped and could not restore, as the worker tells it.
  std::mutex names_mutex_;
  QStringList skipped_names_, problem_lines_;
  long long skipped_count_ = 0, problem_count_ = 0;
  long long hidden_left_out_ = 0;
  QTimer filter_delay_;
};
