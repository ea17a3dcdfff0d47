/*
 * Runs the tree commands against a recorder that plays both the tree control and the form, so that
 * a test can compare the whole sequence of calls as a list of texts. The fixture builds a tree of
 * four nodes and hands it to the recorder, which writes expansion and selection back into it. Find
 * keeps its position and whole-word choice in static members of mPlixo, so these are reset around
 * each test of the fixture. MiddleTopRow is checked apart from all this, against a table.
 */
#include "window/tree_commands.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/mplixo.h"

namespace plixo {
namespace {

/// Records the calls of the commands in order, as text; a call named in `failing` throws.
class Recorder final : public TreeCalls, public FormCalls {
 public:
  std::vector<std::string> calls;
  std::string failing;
  FindAnswer answer;
  bool moreAsked = false;
  // Must point to the tree under test before a command runs, since the flags and the node setters
  // below go through it.
  ReferenceTree* tree = nullptr;

  void SetTreeVisible(bool visible) override { Call(visible ? "show" : "hide"); }
  void ShowExpandedFlags() override {
    // The indexes of the open nodes run together: nodes 1 and 2 give "flags 12", and a closed tree
    // gives "flags " with the blank kept.
    std::string open;
    for (NodeIndex i = 1; i <= tree->Count(); ++i) {
      if ((*tree)[i].expanded) open += std::to_string(i);
    }
    Call("flags " + open);
  }
  void SetNodeExpanded(NodeIndex index, bool expanded) override {
    // Recorded before the tree changes, so a failure here would leave the node as it was.
    Call("expand " + std::to_string(index) + (expanded ? "+" : "-"));
    tree->Mutable(index).expanded = expanded;
  }
  void SetNodeSelected(NodeIndex index, bool selected) override {
    // Only selecting is recorded; deselecting shows in the tree alone.
    if (selected) Call("select " + std::to_string(index));
    tree->Mutable(index).selected = selected;
  }
  void EnsureNodeVisible(NodeIndex index) override { Call("visible " + std::to_string(index)); }
  void ScrollToTop(NodeIndex index) override { Call("top " + std::to_string(index)); }
  void ScrollToMiddle(NodeIndex index) override { Call("middle " + std::to_string(index)); }
  FindAnswer RunFindDialog(bool moreChecked) override {
    moreAsked = moreChecked;
    Call("dialog");
    return answer;
  }

  WindowHandle Owner() override { return nullptr; }
  void EnableInput(bool enabled) override { Call(enabled ? "enable" : "disable"); }
  void SetBusy(bool busy) override { Call(busy ? "busy" : "normal"); }
  void FocusTree() override { Call("focus"); }
  void LetMessagesThrough() override { Call("messages"); }
  std::string DateTime() override { return ""; }
  std::string SizeMessage(const std::string&, std::uintmax_t) override { return ""; }

 private:
  void Call(const std::string& call) {
    calls.push_back(call);
    // The call is in the list before it throws, so a failed step still shows there. The name is
    // matched as a prefix: "top" fails "top 1".
    if (!failing.empty() && call.rfind(failing, 0) == 0) throw std::runtime_error(call);
  }
};

class TreeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPlixo::ResetAll();
    mPlixo::WholeWordOnly = 1;
    // 1 Project1, 2 Form1, 3 Command1_Click (a member of Form1), 4 Module1.
    tree_.Add("", "X0Root", "Project1 (Project)");
    tree_.Add("X0Root", "X1.1", "Form1 (Form)");
    tree_.Add("X1.1", "X2.1", "Command1_Click (Private)");
    tree_.Add("X0Root", "X1.2", "Module1 (Module)");
    calls_.tree = &tree_;
  }
  void TearDown() override { mPlixo::ResetAll(); }
  using Calls = std::vector<std::string>;
  ReferenceTree tree_;
  Recorder calls_;
};

TEST_F(TreeCommandsTest, ExpandAllOpensEveryParentWhileTheTreeIsHidden) {
  ExpandAll(tree_, calls_, calls_);
  // Nodes 1 and 2 have children and 3 and 4 have none, hence "flags 12", in one call and without
  // an expand call for each node.
  EXPECT_EQ(calls_.calls, (Calls{"busy", "hide", "flags 12", "show", "focus", "top 1", "normal"}));
}

TEST_F(TreeCommandsTest, ExpandAllSkipsAFailedStepAndStillEndsShownAndNormal) {
  for (const char* failing : {"hide", "flags", "show", "focus", "top"}) {
    SCOPED_TRACE(failing);
    // The round before left the parents open, which would let the last check pass without any work
    // done.
    for (NodeIndex i = 1; i <= tree_.Count(); ++i) tree_.Mutable(i).expanded = false;
    calls_.calls.clear();
    calls_.failing = failing;
    ExpandAll(tree_, calls_, calls_);
    EXPECT_EQ(calls_.calls, (Calls{"busy", "hide", "flags 12", "show", "focus", "top 1", "normal"}));
    EXPECT_TRUE(tree_[1].expanded && tree_[2].expanded);
  }
}

TEST_F(TreeCommandsTest, ExpandAllOfAnEmptyTreeScrollsNothing) {
  ReferenceTree empty;
  calls_.tree = &empty;
  ExpandAll(empty, calls_, calls_);
  EXPECT_EQ(calls_.calls, (Calls{"busy", "hide", "flags ", "show", "focus", "normal"}));
}

TEST_F(TreeCommandsTest, CollapseAllClosesEveryNode) {
  tree_.Mutable(1).expanded = tree_.Mutable(2).expanded = true;
  CollapseAll(tree_, calls_, calls_);
  // The flags are read at the moment of the call, so the empty list shows that both nodes were
  // closed before it.
  EXPECT_EQ(calls_.calls, (Calls{"flags ", "focus"}));
}

TEST_F(TreeCommandsTest, FindPlacesTheHitInTheMiddleAfterOpeningAndSelectingIt) {
  calls_.answer = {"command1_click", true};
  Find(tree_, calls_, calls_);
  EXPECT_FALSE(calls_.moreAsked);
  EXPECT_EQ(calls_.calls, (Calls{"dialog", "busy", "messages", "flags ", "focus", "disable", "visible 3",
                                 "expand 3+", "select 3", "middle 3", "enable", "normal", "focus"}));
  EXPECT_EQ(mPlixo::FindPosition, 3);
  EXPECT_EQ(mPlixo::WholeWordOnly, 1);
  EXPECT_FALSE(tree_[1].selected || tree_[2].selected);
}

TEST_F(TreeCommandsTest, FindGoesOnAfterTheLastHitAndMissesWithoutWrapping) {
  calls_.answer = {"m", false};  // containment: Form1, Command1_Click, Module1
  // Each search starts after the position the last one left, so the same answer walks from 2 to 4.
  // Only the first round has no earlier hit, and so is the only one where the dialog is not asked
  // for more.
  for (const NodeIndex hit : {2, 3, 4}) {
    Find(tree_, calls_, calls_);
    EXPECT_EQ(calls_.moreAsked, hit != 2);
    EXPECT_EQ(mPlixo::FindPosition, hit);
    EXPECT_EQ(mPlixo::WholeWordOnly, 0);
  }
  calls_.calls.clear();
  Find(tree_, calls_, calls_);
  EXPECT_EQ(mPlixo::FindPosition, 0);
  EXPECT_EQ(calls_.calls, (Calls{"dialog", "busy", "messages", "flags ", "focus", "disable", "enable", "normal",
                                 "focus"}));
}

TEST_F(TreeCommandsTest, AnEmptyAnswerTouchesNeitherTheTreeNorThePosition) {
  mPlixo::FindPosition = 2;
  calls_.answer = {"", false};
  Find(tree_, calls_, calls_);
  EXPECT_TRUE(calls_.moreAsked);
  // The busy state and the focus are still put back, but no flags are shown and the input is not
  // disabled.
  EXPECT_EQ(calls_.calls, (Calls{"dialog", "busy", "messages", "normal", "focus"}));
  EXPECT_EQ(mPlixo::FindPosition, 2);
  EXPECT_EQ(mPlixo::WholeWordOnly, 0);  // follows the box after Cancel too
}

TEST(MiddleTopRowTest, PutsTheRowInTheMiddleAsFarAsTheRowsReach) {
  struct Case {
    int row, rowCount, rowsPerPage, top;
  };
  // With 21 rows a page, 10 fit above the middle: row 50 gives 50 - 10 = 40. Row 98 would give 88,
  // but the last full page starts at 100 - 21 = 79. Rows count from 0.
  const Case cases[] = {
      {50, 100, 21, 40},  // 10 rows above, 10 below
      {50, 100, 20, 41},  // an even page: one more row below
      {3, 100, 21, 0},    // near the top: cannot scroll above the first row
      {98, 100, 21, 79},  // near the end: the last page
      {5, 10, 21, 0},     // all rows fit
      {7, 100, 1, 7},     // a page of one row
      {7, 100, 0, 7},     // no whole row: as one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    SCOPED_TRACE(c.rowsPerPage);
    EXPECT_EQ(MiddleTopRow(c.row, c.rowCount, c.rowsPerPage), c.top);
  }
}

}  // namespace
}  // namespace plixo
