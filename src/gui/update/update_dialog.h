#pragma once
// The update check dialog: asks the update server for the newest version and, when it is newer,
// saves the distribution archive into a folder the user picks. The server is talked to on a
// worker thread, so the dialog answers while a connection waits for its time-out.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

#include "delivery/update_check.h"

class QColor;
struct RunContext;
struct Settings;
namespace Ui {
class UpdateDialog;
}

class UpdateDialog : public QDialog {
  Q_OBJECT
 public:
  // While it is shown, run.update_dialog_open tells the upload stage to leave the FTP events alone.
  UpdateDialog(const Settings& settings, RunContext& run, QWidget* parent = nullptr);
  ~UpdateDialog() override;

  // "-1", "0", or the newer version the server offers; empty until the check has an answer.
  QString Result() const { return result_; }
  // Escape ended the showing.
  bool StopRequested() const { return stop_requested_; }
  bool HasClient() const { return check_.HasClient(); }
  // The folder dialog; tests put their own answer here. Empty: the user cancelled.
  void SetFolderChooser(std::function<QString()> choose) { choose_folder_ = std::move(choose); }

 Q_SIGNALS:
  // The check begins: the main window disables its update commands.
  void checkStarted();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Reset();
  void Activate();
  void ShowResult(const QString& text, const QColor& color, int width);
  void Finish(bool failed);
  void SetTitle(const QString& text, const QColor& color);
  void onDownload();
  void AdvanceBar();
  void ShowVersion();
  // Runs work on the worker, then done on this thread, unless the dialog was hidden meanwhile
  // (the client then goes) or a later job took over.
  void RunOnWorker(std::function<void()> work, std::function<void()> done);
  // Aborts what the worker does and waits for it; the client's abort ends it within moments.
  void StopWorker();

  std::unique_ptr<Ui::UpdateDialog> ui_;
  UpdateCheck check_;
  RunContext& run_;
  QString result_;
  bool stop_requested_ = false;
  std::function<QString()> choose_folder_;
  bool activation_pending_ = false;
  // The progress run between logging in and reading the version.
  QTimer progress_;
  std::thread worker_;
  int job_ = 0;
  // What the worker found, read once it has been joined.
  bool connected_ = false;
  QString fetched_;
  bool saved_ = false;
};
