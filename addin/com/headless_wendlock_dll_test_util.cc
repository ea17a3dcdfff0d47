// For the tests: a Wendlock.dll with the headless front end (headless_front_end.h) instead
// of the desktop's windows, built beside the real one (in headless/) so that the tests
// drive the library through its entry points, registered and created as the environment
// does, without a desktop. Its four entry points and its one state, as wendlock_dll.cc.

#include "addin/library_state.h"

#include "addin/com/entry_points.h"
#include "addin/com/headless_front_end.h"
#include "addin/com/version_resource.h"

#include <olectl.h>

namespace {

plixo::LibraryState& Library() {
  static plixo::com::HeadlessFrontEnd frontEnd(plixo::com::VersionFromResource());
  static plixo::LibraryState state(frontEnd, plixo::com::VersionFromResource());
  return state;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return plixo::com::ClassObjectOf(Library(), clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return plixo::com::CanUnload(Library()); }

STDAPI DllRegisterServer() { return plixo::com::RegisterThisServer(); }

STDAPI DllUnregisterServer() { return plixo::com::UnregisterThisServer(); }
