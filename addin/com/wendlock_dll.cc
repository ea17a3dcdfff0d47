// The four entry points of Wendlock.dll (exported by wendlock.def), its class factory and
// the library's handle. No exception leaves them: a failure becomes a result code.

#include <new>
#include <string>

#include "addin/addin_ui.h"
#include "addin/identity.h"
#include "addin/live_objects.h"

#include "addin/com/automation.h"
#include "addin/com/com_registration.h"
#include "addin/com/connection.h"
#include "addin/com/headless_front_end.h"
#include "addin/com/version_resource.h"
#include "addin/com/win32_front_end.h"

#include <olectl.h>

namespace plixo::com {
namespace {

LONG serverLocks = 0;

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

/// Hands out connection objects. Aggregation is refused.
class ConnectionFactory final : public IClassFactory {
 public:
  ConnectionFactory() { ObjectCreated(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return Guarded([&]() -> HRESULT {
      if (object == nullptr) return E_POINTER;
      *object = nullptr;
      if (outer != nullptr) return CLASS_E_NOAGGREGATION;
      IDTExtensibility2* connection = NewConnection(Library());
      const HRESULT hr = connection->QueryInterface(iid, object);
      connection->Release();  // the caller's reference, if any, keeps it alive
      return hr;
    });
  }

  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&serverLocks);
      return S_OK;
    }
    // An unlock without a lock is ignored rather than counted below zero.
    LONG held = serverLocks;
    while (held > 0) {
      const LONG seen = InterlockedCompareExchange(&serverLocks, held - 1, held);
      if (seen == held) break;
      held = seen;
    }
    return S_OK;
  }

 private:
  ~ConnectionFactory() { ObjectDestroyed(); }

  LONG refs_ = 1;
};

}  // namespace
}  // namespace plixo::com

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return plixo::com::Guarded([&]() -> HRESULT {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (clsid != plixo::CLSID_dWendlock) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new plixo::com::ConnectionFactory();
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
  });
}

STDAPI DllCanUnloadNow() {
  return plixo::com::Guarded([]() -> HRESULT {
    const bool busy = plixo::LiveObjectCount() > 0 || plixo::com::serverLocks > 0 ||
                      plixo::com::Library().ui.WindowsOpen();
    return busy ? S_FALSE : S_OK;
  });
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
