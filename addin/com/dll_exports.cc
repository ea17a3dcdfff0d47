// The four entry points that every build of Wendlock.dll exports (wendlock.def), over the
// state that the build's own file makes (ThisLibrary).

#include "addin/com/entry_points.h"

#include <olectl.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  return plixo::com::ClassObjectOf(plixo::com::ThisLibrary(), clsid, iid, object);
}

STDAPI DllCanUnloadNow() { return plixo::com::CanUnload(plixo::com::ThisLibrary()); }

STDAPI DllRegisterServer() { return plixo::com::RegisterThisServer(); }

STDAPI DllUnregisterServer() { return plixo::com::UnregisterThisServer(); }
