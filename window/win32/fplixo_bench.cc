// The reference window on a generated tree (by default the 1,000,101 nodes of the other
// front end's benchmark, bench/window_bench.cc: 100 components of 100 members of 99
// references): how long showing the finished tree, Expand all, Collapse all, a Find that
// misses, Copy to Clipboard and Save each take (the fastest and the median of three), and
// then, on the expanded tree, how long the window takes to answer each navigation key and
// a click on a row: the key or the click is posted, and the time runs until every message
// it caused was handled and the list view painted again. A benchmark, run by hand under
// Wine on a display:
//   scripts/wine-display-run.sh build-win32/wineprefix-display build-win32/window/win32/plixo_win32_tree_bench.exe [REFERENCES [keys]]
// REFERENCES: per member, 99 by default; 59 makes the expanded tree of 600,101 nodes.
// "keys": the keys and clicks alone. Copy is also timed in its parts (the listing text;
// the first paste, which makes the offered text; both forms put on the clipboard at once
// for comparison), and so is Save (composing, the RTF text, the file; the report written
// as it is composed for comparison).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/system.h"

#include <commctrl.h>

#include "analysis/color_key.h"
#include "listing/listing.h"
#include "listing/rtf_report.h"
#include "platform/files.h"
#include "shared/mplixo.h"
#include "window/win32/clipboard.h"
#include "window/win32/desktop_services.h"
#include "window/win32/ffind.h"
#include "window/win32/fplixo.h"
#include "window/win32/system_calls.h"
#include "window/win32/text.h"

namespace {

using namespace plixo;
using namespace plixo::win32;

int WINAPI NoBox(HWND, LPCWSTR, LPCWSTR, UINT) { return IDOK; }

/// Desktop services whose find dialog is answered at once with one text.
class Answering : public WindowServices {
 public:
  void Message(WindowHandle o, const std::string& t, const std::string& c, MessageIcon i) override {
    Desktop().Message(o, t, c, i);
  }
  std::optional<std::string> AskSaveFileName(WindowHandle, const SaveDialogSettings&) override { return saveName; }
  bool ClearClipboard() override { return Desktop().ClearClipboard(); }
  bool SetClipboardText(const std::string& t) override { return Desktop().SetClipboardText(t); }
  bool TakeClipboardText(std::string&& t) override { return Desktop().TakeClipboardText(std::move(t)); }
  bool OpenUrl(const std::string&) override { return false; }
  void ShowAbout(WindowHandle, const AboutTexts&) override {}
  void RunModal(WindowHandle dialog) override {
    HWND d = static_cast<HWND>(dialog);
    SetWindowTextW(GetDlgItem(d, fFind::kTxFind), answer.c_str());
    PostMessageW(GetDlgItem(d, fFind::kTxFind), WM_KEYDOWN, VK_RETURN, 0);  // Enter = OK
    Desktop().RunModal(dialog);
  }
  std::wstring answer;
  std::optional<std::string> saveName;
};

double Time(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The fastest and the median of three runs, in seconds.
std::string ThreeRuns(const std::function<void()>& step, const std::function<void()>& between = {}) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && between) between();
    t.push_back(Time(step));
  }
  std::sort(t.begin(), t.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (median %.3f s)", t[0], t[1]);
  return text;
}

/// Handles every waiting message, then paints what is invalid.
void Settle(HWND window) {
  PumpMessages();
  UpdateWindow(window);
  PumpMessages();
}

/// Milliseconds from posting the messages to the window's answer (see Settle).
double Answer(HWND list, HWND window, const std::vector<MSG>& messages) {
  const auto start = std::chrono::steady_clock::now();
  for (const MSG& m : messages) PostMessageW(list, m.message, m.wParam, m.lParam);
  Settle(window);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

MSG Key(UINT message, WPARAM key) {
  MSG m{};
  m.message = message;
  m.wParam = key;
  m.lParam = static_cast<LPARAM>(1 | (MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC) << 16) |
                                 (message == WM_KEYUP ? 0xC0000000u : 0u));
  return m;
}

std::vector<MSG> Press(WPARAM key) { return {Key(WM_KEYDOWN, key), Key(WM_KEYUP, key)}; }

std::vector<MSG> Click(POINT at) {
  MSG down{}, up{};
  down.message = WM_LBUTTONDOWN;
  down.wParam = MK_LBUTTON;
  down.lParam = MAKELPARAM(at.x, at.y);
  up.message = WM_LBUTTONUP;
  up.lParam = down.lParam;
  return {down, up};
}

/// The slowest and the median of `times`, in milliseconds.
void PrintAnswers(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("  %-24s slowest %6.1f ms, median %6.1f ms (%zu times)\n", what, times.back(), times[times.size() / 2],
              times.size());
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  const int references = argc > 1 ? std::max(1, std::atoi(argv[1])) : 99;
  const bool keysOnly = argc > 2 && std::string(argv[2]) == "keys";
  System().messageBox = &NoBox;
  Answering services;
  auto* window = new fPlixo(&services);
  ReferenceTree& tree = window->Tree();
  // As bench/window_bench.cc makes it: 1 root + 100 components x (1 + 100 members x (1 +
  // references)).
  constexpr int kComponents = 100, kMembers = 100;
  tree.Reserve(static_cast<size_t>(1 + kComponents * (1 + kMembers * (1 + references))));
  auto add = [&](const std::string& parent, std::string key, std::string text, bool sorted) {
    const NodeIndex i = tree.Add(parent, std::move(key), std::move(text));
    tree.SetSorted(i, sorted);
  };
  add("", "X0Root", "Generated (Project)", true);
  int member = 0, reference = 0;
  for (int c = 1; c <= kComponents; ++c) {
    const std::string ck = "C" + std::to_string(c);
    add("X0Root", ck, "Component" + std::to_string(c) + " (Module)", true);
    for (int m = 1; m <= kMembers; ++m) {
      const std::string mk = "M" + std::to_string(++member);
      add(ck, mk, "Member" + std::to_string(m) + " (Public)", true);
      for (int r = 1; r <= references; ++r) {
        add(mk, "R" + std::to_string(++reference),
            "Component" + std::to_string(r) + ".Caller" + std::to_string(r) + " (L" + std::to_string(1000 + r) +
                " C0005)",
            false);
      }
    }
  }
  mPlixo::HasComponents = true;
  const HWND main = window->Handle();
  std::printf("nodes: %d\n", tree.Count());
  std::printf("show the tree:  %.3f s\n", Time([&] {
                window->ShowWindow();
                window->Repaint();
              }));
  auto expand = [&] {
    window->mnuExpand_Click();
    UpdateWindow(main);
  };
  if (!keysOnly) {
  auto collapse = [&] {
    window->mnuCollapse_Click();
    UpdateWindow(main);
  };
  const std::string expanded = ThreeRuns(expand, collapse);
  std::printf("expand all:     %s (%zu rows)\n", expanded.c_str(), window->List().Rows().size());
  const std::string collapsed = ThreeRuns(collapse, expand);
  std::printf("collapse all:   %s (%zu rows)\n", collapsed.c_str(), window->List().Rows().size());
  // The dialog's showing and hiding alone (OK on an empty text searches nothing), for
  // comparison: with a window manager to wait for it is the larger part.
  services.answer = L"";
  const double dialog = Time([&] { window->mnuFind_Click(); });
  std::printf("find dialog:    %.3f s (shown and hidden, no search)\n", dialog);
  services.answer = L"NoSuchName";
  const double miss = Time([&] { window->mnuFind_Click(); });
  std::printf("find, a miss:   %.3f s (%.3f s besides the dialog)\n", miss, miss - dialog);
  std::printf("copy listing:   %s\n", ThreeRuns([&] { window->mnuCopy_Click(); }).c_str());
  {
    // The copied text is made on the clipboard when first asked for: the first paste
    // pays for it (here the Unicode form, as an editor asks for it).
    size_t bytes = 0;
    const double paste = Time([&] { bytes = ClipboardUnicodeText().size(); });
    std::printf("listing bytes:  %zu (the first paste of the Unicode text: %.3f s)\n", bytes, paste);
    // Of Copy, the text alone; and both forms put on the clipboard at once, as Copy did
    // before it offered them.
    std::string text;
    std::printf("  the text:     %s\n", ThreeRuns([&] { text = ListingText(tree); }).c_str());
    std::printf("  both forms at once: %s\n", ThreeRuns([&] {
                  OpenedClipboard clipboard;
                  EmptyClipboard();
                  PutTextOnClipboard(text);
                }).c_str());
  }
  wchar_t folder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, folder);
  services.saveName = Narrow(folder) + "plixo_tree_bench.rtf";
  std::printf("save report:    %s\n", ThreeRuns([&] { window->mnuSave_Click(); }).c_str());
  {
    // Its parts: composing the document, its RTF text and the file; and the report
    // written as it is composed instead (the same bytes).
    ReportInput input;
    input.tree = &tree;
    input.hasComponents = true;
    input.dateTime = "1/2/2027 10:00:00 AM";
    RtfDocument document;
    std::string rtf;
    std::printf("  composing:    %s\n", ThreeRuns([&] {
                  document.Clear();
                  ComposeReport(document, input, [](float) {});
                }).c_str());
    std::printf("  its RTF text: %s\n", ThreeRuns([&] { rtf = document.ToRtf(); }).c_str());
    std::printf("  the file:     %s\n", ThreeRuns([&] { platform::ReplaceFile(*services.saveName, rtf); }).c_str());
    std::printf("  as composed:  %s\n", ThreeRuns([&] { SaveReport(*services.saveName, input); }).c_str());
  }
  DeleteFileW(Widen(*services.saveName).c_str());
  }

  // The keys and clicks on the expanded tree, from a node in the middle.
  expand();
  TreeList& list = window->List();
  const HWND handle = list.Handle();
  SetForegroundWindow(main);
  SetFocus(handle);
  const std::vector<NodeIndex>& rows = list.Rows();
  std::printf("navigation on %zu open rows (each answered in at most 16 ms is the goal):\n", rows.size());
  auto from = [&](size_t row) {
    list.Select(rows[row]);
    list.ScrollTo(rows[row]);
    Settle(main);
  };
  auto keys = [&](const char* name, WPARAM key, size_t start, int times) {
    from(start);
    std::vector<double> t;
    for (int i = 0; i < times; ++i) t.push_back(Answer(handle, main, Press(key)));
    PrintAnswers(name, t);
  };
  const size_t middle = rows.size() / 2;
  keys("Down", VK_DOWN, middle, 20);
  keys("Up", VK_UP, middle, 20);
  keys("Page Down", VK_NEXT, middle, 20);
  keys("Page Up (held, 20 rows)", VK_PRIOR, middle, 20);
  keys("Home", VK_HOME, middle, 5);
  keys("End", VK_END, middle, 5);
  // Right on a reference goes nowhere; Left goes to its member, then closes it; Right
  // opens it again and then goes to its first reference.
  {
    from(middle);
    std::vector<double> t;
    for (int i = 0; i < 10; ++i) {
      t.push_back(Answer(handle, main, Press(VK_LEFT)));
      t.push_back(Answer(handle, main, Press(VK_RIGHT)));
    }
    PrintAnswers("Left and Right", t);
  }
  // On a member: Left closes it, Right opens it again (the rows below it move).
  {
    const NodeIndex open = tree[rows[middle]].parent;
    from(static_cast<size_t>(list.RowOf(open)));
    std::vector<double> t;
    for (int i = 0; i < 10; ++i) {
      t.push_back(Answer(handle, main, Press(VK_LEFT)));
      t.push_back(Answer(handle, main, Press(VK_RIGHT)));
    }
    if (!tree[open].expanded || list.Selected() != open) std::printf("  (Left and Right left the member closed or not selected)\n");
    PrintAnswers("Left, Right on a member", t);
  }
  // Clicks on the text of rows of the view, and on the box of a member (closing and
  // opening it).
  {
    from(middle);
    std::vector<double> t, box;
    const int top = static_cast<int>(SendMessageW(handle, LVM_GETTOPINDEX, 0, 0));
    for (int i = 0; i < 20; ++i) {
      RECT r{};
      r.left = LVIR_BOUNDS;
      SendMessageW(handle, LVM_GETITEMRECT, static_cast<WPARAM>(top + 1 + i % 10), reinterpret_cast<LPARAM>(&r));
      const NodeIndex n = rows[static_cast<size_t>(top + 1 + i % 10)];
      const int left = r.left + 2 + tree[n].level * 19;
      t.push_back(Answer(handle, main, Click({left + 19 + 8, (r.top + r.bottom) / 2})));
      if (tree[n].children > 0) box.push_back(Answer(handle, main, Click({left + 9, (r.top + r.bottom) / 2})));
    }
    PrintAnswers("click on a row", t);
    if (!box.empty()) PrintAnswers("click on a box", box);
  }
  {
    from(middle);
    std::vector<double> t;
    for (int i = 0; i < 20; ++i) {
      MSG wheel{};
      wheel.message = WM_MOUSEWHEEL;
      wheel.wParam = MAKEWPARAM(0, i < 10 ? -WHEEL_DELTA : WHEEL_DELTA);
      RECT r{};
      GetWindowRect(handle, &r);
      wheel.lParam = MAKELPARAM(r.left + 40, r.top + 40);
      t.push_back(Answer(handle, main, {wheel}));
    }
    PrintAnswers("mouse wheel", t);
  }
  delete window;
  return 0;
}
