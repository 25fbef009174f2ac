#pragma once
// The files of a restore point as a tree with check boxes, for a view. Built from the point's
// flat file list (on any thread) and held as one array of nodes, so that a point of a million
// files costs a few hundred bytes each and no widget item at all. A folder checks or unchecks
// what it holds (what the filter shows, while one is set) and shows partly checked in between.
#include <QAbstractItemModel>
#include <QIcon>
#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

#include "restore/point_files.h"

class FileTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  // The tree alone, without Qt's model: made on a worker thread, then handed to the model.
  class Tree {
   public:
    Tree();
    void Add(const PointFile& file);
    // Folders first, then by name; call once after the last Add.
    void Finish();
    size_t Size() const { return nodes_.size(); }

   private:
    friend class FileTreeModel;
    struct Node {
      std::string name;  // bytes, as the file system has them
      int parent = -1;
      int row = 0;  // among the parent's shown children
      bool dir = false;
      bool shown = true;
      Qt::CheckState check = Qt::Checked;
      long long size = 0, mtime_ns = 0;
      std::vector<int> children;  // all of them
      std::vector<int> visible;   // those the filter shows
    };
    int Folder(const std::string& path);
    std::vector<Node> nodes_;  // [0] is the root, shown as nothing
    std::unordered_map<std::string, int> folders_;
  };

  struct Headers {
    QString name, size, modified;
  };

  explicit FileTreeModel(QObject* parent = nullptr);
  void SetHeaders(const Headers& headers) { headers_ = headers; }
  void SetTree(Tree tree);
  void Clear() { SetTree(Tree()); }
  // Plain text matches a part of a name (any letter case); * and ? make it a wildcard on the
  // whole name. A folder that matches shows all it holds. Empty shows everything.
  void SetFilter(const QString& text);
  bool Filtered() const { return !filter_.isEmpty(); }
  // Files (and empty folders) of the point, and how many of them are checked.
  long long FileCount() const;
  long long CheckedCount() const;
  // The checked files and empty folders, sorted, as RestoreOptions::exact takes them; with
  // shownOnly, those the filter hides are left out.
  std::vector<std::string> CheckedPaths(bool shownOnly = false) const;
  // Checked files the filter hides.
  long long HiddenCheckedCount() const;
  // The index of a path of the point ("/home/a/b.txt"); invalid when it is not shown.
  QModelIndex IndexOf(const std::string& path) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 Q_SIGNALS:
  void checksChanged();

 private:
  using Node = Tree::Node;
  int NodeOf(const QModelIndex& index) const { return index.isValid() ? static_cast<int>(index.internalId()) : 0; }
  QModelIndex IndexOfNode(int node, int column = 0) const;
  bool Leaf(const Node& n) const { return !n.dir || n.children.empty(); }
  void CheckBelow(int node, bool on);
  void Recount(int node);
  void TellChanged(int node);
  std::string PathOf(int node) const;

  Tree tree_;
  Headers headers_{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified")};
  QString filter_;
  QIcon folder_icon_, file_icon_;
};
