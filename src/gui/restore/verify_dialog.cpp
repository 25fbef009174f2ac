/*
 * Checks every copy of one task's archives and shows each copy's outcome. The constructor wires up
 * the masked password question, Stop, Close, a 100 ms progress timer and the verifier's events.
 * The first showEvent scans on the worker, then onScanned lists the copies, asks for the password
 * and starts the check, and onChecked reports when it ends. Log lines and per-archive outcomes
 * reach the dialog's thread as queued calls, while progress is stored in the session and polled by
 * the timer.
 */
#include "gui/restore/verify_dialog.h"

#include <QColor>
#include <QHeaderView>
#include <QInputDialog>
#include <QLocale>
#include <QPushButton>
#include <algorithm>

#include "ui_verify_dialog.h"

VerifyDialog::VerifyDialog(const QString& task, std::vector<ArchiveSource> sources, const QByteArray& password,
                           const RestoreTexts& texts, std::function<void(const QString&)> log_event, QWidget* parent)
    : QDialog(parent),
      ui_(std::make_unique<Ui::VerifyDialog>()),
      texts_(texts),
      log_event_(std::move(log_event)),
      session_(task, std::move(sources), password, this) {
  ui_->setupUi(this);
  task_ = task;
  ui_->ListArchives->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  ui_->ListArchives->header()->setStretchLastSection(false);
  ui_->ListArchives->setColumnWidth(1, 200);
  session_.AskPassword() = [this](const QString& prompt, QString* typed) {
    bool ok = false;
    *typed = QInputDialog::getText(this, texts_.password_title, prompt, QLineEdit::Password, QString(), &ok);
    return ok;
  };
  connect(ui_->cmdStop, &QPushButton::clicked, this, &VerifyDialog::onStop);
  connect(ui_->cmdClose, &QPushButton::clicked, this, &VerifyDialog::reject);
  progress_.setInterval(100);
  connect(&progress_, &QTimer::timeout, this, [this] {
    const long long total = session_.Total(), done = session_.Done();
    // The bar runs from 0 to 1000. For example, done 3 of total 6 gives 500, a total of 0 shows 0,
    // and a done count above the total is capped at 1000.
    ui_->progressBar->setValue(total > 0 ? static_cast<int>(std::min<long long>(1000, done * 1000 / total)) : 0);
    if (!session_.Current().isEmpty()) ui_->statusLabel->setText(texts_.verifying.arg(session_.Current()));
  });
  ArchiveVerifier::Events events;
  events.on_progress = [this](long long done, long long total, const QString& archive) {
    session_.SetProgress(done, total);
    session_.SetCurrent(archive);
  };
  // These are queued so that onLine and onArchive, which change widgets, run on the dialog's
  // thread and not inside the verifier's call.
  events.on_log = [this](const QString& line) {
    QMetaObject::invokeMethod(
        this, [this, line] { onLine(line); }, Qt::QueuedConnection);
  };
  events.on_archive = [this](const QString& archive, ArchiveVerifier::Outcome outcome, long long entries) {
    QMetaObject::invokeMethod(
        this, [this, archive, outcome, entries] { onArchive(archive, outcome, entries); }, Qt::QueuedConnection);
  };
  verifier_.Listen(std::move(events));
}

VerifyDialog::~VerifyDialog() { session_.Wait(); }

void VerifyDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only the first show starts the scan; if the dialog is shown again, its rows stay as they are.
  if (started_) return;
  started_ = true;
  // After the language file has named the window.
  setWindowTitle(windowTitle() + QStringLiteral(" - ") + task_);
  ui_->statusLabel->setText(texts_.searching);
  ui_->cmdStop->setEnabled(true);
  progress_.start();
  // Both lambdas share this list: the scan fills it on the worker, and the finish step turns each
  // line into a row marked damaged before onScanned adds the copies.
  auto lines = std::make_shared<QStringList>();
  session_.Start([this, lines] { session_.Scan([lines](const QString& line) { *lines << line; }); },
                 [this, lines] {
                   for (const QString& line : *lines)
                     new QTreeWidgetItem(ui_->ListArchives, {line, texts_.verify_damaged});
                   onScanned();
                 });
}

void VerifyDialog::reject() {
  if (session_.Busy()) session_.Wait();
  progress_.stop();
  QDialog::reject();
}

void VerifyDialog::onScanned() {
  // With no archive found there is nothing to check, so the dialog is marked finished without
  // asking for a password.
  if (session_.Catalog().Archives().empty()) {
    progress_.stop();
    ui_->statusLabel->setText(texts_.no_points);
    ui_->cmdStop->setEnabled(false);
    finished_ = true;
    return;
  }
  // Each copy gets its row before the check begins, and Row keeps a name that is already listed
  // from getting a second row.
  for (const FoundArchive& a : session_.Catalog().Copies()) Row(ArchiveVerifier::CopyName(a));
  session_.EnsurePassword(texts_.password_ask, texts_.password_wrong, [this](bool ok) {
    if (!ok) {
      progress_.stop();
      ui_->statusLabel->clear();
      ui_->cmdStop->setEnabled(false);
      finished_ = true;
      return;
    }
    if (log_event_) log_event_(texts_.log_verify_start.arg(task_));
    // The third callback is the session's stop action, which is how Stop reaches the verifier.
    session_.Start([this] { result_ = verifier_.Run(session_.Catalog(), session_.Password()); },
                   [this] { onChecked(); }, [this] { verifier_.Stop(); });
  });
}

QTreeWidgetItem* VerifyDialog::Row(const QString& archive) {
  // This is a linear search on the first column's text, so each archive name keeps one row; a new
  // name gets a row with an empty outcome.
  for (int i = 0; i < ui_->ListArchives->topLevelItemCount(); ++i)
    if (ui_->ListArchives->topLevelItem(i)->text(0) == archive) return ui_->ListArchives->topLevelItem(i);
  return new QTreeWidgetItem(ui_->ListArchives, {archive, QString()});
}

void VerifyDialog::onLine(const QString& line) {
  // A damaged entry's line goes under its archive's row: "<archive>: '<entry>' is damaged: ...".
  const int colon = line.indexOf(QStringLiteral(": '"));
  // colon is -1 when the marker is missing and 0 when no archive name comes before it; both kinds
  // of line are dropped.
  if (colon <= 0) return;
  // The event log names the first of them, then counts the rest.
  if (damaged_count_++ < 20) damaged_lines_ << line;
  QTreeWidgetItem* row = Row(line.left(colon));
  // The child starts at the quote: "a.zip: 'x' is damaged: crc" goes under the row "a.zip" as "'x'
  // is damaged: crc".
  auto* item = new QTreeWidgetItem(row, {line.mid(colon + 2)});
  item->setFirstColumnSpanned(true);
  row->setExpanded(true);
}

void VerifyDialog::onArchive(const QString& archive, ArchiveVerifier::Outcome outcome, long long entries) {
  QTreeWidgetItem* row = Row(archive);
  switch (outcome) {
    case ArchiveVerifier::Outcome::Sound: row->setText(1, texts_.verify_sound.arg(RestoreTexts::Count(entries))); break;
    case ArchiveVerifier::Outcome::Damaged: row->setText(1, texts_.verify_damaged); break;
    case ArchiveVerifier::Outcome::WrongPassword: row->setText(1, texts_.verify_password); break;
  }
  // Only a sound archive is shown in green; damaged and wrong-password outcomes are both red.
  row->setForeground(1, outcome == ArchiveVerifier::Outcome::Sound ? QColor(0, 110, 0) : QColor(180, 0, 0));
}

void VerifyDialog::onChecked() {
  progress_.stop();
  finished_ = true;
  ui_->cmdStop->setEnabled(false);
  // A stopped check leaves the bar where it stopped.
  if (!result_.stopped) ui_->progressBar->setValue(1000);
  const QString text = texts_.verify_summary.arg(result_.sound).arg(result_.damaged);
  ui_->statusLabel->setText(result_.stopped ? texts_.stopped + QLatin1Char(' ') + text : text);
  if (!log_event_) return;
  for (const QString& line : damaged_lines_) log_event_(line);
  if (damaged_count_ > damaged_lines_.size())
    log_event_(texts_.log_more.arg(RestoreTexts::Count(damaged_count_ - damaged_lines_.size())));
  // The end line repeats the status text just set, including the stopped prefix.
  log_event_(texts_.log_verify_end.arg(task_, ui_->statusLabel->text()));
}
