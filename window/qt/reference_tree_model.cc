/*
 * Presents a ReferenceTree to Qt views as a one-column item model. Reload flattens the tree's
 * linked child lists into arrays, and row and child lookups use that snapshot, while texts,
 * colours and parents are read from the tree on demand. Reload therefore has to run after nodes
 * are added, removed or reordered. Each model index carries its node number in scrambled form,
 * which NodeOf turns back and range-checks.
 */
#include "window/qt/reference_tree_model.h"

#include <QBrush>
#include <QString>

namespace plixo {
namespace {

constexpr std::uint64_t kScramble = 0x9E3779B97F4A7C15ull;  // odd, so invertible mod 2^64

constexpr std::uint64_t Inverse(std::uint64_t a) {
  std::uint64_t x = a;  // Newton's iteration: each step doubles the correct low bits
  // An odd a is its own inverse modulo 8, so x starts with 3 correct bits; the steps give 6, 12,
  // 24, 48 and then more than 64. Unsigned wraparound supplies the modulus.
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}
constexpr std::uint64_t kUnscramble = Inverse(kScramble);
static_assert(kScramble * kUnscramble == 1);
static_assert(sizeof(quintptr) == sizeof(std::uint64_t), "ids need 64 bits");

}  // namespace

ReferenceTreeModel::ReferenceTreeModel(const ReferenceTree& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {
  Reload();
}

quintptr ReferenceTreeModel::IdOf(NodeIndex node) {
  return static_cast<quintptr>(static_cast<std::uint64_t>(node) * kScramble);
}

NodeIndex ReferenceTreeModel::NodeOfId(quintptr id) {
  return static_cast<NodeIndex>(static_cast<std::uint64_t>(id) * kUnscramble);
}

void ReferenceTreeModel::Reload() {
  // Indexes held by views become invalid with the reset; callers that keep node numbers can get
  // fresh ones from IndexOf.
  beginResetModel();
  const std::int32_t n = tree_.Count();
  count_ = n;
  // Nodes count from 1, so slot 0 is unused. firstChild_ has one further slot for the end mark set
  // after the loop.
  row_.assign(static_cast<size_t>(n) + 1, 0);
  firstChild_.assign(static_cast<size_t>(n) + 2, 0);
  children_.clear();
  children_.reserve(n > 0 ? static_cast<size_t>(n - 1) : 0);
  // Comes before the walk, which fixes the sibling order it finds as the row numbers until the
  // next Reload.
  tree_.Settle(threads_);
  // If node 1 has children 2 and 5, and node 2 has child 3, children_ starts 2, 5, 3 and
  // firstChild_ holds 0, 2, 3 for nodes 1 to 3. Differences of neighbours then give 2 children and
  // 1 child.
  for (NodeIndex i = 1; i <= n; ++i) {
    firstChild_[static_cast<size_t>(i)] = static_cast<std::int32_t>(children_.size());
    std::int32_t row = 0;
    for (NodeIndex c = tree_.Child(i); c != 0; c = tree_.Next(c)) {
      row_[static_cast<size_t>(c)] = row++;
      children_.push_back(c);
    }
  }
  // Lets ChildCount subtract for the last node without a special case.
  firstChild_[static_cast<size_t>(n) + 1] = static_cast<std::int32_t>(children_.size());
  endResetModel();
}

int ReferenceTreeModel::ChildCount(NodeIndex node) const {
  if (node < 1 || node > count_) return 0;
  return firstChild_[static_cast<size_t>(node) + 1] - firstChild_[static_cast<size_t>(node)];
}

QModelIndex ReferenceTreeModel::IndexOf(NodeIndex node) const {
  if (node < 1 || node > count_) return {};
  return createIndex(row_[static_cast<size_t>(node)], 0, IdOf(node));
}

NodeIndex ReferenceTreeModel::NodeOf(const QModelIndex& index) const {
  // An id means something only to the model that made it, so foreign indexes map to 0, the value
  // for no node.
  if (!index.isValid() || index.model() != this) return 0;
  const NodeIndex node = NodeOfId(index.internalId());
  return node >= 1 && node <= count_ ? node : 0;
}

QModelIndex ReferenceTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) {
    return row == 0 && count_ > 0 ? createIndex(0, 0, IdOf(1)) : QModelIndex();
  }
  const NodeIndex p = NodeOf(parent);
  // An unknown parent gives p = 0 with no children, so this also guards the array access below.
  if (row >= ChildCount(p)) return {};
  const NodeIndex c = children_[static_cast<size_t>(firstChild_[static_cast<size_t>(p)] + row)];
  return createIndex(row, 0, IdOf(c));
}

QModelIndex ReferenceTreeModel::parent(const QModelIndex& child) const {
  const NodeIndex c = NodeOf(child);
  // The live tree may have become smaller than the snapshot, so its own count is checked before it
  // is read. A parent of 0 yields the invalid index, which marks a top-level item in Qt.
  if (c == 0 || c > tree_.Count()) return {};
  return IndexOf(tree_[c].parent);
}

int ReferenceTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return count_ > 0 ? 1 : 0;
  if (parent.column() != 0) return 0;
  return ChildCount(NodeOf(parent));
}

int ReferenceTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool ReferenceTreeModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

QVariant ReferenceTreeModel::data(const QModelIndex& index, int role) const {
  const NodeIndex node = NodeOf(index);
  if (node == 0 || node > tree_.Count()) return {};
  const Node& n = tree_[node];
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromUtf8(n.text.data(), static_cast<qsizetype>(n.text.size()));
    case Qt::ForegroundRole:
      return QBrush(ToQColor(n.foreColor));
    case Qt::BackgroundRole:
      return QBrush(ToQColor(n.backColor));
    default:
      return {};
  }
}

Qt::ItemFlags ReferenceTreeModel::flags(const QModelIndex& index) const {
  const NodeIndex node = NodeOf(index);
  if (node == 0) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // Taken from the snapshot, so it agrees with rowCount until the next Reload.
  if (ChildCount(node) == 0) f |= Qt::ItemNeverHasChildren;
  return f;
}

}  // namespace plixo
