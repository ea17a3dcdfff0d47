// Wendlock.dll: its four entry points (exported by wendlock.def) and the library's one
// state, made on first use: the windows drawn with Win32 on the desktop, the version
// record read from the library's own version resource.

#include "addin/library_state.h"

#include "addin/com/entry_points.h"
#include "addin/com/version_resource.h"
#include "addin/com/win32_front_end.h"

#include <olectl.h>

namespace {

plixo::LibraryState& Library() {
  static plixo::com::Win32FrontEnd frontEnd;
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
