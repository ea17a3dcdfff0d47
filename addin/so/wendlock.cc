// The four entry points of the add-in library, the only names it exports. No exception
// leaves them: a failure becomes a result code.

#include "addin/registration.h"
#include "addin/server.h"
#include "addin/so/connection.h"
#include "addin/so/qt_front_end.h"
#include "platform/com.h"
#include "platform/module_path.h"
#include "shared/version_record.h"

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

/// The library's one state: its windows drawn with Qt on the desktop, the version record
/// built in (a shared library carries no version resource).
plixo::LibraryState& Library() {
  static plixo::QtFrontEnd frontEnd;
  static plixo::LibraryState state(frontEnd, plixo::kVersion);
  return state;
}

platform::HRESULT MakeConnection(plixo::LibraryState& state, platform::IUnknown** made) {
  return Guarded([&] {
    *made = plixo::NewConnection(state);
    return platform::S_OK;
  });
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
    return WithReason(plixo::RegisterServer(platform::ThisModulePath(), &reason), reason);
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
  return Guarded([&] { return plixo::GetClassObject(Library(), &MakeConnection, clsid, iid, object); });
}

PLIXO_EXPORT platform::HRESULT DllCanUnloadNow() {
  return Guarded([] { return plixo::CanUnloadNow(Library()); });
}
