// The reference window on a generated tree of a million nodes: how long showing the
// finished tree, Expand all, Collapse all, a Find that misses and Copy to Clipboard each
// take. A benchmark, run by hand under Wine on a display:
//   scripts/wine-display-run.sh build-win32/wineprefix-display build-win32/window/win32/plixo_win32_tree_bench.exe [NODES]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/win32/system.h"

#include <commctrl.h>

#include "analysis/color_key.h"
#include "shared/mplixo.h"
#include "window/win32/desktop_services.h"
#include "window/win32/ffind.h"
#include "window/win32/fplixo.h"
#include "window/win32/system_calls.h"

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
  std::optional<std::string> AskSaveFileName(WindowHandle, const SaveDialogSettings&) override { return {}; }
  bool ClearClipboard() override { return Desktop().ClearClipboard(); }
  bool SetClipboardText(const std::string& t) override { return Desktop().SetClipboardText(t); }
  bool OpenUrl(const std::string&) override { return false; }
  void ShowAbout(WindowHandle, const AboutTexts&) override {}
  void RunModal(WindowHandle dialog) override {
    HWND d = static_cast<HWND>(dialog);
    SetWindowTextW(GetDlgItem(d, fFind::kTxFind), answer.c_str());
    PostMessageW(GetDlgItem(d, fFind::kTxFind), WM_KEYDOWN, VK_RETURN, 0);  // Enter = OK
    Desktop().RunModal(dialog);
  }
  std::wstring answer;
};

double Time(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IONBF, 0);
  const int nodes = argc > 1 ? std::atoi(argv[1]) : 1000000;
  System().messageBox = &NoBox;
  Answering services;
  auto* window = new fPlixo(&services);
  ReferenceTree& tree = window->Tree();
  // A root, components of 100 members, each member with references filling the rest.
  const int components = 100, members = 100;
  const int perMember = components * members;
  const int refs = std::max(1, (nodes - 1 - components - perMember + perMember - 1) / perMember);
  tree.Reserve(static_cast<size_t>(nodes));
  tree.Add("", "P", "Project1 (Project)");
  int count = 1;
  for (int c = 0; c < components && count < nodes; ++c) {
    const std::string ck = "C" + std::to_string(c);
    tree.Add("P", ck, "Module" + std::to_string(c) + " (Module)");
    ++count;
    for (int m = 0; m < members && count < nodes; ++m) {
      const std::string mk = ck + "M" + std::to_string(m);
      const NodeIndex mi = tree.Add(ck, mk, "Procedure" + std::to_string(m) + "_Click (Public)");
      tree.Mutable(mi).foreColor = ClassColor(1);
      ++count;
      for (int r = 0; r < refs && count < nodes; ++r) {
        char text[96];
        std::snprintf(text, sizeof text, "Module%d.Caller%d (L%04d C%04d)", (c + r) % components, r, r + 1, 5);
        const NodeIndex ri = tree.Add(mk, mk + "R" + std::to_string(r), text);
        tree.Mutable(ri).foreColor = ClassColor(6);
        ++count;
      }
    }
  }
  mPlixo::HasComponents = true;
  std::printf("nodes: %d\n", tree.Count());
  std::printf("show the tree:  %.3f s\n", Time([&] {
                window->ShowWindow();
                window->Repaint();
              }));
  const double expand = Time([&] {
    window->mnuExpand_Click();
    UpdateWindow(window->Handle());
  });
  std::printf("expand all:     %.3f s (%zu rows)\n", expand, window->List().Rows().size());
  const double collapse = Time([&] {
    window->mnuCollapse_Click();
    UpdateWindow(window->Handle());
  });
  std::printf("collapse all:   %.3f s (%zu rows)\n", collapse, window->List().Rows().size());
  // The dialog's showing and hiding alone (OK on an empty text searches nothing), for
  // comparison: with a window manager to wait for it is the larger part.
  services.answer = L"";
  const double dialog = Time([&] { window->mnuFind_Click(); });
  std::printf("find dialog:    %.3f s (shown and hidden, no search)\n", dialog);
  services.answer = L"NoSuchName";
  const double miss = Time([&] { window->mnuFind_Click(); });
  std::printf("find, a miss:   %.3f s (%.3f s besides the dialog)\n", miss, miss - dialog);
  std::printf("copy listing:   %.3f s\n", Time([&] { window->mnuCopy_Click(); }));
  std::printf("listing bytes:  %zu\n", ClipboardUnicodeText().size());
  delete window;
  return 0;
}
