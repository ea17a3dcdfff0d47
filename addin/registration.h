#pragma once
// Self-registration of the add-in library in the current user's registry: the class
// dWendlock under its identifier for programs with its in-process server and type
// library, and the add-in record in the environment's list of add-ins, as the table of
// registration_keys.h says.
//
// Keys written, all below HKEY_CURRENT_USER (unregistration removes exactly these trees;
// the keys above them are left as they are):
//   Software\Classes\Plixo.dWendlock            @="Plixo.dWendlock", CLSID\@={CLSID}
//   Software\Classes\CLSID\{CLSID}               @="Plixo.dWendlock",
//       InprocServer32\@=<library>, "ThreadingModel"="Apartment", ProgID\@, TypeLib\@,
//       VERSION\@="1.1"
//   Software\Classes\TypeLib\{LIBID}\1.1         @="Zarno's Cross Reference",
//       0\linux64\@=<library>, FLAGS\@="0", HELPDIR\@=<library's folder>
//   Software\Microsoft\Visual Basic\6.0\Addins\Plixo.dWendlock
//       "FriendlyName", "Description", "LoadBehavior"=dword:1, "CommandLineSafe"=dword:1

#include <string>

#include "platform/com.h"

namespace plixo {

inline constexpr const char* kClassesKey = "Software\\Classes";
inline constexpr const char* kAddInsKey = "Software\\Microsoft\\Visual Basic\\6.0\\Addins";

/// "Software\Classes\Plixo.dWendlock".
std::string ProgIdKey();
/// "Software\Classes\CLSID\{...}".
std::string ClassKey();
/// "Software\Classes\TypeLib\{...}\1.1".
std::string TypeLibVersionKey();
/// "Software\Microsoft\Visual Basic\6.0\Addins\Plixo.dWendlock".
std::string AddInKey();
/// The type library's platform subkey below TypeLibVersionKey(): "0\linux64" on a 64-bit
/// build, "0\linux32" otherwise.
std::string TypeLibPlatformSubkey();

/// Writes every key above with libraryPath as the server, as one change of the registry:
/// all of it or nothing. S_OK, or SELFREG_E_CLASS with *error (when given) saying why the
/// registry could not be changed; E_INVALIDARG for a relative or empty path.
platform::HRESULT RegisterServer(const std::string& libraryPath, std::string* error = nullptr);
/// Removes the four trees written by RegisterServer, as one change of the registry; keys
/// that are already gone are no failure. S_OK, or SELFREG_E_CLASS with *error.
platform::HRESULT UnregisterServer(std::string* error = nullptr);

}  // namespace plixo
