#pragma once
// Expand all, Collapse all and Find, written once over the reference tree: what they ask
// of the window's tree control and of the find dialog is TreeCalls, the rest of the
// window FormCalls (window/plixo_form.h). Each front end implements the calls and runs
// these commands from its menu.
//
// Thread rules: the user-interface thread only (Find reads and writes the find state in
// shared/mplixo.h).

#include <string>

#include "analysis/reference_tree.h"
#include "window/plixo_form.h"

namespace plixo {

/// What the find dialog answered.
struct FindAnswer {
  std::string text;       // the result text: trimmed after OK, "" after Cancel
  bool wholeWord = true;  // "Whole Word Only" as the dialog closed
};

class TreeCalls {
 public:
  /// Hides or shows the tree control.
  virtual void SetTreeVisible(bool visible) = 0;
  /// Shows every node's expanded flag as it now stands, after many changed at once.
  virtual void ShowExpandedFlags() = 0;
  /// Each sets the node's flag and the view alike.
  virtual void SetNodeExpanded(NodeIndex index, bool expanded) = 0;
  virtual void SetNodeSelected(NodeIndex index, bool selected) = 0;
  /// Opens the node's ancestors and scrolls it into view.
  virtual void EnsureNodeVisible(NodeIndex index) = 0;
  /// Scrolls an open node's row into view as the top row when the rows reach that far.
  virtual void ScrollToTop(NodeIndex index) = 0;
  /// Scrolls an open node's row to the middle of the view, as far as the rows reach, so
  /// that it is read with the rows around it.
  virtual void ScrollToMiddle(NodeIndex index) = 0;
  /// The dialog: made 600 twips right of and below the window's top-left corner, "More..."
  /// checked as asked, shown modally until OK or Cancel, read, and destroyed.
  virtual FindAnswer RunFindDialog(bool moreChecked) = 0;

 protected:
  ~TreeCalls() = default;
};

/// mnuExpand_Click: every node with children opened while the tree is hidden, the busy
/// pointer meanwhile, then the root scrolled into view. A step that fails is skipped and
/// the next one runs; the tree is shown and the pointer normal however it ends.
void ExpandAll(ReferenceTree& tree, TreeCalls& calls, FormCalls& window);
/// mnuCollapse_Click: every node closed.
void CollapseAll(ReferenceTree& tree, TreeCalls& calls, FormCalls& window);
/// mnuFind_Click: the dialog, then the next node after mPlixo::FindPosition whose name
/// matches, opened, selected and placed in the middle of the view, the rest collapsed.
void Find(ReferenceTree& tree, TreeCalls& calls, FormCalls& window);

/// The top row that puts row `row` of `rowCount` in the middle of a view of `rowsPerPage`
/// whole rows, as far as the rows reach (0 when they all fit).
int MiddleTopRow(int row, int rowCount, int rowsPerPage);

}  // namespace plixo
