// plixo-environment: the test environment as a program, for a person to see the Windows
// add-in at work: a small main window whose "Add-Ins" menu holds the entries of the
// environment's command bar. It registers Wendlock.dll (in the current user's part of the
// registry), connects it as the development environment does at start-up, and passes a
// choice of the add-in's entry on as the entry's Click; closing the window disconnects and
// unregisters the add-in.
//
//   plixo-environment.exe [--open] [--no-project] [--no-add-ins-menu] WENDLOCK.DLL PROJECT.vbp
//     --open              choose the add-in's entry at once
//     --no-project        show no open project (the project file is read all the same)
//     --no-add-ins-menu   command bars without an "Add-Ins" bar

#include "platform/win32/system.h"

#include <objbase.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "addin/com/automation.h"
#include "addin/com/test_environment.h"
#include "host/project_reader.h"

namespace {

using plixo::com::Ref;
using plixo::comtest::ShownProject;
using plixo::comtest::TestEnvironment;

constexpr int kFirstEntry = 500;
TestEnvironment* environment = nullptr;
HMENU addInsMenu = nullptr;

/// The add-in's OnConnection or OnDisconnection, called by name as the environment does.
HRESULT Call(IDispatch* addin, const wchar_t* name, IDispatch* application, int mode) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = addin->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  std::vector<VARIANT> args;  // in written order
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
    v.pdispVal = nullptr;  // the add-in instance, unused
    args.push_back(v);
  }
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
  v.pparray = &custom;
  args.push_back(v);
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO info{};
  hr = addin->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &info, nullptr);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  SafeArrayDestroy(custom);
  return hr;
}

/// The "Add-Ins" menu as the command bar now holds it.
void FillMenu() {
  while (GetMenuItemCount(addInsMenu) > 0) DeleteMenu(addInsMenu, 0, MF_BYPOSITION);
  const std::vector<TestEnvironment::ControlState> controls = environment->AddInsControls();
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].beginGroup && i > 0) AppendMenuW(addInsMenu, MF_SEPARATOR, 0, nullptr);
    const std::string caption = controls[i].caption.empty() ? "(entry " + std::to_string(i + 1) + ")" : controls[i].caption;
    AppendMenuW(addInsMenu, MF_STRING, kFirstEntry + i, plixo::com::Wide(caption).c_str());
  }
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) >= kFirstEntry && environment != nullptr) {
        environment->Click(LOWORD(wParam) - kFirstEntry + 1);
        return 0;
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT r;
      GetClientRect(window, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_APPWORKSPACE));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, RGB(255, 255, 255));
      DrawTextW(dc, L"Add-Ins > Zarno's Cross Reference V1.1... shows the cross reference", -1, &r,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  auto usage = [] {
    std::fprintf(stderr, "usage: plixo-environment [--open] [--no-project] [--no-add-ins-menu] WENDLOCK.DLL PROJECT.vbp\n");
    return 2;
  };
  int arg = 1;
  bool open = false, noProject = false, noMenu = false;
  for (; arg < argc && std::wstring(argv[arg]).starts_with(L"--"); ++arg) {
    const std::wstring option = argv[arg];
    if (option == L"--open") {
      open = true;
    } else if (option == L"--no-project") {
      noProject = true;
    } else if (option == L"--no-add-ins-menu") {
      noMenu = true;
    } else {
      return usage();
    }
  }
  if (argc - arg != 2) return usage();
  const std::wstring library = argv[arg];
  const std::string projectPath = plixo::com::Narrow(argv[arg + 1]);
  const host::ReadResult read = host::ReadProjectFile(projectPath);
  if (!read.ok()) {
    std::fprintf(stderr, "plixo-environment: %s\n", read.error.c_str());
    return 1;
  }
  if (FAILED(OleInitialize(nullptr))) return 1;

  HMODULE dll = LoadLibraryW(library.c_str());
  auto reg = dll ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(dll, "DllRegisterServer")) : nullptr;
  auto unreg = dll ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(dll, "DllUnregisterServer")) : nullptr;
  if (reg == nullptr || FAILED(reg())) {
    std::fprintf(stderr, "plixo-environment: cannot register %ls\n", library.c_str());
    return 1;
  }

  {
    ShownProject project(read.projects.front()->Name(), *read.projects.front());
    TestEnvironment env;
    environment = &env;
    env.SetActiveProject(noProject ? nullptr : &project);
    if (!noMenu) env.SetAddInsMenu({false, true});

    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &MainProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.lpszClassName = L"PlixoTestEnvironment";
    RegisterClassExW(&cls);
    HMENU bar = CreateMenu();
    addInsMenu = CreatePopupMenu();
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(addInsMenu), L"&Add-Ins");
    HWND main = CreateWindowExW(0, cls.lpszClassName, L"Plixo test environment", WS_OVERLAPPEDWINDOW, 20, 20, 760, 560,
                                nullptr, bar, cls.hInstance, nullptr);
    env.SetMainWindow(static_cast<long>(reinterpret_cast<std::intptr_t>(main)));
    ShowWindow(main, SW_SHOW);
    UpdateWindow(main);

    CLSID clsid{};
    Ref<IDispatch> addin;
    HRESULT hr = CLSIDFromProgID(L"Plixo.dWendlock", &clsid);
    if (SUCCEEDED(hr)) {
      hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(addin.Out()));
    }
    if (SUCCEEDED(hr)) hr = Call(addin.get(), L"OnConnection", env.Application(), 1);  // at start-up
    if (FAILED(hr)) std::fprintf(stderr, "plixo-environment: the add-in did not connect (0x%08lx)\n", static_cast<unsigned long>(hr));
    FillMenu();
    DrawMenuBar(main);
    if (open && !env.AddInsControls().empty()) env.Click(static_cast<int>(env.AddInsControls().size()));

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (addin) Call(addin.get(), L"OnDisconnection", nullptr, 1);
    environment = nullptr;
  }
  unreg();
  OleUninitialize();
  return 0;
}
