/*
 * Checks the update server for a newer version and, when one is offered, saves its archive into a
 * folder the user picks. Each showing runs Reset, then Activate from a zero-delay timer, which
 * creates the client and connects on a worker thread. After a connection a timer fills the bar,
 * then the version is fetched on the worker and ShowVersion shows it. The worker's results are
 * written into members and read on this thread only after the thread is joined, and hideEvent and
 * Escape cut a running check short.
 */
#include "gui/update/update_dialog.h"

#include <QFileDialog>
#include <QKeyEvent>

#include "settings/run_context.h"
#include "settings/settings.h"
#include "ui_update_dialog.h"

namespace {

const QColor kBlack(0, 0, 0), kRed(255, 0, 0), kGreen(0, 128, 0);
// The progress run before the version is read: 100 steps of this many milliseconds.
constexpr int kProgressStepMs = 10;

}  // namespace

UpdateDialog::UpdateDialog(const Settings& settings, RunContext& run, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::UpdateDialog>()), check_(settings), run_(run) {
  ui_->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Shown once the check has an answer.
  ui_->resultLabel->hide();
  ui_->saveButton->hide();
  ui_->closeButton->hide();
  choose_folder_ = [this] {
    return QFileDialog::getExistingDirectory(this, QStringLiteral("Select the folder to save new distributive program"),
                                             QString());
  };
  connect(ui_->saveButton, &QPushButton::clicked, this, &UpdateDialog::onDownload);
  connect(ui_->closeButton, &QPushButton::clicked, this, &QDialog::reject);
  progress_.setInterval(kProgressStepMs);
  connect(&progress_, &QTimer::timeout, this, &UpdateDialog::AdvanceBar);
}

UpdateDialog::~UpdateDialog() { StopWorker(); }

// Joining any earlier worker first means only one thread ever exists, and the job number marks
// which completion is current.
void UpdateDialog::RunOnWorker(std::function<void()> work, std::function<void()> done) {
  StopWorker();
  const int job = ++job_;
  worker_ = std::thread([this, job, work = std::move(work), done = std::move(done)] {
    work();
    QMetaObject::invokeMethod(
        this,
        [this, job, done] {
          // A completion from an older job, or one whose thread StopWorker already joined, is
          // dropped so done never runs twice or for the wrong job.
          if (job != job_ || !worker_.joinable()) return;
          worker_.join();
          // hideEvent only aborted this busy worker, so the client is destroyed here once the
          // thread has ended.
          if (!isVisible()) {
            check_.DestroyFtpClient();
            return;
          }
          done();
        },
        Qt::QueuedConnection);
  });
}

void UpdateDialog::StopWorker() {
  // Blocks this thread until the work returns; the abort is what keeps that short.
  if (!worker_.joinable()) return;
  check_.Abort();
  worker_.join();
}

void UpdateDialog::SetTitle(const QString& text, const QColor& color) {
  QPalette p = ui_->titleLabel->palette();
  p.setColor(QPalette::WindowText, color);
  ui_->titleLabel->setPalette(p);
  ui_->titleLabel->setText(text);
}

void UpdateDialog::ShowResult(const QString& text, const QColor& color, int width) {
  QPalette p = ui_->resultLabel->palette();
  p.setColor(QPalette::WindowText, color);
  ui_->resultLabel->setPalette(p);
  ui_->resultLabel->setText(text);
  ui_->resultLabel->setFixedWidth(width);
  ui_->resultLabel->show();
}

void UpdateDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Once per showing: nothing of the last check shows, and the check starts once the dialog is
  // on screen.
  Reset();
  // A second showing before the queued call runs must not queue another Activate.
  if (activation_pending_) return;
  activation_pending_ = true;
  // Delayed with a zero timer so the check starts after the show event has finished and the dialog
  // is on screen.
  QTimer::singleShot(0, this, [this] {
    activation_pending_ = false;
    if (isVisible()) Activate();
  });
}

void UpdateDialog::Reset() {
  stop_requested_ = false;
  progress_.stop();
  SetTitle(QStringLiteral("Search for Vorbex updates..."), kBlack);
  ui_->resultLabel->hide();
  ui_->saveButton->hide();
  ui_->closeButton->hide();
  result_.clear();
  ui_->progressBar->setValue(0);
  ui_->progressBar->show();
}

void UpdateDialog::Activate() {
  Q_EMIT checkStarted();
  run_.update_dialog_open = true;
  // A client an earlier showing left behind is done with before the new one comes.
  StopWorker();
  check_.CreateFtpClient();
  RunOnWorker([this] { connected_ = check_.ConnectUpdateServer(); },
              [this] {
                if (stop_requested_) return;
                // The result is set to unavailable so the save button's handler refuses to
                // download.
                if (!connected_) {
                  ShowResult(QStringLiteral("Cannot connect to the FTP server..."), kRed, 235);
                  result_ = kUpdateUnavailable;
                  Finish(true);
                  return;
                }
                progress_.start();
              });
}

// Each tick of the 10 ms timer adds one step, so the bar goes from 0 to 100 in about one second
// before the fetch starts.
void UpdateDialog::AdvanceBar() {
  ui_->progressBar->setValue(ui_->progressBar->value() + 1);
  // Escape pressed from a handler of the bar's own change stops the run here.
  if (stop_requested_ || !isVisible()) {
    progress_.stop();
    return;
  }
  // With the value at 99 the next tick makes it 100, and that tick stops the timer and starts the
  // fetch.
  if (ui_->progressBar->value() < 100) return;
  progress_.stop();
  RunOnWorker([this] { fetched_ = check_.FetchLatestVersion(); }, [this] { ShowVersion(); });
}

void UpdateDialog::ShowVersion() {
  // Escape during the fetch leaves the dialog with no result.
  if (stop_requested_) return;
  result_ = fetched_;
  if (result_ == kUpdateUnavailable) {
    ShowResult(QStringLiteral("Information about program updates is unavailable..."), kRed, 245);
    Finish(true);
  } else if (result_ == kUpdateNone) {
    ShowResult(QStringLiteral("You have the latest version of Vorbex"), kRed, 245);
    Finish(false);
  } else {
    ShowResult(QStringLiteral("The new version of Vorbex v.") + result_ + QStringLiteral(" is available on the site"),
               kGreen, 245);
    ui_->saveButton->setText(QStringLiteral("&Save"));
    ui_->saveButton->show();
    Finish(false);
  }
}

// Nothing runs any more: a bar that will not move goes, and the dialog can be closed by a button.
void UpdateDialog::Finish(bool failed) {
  if (failed) ui_->progressBar->hide();
  ui_->closeButton->show();
}

void UpdateDialog::onDownload() {
  // Saving is refused while a worker runs or when the result is empty, unavailable or "no update",
  // since none of these is a version.
  if (worker_.joinable() || result_.isEmpty() || result_ == kUpdateUnavailable || result_ == kUpdateNone) return;
  const QString folder = choose_folder_ ? choose_folder_() : QString();
  if (folder.isEmpty()) return;
  const QString target = folder + QStringLiteral("/") + kUpdateArchiveFile;
  SetTitle(QStringLiteral("Saving to the new distributive program..."), kGreen);
  ui_->progressBar->hide();
  ui_->saveButton->hide();
  ui_->resultLabel->hide();
  ui_->closeButton->hide();
  // A download that returns 0 counts as saved; any other return shows the failure title.
  RunOnWorker([this, target] { saved_ = check_.DownloadUpdate(target) == 0; },
              [this] {
                if (saved_)
                  SetTitle(QStringLiteral("Updating is successfully kept..."), kGreen);
                else
                  SetTitle(QStringLiteral("Cannot keep updating..."), kRed);
                ui_->closeButton->show();
              });
}

void UpdateDialog::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    // The flag is set before the abort, so a completion already queued finds it and shows nothing;
    // reject then hides the dialog, which goes on through hideEvent.
    stop_requested_ = true;
    check_.Abort();
    reject();
    return;
  }
  QDialog::keyPressEvent(e);
}

void UpdateDialog::hideEvent(QHideEvent* e) {
  // The upload stage is given the FTP events back as soon as the dialog hides.
  run_.update_dialog_open = false;
  progress_.stop();
  // A busy worker is only told to end: the client goes once it has.
  if (worker_.joinable())
    check_.Abort();
  else
    check_.DestroyFtpClient();
  QDialog::hideEvent(e);
}
