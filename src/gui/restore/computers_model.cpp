/*
 * Serves the fleet rows to a table view; each row's texts are made once, when the rows are set,
 * and are read back by column.
 */
#include "gui/restore/computers_model.h"

#include <QBrush>
#include <QColor>

void ComputersModel::SetRows(std::vector<FleetRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  cells_.clear();
  cells_.reserve(rows_.size());
  // cells_ stays index-aligned with rows_, so data() never formats a row again.
  for (const FleetRow& r : rows_) cells_.push_back(FleetBoard::Cells(r));
  endResetModel();
}

int ComputersModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ComputersModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FleetBoard::Headers().size());
}

QVariant ComputersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const size_t row = static_cast<size_t>(index.row());
  // QStringList::value gives an empty string for a column the row has no text for.
  if (role == Qt::DisplayRole) return cells_[row].value(index.column());
  // Only the last column is coloured, by the row's state; other roles and columns fall through to
  // an empty variant.
  if (role == Qt::ForegroundRole && index.column() == columnCount() - 1) {
    switch (rows_[row].state) {
      case FleetRow::State::Silent: return QBrush(QColor(0x75, 0x75, 0x75));
      case FleetRow::State::Failing: return QBrush(QColor(0xc6, 0x28, 0x28));
      case FleetRow::State::Stale: return QBrush(QColor(0xb2, 0x6a, 0x00));
      case FleetRow::State::Ok: return QBrush(QColor(0x2e, 0x7d, 0x32));
    }
  }
  if (role == Qt::ToolTipRole && index.column() == 0)
    return QStringLiteral("%1, %2").arg(rows_[row].status.user, rows_[row].status.program_version);
  return {};
}

QVariant ComputersModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return FleetBoard::Headers().value(section);
}
