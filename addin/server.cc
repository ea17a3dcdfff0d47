#include "addin/server.h"

#include <atomic>
#include <new>

#include "addin/dwendlock.h"
#include "addin/identity.h"
#include "vbide/addin_designer.h"

namespace plixo {
namespace {

using platform::GUID;
using platform::HRESULT;
using platform::ULONG;

std::atomic<long> serverLocks{0};

class dWendlockFactory final : public platform::IClassFactory {
 public:
  explicit dWendlockFactory(LibraryState& state) : state_(state) { ObjectCreated(); }

  HRESULT QueryInterface(const GUID& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    *object = nullptr;
    if (!(iid == platform::IID_IUnknown) && !(iid == platform::IID_IClassFactory)) {
      return platform::E_NOINTERFACE;
    }
    *object = static_cast<platform::IClassFactory*>(this);
    AddRef();
    return platform::S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateInstance(platform::IUnknown* outer, const GUID& iid, void** object) override {
    if (object == nullptr) return platform::E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return platform::CLASS_E_NOAGGREGATION;
    dWendlock* instance = new (std::nothrow) dWendlock(state_);
    if (instance == nullptr) return platform::E_OUTOFMEMORY;
    const HRESULT hr = instance->QueryInterface(iid, object);
    instance->Release();  // the caller's reference, if any, keeps it alive
    return hr;
  }

  HRESULT LockServer(bool lock) override {
    if (lock) {
      ++serverLocks;
      return platform::S_OK;
    }
    // An unlock without a lock is ignored rather than counted below zero.
    long held = serverLocks.load();
    while (held > 0 && !serverLocks.compare_exchange_weak(held, held - 1)) {
    }
    return platform::S_OK;
  }

 private:
  ~dWendlockFactory() { ObjectDestroyed(); }

  LibraryState& state_;
  std::atomic<ULONG> refs_{1};
};

}  // namespace

long LiveObjectAndLockCount() { return LiveObjectCount() + serverLocks.load(); }

HRESULT GetClassObject(LibraryState& state, const GUID* clsid, const GUID* iid, void** object) {
  if (object == nullptr) return platform::E_POINTER;
  *object = nullptr;
  if (clsid == nullptr || iid == nullptr) return platform::E_POINTER;
  if (!(*clsid == CLSID_dWendlock)) return platform::CLASS_E_CLASSNOTAVAILABLE;
  dWendlockFactory* factory = new (std::nothrow) dWendlockFactory(state);
  if (factory == nullptr) return platform::E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(*iid, object);
  factory->Release();
  return hr;
}

HRESULT CanUnloadNow(const LibraryState& state) {
  // A window of the add-in that is still open runs the library's code.
  if (LiveObjectAndLockCount() > 0 || state.ui.WindowsOpen()) return platform::S_FALSE;
  return platform::S_OK;
}

}  // namespace plixo
