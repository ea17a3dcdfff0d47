#include "window/win32/tree_list.h"

#include <algorithm>

#include <commctrl.h>

#include "window/tree_commands.h"
#include "window/win32/desktop_services.h"
#include "window/win32/text.h"

namespace plixo::win32 {
namespace {

constexpr int kBox = 9;        // the expand box, pixels
constexpr int kTextPad = 2;    // around the text inside its background
constexpr int kLeftMargin = 2;

/// The code point at `i` of UTF-8 text, moving `i` past it; U+FFFD for a bad sequence.
std::uint32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i++]);
  if (b < 0x80) return b;
  // The lead byte gives the number of continuation bytes, and the mask below keeps its payload
  // bits. For E2 82 AC, extra is 2, the mask 0x0F leaves 2, and the two following bytes make it
  // 0x20AC.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (extra == 0) return 0xFFFD;
  std::uint32_t cp = b & (0x3F >> extra);
  while (extra-- > 0 && i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The byte that breaks the sequence is not consumed, so the next call reads it as the start of
    // a character.
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = cp << 6 | (c & 0x3F);
    ++i;
  }
  return cp;
}

}  // namespace

TreeList::~TreeList() {
  if (tooltip_ != nullptr && IsWindow(tooltip_)) DestroyWindow(tooltip_);
  if (list_ != nullptr && IsWindow(list_)) {
    SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProc_));
    SetWindowLongPtrW(list_, GWLP_USERDATA, 0);
  }
  if (boxPen_ != nullptr) DeleteObject(boxPen_);
}

void TreeList::Create(HWND parent, int id) {
  list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                          WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | LVS_REPORT |
                              LVS_OWNERDATA | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER |
                              LVS_SHOWSELALWAYS,
                          0, 0, 100, 100, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          GetModuleHandleW(nullptr), nullptr);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  SendMessageW(list_, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  // The control's own data is in its extra bytes; the user data is the application's.
  // (Not a window property: every lookup of one is a call to the window server under
  // Wine, and this runs for every message.)
  SetWindowLongPtrW(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  listProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TreeList::ListProc)));
  // The whole text of a row cut off at the edge, under the mouse: one tool over the whole
  // control whose text is asked for when it shows (and again for each new row). The mouse
  // messages are relayed to it by OnMessage rather than by the tooltip's subclassing, whose
  // lookups cost three calls to the window server under Wine on every message.
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  if (tooltip_ != nullptr) {
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V1_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = list_;
    tool.uId = reinterpret_cast<UINT_PTR>(list_);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 4096);  // one line, however long
  }
  Measures();
}

void TreeList::SetFont(HFONT font) {
  font_ = font;
  if (list_ == nullptr) return;
  SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  Measures();
  // The cached widths were measured with the previous font.
  widths_.clear();
  // The control asks for the row height again when its size changes.
  RECT r;
  GetWindowRect(list_, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Growing by one pixel and shrinking back makes a real size change that leaves the size as it
  // was. Measures has to run before this, because Measure answers with rowHeight_.
  SetWindowPos(list_, nullptr, 0, 0, w, h + 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(list_, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Refresh();
}

// Takes the character widths once per font, so that TextWidth can add them up without a device
// context.
void TreeList::Measures() {
  HDC dc = GetDC(list_);
  HGDIOBJ old = SelectObject(dc, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  INT widths[256] = {};
  if (!GetCharWidth32W(dc, 0, 255, widths)) {
    for (int& w : widths) w = metrics.tmAveCharWidth;
  }
  for (int i = 0; i < 256; ++i) charWidths_[i] = widths[i];
  // Characters from U+0100 up are not measured singly but counted at the font's widest character.
  otherCharWidth_ = std::max<int>(metrics.tmMaxCharWidth, metrics.tmAveCharWidth);
  // The row must also hold the expand box: a font 8 pixels high would give 10, so the row becomes
  // 13.
  rowHeight_ = std::max<int>(metrics.tmHeight + 2, kBox + 4);
  SelectObject(dc, old);
  ReleaseDC(list_, dc);
}

int TreeList::TextWidth(const std::string& text) const {
  int width = 0;
  for (size_t i = 0; i < text.size();) {
    const std::uint32_t cp = NextCodePoint(text, i);
    width += cp < 256 ? charWidths_[cp] : otherCharWidth_;
  }
  return width;
}

int TreeList::IndentOf(NodeIndex node) const { return kLeftMargin + tree_[node].level * indent_; }

// Measures a node on first use and caches the result; slot 0 is unused because nodes count from 1.
// A changed node count resets the cache, but a new text under the same count is noticed only after
// Reload or SetFont. At level 2 with the default indent, a text of 50 pixels gives 40 + 19 + 50 +
// 4 + 2 = 115.
int TreeList::RowWidth(NodeIndex node) {
  if (widths_.size() != static_cast<size_t>(tree_.Count()) + 1) widths_.assign(static_cast<size_t>(tree_.Count()) + 1, -1);
  std::int32_t& w = widths_[static_cast<size_t>(node)];
  if (w < 0) w = IndentOf(node) + indent_ + TextWidth(tree_[node].text) + 2 * kTextPad + 2;
  return w;
}

void TreeList::Rebuild() {
  rows_.clear();
  widestRow_ = 0;
  // Entries of nodes no longer open stay: RowOf checks them against the rows.
  if (rowOf_.size() != static_cast<size_t>(tree_.Count()) + 1) rowOf_.assign(static_cast<size_t>(tree_.Count()) + 1, -1);
  if (tree_.Count() == 0) return;
  NodeIndex n = 1;  // the root
  while (n != 0) {
    rowOf_[static_cast<size_t>(n)] = static_cast<std::int32_t>(rows_.size());
    rows_.push_back(n);
    widestRow_ = std::max(widestRow_, RowWidth(n));
    const Node& node = tree_[n];
    if (node.expanded && node.children > 0) {
      if (const NodeIndex child = tree_.Child(n); child != 0) {
        n = child;
        continue;
      }
    }
    // The next sibling of the node or of its nearest ancestor that has one.
    while (n != 0 && tree_.Next(n) == 0) n = tree_[n].parent;
    if (n != 0) n = tree_.Next(n);
  }
}

void TreeList::Show() {
  if (list_ == nullptr) return;
  // Changing the count can make the control report selection changes. Its row numbers may still
  // belong to the previous rows, so Notify must not turn them into nodes now.
  syncing_ = true;
  SendMessageW(list_, LVM_SETITEMCOUNT, rows_.size(), LVSICF_NOSCROLL);
  RECT client{};
  GetClientRect(list_, &client);
  // The column fills at least the client area, even when the rows are narrower.
  SendMessageW(list_, LVM_SETCOLUMNWIDTH, 0, std::max<LONG>(widestRow_, client.right));
  syncing_ = false;
  // The control remembers selection by row number, and the node may have moved to another row or
  // be hidden, so the selection is set afresh.
  SelectRow(RowOf(selected_));
  InvalidateRect(list_, nullptr, TRUE);
}

void TreeList::Reload() {
  selected_ = 0;
  widths_.clear();
  for (NodeIndex i = 1; i <= tree_.Count(); ++i) {
    if (!tree_[i].selected) continue;
    // Leaves a single flag set: with nodes 3 and 7 flagged, 3 is cleared and 7 stays.
    if (selected_ != 0) tree_.Mutable(selected_).selected = false;
    selected_ = i;
  }
  Rebuild();
  Show();
}

void TreeList::Refresh() {
  // The tree may have shrunk since the node was selected.
  if (selected_ > tree_.Count()) selected_ = 0;
  Rebuild();
  Show();
}

int TreeList::RowOf(NodeIndex node) const {
  if (node <= 0 || static_cast<size_t>(node) >= rowOf_.size()) return -1;
  const std::int32_t row = rowOf_[static_cast<size_t>(node)];
  return row >= 0 && static_cast<size_t>(row) < rows_.size() && rows_[static_cast<size_t>(row)] == node ? row : -1;
}

void TreeList::SetExpanded(NodeIndex node, bool expanded) {
  if (node < 1 || node > tree_.Count()) return;
  Node& n = tree_.Mutable(node);
  if (expanded && n.children == 0) return;  // a leaf cannot be expanded
  if (n.expanded == expanded) return;
  n.expanded = expanded;
  const int row = RowOf(node);
  if (row < 0 || rowOf_.size() != static_cast<size_t>(tree_.Count()) + 1) {
    Refresh();
    return;
  }
  // Only the rows below the node change: its open descendants follow it.
  const auto first = rows_.begin() + row + 1;
  if (expanded) {
    std::vector<NodeIndex> opened;
    AppendOpenBelow(node, opened);
    for (const NodeIndex o : opened) widestRow_ = std::max(widestRow_, RowWidth(o));
    rows_.insert(first, opened.begin(), opened.end());
  } else {
    const int level = tree_[node].level;
    auto last = first;
    bool widest = false;
    for (; last != rows_.end() && tree_[*last].level > level; ++last) widest = widest || RowWidth(*last) == widestRow_;
    rows_.erase(first, last);
    if (widest) {
      widestRow_ = 0;
      for (const NodeIndex r : rows_) widestRow_ = std::max(widestRow_, RowWidth(r));
    }
  }
  for (size_t i = static_cast<size_t>(row) + 1; i < rows_.size(); ++i) {
    rowOf_[static_cast<size_t>(rows_[i])] = static_cast<std::int32_t>(i);
  }
  Show();
}

void TreeList::AppendOpenBelow(NodeIndex top, std::vector<NodeIndex>& out) {
  NodeIndex n = tree_.Child(top);
  while (n != 0) {
    out.push_back(n);
    const Node& node = tree_[n];
    if (node.expanded && node.children > 0) {
      if (const NodeIndex child = tree_.Child(n); child != 0) {
        n = child;
        continue;
      }
    }
    // The next sibling of the node or of its nearest ancestor below `top` that has one.
    while (n != top && tree_.Next(n) == 0) n = tree_[n].parent;
    if (n == top) break;
    n = tree_.Next(n);
  }
}

void TreeList::Toggle(NodeIndex node) {
  if (node < 1 || node > tree_.Count() || tree_[node].children == 0) return;
  // Select comes second because it looks the row up in the rows that SetExpanded has just rebuilt.
  // Closing a node above the selected one thus moves the selection up to the closed node.
  SetExpanded(node, !tree_[node].expanded);
  Select(node);
}

// A node that is not open can be selected too: its flag is set, and the control is left with no
// selected row.
void TreeList::Select(NodeIndex node) {
  if (node < 0 || node > tree_.Count()) return;
  if (selected_ != 0 && selected_ != node && selected_ <= tree_.Count()) {
    tree_.Mutable(selected_).selected = false;
  }
  selected_ = node;
  if (node != 0) tree_.Mutable(node).selected = true;
  SelectRow(RowOf(node));
}

void TreeList::SelectRow(int row) {
  if (list_ == nullptr) return;
  syncing_ = true;
  // Row by row: the control takes time in proportion to all its rows to change them all
  // at once, to select one row of a single-selection control and to move its focused row,
  // so it is made without that style, the one selected row is kept here, and the focus
  // frame is drawn on the selected row without the control's focused state.
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED;
  if (const int focused = static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
      focused >= 0) {
    LVITEMW unfocus{};
    unfocus.stateMask = LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(focused), reinterpret_cast<LPARAM>(&unfocus));
  }
  const int count = static_cast<int>(rows_.size());
  if (listRow_ >= 0 && listRow_ != row && listRow_ < count) {
    state.state = 0;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(listRow_), reinterpret_cast<LPARAM>(&state));
  }
  listRow_ = -1;
  if (row >= 0 && row < count) {
    state.state = LVIS_SELECTED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    if (SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0) > 1) {
      // Rows selected otherwise than through this class: all rows at once.
      state.state = 0;
      SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
      state.state = LVIS_SELECTED;
      SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
    SendMessageW(list_, LVM_SETSELECTIONMARK, 0, row);
    listRow_ = row;
  } else {
    if (SendMessageW(list_, LVM_GETSELECTEDCOUNT, 0, 0) > 0) {
      state.state = 0;
      SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    }
  }
  syncing_ = false;
}

void TreeList::ScrollTo(NodeIndex node) {
  const int row = RowOf(node);
  if (row >= 0 && list_ != nullptr) SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void TreeList::ScrollRowToTop(int row) {
  if (row < 0 || list_ == nullptr) return;
  const int top = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
  if (row == top) return;
  RECT first{}, second{};
  first.left = second.left = LVIR_BOUNDS;
  // The distance between rows as the control lays them out.
  int step = rowHeight_;
  if (rows_.size() >= 2 && SendMessageW(list_, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)) &&
      SendMessageW(list_, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second)) && second.top > first.top) {
    step = second.top - first.top;
  }
  SendMessageW(list_, LVM_SCROLL, 0, static_cast<LPARAM>((row - top) * step));
}

void TreeList::ScrollToTop(NodeIndex node) {
  const int row = RowOf(node);
  if (row < 0) return;
  ScrollTo(node);
  ScrollRowToTop(row);
}

void TreeList::ScrollToMiddle(NodeIndex node) {
  const int row = RowOf(node);
  if (row < 0 || list_ == nullptr) return;
  const int perPage = static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
  ScrollTo(node);
  ScrollRowToTop(MiddleTopRow(row, static_cast<int>(rows_.size()), perPage));
}

int TreeList::RowAt(POINT point) {
  if (list_ == nullptr) return -1;
  LVHITTESTINFO hit{};
  hit.pt = point;
  const int row = static_cast<int>(CallWindowProcW(listProc_, list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  return row >= 0 && static_cast<size_t>(row) < rows_.size() ? row : -1;
}

std::string TreeList::CutRowTextAt(POINT point) {
  const int row = RowAt(point);
  if (row < 0) return "";
  RECT item{};
  item.left = LVIR_BOUNDS;
  if (!CallWindowProcW(listProc_, list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item))) {
    return "";
  }
  const NodeIndex n = rows_[static_cast<size_t>(row)];
  RECT client{};
  GetClientRect(list_, &client);
  // What Draw paints: the box and the text in its background, from the row's indent.
  const int left = item.left + IndentOf(n);
  const int right = item.left + RowWidth(n);
  const bool cut = left < client.left || right > client.right || item.bottom > client.bottom;
  return cut ? tree_[n].text : std::string();
}

void TreeList::ExpandBelow(NodeIndex node) {
  if (node < 1 || node > tree_.Count()) return;
  // The node's subtree in display order: children before the next sibling.
  std::vector<NodeIndex> pending{node};
  while (!pending.empty()) {
    const NodeIndex n = pending.back();
    pending.pop_back();
    if (tree_[n].children == 0) continue;
    tree_.Mutable(n).expanded = true;
    for (NodeIndex c = tree_.Child(n); c != 0; c = tree_.Next(c)) pending.push_back(c);
  }
  Refresh();
}

int TreeList::KeyRow(WPARAM key) {
  const int count = static_cast<int>(rows_.size());
  if (count == 0) return kNotAMove;
  int current = RowOf(selected_);
  const bool none = current < 0;
  if (none) current = 0;
  const int top = static_cast<int>(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0));
  const int page = std::max(1, static_cast<int>(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0)));
  int row = current;
  switch (key) {
    case VK_UP: row = none ? 0 : current - 1; break;
    case VK_DOWN: row = none ? 0 : current + 1; break;
    // A page moves to the view's first (last) whole row, and from there one page on.
    case VK_PRIOR: row = current == top ? top - page + 1 : top; break;
    case VK_NEXT: row = current == top + page - 1 ? current + page - 1 : top + page - 1; break;
    case VK_HOME: row = 0; break;
    case VK_END: row = count - 1; break;
    case VK_SPACE: break;
    default: return kNotAMove;
  }
  return std::clamp(row, 0, count - 1);
}

void TreeList::TypeCharacter(wchar_t typed) {
  const int current = RowOf(selected_);
  const int row = typeAhead_.Type(Narrow(std::wstring(1, typed)), GetTickCount(), current,
                                  static_cast<int>(rows_.size()), [this](int r) -> std::string_view {
                                    return tree_[rows_[static_cast<size_t>(r)]].text;
                                  });
  if (row < 0 || row == current) return;
  Select(rows_[static_cast<size_t>(row)]);
  ScrollTo(selected_);
}

bool TreeList::Notify(const NMHDR& header, LRESULT& result) {
  if (header.hwndFrom != list_) return false;
  result = 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      auto& info = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header));
      const int row = info.item.iItem;
      if ((info.item.mask & LVIF_TEXT) && info.item.pszText != nullptr && info.item.cchTextMax > 0 &&
          row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        const std::wstring text = Widen(tree_[rows_[static_cast<size_t>(row)]].text);
        const size_t n = std::min(text.size(), static_cast<size_t>(info.item.cchTextMax - 1));
        std::copy_n(text.data(), n, info.item.pszText);
        info.item.pszText[n] = L'\0';
      }
      return true;
    }
    case LVN_ODFINDITEMW:
      result = -1;
      return true;
    case NM_SETFOCUS:
    case NM_KILLFOCUS:
      // The selected row is drawn one way with the keyboard and another without.
      InvalidateRect(list_, nullptr, FALSE);
      return true;
    case LVN_ITEMCHANGED:
    case LVN_ODSTATECHANGED: {
      if (syncing_) return true;
      // The row that became selected, from the notification itself: asking the control for
      // its selected row walks every row before it.
      int row = -1;
      if (header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        if ((change.uChanged & LVIF_STATE) && (change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED)) {
          row = change.iItem;
        }
      } else {
        const auto& change = reinterpret_cast<const NMLVODSTATECHANGE&>(header);
        if ((change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED)) row = change.iFrom;
      }
      if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        // Selected from outside (the control itself or a program): one row stays selected.
        Select(rows_[static_cast<size_t>(row)]);
      }
      return true;
    }
    case NM_DBLCLK: {
      const auto& item = reinterpret_cast<const NMITEMACTIVATE&>(header);
      if (item.iItem >= 0 && static_cast<size_t>(item.iItem) < rows_.size()) {
        Toggle(rows_[static_cast<size_t>(item.iItem)]);
      }
      return true;
    }
    case LVN_ITEMACTIVATE: {
      const auto& item = reinterpret_cast<const NMITEMACTIVATE&>(header);
      int row = item.iItem;
      if (row < 0) row = RowOf(selected_);
      if (row >= 0 && static_cast<size_t>(row) < rows_.size() && onActivated_) {
        onActivated_(rows_[static_cast<size_t>(row)]);
      }
      return true;
    }
    default:
      return false;
  }
}

void TreeList::Measure(MEASUREITEMSTRUCT& item) { item.itemHeight = static_cast<UINT>(rowHeight_); }

void TreeList::Draw(const DRAWITEMSTRUCT& item) {
  if (item.itemID >= rows_.size()) return;
  const NodeIndex n = rows_[item.itemID];
  const Node& node = tree_[n];
  HDC dc = item.hDC;
  RECT rc = item.rcItem;
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  FillRect(dc, &rc, white);
  HGDIOBJ oldFont = SelectObject(dc, font_ != nullptr ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));

  const int x0 = rc.left + IndentOf(n);
  const int midY = (rc.top + rc.bottom) / 2;
  if (node.children > 0) {
    // The expand box: "+" closed, "-" open.
    const int bx = x0 + (indent_ - kBox) / 2, by = midY - kBox / 2;
    if (boxPen_ == nullptr) boxPen_ = CreatePen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
    HPEN black = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    HGDIOBJ oldPen = SelectObject(dc, boxPen_);
    HGDIOBJ oldBrush = SelectObject(dc, white);
    Rectangle(dc, bx, by, bx + kBox, by + kBox);
    SelectObject(dc, black);
    MoveToEx(dc, bx + 2, by + kBox / 2, nullptr);
    LineTo(dc, bx + kBox - 2, by + kBox / 2);
    if (!node.expanded) {
      MoveToEx(dc, bx + kBox / 2, by + 2, nullptr);
      LineTo(dc, bx + kBox / 2, by + kBox - 2);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
  }

  const std::wstring text = Widen(node.text);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  RECT textRect{x0 + indent_, rc.top, x0 + indent_ + size.cx + 2 * kTextPad, rc.bottom};
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const bool focused = focused_;
  COLORREF fore = node.foreColor, back = node.backColor;
  if (selected) {
    fore = GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
    back = GetSysColor(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
  }
  SetTextColor(dc, fore);
  SetBkColor(dc, back);
  ExtTextOutW(dc, textRect.left + kTextPad, rc.top + (rc.bottom - rc.top - size.cy) / 2, ETO_OPAQUE,
              &textRect, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  if (selected && focused && static_cast<int>(item.itemID) == listRow_) DrawFocusRect(dc, &textRect);
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK TreeList::ListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TreeList*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->OnMessage(message, wParam, lParam);
}

LRESULT TreeList::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      RelayMouse(tooltip_, list_, message, wParam, lParam);
      break;
    case WM_SETFOCUS:
      focused_ = true;
      break;
    case WM_KILLFOCUS:
      focused_ = false;
      break;
    default:
      break;
  }
  switch (message) {
    case kGetRowForeColor:
    case kGetRowBackColor:
    case kGetRowNode: {
      if (wParam >= rows_.size()) return message == kGetRowNode ? 0 : static_cast<LRESULT>(CLR_INVALID);
      const NodeIndex n = rows_[wParam];
      if (message == kGetRowNode) return n;
      return message == kGetRowForeColor ? tree_[n].foreColor : tree_[n].backColor;
    }
    case WM_SETCURSOR:
      if (ScreenBusy()) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_KEYDOWN: {
      if (const int target = KeyRow(wParam); target != kNotAMove) {
        // The control's own moves take time in proportion to all its rows.
        if (target >= 0) {
          Select(rows_[static_cast<size_t>(target)]);
          ScrollTo(selected_);
        }
        return 0;
      }
      const NodeIndex n = selected_;
      if (n < 1 || n > tree_.Count() || RowOf(n) < 0) break;
      if (wParam == VK_RETURN) {
        // Enter activates the node here: list views differ in what they report for it.
        if (onActivated_) onActivated_(n);
        return 0;
      }
      const Node& node = tree_[n];
      switch (wParam) {
        case VK_RIGHT:
          if (node.children > 0 && !node.expanded) {
            Toggle(n);
          } else if (node.children > 0) {
            Select(tree_.Child(n));
            ScrollTo(selected_);
          }
          return 0;
        case VK_LEFT:
          if (node.children > 0 && node.expanded) {
            Toggle(n);
          } else if (node.parent != 0) {
            Select(node.parent);
            ScrollTo(selected_);
          }
          return 0;
        case VK_ADD:
          if (!node.expanded) Toggle(n);
          return 0;
        case VK_SUBTRACT:
          if (node.expanded) Toggle(n);
          return 0;
        case VK_MULTIPLY:
          ExpandBelow(n);
          return 0;
        default:
          break;
      }
      break;
    }
    case WM_CHAR:
      // Type-ahead; the keys that open and close nodes type nothing.
      if (wParam >= 0x20 && wParam != L'*' && wParam != L'+' && wParam != L'-' && wParam != 0x7F) {
        TypeCharacter(static_cast<wchar_t>(wParam));
        return 0;
      }
      break;
    case WM_MOUSEMOVE:
      if (tooltip_ != nullptr) {
        const int row = RowAt({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        if (row != tipRow_) {
          // Another row: the tip goes and asks for its text again.
          tipRow_ = row;
          SendMessageW(tooltip_, TTM_POP, 0, 0);
          SendMessageW(tooltip_, TTM_UPDATE, 0, 0);
        }
      }
      break;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (tooltip_ != nullptr && header->hwndFrom == tooltip_ && header->code == TTN_GETDISPINFOW) {
        auto& info = *reinterpret_cast<NMTTDISPINFOW*>(lParam);
        POINT at{};
        GetCursorPos(&at);
        ScreenToClient(list_, &at);
        tipText_ = Widen(CutRowTextAt(at));
        info.lpszText = const_cast<wchar_t*>(tipText_.c_str());
        info.szText[0] = L'\0';
        info.hinst = nullptr;
        return 0;
      }
      break;
    }
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDOWN: {
      LVHITTESTINFO hit{};
      hit.pt = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      const int row = static_cast<int>(CallWindowProcW(listProc_, list_, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
      if (row >= 0 && static_cast<size_t>(row) < rows_.size()) {
        RECT rc{};
        rc.left = LVIR_BOUNDS;
        CallWindowProcW(listProc_, list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc));
        const NodeIndex n = rows_[static_cast<size_t>(row)];
        const int boxLeft = rc.left + IndentOf(n);
        if (message == WM_LBUTTONDOWN && tree_[n].children > 0 && hit.pt.x >= boxLeft && hit.pt.x < boxLeft + indent_) {
          SetFocus(list_);
          Toggle(n);
          return 0;
        }
        // A click on a row selects it here, as the control's own selecting takes time in
        // proportion to all its rows; the right button's click then goes on to the control
        // (which finds the row selected already).
        SetFocus(list_);
        Select(n);
        ScrollTo(n);
        if (message == WM_LBUTTONDOWN) return 0;
      }
      break;
    }
    default:
      break;
  }
  return CallWindowProcW(listProc_, list_, message, wParam, lParam);
}

}  // namespace plixo::win32
