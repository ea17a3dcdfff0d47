#pragma once
// Windows only: the reference tree shown in a list-view control of the common controls in
// its virtual (owner-data) form, drawn as a tree. The control holds no items: it knows
// only how many rows are open, and asks for the text of a row when it draws it. The rows
// are the nodes whose ancestors are all expanded, in display order; opening or closing
// nodes rebuilds that list (a walk over the open part of the tree, no control calls per
// node), so that a tree of a million nodes is shown, fully expanded or collapsed in a
// fraction of a second where inserting items one by one into a tree-view control takes
// minutes.
//
// Each row shows, indented by the node's depth, a box with "+" or "-" for a node with
// children and the node's text in its fore colour on its back colour. The one column is
// as wide as the widest open row, so that the control scrolls sideways and no row is cut.
//
// Ownership: the control is a child window of `parent`, made by Create and destroyed with
// it; the tree is not owned and must outlive it. The parent forwards WM_NOTIFY,
// WM_DRAWITEM and WM_MEASUREITEM of the control to Notify, Draw and Measure.
// Thread rules: the user-interface thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/reference_tree.h"
#include "platform/win32/system.h"
#include "window/type_ahead.h"

namespace plixo::win32 {

class TreeList {
 public:
  /// Messages the control answers besides the list view's own: the fore and the back
  /// colour (COLORREF) of row wParam as drawn, or CLR_INVALID outside the rows.
  static constexpr UINT kGetRowForeColor = WM_APP + 0x41;
  static constexpr UINT kGetRowBackColor = WM_APP + 0x42;
  /// The node index of row wParam, 0 outside the rows.
  static constexpr UINT kGetRowNode = WM_APP + 0x43;

  explicit TreeList(ReferenceTree& tree) : tree_(tree) {}
  ~TreeList();
  TreeList(const TreeList&) = delete;
  TreeList& operator=(const TreeList&) = delete;

  void Create(HWND parent, int id);
  HWND Handle() const { return list_; }

  /// The font of the rows (not owned; kept until the next call).
  void SetFont(HFONT font);

  /// Rebuilds the rows from the tree's expanded flags and shows them; the selection
  /// follows the nodes' selected flags (the last selected node wins).
  void Reload();
  /// Rebuilds the rows after expanded flags changed; the selected node stays selected.
  void Refresh();

  /// The rows: node indexes in display order.
  const std::vector<NodeIndex>& Rows() const { return rows_; }
  /// The row of a node; -1 when it is not open.
  int RowOf(NodeIndex node) const;

  /// Opens or closes one node and shows the change (the rows below it moved, not rebuilt).
  void SetExpanded(NodeIndex node, bool expanded);
  /// Selects the node (0: none) and its row; the node's and the previous node's flags
  /// follow.
  void Select(NodeIndex node);
  NodeIndex Selected() const { return selected_; }
  /// Scrolls the node's row into view (the node must be open).
  void ScrollTo(NodeIndex node);
  /// Scrolls the node's row to the top, or to the middle of the view, as far as the rows
  /// reach (the node must be open).
  void ScrollToTop(NodeIndex node);
  void ScrollToMiddle(NodeIndex node);

  /// Called when the user activates a node (double-click or Enter).
  void SetActivatedHandler(std::function<void(NodeIndex)> handler) { onActivated_ = std::move(handler); }

  /// The parent's forwarding; Notify returns whether it handled the message and its result.
  bool Notify(const NMHDR& header, LRESULT& result);
  void Draw(const DRAWITEMSTRUCT& item);
  void Measure(MEASUREITEMSTRUCT& item);

  /// The whole text of the row under a point of the control's client area when that row
  /// is cut off at the control's edge (to the right, to the left when it scrolled sideways,
  /// or at the bottom); "" for a row shown whole or no row. The control's tooltip shows it.
  std::string CutRowTextAt(POINT point);
  /// The tooltip of the rows (made with the control).
  HWND ToolTip() const { return tooltip_; }

  int RowHeight() const { return rowHeight_; }
  /// The pixel width of a row's content (indent, box, text).
  int RowWidth(NodeIndex node);

 private:
  static LRESULT CALLBACK ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void Rebuild();
  /// Appends the open rows below `top` (its children and theirs while open), in order.
  void AppendOpenBelow(NodeIndex top, std::vector<NodeIndex>& out);
  void Show();
  void Measures();
  int TextWidth(const std::string& text) const;
  int IndentOf(NodeIndex node) const;
  /// Opens or closes the node under the user's hand and keeps the selection on it.
  void Toggle(NodeIndex node);
  void SelectRow(int row);
  /// Opens the node and every node below it.
  void ExpandBelow(NodeIndex node);
  /// The row a navigation key (arrow up or down, page up or down, Home, End, the blank)
  /// moves the selection to, kNotAMove for another key.
  static constexpr int kNotAMove = -2;
  int KeyRow(WPARAM key);
  /// Type-ahead: the character typed selects the next row that starts with what was typed.
  void TypeCharacter(wchar_t typed);
  int RowAt(POINT point);
  /// Scrolls so that `row` is the top row, as far as the rows reach.
  void ScrollRowToTop(int row);

  ReferenceTree& tree_;
  HWND list_ = nullptr;
  WNDPROC listProc_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<NodeIndex> rows_;
  std::vector<std::int32_t> rowOf_;  // by node: its row when it is open (checked against rows_)
  int listRow_ = -1;                 // the row selected in the control, -1 for none
  std::vector<std::int32_t> widths_;  // by node, -1 = not measured yet
  std::int32_t widestRow_ = 0;
  NodeIndex selected_ = 0;
  bool syncing_ = false;
  bool focused_ = false;       // the control has the keyboard (from WM_SETFOCUS and WM_KILLFOCUS)
  HPEN boxPen_ = nullptr;      // the expand box's frame, made when first drawn
  int rowHeight_ = 16;
  int indent_ = 19;
  int charWidths_[256] = {};
  int otherCharWidth_ = 8;
  std::function<void(NodeIndex)> onActivated_;
  std::wstring textBuffer_;
  HWND tooltip_ = nullptr;
  int tipRow_ = -1;  // the row the tooltip was last asked about
  std::wstring tipText_;
  TypeAhead typeAhead_;
};

}  // namespace plixo::win32
