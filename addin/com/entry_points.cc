// The work of Wendlock.dll's entry points.

#include "addin/com/entry_points.h"

#include <string>

#include "addin/server.h"

#include "addin/com/automation.h"
#include "addin/com/com_registration.h"
#include "addin/com/connection.h"
#include "platform/module_path.h"
#include "platform/win32/wide.h"

namespace plixo::com {
namespace {

/// The connection objects that the class factory hands out.
HRESULT MakeConnection(LibraryState& state, IUnknown** made) {
  return Guarded([&]() -> HRESULT {
    *made = NewConnection(state);
    return S_OK;
  });
}

}  // namespace

HRESULT ClassObjectOf(LibraryState& state, REFCLSID clsid, REFIID iid, LPVOID* object) noexcept {
  return Guarded([&] { return GetClassObject(state, &MakeConnection, &clsid, &iid, object); });
}

HRESULT CanUnload(const LibraryState& state) noexcept {
  return Guarded([&] { return CanUnloadNow(state); });
}

// A failure's reason (which key, and why) goes to the caller as the thread's error object.
HRESULT RegisterThisServer() noexcept {
  return Guarded([] {
    std::string error;
    const HRESULT hr = RegisterServer(platform::win32::Widen(platform::ThisModulePath()), &error);
    if (FAILED(hr)) SetError(0, "Wendlock.dll was not registered: " + error);
    return hr;
  });
}

HRESULT UnregisterThisServer() noexcept {
  return Guarded([] {
    std::string error;
    const HRESULT hr = UnregisterServer(&error);
    if (FAILED(hr)) SetError(0, "Wendlock.dll was not unregistered: " + error);
    return hr;
  });
}

}  // namespace plixo::com
