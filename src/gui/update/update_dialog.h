#pragma once
// The update check dialog: asks the update server for the newest version and, when it is newer,
// saves the distribution archive into a folder the user picks. The server is talked to on a
// worker thread, so the dialog answers while a connection waits for its time-out.
#include <QDialog>
#include <QTimer>
#include <functional>
#include <thread>

#include "delivery/update_check.h"
#include "ui_update_dialog.h"

struct RunContext;
struct Settings;

class UpdateDialog : public QDialog, public Ui::UpdateDialog {
  Q_OBJECT
 public:
  // While it is shown, run.update_dialog_open tells the upload stage to leave the FTP events alone.
  UpdateDialog(const Settings& settings, RunContext& run, QWidget* parent = nullptr);
  ~UpdateDialog() override;

  QString update_result;
  bool update_stop_requested = false;
  UpdateCheck check;
  // Run when the dialog is activated: the main window disables its update commands.
  std::function<void()> on_activate;
  // The folder dialog; tests put their own answer here. Empty: the user cancelled.
  std::function<QString()> choose_folder;

  void onDownload();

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
  void Step();
  void ShowVersion();
  // Runs work on the worker, then done on this thread, unless the dialog was hidden meanwhile
  // (the client then goes) or a later job took over.
  void RunOnWorker(std::function<void()> work, std::function<void()> done);
  // Aborts what the worker does and waits for it; the client's abort ends it within moments.
  void StopWorker();

  RunContext& run_;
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
