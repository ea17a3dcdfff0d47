// Wendlock.dll with its Win32 windows, driven by the test environment as the development
// environment drives it: the connection adds the menu entry, its click opens the
// reference window on the analysed sample project, whose controls, rows and commands are
// read through the windows' own messages. Runs under Wine on a virtual display.

#include <gtest/gtest.h>

#include "platform/win32/system.h"

#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "addin/com/automation.h"
#include "addin/com/test_environment.h"
#include "host/project_reader.h"
#include "window/twips.h"

namespace plixo::com {
namespace {

using comtest::ShownProject;
using comtest::TestEnvironment;

// Turns an absolute Unix path into one that Win32 calls under Wine accept: the slashes become
// backslashes and the drive Z:, which Wine maps to the file system root by default, goes in front.
// "/build/x.dll" becomes "Z:\build\x.dll". A relative path would not start at the root of Z:, so
// callers pass absolute ones.
std::wstring WinePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return Wide("Z:" + path);
}

// Calls a method of the add-in by name, late bound. With an application the arguments are
// application, mode, a null object and the custom array, the form OnConnection takes; with nullptr
// they are mode and array, the form for OnDisconnection. A name that does not resolve returns its
// HRESULT before the array is allocated.
HRESULT Call(IDispatch* addin, const wchar_t* name, IDispatch* application, int mode) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = addin->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  std::vector<VARIANT> args;
  VARIANT v;
  if (application != nullptr) {
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = application;
    args.push_back(v);
  }
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = mode;
  args.push_back(v);
  if (application != nullptr) {
    VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = nullptr;
    args.push_back(v);
  }
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
  // Passed by reference, so the variant holds the address of the local `custom`. The array stays
  // owned here and is destroyed after Invoke.
  v.pparray = &custom;
  args.push_back(v);
  // IDispatch expects the arguments last to first: (application, 1, null, custom) is handed over
  // as custom, null, 1, application. The variants borrow their pointers and are not cleared, so
  // the application's reference count is left alone.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  hr = addin->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  SafeArrayDestroy(custom);
  return hr;
}

// The zeroed item asks for subitem 0, the first column. The zeroed buffer makes a row that yields
// no text read as "", and longer texts are cut to 511 characters.
std::string RowText(HWND list, int row) {
  wchar_t text[512] = {};
  LVITEMW item{};
  item.pszText = text;
  item.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return Narrow(text);
}

int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// Handles what is already queued and returns without waiting, so that work posted by a click is
// done before the test looks at the windows.
void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

/// The library registered, the sample project shown by the test environment, and the
/// add-in made; each test connects it.
class WendlockDesktopTest : public ::testing::Test {
 protected:
  // The order matters: OLE must be initialised before any object is made, and the library
  // registered before its ProgID can be resolved. A failed assertion here skips the test body, but
  // TearDown still runs.
  void SetUp() override {
    ASSERT_EQ(std::getenv("PLIXO_MESSAGE_LOG"), nullptr) << "the desktop front end is chosen without a message log";
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    dll_ = LoadLibraryW(WinePath(PLIXO_WENDLOCK).c_str());
    ASSERT_NE(dll_, nullptr);
    auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(dll_, "DllRegisterServer"));
    ASSERT_EQ(reg(), S_OK);
    read_ = host::ReadProjectFile(PLIXO_SOURCE_DIR "/examples/Sample/Sample.vbp");
    ASSERT_TRUE(read_.ok()) << read_.error;
    project_ = std::make_unique<ShownProject>(read_.projects.front()->Name(), *read_.projects.front());
    env_ = std::make_unique<TestEnvironment>();
    env_->SetActiveProject(project_.get());
    // Two controls exist beforehand, so the add-in's entry becomes the third: index 3 for Click,
    // element 2 of AddInsControls.
    env_->SetAddInsMenu({false, true});
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Plixo.dWendlock", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(addin_.Out())),
              S_OK);
  }
  void TearDown() override {
    // Closes a window that a test left open, for instance after a failed assertion. The add-in is
    // then released while the environment still exists, and both go before COM is shut down.
    if (HWND window = FindWindowW(L"PlixoReferenceWindow", nullptr)) SendMessageW(window, WM_CLOSE, 0, 0);
    addin_ = Ref<IDispatch>();
    env_.reset();
    if (dll_ != nullptr) {
      auto unreg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(dll_, "DllUnregisterServer"));
      EXPECT_EQ(unreg(), S_OK);
    }
    OleUninitialize();
  }

  // Each of the next members leans on an earlier one: `project_` refers to a project inside
  // `read_`, and `env_` holds a plain pointer to `project_`. Destruction in reverse order keeps
  // those references valid, so keep the declaration order.
  HMODULE dll_ = nullptr;
  host::ReadResult read_;
  std::unique_ptr<ShownProject> project_;
  std::unique_ptr<TestEnvironment> env_;
  Ref<IDispatch> addin_;
};

TEST_F(WendlockDesktopTest, TheEntrysClickOpensTheReferenceWindowOnTheProject) {
  TestEnvironment& env = *env_;
  ASSERT_EQ(Call(addin_.get(), L"OnConnection", env.Application(), 1), S_OK);
  ASSERT_EQ(env.AddInsControls().size(), 3u);
  EXPECT_EQ(env.AddInsControls()[2].caption, "&Zarno's Cross Reference V1.1...");
  EXPECT_EQ(env.AddInsControls()[2].faceWidth, 16) << "the splash's picMenu pasted as the face";
  EXPECT_EQ(FindWindowW(L"PlixoSplash", nullptr), nullptr) << "the splash is unloaded";
  EXPECT_EQ(FindWindowW(L"PlixoReferenceWindow", nullptr), nullptr);

  ASSERT_EQ(env.Click(3), 1);
  Pump();
  HWND window = FindWindowW(L"PlixoReferenceWindow", L"Zarno's VB Cross Reference");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  HWND list = GetDlgItem(window, 1001);
  ASSERT_NE(list, nullptr);
  HDC screen = GetDC(nullptr);
  const int dx = GetDeviceCaps(screen, LOGPIXELSX), dy = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  RECT r{};
  GetWindowRect(list, &r);
  // Converts both corners of the rectangle from screen to client coordinates, since the expected
  // position is relative to the window's client area.
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  // A twip is 1/1440 inch. At 96 dpi, 90 twips are 6 pixels, 1455 are 97 and 5235 are 349; using
  // the screen's own dpi lets the test hold at other settings.
  EXPECT_EQ(r.left, TwipsToPixels(90, dx));
  EXPECT_EQ(r.top, TwipsToPixels(1455, dy));
  EXPECT_EQ(r.bottom - r.top, TwipsToPixels(5235, dy));
  ASSERT_GE(Rows(list), 1);
  EXPECT_EQ(RowText(list, 0), "Sample (Project)");

  SendMessageW(window, WM_COMMAND, 104, 0);  // Plixo > Expand all
  const int all = Rows(list);
  EXPECT_GT(all, 50);
  SendMessageW(window, WM_COMMAND, 105, 0);  // Plixo > Collapse all
  EXPECT_EQ(Rows(list), 1);

  // A second click on the unchanged project shows the same window, not a new one.
  ASSERT_EQ(env.Click(3), 1);
  Pump();
  EXPECT_EQ(FindWindowW(L"PlixoReferenceWindow", nullptr), window);

  // Sent rather than posted, so the close has been handled when the call returns and the handle
  // can be checked at once.
  SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  ASSERT_EQ(Call(addin_.get(), L"OnDisconnection", nullptr, 1), S_OK);
  EXPECT_TRUE(env.AddInsControls().size() == 2u) << "the entry is deleted";
}

/// The row that shows `text`; -1 when none does.
int RowOf(HWND list, const std::string& text) {
  // Compares whole texts and takes the first match. Rows under a collapsed node are not in the
  // list, so the tests expand everything before searching.
  for (int row = 0; row < Rows(list); ++row) {
    if (RowText(list, row) == text) return row;
  }
  return -1;
}

TEST_F(WendlockDesktopTest, ActivatingAReferenceShowsItsUseInTheCodeWindowBelowTheReferenceWindow) {
  // The environment's main window is a real window, whose handle MainWindow.HWnd gives.
  HWND main = CreateWindowExW(0, L"STATIC", L"environment", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 600, 400,
                              nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  // Window handles fit in 32 bits even in a 64-bit process, so narrowing to long loses nothing.
  // The handle is set before connecting, so it is there whenever the add-in asks for its owner
  // window.
  env_->SetMainWindow(static_cast<long>(reinterpret_cast<std::intptr_t>(main)));
  ASSERT_EQ(Call(addin_.get(), L"OnConnection", env_->Application(), 1), S_OK);
  ASSERT_EQ(env_->Click(3), 1);
  Pump();
  HWND window = FindWindowW(L"PlixoReferenceWindow", nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetWindow(window, GW_OWNER), main);
  HWND list = GetDlgItem(window, 1001);
  SendMessageW(window, WM_COMMAND, 104, 0);  // Plixo > Expand all
  env_->ClearCalls();

  // Enter on the use of cCounter's Caption in line 8 of fMain ("mCounter.Caption" at 14).
  const int enter = RowOf(list, "fMain.Form_Load (L0008 C0014)");
  // The check also guards the message below: LVM_SETITEMSTATE with index -1 would change every
  // row.
  ASSERT_GE(enter, 0);
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(enter), reinterpret_cast<LPARAM>(&state));
  SetFocus(list);
  SendMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  // The selection first, then the pane is shown.
  const std::vector<std::string>& calls = env_->Calls();
  // The end column lies just past the word: "Caption" has 7 characters, so it runs from 14 to 21.
  const auto selected = std::find(calls.begin(), calls.end(), "Selected fMain 8 14 8 21");
  ASSERT_NE(selected, calls.end()) << ::testing::PrintToString(calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "CodePane.Show"), 1);
  // Counting from the selection onwards gives the order: with one Show in total, finding it in
  // this range means it came after.
  EXPECT_EQ(std::count(selected, calls.end(), "CodePane.Show"), 1) << "Show after SetSelection";
  EXPECT_EQ(env_->CountCalls("Selected "), 1);

  // A double-click on a use in cCounter itself, line 24 at column 5.
  env_->ClearCalls();
  const int click = RowOf(list, "Caption (L0024 C0005)");
  ASSERT_GE(click, 0);
  // Scrolls the row fully into view first; otherwise its rectangle could lie outside the list and
  // the click would miss it.
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(click), FALSE);
  RECT item{};
  // On input `left` carries the code for the wanted part, here the label; the message overwrites
  // it with the rectangle.
  item.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(click), reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM(item.left + 4, (item.top + item.bottom) / 2);
  // The four messages follow the sequence Windows produces for a real double-click, in which the
  // second press arrives as WM_LBUTTONDBLCLK.
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  Pump();
  EXPECT_EQ(env_->CountCalls("Selected cCounter 24 5 24 12"), 1);
  EXPECT_EQ(env_->CountCalls("CodePane.Show"), 1);

  // The code window came up in the environment; the reference window is still its own
  // and above it.
  EXPECT_EQ(GetWindow(window, GW_OWNER), main);
  bool above = false;
  // GW_HWNDNEXT walks down the Z order, so meeting `main` on the way from `window` shows that it
  // lies below.
  for (HWND w = GetWindow(window, GW_HWNDNEXT); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) above = above || w == main;
  EXPECT_TRUE(above) << "the reference window is above the main window";
  EXPECT_TRUE(IsWindowEnabled(window));
  ASSERT_EQ(Call(addin_.get(), L"OnDisconnection", nullptr, 1), S_OK);
  // Closed before its owner, because destroying `main` would destroy the windows it owns as well.
  SendMessageW(window, WM_CLOSE, 0, 0);
  DestroyWindow(main);
}

}  // namespace
}  // namespace plixo::com
