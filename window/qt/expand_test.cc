/*
 * Checks that opening and closing nodes keeps the tree's own flags and the Qt view in step,
 * whether the change comes from a command or from the view. The fixture shows an empty window;
 * tests fill it with the sample tree, run an analysis into it or leave it empty. An event filter
 * records how the view is hidden and shown during Expand all. Nodes are numbered from 1 to
 * Count(), and 0 stands for no node.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "shared/mplixo.h"
#include "window/qt/fplixo.h"
#include "window/qt/gui_test_support.h"
#include "window/qt/reference_tree_model.h"
#include "window/qt/screen_pointer.h"

namespace plixo {
namespace {

/// Records the tree's hide and show events, and whether every node with children was
/// already expanded when it was shown again.
class VisibilityLog : public QObject {
 public:
  // Starts recording at once, so it is created after the window is shown and just before the
  // command. As a local it is destroyed before TearDown deletes the window it refers to, and Qt
  // then drops the filter.
  VisibilityLog(fPlixo& window) : window_(window) { window.tvwRef()->installEventFilter(this); }
  std::vector<QEvent::Type> events;
  bool allOpenWhenShown = false;
  std::vector<bool> busy;  // the busy pointer at each hide and show

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Hide) {
      events.push_back(QEvent::Hide);
      busy.push_back(ScreenBusy());
    }
    if (event->type() == QEvent::Show) {
      events.push_back(QEvent::Show);
      busy.push_back(ScreenBusy());
      // Starts true and falls at the first closed node that has children. With an empty tree it
      // stays true, so it proves something only when the tree is filled.
      allOpenWhenShown = true;
      const ReferenceTree& tree = window_.Tree();
      for (NodeIndex i = 1; i <= tree.Count(); ++i) {
        if (tree[i].children > 0 && !window_.tvwRef()->isExpanded(window_.IndexOf(i))) {
          allOpenWhenShown = false;
        }
      }
    }
    // False passes the event on to the tree; true would swallow it, and the filter is only meant
    // to watch.
    return false;
  }

 private:
  fPlixo& window_;
};

class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPlixo::ResetAll();
    window_ = new fPlixo(&services_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }
  void TearDown() override {
    delete window_.data();
    SetScreenBusy(false);
  }
  // Repaint must follow the filling, because the tests go on to ask the view for the indexes of
  // these nodes.
  void Fill() {
    testing::BuildSampleTree(window_->Tree());
    window_->Repaint();
  }
  /// Every node with children is open (node and view), and no leaf is.
  void ExpectAllOpen() {
    // The flag in the node and the state in the view are stored separately, so each is compared;
    // checking one alone would miss a change that did not reach the other.
    const ReferenceTree& tree = window_->Tree();
    for (NodeIndex i = 1; i <= tree.Count(); ++i) {
      EXPECT_EQ(tree[i].expanded, tree[i].children > 0) << i;
      EXPECT_EQ(window_->tvwRef()->isExpanded(window_->IndexOf(i)), tree[i].children > 0) << i;
    }
  }
  void ExpectAllClosed() {
    const ReferenceTree& tree = window_->Tree();
    for (NodeIndex i = 1; i <= tree.Count(); ++i) {
      EXPECT_FALSE(tree[i].expanded) << i;
      EXPECT_FALSE(window_->tvwRef()->isExpanded(window_->IndexOf(i))) << i;
    }
    // An empty tree has no root index to ask about.
    if (tree.Count() > 0) {
      // Only the root is visible.
      EXPECT_FALSE(window_->tvwRef()->indexBelow(window_->IndexOf(1)).isValid());
    }
  }

  testing::FakeServices services_;
  QPointer<fPlixo> window_;
};

TEST_F(ExpandTest, ExpandAllOpensEveryNodeWhileTheTreeIsHidden) {
  Fill();
  window_->SetNodeSelected(6, true);
  window_->tvwRef()->verticalScrollBar()->setValue(window_->tvwRef()->verticalScrollBar()->maximum());
  VisibilityLog log(*window_);
  window_->mnuExpand_Click();
  // One hide and one show, in this order: the tree must not flicker by being shown between nodes.
  EXPECT_EQ(log.events, (std::vector<QEvent::Type>{QEvent::Hide, QEvent::Show}));
  EXPECT_TRUE(log.allOpenWhenShown);
  // The busy pointer covers the whole loop, from hiding the tree to showing it again.
  EXPECT_EQ(log.busy, (std::vector<bool>{true, true}));
  ExpectAllOpen();
  EXPECT_TRUE(window_->tvwRef()->isVisible());
  // visualRect is measured from the top of the viewport, so a root scrolled out above it would
  // have a negative top.
  EXPECT_GE(window_->tvwRef()->visualRect(window_->IndexOf(1)).top(), 0);  // the root in view
  EXPECT_EQ(window_->SelectedNode(), 6);  // no node selected by the command
  EXPECT_FALSE(ScreenBusy());
}

TEST_F(ExpandTest, CollapseAllLeavesOnlyTheRootVisible) {
  Fill();
  // Opened first, so that Collapse all has something to close.
  window_->mnuExpand_Click();
  window_->mnuCollapse_Click();
  ExpectAllClosed();
}

TEST_F(ExpandTest, TheUsersClicksReachTheNodes) {
  Fill();
  // Goes through the view and not through a command, so this tests the way back: the view's change
  // has to arrive in the node's flag.
  window_->tvwRef()->expand(window_->IndexOf(1));
  window_->tvwRef()->expand(window_->IndexOf(5));
  EXPECT_TRUE(window_->Tree()[1].expanded);
  EXPECT_TRUE(window_->Tree()[5].expanded);
  window_->tvwRef()->collapse(window_->IndexOf(5));
  EXPECT_FALSE(window_->Tree()[5].expanded);
  window_->tvwRef()->setCurrentIndex(window_->IndexOf(2));
  EXPECT_EQ(window_->SelectedNode(), 2);
  EXPECT_TRUE(window_->Tree()[2].selected);
  // Moving on to node 5 must also clear the flag of node 2, or two nodes would count as selected.
  window_->tvwRef()->setCurrentIndex(window_->IndexOf(5));
  EXPECT_FALSE(window_->Tree()[2].selected);
  EXPECT_TRUE(window_->Tree()[5].selected);
}

TEST_F(ExpandTest, AnEmptyTree) {
  VisibilityLog log(*window_);
  window_->mnuExpand_Click();
  // The tree is hidden and shown once even when there are no nodes to open between the two.
  EXPECT_EQ(log.events, (std::vector<QEvent::Type>{QEvent::Hide, QEvent::Show}));
  EXPECT_TRUE(window_->tvwRef()->isVisible());
  EXPECT_FALSE(ScreenBusy());
  window_->mnuCollapse_Click();
  EXPECT_EQ(window_->Tree().Count(), 0);
}

TEST_F(ExpandTest, OnAnAnalysedSampleProject) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // No editor-font settings: the analysis takes its defaults.
  ::setenv("PLIXO_REGISTRY", (home.path() + "/registry.reg").toUtf8().constData(), 1);
  const host::ReadResult read =
      host::ReadProjectFile(std::string(PLIXO_SOURCE_DIR) + "/examples/Sample/Sample.vbp");
  ASSERT_TRUE(read.ok()) << read.error;
  HeadlessVBE vbe(read.ActiveProject());
  ProjectAnalysis analysis;
  analysis.AnalyseProject(vbe, *window_);
  ::unsetenv("PLIXO_REGISTRY");

  const ReferenceTree& tree = window_->Tree();
  ASSERT_GT(tree.Count(), 10);
  // The model must hold as many nodes as the tree, or the walk below could not reach them all.
  EXPECT_EQ(window_->Model().LoadedCount(), tree.Count());
  EXPECT_TRUE(mPlixo::HasComponents);
  EXPECT_TRUE(window_->imgZarno()->isVisible());
  EXPECT_FALSE(window_->pgb()->isVisible());
  EXPECT_FALSE(ScreenBusy());
  EXPECT_EQ(window_->ColorkeyPieces().size(), 8u);
  ExpectAllClosed();  // the analysis opens nothing

  window_->mnuExpand_Click();
  ExpectAllOpen();
  // The view shows every node once, in display order.
  int rows = 0;
  NodeIndex expected = 1;
  // With everything open, indexBelow steps through the rows from top to bottom. The expected node
  // is worked out from the tree's own links, so view and tree are compared independently.
  for (QModelIndex i = window_->IndexOf(1); i.isValid(); i = window_->tvwRef()->indexBelow(i)) {
    ++rows;
    EXPECT_EQ(window_->Model().NodeOf(i), expected);
    // The next node in display order: first child, else the next sibling of the nearest.
    NodeIndex next = tree.Child(expected);
    // A node without children is followed by its next sibling; if it has none, the search climbs
    // to the parent's next sibling, and so on. After the last node it climbs past the root and
    // leaves 0.
    for (NodeIndex up = expected; next == 0 && up != 0; up = tree[up].parent) next = tree.Next(up);
    expected = next;
  }
  // The count catches a walk that ended early, which the comparison row by row would not notice.
  EXPECT_EQ(rows, tree.Count());
  window_->mnuCollapse_Click();
  ExpectAllClosed();
}

}  // namespace
}  // namespace plixo
