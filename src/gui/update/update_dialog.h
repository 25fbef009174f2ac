#pragma once
// The update check dialog: asks the update server for the newest version and, when it is newer,
// saves the distribution archive into a folder the user picks.
#include <QDialog>
#include <functional>

#include "delivery/update_check.h"
#include "ui_update_dialog.h"

struct RunContext;
struct Settings;

class UpdateDialog : public QDialog, public Ui::UpdateDialog {
  Q_OBJECT
 public:
  // While it is shown, run.update_dialog_open tells the upload stage to leave the FTP events alone.
  UpdateDialog(const Settings& settings, RunContext& run, QWidget* parent = nullptr);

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

  RunContext& run_;
  bool activation_pending_ = false;
};
