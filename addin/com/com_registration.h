#pragma once
// Self-registration of Wendlock.dll in the system's registry.
//
// Written (the class keys below <classes>, which is HKEY_LOCAL_MACHINE\Software\Classes
// when the process may write there and HKEY_CURRENT_USER\Software\Classes otherwise, so
// that no administrator is needed; the system merges both into HKEY_CLASSES_ROOT):
//   <classes>\Plixo.dWendlock            @="Plixo.dWendlock", CLSID\@={CLSID}
//   <classes>\CLSID\{CLSID}               @="Plixo.dWendlock",
//       InprocServer32\@=<library>, "ThreadingModel"="Apartment", ProgID\@, TypeLib\@,
//       VERSION\@="1.1"
//   <classes>\TypeLib\{LIBID}\1.1         @="Zarno's Cross Reference",
//       0\win32\@=<library>, FLAGS\@="0", HELPDIR\@=<library's folder>
//   HKEY_CURRENT_USER\Software\Microsoft\Visual Basic\6.0\Addins\Plixo.dWendlock
//       "FriendlyName", "Description", "LoadBehavior"=dword:1, "CommandLineSafe"=dword:1
// Keys above these that registration had to create are noted in the class key (value
// "CreatedKeys"), so that unregistration removes them again when nothing else was put
// into them meanwhile, and leaves every key that existed before.
//
// Thread rules: any thread; two registrations at once may interleave.

#include <string>

#include "platform/win32/system.h"

namespace plixo::com {

/// Where the class keys go.
enum class ClassesRoot {
  kMachineWhenAllowed,  // HKEY_LOCAL_MACHINE when the process may write there, else per user
  kUser,                // HKEY_CURRENT_USER\Software\Classes
};

/// Writes every key above with libraryPath (absolute, UTF-16) as the server. S_OK, or
/// SELFREG_E_CLASS with *error (when given) naming the key that failed and why; a failure
/// takes back what was written before it (the keys made go, the values written get their
/// old contents), so that the registry is as it was.
HRESULT RegisterServer(const std::wstring& libraryPath, std::string* error = nullptr,
                       ClassesRoot classes = ClassesRoot::kMachineWhenAllowed);
/// Removes the trees written by RegisterServer, below both class roots, and the parent
/// keys that registration created and that are empty now. Keys that are already gone are
/// no failure. S_OK, or SELFREG_E_CLASS with *error.
HRESULT UnregisterServer(std::string* error = nullptr);

}  // namespace plixo::com
