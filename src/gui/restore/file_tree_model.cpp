/*
 * Builds a restore point's file tree as a flat node array and serves it to a Qt view. Tree::Add
 * creates missing folders through Folder's path map, so a parent always sits before its children
 * in the array; Finish sorts each folder's children and drops the map. Model indexes carry node
 * numbers as their internal ids, and views see only each node's visible list, which SetFilter
 * rebuilds. Checks cascade down through CheckBelow and back up through Recount, and setData tells
 * the view about every row whose box may have changed.
 */
#include "gui/restore/file_tree_model.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStyle>
#include <algorithm>

#include "restore/shown_name.h"

// Node 0 is the root, keyed by the empty path, which is where Folder's recursion ends.
FileTreeModel::Tree::Tree() {
  nodes_.emplace_back();
  nodes_[0].dir = true;
  folders_.emplace(std::string(), 0);
}

// Takes a path without its leading slash. For "home/a" in a new tree, "home" is unknown, so the
// recursion reaches the root, "home" becomes node 1 and "a" node 2 under it; a folder already in
// the map is returned as it is.
int FileTreeModel::Tree::Folder(const std::string& path) {
  if (auto it = folders_.find(path); it != folders_.end()) return it->second;
  const size_t slash = path.rfind('/');
  const int parent = Folder(slash == std::string::npos ? std::string() : path.substr(0, slash));
  const int n = static_cast<int>(nodes_.size());
  Node node;
  node.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  node.parent = parent;
  node.dir = true;
  nodes_.push_back(std::move(node));
  nodes_[static_cast<size_t>(parent)].children.push_back(n);
  folders_.emplace(path, n);
  return n;
}

void FileTreeModel::Tree::Add(const PointFile& file) {
  std::string path = file.path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes go first, so "/home/a/" and "/home/a" name one folder; the root itself is
  // never added.
  if (path.empty() || path == "/") return;
  if (path[0] != '/') path.insert(path.begin(), '/');
  if (file.dir) {
    // A folder entry only gives its folder a time; the folder may already exist from a file inside
    // it.
    Node& n = nodes_[static_cast<size_t>(Folder(path.substr(1)))];
    n.mtime_ns = file.mtime_ns;
    return;
  }
  const size_t slash = path.rfind('/');
  // For "/home/a/b.txt" the slash is at 7 and the folder is "home/a"; for "/b.txt" the slash is at
  // 0 and the parent is the root.
  const int parent = Folder(path.substr(1, slash == 0 ? 0 : slash - 1));
  Node node;
  node.name = path.substr(slash + 1);
  node.parent = parent;
  node.size = file.size;
  node.mtime_ns = file.mtime_ns;
  nodes_.push_back(std::move(node));
  nodes_[static_cast<size_t>(parent)].children.push_back(static_cast<int>(nodes_.size()) - 1);
}

void FileTreeModel::Tree::Finish() {
  // The map is released here, and Add needs it, so no Add may follow; SetTree tells an unfinished
  // tree by its non-empty map.
  folders_ = {};
  for (Node& n : nodes_) {
    std::sort(n.children.begin(), n.children.end(), [this](int a, int b) {
      const Node& x = nodes_[static_cast<size_t>(a)];
      const Node& y = nodes_[static_cast<size_t>(b)];
      // Folders sort before files, then names compare as bytes, not by locale.
      return x.dir != y.dir ? x.dir : x.name < y.name;
    });
    // With no filter every child is visible, and row is its place in that list.
    n.visible = n.children;
    for (size_t r = 0; r < n.children.size(); ++r) nodes_[static_cast<size_t>(n.children[r])].row = static_cast<int>(r);
  }
}

FileTreeModel::FileTreeModel(QObject* parent) : QAbstractItemModel(parent) {
  folder_icon_ = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
  file_icon_ = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

void FileTreeModel::SetTree(Tree tree) {
  beginResetModel();
  tree_ = std::move(tree);
  // A fresh Tree, such as the one Clear passes, still has its map and is finished here; a tree
  // already finished is not sorted again.
  if (tree_.folders_.size() > 0) tree_.Finish();
  endResetModel();
  // The filter is cleared first because SetFilter ignores a text equal to the current one; this
  // way it is applied to the new nodes.
  if (!filter_.isEmpty()) {
    const QString f = filter_;
    filter_.clear();
    SetFilter(f);
  }
  Q_EMIT checksChanged();
}

void FileTreeModel::SetFilter(const QString& text) {
  const QString wanted = text.trimmed();
  if (wanted == filter_) return;
  filter_ = wanted;
  QRegularExpression re;
  const bool wildcard = wanted.contains(QLatin1Char('*')) || wanted.contains(QLatin1Char('?'));
  // wildcardToRegularExpression anchors the pattern, so "*.txt" must match the whole name, while
  // plain text matches any part of it.
  if (wildcard)
    re = QRegularExpression(QRegularExpression::wildcardToRegularExpression(wanted),
                            QRegularExpression::CaseInsensitiveOption);
  auto matches = [&](const Node& n) {
    const QString name = QString::fromUtf8(n.name.data(), static_cast<qsizetype>(n.name.size()));
    return wildcard ? re.match(name).hasMatch() : name.contains(wanted, Qt::CaseInsensitive);
  };
  beginResetModel();
  std::vector<Node>& nodes = tree_.nodes_;
  // Children come after their parent in the array, so one pass down marks what a matching
  // folder holds, and one pass up shows the folders on the way to a match.
  std::vector<char> below(nodes.size(), 0);
  // below marks folders whose whole content is shown. With the filter "doc" and the files
  // /home/docs/a.txt and /home/b.txt: docs matches and is marked, a.txt is shown as inherited, and
  // b.txt is hidden.
  for (size_t i = 1; i < nodes.size(); ++i) {
    Node& n = nodes[i];
    const bool inherited = below[static_cast<size_t>(n.parent)] != 0;
    n.shown = wanted.isEmpty() || inherited || matches(n);
    if (n.shown && !wanted.isEmpty() && n.dir && (inherited || matches(n))) below[i] = 1;
  }
  // Going from the end, a shown node marks its parent before the parent's own turn comes, so the
  // chain up to the root shows; in the example, home becomes shown.
  for (size_t i = nodes.size(); i-- > 1;)
    if (nodes[i].shown) nodes[static_cast<size_t>(nodes[i].parent)].shown = true;
  nodes[0].shown = true;
  // row is renumbered among the shown children only, matching what index() hands out.
  for (Node& n : nodes) {
    n.visible.clear();
    for (const int c : n.children)
      if (nodes[static_cast<size_t>(c)].shown) {
        nodes[static_cast<size_t>(c)].row = static_cast<int>(n.visible.size());
        n.visible.push_back(c);
      }
  }
  endResetModel();
}

long long FileTreeModel::FileCount() const {
  long long count = 0;
  for (size_t i = 1; i < tree_.nodes_.size(); ++i) count += Leaf(tree_.nodes_[i]) ? 1 : 0;
  return count;
}

long long FileTreeModel::CheckedCount() const {
  long long count = 0;
  for (size_t i = 1; i < tree_.nodes_.size(); ++i)
    count += Leaf(tree_.nodes_[i]) && tree_.nodes_[i].check == Qt::Checked ? 1 : 0;
  return count;
}

std::string FileTreeModel::PathOf(int node) const {
  std::vector<int> up;
  // Walks up to the root, then joins the names from the top: node b.txt under home/a gives
  // "/home/a/b.txt", and the root gives an empty string.
  for (int n = node; n > 0; n = tree_.nodes_[static_cast<size_t>(n)].parent) up.push_back(n);
  std::string path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) path += "/" + tree_.nodes_[static_cast<size_t>(*it)].name;
  return path;
}

std::vector<std::string> FileTreeModel::CheckedPaths(bool shownOnly) const {
  std::vector<std::string> paths;
  for (size_t i = 1; i < tree_.nodes_.size(); ++i) {
    const Node& n = tree_.nodes_[i];
    if (Leaf(n) && n.check == Qt::Checked && (n.shown || !shownOnly)) paths.push_back(PathOf(static_cast<int>(i)));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

long long FileTreeModel::HiddenCheckedCount() const {
  long long count = 0;
  for (size_t i = 1; i < tree_.nodes_.size(); ++i) {
    const Node& n = tree_.nodes_[i];
    count += Leaf(n) && n.check == Qt::Checked && !n.shown ? 1 : 0;
  }
  return count;
}

QModelIndex FileTreeModel::IndexOf(const std::string& path) const {
  int node = 0;
  size_t start = 1;
  // Each part is looked up among the visible children only, so a hidden node, a trailing slash (an
  // empty last part), "" or "/" gives an invalid index.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string name = path.substr(start, end - start);
    const std::vector<int>& v = tree_.nodes_[static_cast<size_t>(node)].visible;
    auto it =
        std::find_if(v.begin(), v.end(), [&](int c) { return tree_.nodes_[static_cast<size_t>(c)].name == name; });
    if (it == v.end()) return {};
    node = *it;
    start = end + 1;
  }
  return node > 0 ? IndexOfNode(node) : QModelIndex();
}

QModelIndex FileTreeModel::IndexOfNode(int node, int column) const {
  if (node <= 0) return {};
  // The internal id is the node number, which NodeOf reads back; row is the node's place among its
  // parent's visible children.
  return createIndex(tree_.nodes_[static_cast<size_t>(node)].row, column, static_cast<quintptr>(node));
}

QModelIndex FileTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column >= 3 || row < 0) return {};
  const Node& p = tree_.nodes_[static_cast<size_t>(NodeOf(parent))];
  if (row >= static_cast<int>(p.visible.size())) return {};
  return createIndex(row, column, static_cast<quintptr>(p.visible[static_cast<size_t>(row)]));
}

QModelIndex FileTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  // A top-level node's parent is node 0, for which IndexOfNode gives the invalid index a view
  // expects.
  return IndexOfNode(tree_.nodes_[static_cast<size_t>(NodeOf(child))].parent);
}

int FileTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(tree_.nodes_[static_cast<size_t>(NodeOf(parent))].visible.size());
}

int FileTreeModel::columnCount(const QModelIndex&) const { return 3; }

QVariant FileTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node& n = tree_.nodes_[static_cast<size_t>(NodeOf(index))];
  if (role == Qt::CheckStateRole && index.column() == 0) return n.check;
  if (role == Qt::DecorationRole && index.column() == 0) return n.dir ? folder_icon_ : file_icon_;
  if (role == Qt::TextAlignmentRole && index.column() == 1) return int(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0: return ShownName(n.name);
    case 1: return n.dir ? QVariant() : QVariant(QLocale().formattedDataSize(n.size));
    case 2:
      // mtime is in nanoseconds, so 2,500,000,000 ns becomes 2500 ms; zero shows as an empty cell.
      return n.mtime_ns == 0 ? QVariant()
                             : QVariant(QDateTime::fromMSecsSinceEpoch(n.mtime_ns / 1000000)
                                            .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    default: return {};
  }
}

Qt::ItemFlags FileTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | (index.column() == 0 ? Qt::ItemIsUserCheckable : Qt::NoItemFlags);
}

QVariant FileTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0: return headers_.name;
    case 1: return headers_.size;
    case 2: return headers_.modified;
    default: return {};
  }
}

void FileTreeModel::CheckBelow(int node, bool on) {
  Node& n = tree_.nodes_[static_cast<size_t>(node)];
  if (Leaf(n)) {
    n.check = on ? Qt::Checked : Qt::Unchecked;
    return;
  }
  for (const int c : n.children)
    if (filter_.isEmpty() || tree_.nodes_[static_cast<size_t>(c)].shown) CheckBelow(c, on);
  Recount(node);
}

void FileTreeModel::Recount(int node) {
  Node& n = tree_.nodes_[static_cast<size_t>(node)];
  if (Leaf(n)) return;
  bool any = false, all = true;
  // Every child counts, hidden ones too, so a folder holding a hidden unchecked file stays partly
  // checked.
  for (const int c : n.children) {
    const Qt::CheckState s = tree_.nodes_[static_cast<size_t>(c)].check;
    any = any || s != Qt::Unchecked;
    all = all && s == Qt::Checked;
  }
  n.check = all ? Qt::Checked : any ? Qt::PartiallyChecked : Qt::Unchecked;
}

void FileTreeModel::TellChanged(int node) {
  const Node& n = tree_.nodes_[static_cast<size_t>(node)];
  // Only visible children are announced, since the view knows no others.
  if (n.visible.empty()) return;
  const QModelIndex parent = IndexOfNode(node);
  Q_EMIT dataChanged(index(0, 0, parent), index(static_cast<int>(n.visible.size()) - 1, 0, parent),
                     {Qt::CheckStateRole});
  for (const int c : n.visible)
    if (!Leaf(tree_.nodes_[static_cast<size_t>(c)])) TellChanged(c);
}

bool FileTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0) return false;
  const int node = NodeOf(index);
  // Any state other than Unchecked, partial included, checks everything below.
  const bool on = value.toInt() != Qt::Unchecked;
  CheckBelow(node, on);
  // Ancestors are recounted from the nearest upward, each after its children; the root (0) is
  // skipped, as it has no row.
  for (int p = tree_.nodes_[static_cast<size_t>(node)].parent; p > 0; p = tree_.nodes_[static_cast<size_t>(p)].parent)
    Recount(p);
  // The row itself, what it holds, and the folders above it.
  Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
  TellChanged(node);
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
    Q_EMIT dataChanged(up, up, {Qt::CheckStateRole});
  Q_EMIT checksChanged();
  return true;
}
