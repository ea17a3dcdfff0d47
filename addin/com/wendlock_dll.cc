// The four entry points of Wendlock.dll (exported by wendlock.def) and the library's one
// state. No exception leaves them: a failure becomes a result code.

#include <new>
#include <string>

#include "addin/addin_ui.h"
#include "addin/identity.h"
#include "addin/server.h"

#include "addin/com/automation.h"
#include "addin/com/com_registration.h"
#include "addin/com/connection.h"
#include "addin/com/headless_front_end.h"
#include "addin/com/version_resource.h"
#include "addin/com/win32_front_end.h"

#include <olectl.h>

namespace plixo::com {
namespace {

/// The library's one state, made on first use: its version record from its own version
/// resource, its windows drawn with Win32 on the desktop, unless the environment variable
/// PLIXO_MESSAGE_LOG says that the library runs without a desktop (tests, scripted runs):
/// then the headless front end.
LibraryState& Library() {
  static LibraryState* state = [] {
    const VersionRecord& version = VersionFromResource();
    AddInUi* ui = nullptr;
    if (_wgetenv(L"PLIXO_MESSAGE_LOG") != nullptr) {
      ui = new HeadlessFrontEnd(version);
    } else {
      ui = new Win32FrontEnd();
    }
    return new LibraryState(*ui, version);  // kept until the process ends
  }();
  return *state;
}

/// The connection objects that the class factory hands out.
HRESULT MakeConnection(LibraryState& state, IUnknown** made) {
  return Guarded([&]() -> HRESULT {
    *made = NewConnection(state);
    return S_OK;
  });
}

}  // namespace
}  // namespace plixo::com

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return plixo::com::Guarded([&] {
    return plixo::GetClassObject(plixo::com::Library(), &plixo::com::MakeConnection, &clsid, &iid, object);
  });
}

STDAPI DllCanUnloadNow() {
  return plixo::com::Guarded([] { return plixo::CanUnloadNow(plixo::com::Library()); });
}

// A failure's reason (which key, and why) goes to the caller as the thread's error object.
STDAPI DllRegisterServer() {
  return plixo::com::Guarded([] {
    std::string error;
    const HRESULT hr = plixo::com::RegisterServer(plixo::com::ThisModulePath(), &error);
    if (FAILED(hr)) plixo::com::SetError(0, "Wendlock.dll was not registered: " + error);
    return hr;
  });
}

STDAPI DllUnregisterServer() {
  return plixo::com::Guarded([] {
    std::string error;
    const HRESULT hr = plixo::com::UnregisterServer(&error);
    if (FAILED(hr)) plixo::com::SetError(0, "Wendlock.dll was not unregistered: " + error);
    return hr;
  });
}
