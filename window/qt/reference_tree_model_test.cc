/*
 * Builds small trees, reads them back through a model's indexes and checks rows, parents, colours
 * and ids; the last test covers the font substitutes instead. Apart from the first test, reading
 * starts without a Reload(), so the tests count on the constructor having loaded the tree.
 */
#include "window/qt/reference_tree_model.h"

#include <set>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QBrush>

#include "window/qt/font_fallback.h"
#include "window/qt/gui_test_support.h"

namespace plixo {
namespace {

TEST(ReferenceTreeModel, PassesQtsModelChecks) {
  ReferenceTree tree;
  testing::BuildSampleTree(tree);
  ReferenceTreeModel model(tree);
  // The tester follows the model's signals and aborts on a broken rule, so it has to exist before
  // the two resets: one onto the same structure, one onto an empty tree.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.Reload();
  tree.Clear();
  model.Reload();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(ReferenceTreeModel, RowsFollowTheDisplayOrder) {
  ReferenceTree tree;
  tree.Add("", "X0Root", "P (Project)");
  tree.SetSorted(1, true);
  tree.Add("X0Root", "X1.000001", "Zeta (Module)");
  tree.Add("X0Root", "X1.000002", "Alpha (Form)");
  tree.Add("X0Root", "X1.000003", "Mid (Class)");
  // Node indexes follow the order of the Add calls: root 1, Zeta 2, Alpha 3, Mid 4. Sorted by text
  // the children stand as 3, 4, 2, so row 0 is node 3 and node 2 is in row 2.
  ReferenceTreeModel model(tree);
  const QModelIndex root = model.index(0, 0);
  ASSERT_EQ(model.rowCount(root), 3);
  EXPECT_EQ(model.index(0, 0, root).data().toString(), QString("Alpha (Form)"));
  EXPECT_EQ(model.index(1, 0, root).data().toString(), QString("Mid (Class)"));
  EXPECT_EQ(model.index(2, 0, root).data().toString(), QString("Zeta (Module)"));
  EXPECT_EQ(model.NodeOf(model.index(0, 0, root)), 3);
  EXPECT_EQ(model.IndexOf(2).row(), 2);
  EXPECT_EQ(model.parent(model.IndexOf(4)), root);
  EXPECT_FALSE(model.parent(root).isValid());
  EXPECT_FALSE(model.hasChildren(model.IndexOf(2)));
  EXPECT_TRUE(model.flags(model.IndexOf(2)) & Qt::ItemNeverHasChildren);
  EXPECT_FALSE(model.flags(root) & Qt::ItemNeverHasChildren);
}

TEST(ReferenceTreeModel, ColoursAsForegroundAndBackground) {
  ReferenceTree tree;
  testing::BuildSampleTree(tree);
  ReferenceTreeModel model(tree);
  const QModelIndex member = model.IndexOf(3);  // Command1_Click (Private): 0x800000 on 0xE0E0E0
  // Blue is the high byte of a Color, so 0x800000 is a dark blue and comes out as QColor(0, 0,
  // 0x80).
  EXPECT_EQ(member.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 0, 0x80));
  EXPECT_EQ(member.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(0xE0, 0xE0, 0xE0));
  const QModelIndex duplicated = model.IndexOf(7);  // 0x008080 on 0xE0E0FF
  EXPECT_EQ(duplicated.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0x80, 0x80, 0));
  EXPECT_EQ(duplicated.data(Qt::BackgroundRole).value<QBrush>().color(),
            QColor(0xFF, 0xE0, 0xE0));
  EXPECT_EQ(ToQColor(0x0000FF), QColor(0xFF, 0, 0));
}

TEST(ReferenceTreeModel, IdsAreScrambledAndRoundTrip) {
  std::set<quintptr> ids;
  quintptr previous = 0;
  int nearNeighbours = 0;
  for (NodeIndex i = 1; i <= 100000; ++i) {
    const quintptr id = ReferenceTreeModel::IdOf(i);
    EXPECT_EQ(ReferenceTreeModel::NodeOfId(id), i);
    ids.insert(id);
    // The larger id comes first because the type is unsigned and a negative gap would wrap. The
    // first id is compared with 0, so it too must be at least 2^20.
    const quintptr gap = id > previous ? id - previous : previous - id;
    if (gap < 1u << 20) ++nearNeighbours;
    previous = id;
  }
  EXPECT_EQ(ids.size(), 100000u);
  EXPECT_EQ(nearNeighbours, 0);
}

TEST(ReferenceTreeModel, AStaleModelNeverReadsPastTheTree) {
  ReferenceTree tree;
  testing::BuildSampleTree(tree);
  ReferenceTreeModel model(tree);
  const QModelIndex last = model.IndexOf(9);
  tree.Clear();
  tree.Add("", "X0Root", "New (Project)");
  // Node 9 is beyond the new one-node tree and gives nothing, while node 1 exists in both and
  // shows its new text before any Reload().
  EXPECT_FALSE(last.data().isValid());
  EXPECT_FALSE(model.parent(last).isValid());
  EXPECT_EQ(model.IndexOf(1).data().toString(), QString("New (Project)"));
  model.Reload();
  EXPECT_FALSE(model.IndexOf(9).isValid());
}

TEST(FontFallback, MissingFacesBecomeFacesOfTheSameKind) {
  EXPECT_TRUE(LooksMonospaced("Fixedsys"));
  EXPECT_TRUE(LooksMonospaced("Courier New"));
  EXPECT_TRUE(LooksMonospaced("Lucida Console"));
  EXPECT_FALSE(LooksMonospaced("MS Sans Serif"));
  EXPECT_FALSE(LooksMonospaced("Arial"));
  const QFont fixed = FontFor("Fixedsys", 9);
  // QFontInfo describes the font really matched, not the one asked for, so this checks the
  // substitute itself.
  EXPECT_TRUE(QFontInfo(fixed).fixedPitch());
  EXPECT_DOUBLE_EQ(fixed.pointSizeF(), 9);
  const QFont sans = FontFor("MS Sans Serif", 8.25, true);
  EXPECT_FALSE(QFontInfo(sans).fixedPitch());
  EXPECT_DOUBLE_EQ(sans.pointSizeF(), 8.25);
  EXPECT_TRUE(sans.bold());
  EXPECT_EQ(AvailableFace("DejaVu Sans"), QString("DejaVu Sans"));
}

}  // namespace
}  // namespace plixo
