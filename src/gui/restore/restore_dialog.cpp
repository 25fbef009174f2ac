/*
 * Runs the restore window: it scans the task's archives, lists their restore points, reads the
 * chosen point's files into the tree model and restores what is checked. Each slow step goes
 * through ArchiveSession::Start, whose work runs on the worker and whose done callback returns
 * here, so only one step runs at a time, and the point list and buttons follow session_.Busy().
 * restoring_ spans a restore from the password check to onRestored. A timer polls the session's
 * progress, and the job's events gather skipped and failed names under names_mutex_ for both logs.
 */
#include "gui/restore/restore_dialog.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "gui/common/folder_chooser.h"
#include "restore/point_files.h"
#include "restore/shown_name.h"
#include "ui_restore_dialog.h"

namespace {
// The event log names this many skipped or failed files of a restore, then counts the rest.
constexpr long long kNamesLogged = 20;
}  // namespace

RestoreDialog::RestoreDialog(const QString& task, std::vector<ArchiveSource> sources, const QByteArray& password,
                             const RestoreTexts& texts, RestoreWindowOptions options, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::RestoreDialog>()),
      texts_(texts),
      options_(std::move(options)),
      session_(task, std::move(sources), password, this) {
  ui_->setupUi(this);
  task_ = task;
  files_.SetHeaders({texts_.col_name, texts_.col_size, texts_.col_modified});
  ui_->fileTree->setModel(&files_);
  ui_->fileTree->header()->setStretchLastSection(false);
  ui_->fileTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  ui_->fileTree->setColumnWidth(1, 90);
  ui_->fileTree->setColumnWidth(2, 150);
  ui_->ListPoints->setColumnWidth(0, 150);
  ui_->ListPoints->setColumnWidth(1, 110);
  ui_->ListPoints->setColumnWidth(2, 260);
  ui_->cmdStop->setEnabled(false);
  session_.AskPassword() = [this](const QString& prompt, QString* typed) {
    bool ok = false;
    *typed = QInputDialog::getText(this, texts_.password_title, prompt, QLineEdit::Password, QString(), &ok);
    return ok;
  };
  // Every 100 ms the bar and status line read the session's progress, which the worker sets
  // without touching any widget.
  progress_.setInterval(100);
  connect(&progress_, &QTimer::timeout, this, &RestoreDialog::onProgressTick);
  // Filtering a large tree is done once the typing pauses, not for every letter.
  filter_delay_.setSingleShot(true);
  filter_delay_.setInterval(250);
  connect(&filter_delay_, &QTimer::timeout, this, [this] {
    files_.SetFilter(ui_->txtFilter->text());
    ShowCounts();
    // A filtered tree of moderate size opens, so that what matched is in view.
    if (files_.Filtered() && files_.FileCount() < 20000) ui_->fileTree->expandAll();
  });
  // start() on a running single-shot timer restarts it, so the filter is applied only after a 250
  // ms pause in typing.
  connect(ui_->txtFilter, &QLineEdit::textChanged, this, [this] { filter_delay_.start(); });
  connect(ui_->ListPoints, &QTreeWidget::itemSelectionChanged, this, &RestoreDialog::onPointChosen);
  connect(&files_, &FileTreeModel::checksChanged, this, [this] {
    ShowCounts();
    UpdateButtons();
  });
  connect(ui_->cmdRestore, &QPushButton::clicked, this, &RestoreDialog::onRestore);
  connect(ui_->cmdStop, &QPushButton::clicked, this, &RestoreDialog::onStop);
  connect(ui_->cmdClose, &QPushButton::clicked, this, &RestoreDialog::reject);
  connect(ui_->cmdBrowse, &QPushButton::clicked, this, &RestoreDialog::onBrowse);
  connect(ui_->radFolder, &QRadioButton::toggled, this, &RestoreDialog::UpdateButtons);
  connect(ui_->folderEdit, &QLineEdit::textChanged, this, [this] {
    // Typing a folder picks the folder target by itself.
    if (!ui_->folderEdit->text().isEmpty()) ui_->radFolder->setChecked(true);
    UpdateButtons();
  });
  RestoreJob::Events events;
  // Job events can come from the worker running the job, so the lists are kept under names_mutex_,
  // and a line reaches the log view through a queued call. Every problem is counted, but only the
  // first kNamesLogged are kept.
  events.on_log = [this](const QString& line) {
    {
      const std::lock_guard<std::mutex> lock(names_mutex_);
      if (problem_count_++ < kNamesLogged) problem_lines_ << line;
    }
    QMetaObject::invokeMethod(
        this, [this, line] { Log(line); }, Qt::QueuedConnection);
  };
  events.on_skipped = [this](const QString& target) {
    const std::lock_guard<std::mutex> lock(names_mutex_);
    if (skipped_count_++ < kNamesLogged) skipped_names_ << target;
  };
  // Progress goes into the session's fields for the timer to read; no widget is touched from here.
  events.on_progress = [this](long long done, long long total, const QString& file) {
    session_.SetProgress(done, total);
    session_.SetCurrent(file);
    if (on_bytes_) on_bytes_(done);
  };
  job_.Listen(std::move(events));
  UpdateButtons();
}

// Waiting here keeps the worker from using this window after it is gone; no done callback runs
// after it.
RestoreDialog::~RestoreDialog() { session_.Wait(); }

void RestoreDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only the first show starts the scan; showing the window again keeps what it already has.
  if (started_) return;
  started_ = true;
  // After the language file has named the window.
  setWindowTitle(windowTitle() + QStringLiteral(" - ") + task_);
  ui_->statusLabel->setText(texts_.searching);
  progress_.start();
  // The scan's log lines are gathered on the worker and written to the view in done, on the
  // window's thread.
  auto lines = std::make_shared<QStringList>();
  session_.Start([this, lines] { session_.Scan([lines](const QString& line) { *lines << line; }); },
                 [this, lines] {
                   for (const QString& line : *lines) Log(line);
                   onScanned();
                 });
  UpdateButtons();
}

void RestoreDialog::reject() {
  // Closing stops the work first; what was written stays, nothing half-written is left.
  if (session_.Busy()) {
    // Wait drops the done callback, so onRestored will not run; restoring_ is reset here instead.
    job_.Stop();
    session_.Wait();
    restoring_ = false;
  }
  progress_.stop();
  QDialog::reject();
}

QString RestoreDialog::Describe(const RestorePoint& p, QString* state) const {
  const FoundArchive& top = session_.Catalog().Archives()[static_cast<size_t>(p.archive)];
  QStringList states;
  // The state is filled before any early return, so the caller always gets one: the missing parts
  // and unknown deletions joined by "; ", or complete.
  if (!p.missing.isEmpty()) states << texts_.incomplete.arg(p.missing.join(QStringLiteral(", ")));
  if (!p.deletions_known) states << texts_.deletions_unknown;
  *state = states.isEmpty() ? texts_.complete : states.join(QStringLiteral("; "));
  const QString mode = top.header.mode;
  // Without an index the mode is not known; a mode the texts do not name is shown as the header
  // has it.
  if (!top.indexed) return texts_.mode_unknown;
  // The first run of an incremental task holds everything: to the user it is a full backup.
  if (mode == QLatin1String("full") || top.header.complete) return texts_.mode_full;
  if (mode == QLatin1String("incremental")) return texts_.mode_incremental;
  if (mode == QLatin1String("differential")) return texts_.mode_differential;
  return mode;
}

void RestoreDialog::onScanned() {
  progress_.stop();
  ui_->progressBar->setValue(0);
  const std::vector<FoundArchive>& archives = session_.Catalog().Archives();
  points_ = session_.Catalog().Points();
  // The list shows points in the reverse of the catalog's order, and row i of the list is
  // points_[i].
  std::reverse(points_.begin(), points_.end());
  {
    // Blocked so that clearing and filling the list does not start a read for each item.
    const QSignalBlocker quiet(ui_->ListPoints);
    ui_->ListPoints->clear();
    for (const RestorePoint& p : points_) {
      const FoundArchive& top = archives[static_cast<size_t>(p.archive)];
      QString state;
      const QString mode = Describe(p, &state);
      auto* item = new QTreeWidgetItem(ui_->ListPoints,
                                       {top.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), mode,
                                        (QStringList{top.where} << top.also).join(QStringLiteral(", ")), state});
      item->setToolTip(3, state);
      item->setToolTip(2, top.file_name);
    }
  }
  // Each column as wide as what it shows, the list scrolling sideways when that is wider.
  for (int c = 0; c < ui_->ListPoints->columnCount() - 1; ++c) ui_->ListPoints->resizeColumnToContents(c);
  if (points_.empty()) {
    ui_->statusLabel->setText(texts_.no_points);
    UpdateButtons();
    return;
  }
  ui_->statusLabel->clear();
  // The first row is read at once, as if the user had chosen it.
  ChoosePoint(0);
}

void RestoreDialog::ChoosePoint(int row) {
  if (row < 0 || row >= ui_->ListPoints->topLevelItemCount()) return;
  ui_->ListPoints->setCurrentItem(ui_->ListPoints->topLevelItem(row));
  // setCurrentItem usually fires the selection signal, which reads the point and sets
  // shown_point_; the direct call covers the case where that did not happen.
  if (shown_point_ != row) onPointChosen();
}

void RestoreDialog::onPointChosen() {
  const int row = ui_->ListPoints->indexOfTopLevelItem(ui_->ListPoints->currentItem());
  // A choice made while busy is not lost: onFilesRead compares the current row with shown_point_
  // when the read ends.
  if (row < 0 || row >= static_cast<int>(points_.size()) || session_.Busy()) return;
  shown_point_ = row;
  files_.Clear();
  ui_->progressBar->setValue(0);
  ui_->statusLabel->setText(texts_.reading);
  auto tree = std::make_shared<FileTreeModel::Tree>();
  auto error = std::make_shared<QString>();
  const RestorePoint point = points_[static_cast<size_t>(row)];
  auto read = [this, tree, error, point] {
    session_.Start(
        [this, tree, error, point] {
          // On success the error is emptied; on failure it keeps what PointFiles wrote, and the
          // files added so far are still shown.
          if (PointFiles(
                  session_.Catalog(), point, [&](const PointFile& f) { tree->Add(f); }, error.get(),
                  session_.Password()))
            error->clear();
          tree->Finish();
        },
        [this, tree, error] { onFilesRead(tree, *error); });
    UpdateButtons();
  };
  // An encrypted index shows its files only with the password.
  const FoundArchive& top = session_.Catalog().Archives()[static_cast<size_t>(point.archive)];
  // Only an encrypted index needs the password before reading; a cancel shows an empty tree and no
  // error.
  if (top.indexed && top.index_entry.Encrypted())
    session_.EnsurePassword(texts_.password_ask, texts_.password_wrong, [this, read, error, tree](bool ok) {
      if (ok) return read();
      tree->Finish();
      onFilesRead(tree, *error);
    });
  else
    read();
  UpdateButtons();
}

void RestoreDialog::onFilesRead(std::shared_ptr<FileTreeModel::Tree> tree, const QString& error) {
  files_.SetTree(std::move(*tree));
  if (!error.isEmpty()) Log(error);
  // A point with a single folder at the top opens down to where the files begin.
  QModelIndex at;
  // Opens down while a level has exactly one visible row: for a point holding only /home/user,
  // both home and user open; a single file stops it, because it has no rows.
  while (files_.rowCount(at) == 1) {
    at = files_.index(0, 0, at);
    ui_->fileTree->expand(at);
  }
  ShowCounts();
  UpdateButtons();
  // Another point was chosen while this one was read.
  const int row = ui_->ListPoints->indexOfTopLevelItem(ui_->ListPoints->currentItem());
  if (row != shown_point_) onPointChosen();
}

void RestoreDialog::ShowCounts() {
  // While work runs, the status line belongs to progress and results, so the counts wait.
  if (restoring_ || session_.Busy()) return;
  QString text = texts_.files.arg(RestoreTexts::Count(files_.FileCount()), RestoreTexts::Count(files_.CheckedCount()));
  // The restore takes what is shown: checked files the filter hides stay where they are.
  if (const long long hidden = files_.HiddenCheckedCount(); hidden > 0)
    text += QLatin1Char('\n') + texts_.hidden_left_out.arg(RestoreTexts::Count(hidden));
  ui_->statusLabel->setText(text);
}

void RestoreDialog::UpdateButtons() {
  const bool busy = session_.Busy();
  // At least one checked file must be shown: with 5 checked and all 5 hidden by the filter,
  // Restore stays off.
  const bool ready = !busy && shown_point_ >= 0 && files_.CheckedCount() > files_.HiddenCheckedCount() &&
                     (!ui_->radFolder->isChecked() || !ui_->folderEdit->text().trimmed().isEmpty());
  ui_->cmdRestore->setEnabled(ready);
  ui_->cmdStop->setEnabled(busy);
  ui_->ListPoints->setEnabled(!busy);
  // The target, mode, tree and filter stay off for the whole restore, which lets StartRestore's
  // worker read the checks without a lock.
  for (QWidget* w :
       std::initializer_list<QWidget*>{ui_->GroupBoxTarget, ui_->cmbExisting, ui_->fileTree, ui_->txtFilter})
    w->setEnabled(!restoring_);
}

void RestoreDialog::onBrowse() {
  const QString folder =
      choose_folder_ ? choose_folder_() : FolderChooser::Choose(this, texts_.choose_folder, ui_->folderEdit->text());
  // choose_folder_, when set, answers in place of the folder chooser; an empty answer leaves the
  // field as it was.
  if (folder.isEmpty()) return;
  ui_->folderEdit->setText(QDir::toNativeSeparators(folder));
  ui_->radFolder->setChecked(true);
}

void RestoreDialog::onRestore() {
  if (session_.Busy() || shown_point_ < 0) return;
  if (ui_->radFolder->isChecked() && ui_->folderEdit->text().trimmed().isEmpty()) {
    ui_->statusLabel->setText(texts_.no_folder);
    return;
  }
  // Set before the password check, so the tree and target are locked already; a cancel undoes it.
  restoring_ = true;
  ui_->progressBar->setValue(0);
  UpdateButtons();
  session_.EnsurePassword(texts_.password_ask, texts_.password_wrong, [this](bool ok) {
    if (!ok) {
      restoring_ = false;
      UpdateButtons();
      return;
    }
    RestoreOptions options;
    options.to = ui_->radFolder->isChecked() ? ui_->folderEdit->text().trimmed() : QString();
    // Index 1 gives Overwrite, 2 gives KeepBoth, and any other index, 0 included, gives SkipNewer.
    options.existing = ui_->cmbExisting->currentIndex() == 1   ? RestoreOptions::Existing::Overwrite
                       : ui_->cmbExisting->currentIndex() == 2 ? RestoreOptions::Existing::KeepBoth
                                                               : RestoreOptions::Existing::SkipNewer;
    options.password = session_.Password();
    options.trusted = options_.trusted;
    // Taken now, before the restore starts, so the summary reports what the filter left out of
    // this run.
    hidden_left_out_ = files_.HiddenCheckedCount();
    {
      const std::lock_guard<std::mutex> lock(names_mutex_);
      skipped_names_.clear();
      problem_lines_.clear();
      // Reset under the same lock the job's events take.
      skipped_count_ = problem_count_ = 0;
    }
    ui_->logView->clear();
    const RestorePoint point = points_[static_cast<size_t>(shown_point_)];
    const FoundArchive& top = session_.Catalog().Archives()[static_cast<size_t>(point.archive)];
    if (options_.log_event)
      options_.log_event(texts_.log_restore_start.arg(task_, top.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                      options.to.isEmpty() ? texts_.log_original_places : options.to));
    StartRestore(options, false);
  });
}

void RestoreDialog::StartRestore(RestoreOptions options, bool confirmed) {
  const RestorePoint point = points_[static_cast<size_t>(shown_point_)];
  ui_->progressBar->setValue(0);
  progress_.start();
  // Places outside the task's sources are asked for here, on the window's thread: the first run
  // stops before writing anything when there are any, and says which.
  auto asked = std::make_shared<std::pair<std::vector<std::pair<std::string, long long>>, long long>>();
  // Recording into asked is how the worker's answer reaches done; on the rerun, confirmed is true
  // and the places are accepted without asking again.
  options.confirm_places = [asked, confirmed](const std::vector<std::pair<std::string, long long>>& folders,
                                              long long files) {
    if (confirmed) return true;
    *asked = {folders, files};
    return false;
  };
  // The tree cannot change meanwhile: it is disabled while the restore runs.
  session_.Start(
      [this, point, options]() mutable {
        // What is checked and shown: a file the filter hides is left out.
        options.exact = files_.CheckedPaths(true);
        // summary_ is written on the worker and read by onRestored only after done.
        summary_ = job_.Run(session_.Catalog(), point, options);
      },
      [this, asked, options] {
        // asked->second stays 0 unless the job asked about some files; that, or a No, ends with
        // the first run's summary, and a Yes clears the log and runs again, this time confirmed.
        if (asked->second == 0 || !AskPlaces(asked->first, asked->second)) {
          onRestored();
          return;
        }
        ui_->logView->clear();
        StartRestore(options, true);
      },
      [this] { job_.Stop(); });
  UpdateButtons();
}

bool RestoreDialog::AskPlaces(const std::vector<std::pair<std::string, long long>>& folders, long long files) {
  constexpr size_t kShown = 10;
  QStringList list;
  // At most ten folders are named: with 13, ten lines are followed by places_more for the other 3.
  for (size_t i = 0; i < folders.size() && i < kShown; ++i)
    list << QStringLiteral("%1 (%2)").arg(ShownName(folders[i].first), RestoreTexts::Count(folders[i].second));
  if (folders.size() > kShown)
    list << texts_.places_more.arg(RestoreTexts::Count(static_cast<long long>(folders.size() - kShown)));
  const QString question = texts_.places_question.arg(RestoreTexts::Count(files));
  // confirm_places_, when set, answers in place of the message box.
  if (confirm_places_) return confirm_places_(question, list.join(QLatin1Char('\n')));
  QMessageBox box(QMessageBox::Warning, texts_.places_title, question, QMessageBox::Yes | QMessageBox::No, this);
  box.setInformativeText(list.join(QLatin1Char('\n')));
  // No is the default, so pressing Enter does not write outside the task's places.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

// For a restore, this reaches job_.Stop through the stop callback given to Start.
void RestoreDialog::onStop() { session_.Stop(); }

void RestoreDialog::onProgressTick() {
  const long long total = session_.Total(), done = session_.Done();
  // The bar counts thousandths: done 3 of total 8 gives 375; done beyond total stays at 1000, and
  // a total of 0 shows 0.
  ui_->progressBar->setValue(total > 0 ? static_cast<int>(std::min<long long>(1000, done * 1000 / total)) : 0);
  const QString current = session_.Current();
  if (restoring_ && !current.isEmpty()) ui_->statusLabel->setText(texts_.restoring.arg(current));
}

void RestoreDialog::onRestored() {
  progress_.stop();
  restoring_ = false;
  ++restores_ended_;
  const RestoreSummary& s = summary_;
  // A stopped restore leaves the bar where it stopped; otherwise the bar is full.
  ui_->progressBar->setValue(s.stopped ? ui_->progressBar->value() : 1000);
  QString text = texts_.summary.arg(RestoreTexts::Count(s.restored), RestoreTexts::Count(s.skipped),
                                    RestoreTexts::Count(s.failed));
  if (s.missing > 0) text += QLatin1Char('\n') + texts_.missing.arg(RestoreTexts::Count(s.missing));
  // A wrong password also stops the job, but it is not reported as a stop.
  if (s.stopped && !s.wrong_password) text = texts_.stopped + QLatin1Char(' ') + text;
  if (hidden_left_out_ > 0)
    text += QLatin1Char('\n') + texts_.hidden_left_out.arg(RestoreTexts::Count(hidden_left_out_));
  ui_->statusLabel->setText(text);
  UpdateButtons();
  QStringList skipped, problems;
  long long skippedCount = 0, problemCount = 0;
  {
    const std::lock_guard<std::mutex> lock(names_mutex_);
    skipped = skipped_names_;
    problems = problem_lines_;
    skippedCount = skipped_count_;
    problemCount = problem_count_;
  }
  // The window lists what was skipped too; what failed is in it already, line by line.
  for (const QString& name : skipped) Log(texts_.log_skipped.arg(name));
  // With 25 skipped and 20 names kept, the log adds one line for the other 5.
  if (skippedCount > skipped.size()) Log(texts_.log_more.arg(RestoreTexts::Count(skippedCount - skipped.size())));
  // The event log gets names and an end line only when the window was given a log.
  if (!options_.log_event) return;
  LogNames(texts_.log_skipped, skipped, skippedCount);
  // The restore's own lines say what went wrong with each file.
  LogNames(QStringLiteral("%1"), problems, problemCount);
  // The summary's line breaks become spaces so that the event log gets one line.
  options_.log_event(texts_.log_restore_end.arg(task_, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

void RestoreDialog::LogNames(const QString& format, const QStringList& names, long long count) {
  for (const QString& name : names) options_.log_event(format.arg(name));
  // count is every name reported and names only those kept; the difference is logged as one more
  // line.
  if (count > names.size()) options_.log_event(texts_.log_more.arg(RestoreTexts::Count(count - names.size())));
}

void RestoreDialog::Log(const QString& line) { ui_->logView->appendPlainText(line); }
