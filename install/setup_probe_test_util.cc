// For the setup program's tests, run under Wine in the prefix the setup program installed
// into:
//   plixo_setup_probe create
//     creates the add-in by its identifier for programs, as the environment does, prints
//     the library it came from ("library: PATH") and the entries it put into the
//     environment's "Add-Ins" menu when connected at start-up ("entry: CAPTION");
//     exit status 0 when it was created and connected
//   plixo_setup_probe hold LIBRARY READY STOP
//     loads LIBRARY (as the running environment holds the add-in), creates the file READY,
//     and keeps the library loaded until the file STOP exists (at most two minutes)
//   plixo_setup_probe answer-retry LIBRARY READY
//     loads LIBRARY and creates READY as hold does, then waits (at most a minute) for a
//     message box that says a file "is in use", lets go of the library, as a user closes the
//     environment, and chooses Retry in the box; prints the box's text ("asked: TEXT"); exit
//     status 0 when it was asked

#include "platform/win32/system.h"

#include <objbase.h>

#include <cstdio>
#include <string>
#include <vector>

#include "addin/com/automation.h"
#include "addin/com/test_environment.h"

namespace {

using plixo::com::Ref;

/// OnConnection(application, mode, instance, custom) or OnDisconnection(mode, custom),
/// called by name as the environment does.
HRESULT CallByName(IDispatch* addin, const wchar_t* name, IDispatch* application, int mode) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = addin->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  SAFEARRAY* custom = SafeArrayCreateVector(VT_VARIANT, 0, 0);
  std::vector<VARIANT> args(application != nullptr ? 4 : 2);  // last argument first
  for (VARIANT& v : args) VariantInit(&v);
  args[0].vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
  args[0].pparray = &custom;
  if (application != nullptr) {
    args[1].vt = VT_DISPATCH;  // the add-in instance, unused
    args[1].pdispVal = nullptr;
    args[2].vt = VT_I4;
    args[2].lVal = mode;
    args[3].vt = VT_DISPATCH;
    args[3].pdispVal = application;
  } else {
    args[1].vt = VT_I4;
    args[1].lVal = mode;
  }
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  EXCEPINFO info{};
  hr = addin->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, &info, nullptr);
  if (info.bstrDescription != nullptr) std::fprintf(stderr, "%ls: %ls\n", name, info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  SafeArrayDestroy(custom);
  return hr;
}

int Create() {
  if (FAILED(CoInitialize(nullptr))) return 1;
  CLSID clsid{};
  Ref<IDispatch> addin;
  HRESULT hr = CLSIDFromProgID(L"Plixo.dWendlock", &clsid);
  if (FAILED(hr)) {
    std::fprintf(stderr, "no class is registered for Plixo.dWendlock (0x%08lx)\n", static_cast<unsigned long>(hr));
    return 1;
  }
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(addin.Out()));
  if (FAILED(hr)) {
    std::fprintf(stderr, "Plixo.dWendlock cannot be created (0x%08lx)\n", static_cast<unsigned long>(hr));
    return 1;
  }
  wchar_t path[MAX_PATH] = L"";
  HMODULE library = GetModuleHandleW(L"Wendlock.dll");
  if (library != nullptr) GetModuleFileNameW(library, path, MAX_PATH);
  std::printf("library: %ls\n", path);
  int status = 0;
  {
    plixo::comtest::TestEnvironment environment;
    environment.SetAddInsMenu({false});
    hr = CallByName(addin.get(), L"OnConnection", environment.Application(), 1);  // at start-up
    if (FAILED(hr)) {
      std::fprintf(stderr, "the add-in did not connect (0x%08lx)\n", static_cast<unsigned long>(hr));
      status = 1;
    }
    for (const auto& control : environment.AddInsControls()) std::printf("entry: %s\n", control.caption.c_str());
    if (SUCCEEDED(hr)) CallByName(addin.get(), L"OnDisconnection", nullptr, 1);
  }
  addin = Ref<IDispatch>();
  CoUninitialize();
  std::fflush(stdout);
  return status;
}

int Hold(const wchar_t* libraryPath, const wchar_t* ready, const wchar_t* stop) {
  HMODULE library = LoadLibraryW(libraryPath);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %ls (error %lu)\n", libraryPath, GetLastError());
    return 1;
  }
  HANDLE marker = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  for (int i = 0; i < 1200 && GetFileAttributesW(stop) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  FreeLibrary(library);
  return 0;
}

/// The text of the message box (a dialog of class #32770) that says a file is in use.
struct InUseBox {
  HWND window = nullptr;
  std::wstring text;
};

BOOL CALLBACK FindText(HWND child, LPARAM found) {
  wchar_t text[1024] = L"";
  GetWindowTextW(child, text, 1024);
  if (std::wstring(text).find(L"is in use") != std::wstring::npos) {
    reinterpret_cast<InUseBox*>(found)->text = text;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  wchar_t name[64] = L"";
  GetClassNameW(window, name, 64);
  // (The installation page, also a dialog, shows the same text as its status.)
  if (std::wstring(name) != L"#32770" || !IsWindowVisible(window) || GetDlgItem(window, IDRETRY) == nullptr) {
    return TRUE;
  }
  auto* box = reinterpret_cast<InUseBox*>(found);
  EnumChildWindows(window, &FindText, found);
  if (box->text.empty()) return TRUE;
  box->window = window;
  return FALSE;
}

int AnswerRetry(const wchar_t* libraryPath, const wchar_t* ready) {
  HMODULE library = LoadLibraryW(libraryPath);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %ls (error %lu)\n", libraryPath, GetLastError());
    return 1;
  }
  HANDLE marker = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  InUseBox box;
  for (int i = 0; i < 600 && box.window == nullptr; ++i) {
    Sleep(100);
    EnumWindows(&FindBox, reinterpret_cast<LPARAM>(&box));
  }
  FreeLibrary(library);
  if (box.window == nullptr) {
    std::fprintf(stderr, "no message box said that a file is in use\n");
    return 1;
  }
  std::printf("asked: %ls\n", box.text.c_str());
  std::fflush(stdout);
  PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(IDRETRY, BN_CLICKED), 0);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"create" && argc == 2) return Create();
  if (mode == L"hold" && argc == 5) return Hold(argv[2], argv[3], argv[4]);
  if (mode == L"answer-retry" && argc == 4) return AnswerRetry(argv[2], argv[3]);
  std::fprintf(stderr, "usage: plixo_setup_probe create | hold LIBRARY READY STOP | answer-retry LIBRARY READY\n");
  return 2;
}
