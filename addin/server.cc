// The one class factory of dWendlock and the library's unload check, for both libraries.

#include "addin/server.h"

#include <atomic>
#include <new>

#include "addin/com_object.h"
#include "addin/identity.h"

namespace plixo {
namespace {

// Result codes: on Windows the system's macros, elsewhere platform's constants.
using namespace platform;

std::atomic<long> serverLocks{0};

class dWendlockFactory final : public ComObject<IClassFactory> {
 public:
  dWendlockFactory(LibraryState& state, ConnectionMaker make) : state_(state), make_(make) {}

  HRESULT PLIXO_COM_CALL CreateInstance(IUnknown* outer, const GUID& iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    IUnknown* made = nullptr;
    const HRESULT hr = make_(state_, &made);
    if (!Succeeded(hr) || made == nullptr) return Succeeded(hr) ? E_FAIL : hr;
    const HRESULT answer = made->QueryInterface(iid, object);
    made->Release();  // the caller's reference, if any, keeps it alive
    return answer;
  }

  HRESULT PLIXO_COM_CALL LockServer(LockFlag lock) override {
    if (lock) {
      ++serverLocks;
      return S_OK;
    }
    // An unlock without a lock is ignored rather than counted below zero.
    long held = serverLocks.load();
    while (held > 0 && !serverLocks.compare_exchange_weak(held, held - 1)) {
    }
    return S_OK;
  }

 private:
  bool Answers(const GUID& iid) const override { return iid == platform::IID_IClassFactory; }

  LibraryState& state_;
  ConnectionMaker make_;
};

}  // namespace

long LiveObjectAndLockCount() { return LiveObjectCount() + serverLocks.load(); }

HRESULT GetClassObject(LibraryState& state, ConnectionMaker make, const GUID* clsid, const GUID* iid,
                       void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid == nullptr || iid == nullptr) return E_POINTER;
  if (!(*clsid == CLSID_dWendlock)) return CLASS_E_CLASSNOTAVAILABLE;
  dWendlockFactory* factory = new (std::nothrow) dWendlockFactory(state, make);
  if (factory == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(*iid, object);
  factory->Release();
  return hr;
}

HRESULT CanUnloadNow(const LibraryState& state) {
  // A window of the add-in that is still open runs the library's code.
  if (LiveObjectAndLockCount() > 0 || state.ui.WindowsOpen()) return S_FALSE;
  return S_OK;
}

}  // namespace plixo
