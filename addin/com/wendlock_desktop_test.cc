// Wendlock.dll with its Win32 windows, driven by the test environment as the development
// environment drives it: the connection adds the menu entry, its click opens the
// reference window on the analysed sample project, whose controls, rows and commands are
// read through the windows' own messages. Runs under Wine on a virtual display.

#include <gtest/gtest.h>

#include "platform/win32/system.h"

#include <commctrl.h>
#include <objbase.h>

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

std::wstring WinePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return Wide("Z:" + path);
}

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
  v.pparray = &custom;
  args.push_back(v);
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  hr = addin->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  SafeArrayDestroy(custom);
  return hr;
}

std::string RowText(HWND list, int row) {
  wchar_t text[512] = {};
  LVITEMW item{};
  item.pszText = text;
  item.cchTextMax = 512;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return Narrow(text);
}

int Rows(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TEST(WendlockDesktopTest, TheEntrysClickOpensTheReferenceWindowOnTheProject) {
  ASSERT_EQ(std::getenv("PLIXO_MESSAGE_LOG"), nullptr) << "the desktop front end is chosen without a message log";
  ASSERT_EQ(OleInitialize(nullptr), S_OK);
  HMODULE dll = LoadLibraryW(WinePath(PLIXO_WENDLOCK).c_str());
  ASSERT_NE(dll, nullptr);
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(dll, "DllRegisterServer"));
  auto unreg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(dll, "DllUnregisterServer"));
  ASSERT_EQ(reg(), S_OK);
  {
    host::ReadResult read = host::ReadProjectFile(PLIXO_SOURCE_DIR "/examples/Sample/Sample.vbp");
    ASSERT_TRUE(read.ok()) << read.error;
    ShownProject project(read.projects.front()->Name(), *read.projects.front());
    TestEnvironment env;
    env.SetActiveProject(&project);
    env.SetAddInsMenu({false, true});

    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(L"Plixo.dWendlock", &clsid), S_OK);
    Ref<IDispatch> addin;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(addin.Out())), S_OK);
    ASSERT_EQ(Call(addin.get(), L"OnConnection", env.Application(), 1), S_OK);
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
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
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

    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    ASSERT_EQ(Call(addin.get(), L"OnDisconnection", nullptr, 1), S_OK);
    EXPECT_TRUE(env.AddInsControls().size() == 2u) << "the entry is deleted";
  }
  EXPECT_EQ(unreg(), S_OK);
  OleUninitialize();
}

}  // namespace
}  // namespace plixo::com
