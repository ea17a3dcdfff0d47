#pragma once
// A thin item model over a ReferenceTree: one column, the nodes in display order, each
// node's text with its fore and back colour. No item is made per node; the model keeps a
// flat copy of the display order (each node's row and its children in order), rebuilt by
// Reload().
//
// internalId is the node index scrambled by an odd 64-bit multiplier. Persistent indexes
// are hashed from row and internalId; small consecutive ids pile up in a few buckets and
// make QTreeView::collapseAll on a million nodes take about a minute.
//
// Ownership: the tree is not owned and must outlive the model. Between a change of the
// tree and the next Reload() the model shows the old structure and never reads a node
// past the tree's end.

#include <cstdint>
#include <vector>

#include <QAbstractItemModel>
#include <QColor>

#include "analysis/project_analysis.h"
#include "analysis/reference_tree.h"

namespace plixo {

/// A Windows colour value (0x00BBGGRR) as a QColor.
inline QColor ToQColor(Color color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

class ReferenceTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  explicit ReferenceTreeModel(const ReferenceTree& tree, QObject* parent = nullptr);

  /// Takes the tree's structure as it now stands (a model reset).
  void Reload();
  /// The node count at the last Reload().
  std::int32_t LoadedCount() const { return count_; }

  QModelIndex IndexOf(NodeIndex node) const;
  /// 0 for an invalid index.
  NodeIndex NodeOf(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  static quintptr IdOf(NodeIndex node);
  static NodeIndex NodeOfId(quintptr id);

 private:
  int ChildCount(NodeIndex node) const;

  const ReferenceTree& tree_;
  const int threads_ = DefaultAnalysisThreads();  // for sorting the tree's children
  std::int32_t count_ = 0;
  std::vector<std::int32_t> row_;         // by node index: row among its siblings
  std::vector<std::int32_t> firstChild_;  // by node index: offset into children_; n+2 long
  std::vector<NodeIndex> children_;       // every node's children in display order
};

}  // namespace plixo
