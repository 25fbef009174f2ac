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

namespace {
// The event log names this many skipped or failed files of a restore, then counts the rest.
constexpr long long kNamesLogged = 20;
}  // namespace

RestoreDialog::RestoreDialog(const QString& task, std::vector<ArchiveSource> sources, const QByteArray& password,
                             const RestoreTexts& texts, QWidget* parent)
    : QDialog(parent), texts_(texts), session_(task, std::move(sources), password, this) {
  setupUi(this);
  task_ = task;
  files_.SetHeaders({texts_.col_name, texts_.col_size, texts_.col_modified});
  TreeFiles->setModel(&files_);
  TreeFiles->header()->setStretchLastSection(false);
  TreeFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  TreeFiles->setColumnWidth(1, 90);
  TreeFiles->setColumnWidth(2, 150);
  ListPoints->setColumnWidth(0, 150);
  ListPoints->setColumnWidth(1, 110);
  ListPoints->setColumnWidth(2, 260);
  cmdStop->setEnabled(false);
  session_.ask_password = [this](const QString& prompt, QString* typed) {
    bool ok = false;
    *typed = QInputDialog::getText(this, texts_.password_title, prompt, QLineEdit::Password, QString(), &ok);
    return ok;
  };
  progress_.setInterval(100);
  connect(&progress_, &QTimer::timeout, this, &RestoreDialog::onProgressTick);
  // Filtering a large tree is done once the typing pauses, not for every letter.
  filterDelay_.setSingleShot(true);
  filterDelay_.setInterval(250);
  connect(&filterDelay_, &QTimer::timeout, this, [this] {
    files_.SetFilter(txtFilter->text());
    ShowCounts();
    // A filtered tree of moderate size opens, so that what matched is in view.
    if (files_.Filtered() && files_.FileCount() < 20000) TreeFiles->expandAll();
  });
  connect(txtFilter, &QLineEdit::textChanged, this, [this] { filterDelay_.start(); });
  connect(ListPoints, &QTreeWidget::itemSelectionChanged, this, &RestoreDialog::onPointChosen);
  connect(&files_, &FileTreeModel::checksChanged, this, [this] {
    ShowCounts();
    UpdateButtons();
  });
  connect(cmdRestore, &QPushButton::clicked, this, &RestoreDialog::onRestore);
  connect(cmdStop, &QPushButton::clicked, this, &RestoreDialog::onStop);
  connect(cmdClose, &QPushButton::clicked, this, &RestoreDialog::reject);
  connect(cmdBrowse, &QPushButton::clicked, this, &RestoreDialog::onBrowse);
  connect(radFolder, &QRadioButton::toggled, this, &RestoreDialog::UpdateButtons);
  connect(txtFolder, &QLineEdit::textChanged, this, [this] {
    if (!txtFolder->text().isEmpty()) radFolder->setChecked(true);
    UpdateButtons();
  });
  job_.on_log = [this](const QString& line) {
    {
      const std::lock_guard<std::mutex> lock(namesMutex_);
      if (problemCount_++ < kNamesLogged) problemLines_ << line;
    }
    QMetaObject::invokeMethod(
        this, [this, line] { Log(line); }, Qt::QueuedConnection);
  };
  job_.on_skipped = [this](const QString& target) {
    const std::lock_guard<std::mutex> lock(namesMutex_);
    if (skippedCount_++ < kNamesLogged) skippedNames_ << target;
  };
  job_.on_progress = [this](long long done, long long total, const QString& file) {
    session_.done = done;
    session_.total = total;
    session_.SetCurrent(file);
    if (on_bytes) on_bytes(done);
  };
  UpdateButtons();
}

RestoreDialog::~RestoreDialog() { session_.Wait(); }

void RestoreDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (started_) return;
  started_ = true;
  // After the language file has named the window.
  setWindowTitle(windowTitle() + QStringLiteral(" - ") + task_);
  lblStatus->setText(texts_.searching);
  progress_.start();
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
  if (!p.missing.isEmpty()) states << texts_.incomplete.arg(p.missing.join(QStringLiteral(", ")));
  if (!p.deletions_known) states << texts_.deletions_unknown;
  *state = states.isEmpty() ? texts_.complete : states.join(QStringLiteral("; "));
  const QString mode = top.header.mode;
  if (!top.indexed) return texts_.mode_unknown;
  // The first run of an incremental task holds everything: to the user it is a full backup.
  if (mode == QLatin1String("full") || top.header.complete) return texts_.mode_full;
  if (mode == QLatin1String("incremental")) return texts_.mode_incremental;
  if (mode == QLatin1String("differential")) return texts_.mode_differential;
  return mode;
}

void RestoreDialog::onScanned() {
  progress_.stop();
  PrBar->setValue(0);
  const std::vector<FoundArchive>& archives = session_.Catalog().Archives();
  points_ = session_.Catalog().Points();
  std::reverse(points_.begin(), points_.end());
  {
    const QSignalBlocker quiet(ListPoints);
    ListPoints->clear();
    for (const RestorePoint& p : points_) {
      const FoundArchive& top = archives[static_cast<size_t>(p.archive)];
      QString state;
      const QString mode = Describe(p, &state);
      auto* item =
          new QTreeWidgetItem(ListPoints, {top.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), mode,
                                           (QStringList{top.where} << top.also).join(QStringLiteral(", ")), state});
      item->setToolTip(3, state);
      item->setToolTip(2, top.file_name);
    }
  }
  // Each column as wide as what it shows, the list scrolling sideways when that is wider.
  for (int c = 0; c < ListPoints->columnCount() - 1; ++c) ListPoints->resizeColumnToContents(c);
  if (points_.empty()) {
    lblStatus->setText(texts_.no_points);
    UpdateButtons();
    return;
  }
  lblStatus->clear();
  ChoosePoint(0);
}

void RestoreDialog::ChoosePoint(int row) {
  if (row < 0 || row >= ListPoints->topLevelItemCount()) return;
  ListPoints->setCurrentItem(ListPoints->topLevelItem(row));
  if (shownPoint_ != row) onPointChosen();
}

void RestoreDialog::onPointChosen() {
  const int row = ListPoints->indexOfTopLevelItem(ListPoints->currentItem());
  if (row < 0 || row >= static_cast<int>(points_.size()) || session_.Busy()) return;
  shownPoint_ = row;
  files_.Clear();
  PrBar->setValue(0);
  lblStatus->setText(texts_.reading);
  auto tree = std::make_shared<FileTreeModel::Tree>();
  auto error = std::make_shared<QString>();
  const RestorePoint point = points_[static_cast<size_t>(row)];
  auto read = [this, tree, error, point] {
    session_.Start(
        [this, tree, error, point] {
          if (PointFiles(
                  session_.Catalog(), point, [&](const PointFile& f) { tree->Add(f); }, error.get(), session_.password))
            error->clear();
          tree->Finish();
        },
        [this, tree, error] { onFilesRead(tree, *error); });
    UpdateButtons();
  };
  // An encrypted index shows its files only with the password.
  const FoundArchive& top = session_.Catalog().Archives()[static_cast<size_t>(point.archive)];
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
  while (files_.rowCount(at) == 1) {
    at = files_.index(0, 0, at);
    TreeFiles->expand(at);
  }
  ShowCounts();
  UpdateButtons();
  // Another point was chosen while this one was read.
  const int row = ListPoints->indexOfTopLevelItem(ListPoints->currentItem());
  if (row != shownPoint_) onPointChosen();
}

void RestoreDialog::ShowCounts() {
  if (restoring_ || session_.Busy()) return;
  QString text = texts_.files.arg(RestoreTexts::Count(files_.FileCount()), RestoreTexts::Count(files_.CheckedCount()));
  // The restore takes what is shown: checked files the filter hides stay where they are.
  if (const long long hidden = files_.HiddenCheckedCount(); hidden > 0)
    text += QLatin1Char('\n') + texts_.hidden_left_out.arg(RestoreTexts::Count(hidden));
  lblStatus->setText(text);
}

void RestoreDialog::UpdateButtons() {
  const bool busy = session_.Busy();
  const bool ready = !busy && shownPoint_ >= 0 && files_.CheckedCount() > files_.HiddenCheckedCount() &&
                     (!radFolder->isChecked() || !txtFolder->text().trimmed().isEmpty());
  cmdRestore->setEnabled(ready);
  cmdStop->setEnabled(busy);
  ListPoints->setEnabled(!busy);
  for (QWidget* w : std::initializer_list<QWidget*>{GroupBoxTarget, cmbExisting, TreeFiles, txtFilter})
    w->setEnabled(!restoring_);
}

void RestoreDialog::onBrowse() {
  const QString folder =
      choose_folder ? choose_folder() : FolderChooser::Choose(this, texts_.choose_folder, txtFolder->text());
  if (folder.isEmpty()) return;
  txtFolder->setText(QDir::toNativeSeparators(folder));
  radFolder->setChecked(true);
}

void RestoreDialog::onRestore() {
  if (session_.Busy() || shownPoint_ < 0) return;
  if (radFolder->isChecked() && txtFolder->text().trimmed().isEmpty()) {
    lblStatus->setText(texts_.no_folder);
    return;
  }
  restoring_ = true;
  PrBar->setValue(0);
  UpdateButtons();
  session_.EnsurePassword(texts_.password_ask, texts_.password_wrong, [this](bool ok) {
    if (!ok) {
      restoring_ = false;
      UpdateButtons();
      return;
    }
    RestoreOptions options;
    options.to = radFolder->isChecked() ? txtFolder->text().trimmed() : QString();
    options.existing = cmbExisting->currentIndex() == 1   ? RestoreOptions::Existing::Overwrite
                       : cmbExisting->currentIndex() == 2 ? RestoreOptions::Existing::KeepBoth
                                                          : RestoreOptions::Existing::SkipNewer;
    options.password = session_.password;
    options.trusted = trusted;
    hiddenLeftOut_ = files_.HiddenCheckedCount();
    {
      const std::lock_guard<std::mutex> lock(namesMutex_);
      skippedNames_.clear();
      problemLines_.clear();
      skippedCount_ = problemCount_ = 0;
    }
    txtLog->clear();
    const RestorePoint point = points_[static_cast<size_t>(shownPoint_)];
    const FoundArchive& top = session_.Catalog().Archives()[static_cast<size_t>(point.archive)];
    if (log_event)
      log_event(texts_.log_restore_start.arg(task_, top.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                             options.to.isEmpty() ? texts_.log_original_places : options.to));
    StartRestore(options, false);
  });
}

void RestoreDialog::StartRestore(RestoreOptions options, bool confirmed) {
  const RestorePoint point = points_[static_cast<size_t>(shownPoint_)];
  PrBar->setValue(0);
  progress_.start();
  // Places outside the task's sources are asked for here, on the window's thread: the first run
  // stops before writing anything when there are any, and says which.
  auto asked = std::make_shared<std::pair<std::vector<std::pair<std::string, long long>>, long long>>();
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
        summary_ = job_.Run(session_.Catalog(), point, options);
      },
      [this, asked, options] {
        if (asked->second == 0 || !AskPlaces(asked->first, asked->second)) {
          onRestored();
          return;
        }
        txtLog->clear();
        StartRestore(options, true);
      },
      [this] { job_.Stop(); });
  UpdateButtons();
}

bool RestoreDialog::AskPlaces(const std::vector<std::pair<std::string, long long>>& folders, long long files) {
  constexpr size_t kShown = 10;
  QStringList list;
  for (size_t i = 0; i < folders.size() && i < kShown; ++i)
    list << QStringLiteral("%1 (%2)").arg(ShownName(folders[i].first), RestoreTexts::Count(folders[i].second));
  if (folders.size() > kShown)
    list << texts_.places_more.arg(RestoreTexts::Count(static_cast<long long>(folders.size() - kShown)));
  const QString question = texts_.places_question.arg(RestoreTexts::Count(files));
  if (confirm_places) return confirm_places(question, list.join(QLatin1Char('\n')));
  QMessageBox box(QMessageBox::Warning, texts_.places_title, question, QMessageBox::Yes | QMessageBox::No, this);
  box.setInformativeText(list.join(QLatin1Char('\n')));
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void RestoreDialog::onStop() { session_.Stop(); }

void RestoreDialog::onProgressTick() {
  const long long total = session_.total, done = session_.done;
  PrBar->setValue(total > 0 ? static_cast<int>(std::min<long long>(1000, done * 1000 / total)) : 0);
  const QString current = session_.Current();
  if (restoring_ && !current.isEmpty()) lblStatus->setText(texts_.restoring.arg(current));
}

void RestoreDialog::onRestored() {
  progress_.stop();
  restoring_ = false;
  restored = true;
  const RestoreSummary& s = summary_;
  PrBar->setValue(s.stopped ? PrBar->value() : 1000);
  QString text = texts_.summary.arg(RestoreTexts::Count(s.restored), RestoreTexts::Count(s.skipped),
                                    RestoreTexts::Count(s.failed));
  if (s.missing > 0) text += QLatin1Char('\n') + texts_.missing.arg(RestoreTexts::Count(s.missing));
  if (s.stopped && !s.wrong_password) text = texts_.stopped + QLatin1Char(' ') + text;
  if (hiddenLeftOut_ > 0) text += QLatin1Char('\n') + texts_.hidden_left_out.arg(RestoreTexts::Count(hiddenLeftOut_));
  lblStatus->setText(text);
  UpdateButtons();
  QStringList skipped, problems;
  long long skippedCount = 0, problemCount = 0;
  {
    const std::lock_guard<std::mutex> lock(namesMutex_);
    skipped = skippedNames_;
    problems = problemLines_;
    skippedCount = skippedCount_;
    problemCount = problemCount_;
  }
  // The window lists what was skipped too; what failed is in it already, line by line.
  for (const QString& name : skipped) Log(texts_.log_skipped.arg(name));
  if (skippedCount > skipped.size()) Log(texts_.log_more.arg(RestoreTexts::Count(skippedCount - skipped.size())));
  if (!log_event) return;
  LogNames(texts_.log_skipped, skipped, skippedCount);
  // The restore's own lines say what went wrong with each file.
  LogNames(QStringLiteral("%1"), problems, problemCount);
  log_event(texts_.log_restore_end.arg(task_, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
}

void RestoreDialog::LogNames(const QString& format, const QStringList& names, long long count) {
  for (const QString& name : names) log_event(format.arg(name));
  if (count > names.size()) log_event(texts_.log_more.arg(RestoreTexts::Count(count - names.size())));
}

void RestoreDialog::Log(const QString& line) { txtLog->appendPlainText(line); }
