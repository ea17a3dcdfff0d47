/*
 * Carries out the tree commands by changing flags in the reference tree and asking the front end
 * to show them. Bulk changes write the expanded flags directly, then call ShowExpandedFlags once;
 * single nodes go through TreeCalls. Find keeps its place between runs in mPlixo::FindPosition and
 * collapses the tree before searching.
 */
#include "window/tree_commands.h"

#include <algorithm>

#include "analysis/find_rule.h"
#include "shared/mplixo.h"
#include "window/finally.h"

namespace plixo {
namespace {

/// Runs one step of a command whose failed steps are skipped.
template <typename F>
void Skipping(F step) {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

void ExpandAll(ReferenceTree& tree, TreeCalls& calls, FormCalls& window) {
  window.SetBusy(true);
  // The reset is wrapped in Skipping as well, since it runs on scope exit, where an escaping
  // exception could end the program.
  Finally normal([&] { Skipping([&] { window.SetBusy(false); }); });
  Skipping([&] { calls.SetTreeVisible(false); });
  Skipping([&] {
    const NodeIndex n = tree.Count();
    for (NodeIndex i = 1; i <= n; ++i) {
      Node& node = tree.Mutable(i);
      if (node.children > 0) node.expanded = true;  // a leaf cannot be expanded
    }
    calls.ShowExpandedFlags();
  });
  Skipping([&] { calls.SetTreeVisible(true); });
  Skipping([&] { window.FocusTree(); });
  Skipping([&] {
    if (tree.Count() >= 1) calls.ScrollToTop(1);
  });
}

void CollapseAll(ReferenceTree& tree, TreeCalls& calls, FormCalls& window) {
  const NodeIndex n = tree.Count();
  for (NodeIndex i = 1; i <= n; ++i) tree.Mutable(i).expanded = false;
  calls.ShowExpandedFlags();
  window.FocusTree();
}

void Find(ReferenceTree& tree, TreeCalls& calls, FormCalls& window) {
  Finally focus([&] { window.FocusTree(); });
  // 1-6: the dialog.
  const FindAnswer answer = calls.RunFindDialog(mPlixo::FindPosition != 0);
  const std::string searchText = UpperCase(answer.text);
  mPlixo::WholeWordOnly = answer.wholeWord ? 1 : 0;

  // 7-8.
  window.SetBusy(true);
  window.LetMessagesThrough();
  if (searchText.empty()) {
    window.SetBusy(false);
    return;
  }
  // 9-10.
  CollapseAll(tree, calls, window);
  window.EnableInput(false);
  // Declared after focus, so it runs first: input is enabled again before the tree takes the
  // focus.
  Finally restore([&] {
    window.EnableInput(true);
    window.SetBusy(false);
  });

  // 11-13.
  const NodeIndex i = FindNode(tree, mPlixo::FindPosition + 1, searchText, mPlixo::WholeWordOnly,
                               [&](NodeIndex passed) { calls.SetNodeSelected(passed, false); });
  if (i == 0 || i > tree.Count()) {
    // With 0, the next run starts at node 1 and opens the dialog with "More..." unchecked.
    mPlixo::FindPosition = 0;
    return;
  }
  calls.EnsureNodeVisible(i);
  calls.SetNodeExpanded(i, true);
  calls.SetNodeSelected(i, true);
  calls.ScrollToMiddle(i);
  mPlixo::FindPosition = i;
}

int MiddleTopRow(int row, int rowCount, int rowsPerPage) {
  const int last = std::max(0, rowCount - std::max(1, rowsPerPage));
  // With 100 rows and 11 per page, row 50 gives 45; row 98 gives 93, clamped to 89.
  return std::clamp(row - (std::max(1, rowsPerPage) - 1) / 2, 0, last);
}

}  // namespace plixo
