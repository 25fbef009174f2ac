/*
 * Holds the fleet rows of the Computers window in the order they are given and shows them as a
 * flat table.
 */
#pragma once
// The rows of the Computers window: each computer's task as --fleet shows it, worst first.
#include <QAbstractTableModel>
#include <vector>

#include "engine/fleet_board.h"

class ComputersModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetRows(std::vector<FleetRow> rows);
  // at() throws std::out_of_range for a row outside the list.
  const FleetRow& Row(int row) const { return rows_.at(static_cast<size_t>(row)); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<FleetRow> rows_;
  std::vector<QStringList> cells_;
};
