// Shows the Win32 windows on a project, for a person to look at (and for screenshots):
//   plixo_win32_demo.exe MODE PROJECT.vbp
// "window" shows the reference window on the analysed project until it is closed;
// "expanded" with every node open; "find" with the find dialog open over it; "busy" in
// the middle of a save (disabled, "Saving" and the bar shown); "loading" in the middle of
// an analysis (disabled, "Loading" and the first component's name); "about" with the
// about box; "copied" after Copy to Clipboard, with its message; "save" with the save
// dialog; "saved" after a save to a file of the temporary folder, with the size message;
// "failed" after an analysis that the environment ended with an error, with Copy's message;
// "splash" the splash.

#include "platform/win32/system.h"

#include <cstdio>
#include <optional>
#include <string>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "shared/mplixo.h"
#include "window/win32/desktop_services.h"
#include "window/win32/fplixo.h"
#include "window/win32/fsplash.h"
#include "window/win32/text.h"
#include "window/window_services.h"

namespace {

using namespace plixo;
using namespace plixo::win32;

/// The desktop's services, but for the save dialog, which answers a file of the temporary
/// folder at once.
class SavingServices final : public WindowServices {
 public:
  void Message(WindowHandle owner, const std::string& text, const std::string& title, MessageIcon icon) override {
    Desktop().Message(owner, text, title, icon);
  }
  std::optional<std::string> AskSaveFileName(WindowHandle, const SaveDialogSettings&) override {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return Narrow(folder) + "plixo.rtf";
  }
  bool ClearClipboard() override { return Desktop().ClearClipboard(); }
  bool SetClipboardText(const std::string& text) override { return Desktop().SetClipboardText(text); }
  bool OpenUrl(const std::string& url) override { return Desktop().OpenUrl(url); }
  void ShowAbout(WindowHandle owner, const AboutTexts& texts) override { Desktop().ShowAbout(owner, texts); }
  void RunModal(WindowHandle dialog) override { Desktop().RunModal(dialog); }
};

int Loop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "window";
  if (mode == "splash") {
    fSplash splash;
    splash.Show();
    return Loop();
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: plixo_win32_demo [window|expanded|find|busy|loading|about|copied|save|saved|failed|splash] "
                 "PROJECT.vbp\n");
    return 2;
  }
  const host::ReadResult read = host::ReadProjectFile(argv[2], host::ReadOptions{1252});
  if (!read.ok()) {
    std::fprintf(stderr, "%s\n", read.error.c_str());
    return 1;
  }
  mPlixo::WholeWordOnly = 1;
  static SavingServices saving;
  auto* window = new fPlixo(mode == "saved" ? &saving : nullptr);
  window->SetDestroyedHandler([] { PostQuitMessage(0); });
  window->SetProjectName(read.ActiveProject()->Name());
  HeadlessVBE vbe(read.ActiveProject());
  ProjectAnalysis analysis;
  analysis.AnalyseProject(vbe, *window);
  window->SetDirtyVisible(false);  // a project read from its files has no unsaved changes
  window->ShowWindow();
  if (mode == "expanded") window->mnuExpand_Click();
  if (mode == "find") PostMessageW(window->Handle(), WM_COMMAND, kMnuFind, 0);
  if (mode == "about") PostMessageW(window->Handle(), WM_COMMAND, kMnuAbout, 0);
  if (mode == "copied") PostMessageW(window->Handle(), WM_COMMAND, kMnuCopy, 0);
  if (mode == "save" || mode == "saved") PostMessageW(window->Handle(), WM_COMMAND, kMnuSave, 0);
  if (mode == "failed") {
    window->SetAnalysisFailure("the environment raised error 5, Invalid procedure call or argument");
    PostMessageW(window->Handle(), WM_COMMAND, kMnuCopy, 0);
  }
  if (mode == "loading") {
    const ReferenceTree& tree = window->Tree();
    window->SetLogoVisible(false);
    window->SetProgressVisible(true);
    window->SetProgressValue(25);
    const std::string first = tree.Count() > 1 ? tree[tree.Child(1)].text : std::string();
    window->SetStatusCaption("Loading " + first.substr(0, first.find(' ')));  // the component's name
    window->SetStatusVisible(true);
    window->SetEnabled(false);
  }
  if (mode == "busy") {
    window->SetLogoVisible(false);
    window->SetProgressVisible(true);
    window->SetProgressValue(40);
    window->SetStatusCaption("Saving");
    window->SetStatusVisible(true);
    window->SetEnabled(false);
  }
  return Loop();
}
