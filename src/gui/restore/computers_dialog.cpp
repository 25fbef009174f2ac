/*
 * Lists the tasks found at one source and opens a restore window on the one chosen. A refresh
 * parses the source field, then one std::thread scans that source with FleetScan and turns the
 * entries into rows. The rows come back to the window's thread through a queued call to onScanned,
 * which joins the thread and fills the model. A joinable worker_ is what Busy() means, so both
 * buttons follow it. Join sets the run's stop flag and waits, and it runs before the window closes
 * or is destroyed.
 */
#include "gui/restore/computers_dialog.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>

#include "engine/fleet_scan.h"
#include "gui/restore/restore_dialog.h"
#include "ui_computers_dialog.h"

ComputersDialog::ComputersDialog(const QString& source, const QString& password, const RestoreTexts& texts,
                                 const IClock& clock, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::ComputersDialog>()), texts_(texts), clock_(clock) {
  ui_->setupUi(this);
  ui_->sourceEdit->setText(source);
  ui_->passwordEdit->setText(password);
  ui_->table->setModel(&model_);
  ui_->table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  connect(ui_->refreshButton, &QPushButton::clicked, this, &ComputersDialog::onRefresh);
  connect(ui_->sourceEdit, &QLineEdit::returnPressed, this, &ComputersDialog::onRefresh);
  connect(ui_->restoreButton, &QPushButton::clicked, this, &ComputersDialog::onRestore);
  connect(ui_->closeButton, &QPushButton::clicked, this, &ComputersDialog::reject);
  connect(ui_->table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ComputersDialog::UpdateButtons);
  // log_event_ is read when a row is opened, not here, so a LogTo made after construction still
  // reaches the restore window; no password is passed to it.
  open_restore_ = [this](const FleetRow& row) {
    // The archives of another computer: its files are listed before they go anywhere.
    // Nothing is trusted there: every place a file would go is listed and asked for first.
    RestoreDialog dialog(row.status.task, {row.place}, QByteArray(), texts_, RestoreWindowOptions{{}, log_event_},
                         this);
    dialog.exec();
  };
  UpdateButtons();
}

ComputersDialog::~ComputersDialog() { Join(); }

void ComputersDialog::Join() {
  if (stop_) *stop_ = true;
  if (worker_.joinable()) worker_.join();
}

void ComputersDialog::reject() {
  Join();
  QDialog::reject();
}

void ComputersDialog::UpdateButtons() {
  ui_->refreshButton->setEnabled(!Busy());
  ui_->restoreButton->setEnabled(!Busy() && ui_->table->selectionModel()->hasSelection());
}

void ComputersDialog::onRefresh() {
  if (Busy()) return;
  QString why;
  std::optional<ArchiveSource> source = ArchiveSource::FromText(ui_->sourceEdit->text().trimmed(), &why);
  if (!source) {
    ui_->statusLabel->setText(why);
    return;
  }
  source->password = ui_->passwordEdit->text();
  ui_->statusLabel->setText(QStringLiteral("Reading %1...").arg(source->Shown()));
  // Each run gets a fresh flag, shared with its thread, where both FleetScan's stop check and the
  // final post read it.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  // The listing and every object read happen on the worker; the window only gets the rows.
  const QDateTime now = clock_.Now();
  // now is read on the window's thread before the thread starts, so the clock is never used from
  // the worker and every status's age is measured against one instant.
  worker_ = std::thread([this, place = *source, stop = stop_, now] {
    FleetScan scan([&stop] { return stop->load(); });
    QString error;
    auto rows = std::make_shared<std::vector<FleetRow>>();
    if (const std::optional<std::vector<FleetEntry>> found = scan.Scan(place, &error))
      *rows = FleetBoard::Rows(*found, now);
    else if (error.isEmpty())
      error = QStringLiteral("stopped.");
    // A stopped scan posts nothing; its thread is then joined by Join, and a window being closed
    // gets no call back.
    if (!*stop)
      QMetaObject::invokeMethod(
          this, [this, rows, error] { onScanned(rows, error); }, Qt::QueuedConnection);
  });
  UpdateButtons();
}

void ComputersDialog::onScanned(std::shared_ptr<std::vector<FleetRow>> rows, const QString& error) {
  // Posting this call was the thread's last step, so the join returns at once and Busy() turns
  // false.
  if (worker_.joinable()) worker_.join();
  if (error.isEmpty()) {
    const size_t all = rows->size();
    const auto ok =
        std::count_if(rows->begin(), rows->end(), [](const FleetRow& r) { return r.state == FleetRow::State::Ok; });
    model_.SetRows(std::move(*rows));
    ui_->statusLabel->setText(QStringLiteral("%1 task(s) found, %2 ok.").arg(all).arg(ok));
  } else {
    ui_->statusLabel->setText(error);
  }
  UpdateButtons();
}

void ComputersDialog::onRestore() {
  const QModelIndexList chosen = ui_->table->selectionModel()->selectedRows();
  if (chosen.isEmpty() || !open_restore_) return;
  open_restore_(model_.Row(chosen.first().row()));
}
