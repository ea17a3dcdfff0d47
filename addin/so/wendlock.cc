// The four entry points of the add-in library, the only names it exports. No exception
// leaves them: a failure becomes a result code.

#include "addin/registration.h"
#include "addin/server.h"
#include "platform/com.h"

#define PLIXO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <typename F>
platform::HRESULT Guarded(F&& call) {
  try {
    return call();
  } catch (...) {
    return platform::E_FAIL;
  }
}

/// The result of a registration call; the reason of a failure goes to the caller's error
/// object.
platform::HRESULT WithReason(platform::HRESULT result, const std::string& reason) {
  if (!platform::Succeeded(result) && !reason.empty()) platform::SetErrorDescription(reason);
  return result;
}

}  // namespace

PLIXO_EXPORT platform::HRESULT DllRegisterServer() {
  return Guarded([] {
    std::string reason;
    return WithReason(plixo::RegisterServer(plixo::LibraryPath(), &reason), reason);
  });
}

PLIXO_EXPORT platform::HRESULT DllUnregisterServer() {
  return Guarded([] {
    std::string reason;
    return WithReason(plixo::UnregisterServer(&reason), reason);
  });
}

PLIXO_EXPORT platform::HRESULT DllGetClassObject(const platform::GUID* clsid,
                                                 const platform::GUID* iid, void** object) {
  return Guarded([&] { return plixo::GetClassObject(clsid, iid, object); });
}

PLIXO_EXPORT platform::HRESULT DllCanUnloadNow() {
  return Guarded([] { return plixo::CanUnloadNow(); });
}
