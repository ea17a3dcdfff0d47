// Shows the Win32 windows on a project, for a person to look at (and for screenshots):
//   plixo_win32_demo.exe [window|expanded|find|splash|busy] PROJECT.vbp
// "window" shows the reference window on the analysed project until it is closed;
// "expanded" with every node open; "find" with the find dialog open over it; "busy" in
// the middle of a save (disabled, "Saving" and the bar shown); "splash" the splash.

#include "platform/win32/system.h"

#include <cstdio>
#include <string>

#include "analysis/headless_view.h"
#include "analysis/project_analysis.h"
#include "host/project_reader.h"
#include "shared/mplixo.h"
#include "window/win32/desktop_services.h"
#include "window/win32/fplixo.h"
#include "window/win32/fsplash.h"

namespace {

using namespace plixo;
using namespace plixo::win32;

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
    std::fprintf(stderr, "usage: plixo_win32_demo [window|expanded|find|busy|splash] PROJECT.vbp\n");
    return 2;
  }
  const host::ReadResult read = host::ReadProjectFile(argv[2], host::ReadOptions{1252});
  if (!read.ok()) {
    std::fprintf(stderr, "%s\n", read.error.c_str());
    return 1;
  }
  mPlixo::WholeWordOnly = 1;
  auto* window = new fPlixo();
  window->SetDestroyedHandler([] { PostQuitMessage(0); });
  window->SetProjectName(read.ActiveProject()->Name());
  HeadlessVBE vbe(read.ActiveProject());
  ProjectAnalysis analysis;
  analysis.AnalyseProject(vbe, *window);
  window->SetDirtyVisible(false);  // a project read from its files has no unsaved changes
  window->ShowWindow();
  if (mode == "expanded") window->mnuExpand_Click();
  if (mode == "find") PostMessageW(window->Handle(), WM_COMMAND, kMnuFind, 0);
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
