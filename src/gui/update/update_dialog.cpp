#include "gui/update/update_dialog.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QTimer>

#include "platform/process_events.h"
#include "settings/run_context.h"
#include "settings/settings.h"

namespace {

const QColor kBlack(0, 0, 0), kRed(255, 0, 0), kGreen(0, 128, 0);
// The progress run before the version is read: 100 steps of this many milliseconds.
constexpr int kProgressStepMs = 10;

}  // namespace

UpdateDialog::UpdateDialog(const Settings& settings, RunContext& run, QWidget* parent)
    : QDialog(parent), check(settings), run_(run) {
  setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Shown once the check has an answer.
  lblRes->hide();
  cmdDownload->hide();
  cmdClose->hide();
  choose_folder = [this] {
    return QFileDialog::getExistingDirectory(this, QStringLiteral("Select the folder to save new distributive program"),
                                             QString());
  };
  connect(cmdDownload, &QPushButton::clicked, this, &UpdateDialog::onDownload);
  connect(cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

void UpdateDialog::SetTitle(const QString& text, const QColor& color) {
  QPalette p = lblTitle->palette();
  p.setColor(QPalette::WindowText, color);
  lblTitle->setPalette(p);
  lblTitle->setText(text);
}

void UpdateDialog::ShowResult(const QString& text, const QColor& color, int width) {
  QPalette p = lblRes->palette();
  p.setColor(QPalette::WindowText, color);
  lblRes->setPalette(p);
  lblRes->setText(text);
  lblRes->setFixedWidth(width);
  lblRes->show();
}

void UpdateDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Once per showing: nothing of the last check shows, and the check starts once the dialog is
  // on screen.
  Reset();
  if (activation_pending_) return;
  activation_pending_ = true;
  QTimer::singleShot(0, this, [this] {
    activation_pending_ = false;
    if (isVisible()) Activate();
  });
}

void UpdateDialog::Reset() {
  update_stop_requested = false;
  SetTitle(QStringLiteral("Search for Vorbex updates..."), kBlack);
  lblRes->hide();
  cmdDownload->hide();
  cmdClose->hide();
  update_result.clear();
  PrBar->setValue(0);
  PrBar->show();
}

void UpdateDialog::Activate() {
  if (on_activate) on_activate();
  run_.update_dialog_open = true;
  check.CreateFtpClient();
  // Escape or closing the dialog ends the activation where it stands.
  auto ended = [this] { return update_stop_requested || !isVisible(); };
  if (!check.ConnectUpdateServer()) {
    if (ended()) return;
    ShowResult(QStringLiteral("Cannot connect to the FTP server..."), kRed, 235);
    update_result = kUpdateUnavailable;
    Finish(true);
    return;
  }
  for (int i = 1; i <= 100; ++i) {
    PrBar->setValue(i);
    if (!platform::WaitWhileShown(this, kProgressStepMs) || ended()) return;
  }
  update_result = check.FetchLatestVersion();
  if (ended()) return;
  if (update_result == kUpdateUnavailable) {
    ShowResult(QStringLiteral("Information about program updates is unavailable..."), kRed, 245);
    Finish(true);
  } else if (update_result == kUpdateNone) {
    ShowResult(QStringLiteral("You have the latest version of Vorbex"), kRed, 245);
    Finish(false);
  } else {
    ShowResult(
        QStringLiteral("The new version of Vorbex v.") + update_result + QStringLiteral(" is available on the site"),
        kGreen, 245);
    cmdDownload->setText(QStringLiteral("&Save"));
    cmdDownload->show();
    Finish(false);
  }
}

// Nothing runs any more: a bar that will not move goes, and the dialog can be closed by a button.
void UpdateDialog::Finish(bool failed) {
  if (failed) PrBar->hide();
  cmdClose->show();
}

void UpdateDialog::onDownload() {
  if (update_result.isEmpty() || update_result == kUpdateUnavailable || update_result == kUpdateNone) return;
  const QString folder = choose_folder ? choose_folder() : QString();
  if (folder.isEmpty()) return;
  const QString target = folder + QStringLiteral("/") + kUpdateArchiveFile;
  SetTitle(QStringLiteral("Saving to the new distributive program..."), kGreen);
  PrBar->hide();
  cmdDownload->hide();
  lblRes->hide();
  cmdClose->hide();
  if (check.DownloadUpdate(target) != 0)
    SetTitle(QStringLiteral("Cannot keep updating..."), kRed);
  else
    SetTitle(QStringLiteral("Updating is successfully kept..."), kGreen);
  cmdClose->show();
}

void UpdateDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    update_stop_requested = true;
    check.Abort();
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}

void UpdateDialog::hideEvent(QHideEvent* e) {
  run_.update_dialog_open = false;
  check.DestroyFtpClient();
  QDialog::hideEvent(e);
}
