#pragma once
// What registering the add-in library writes, once for both registry backends (Linux:
// registration.h, the registry file of the current user; Windows: com/com_registration.h,
// the system's registry):
//
//   <classes>\Plixo.dWendlock            @="Plixo.dWendlock", CLSID\@={CLSID}
//   <classes>\CLSID\{CLSID}               @="Plixo.dWendlock",
//       InprocServer32\@=<library>, "ThreadingModel"="Apartment", ProgID\@, TypeLib\@,
//       VERSION\@="1.1"
//   <classes>\TypeLib\{LIBID}\1.1         @="Zarno's Cross Reference",
//       0\<platform>\@=<library>, FLAGS\@="0", HELPDIR\@=<library's folder>
//   HKEY_CURRENT_USER\Software\Microsoft\Visual Basic\6.0\Addins\Plixo.dWendlock
//       "FriendlyName", "Description", "LoadBehavior"=dword:1, "CommandLineSafe"=dword:1
//
// <classes> is the backend's root of class keys; <platform> the type library's platform
// key ("win32", "linux64"). Plain values; the backends write them in this order (the class
// first, the add-in record last: whoever reads the record finds the class) and remove the
// trees in RegistrationTrees' order.

#include <cstdint>
#include <string>
#include <vector>

namespace plixo {

/// Below which root a key lies.
enum class RegistrationRoot {
  kClasses,  // the backend's root of class keys
  kUser,     // HKEY_CURRENT_USER
};

struct RegistrationValue {
  enum class Content {
    kText,           // `text`
    kNumber,         // `number`, a DWORD
    kLibraryPath,    // the library's full path, as the backend has it
    kLibraryFolder,  // the folder that holds the library
  };
  RegistrationRoot root = RegistrationRoot::kClasses;
  std::string key;   // below the root
  std::string name;  // "" for the key's default value
  Content content = Content::kText;
  std::string text;
  std::uint32_t number = 0;
  /// A value the user may change after registering (the load setting): a registration
  /// that finds it already there keeps it.
  bool keepExisting = false;
};

/// The environment's add-in record: below HKEY_CURRENT_USER.
inline constexpr const char* kAddInsRoot = "Software\\Microsoft\\Visual Basic\\6.0\\Addins";
/// The value of the record that tells when the environment loads the add-in.
inline constexpr const char* kLoadBehaviorName = "LoadBehavior";

/// The keys, below their roots: "Plixo.dWendlock", "CLSID\{...}", "TypeLib\{...}\1.1" (class
/// keys) and "Software\...\Addins\Plixo.dWendlock" (the add-in record).
std::string ProgIdSubkey();
std::string ClassSubkey();
std::string TypeLibVersionSubkey();
std::string AddInSubkey();

/// Every value that registration writes, in order; typeLibPlatform is the type library's
/// platform key ("win32", "linux64").
std::vector<RegistrationValue> RegistrationValues(const std::string& typeLibPlatform);

struct RegistrationTree {
  RegistrationRoot root;
  std::string key;
};
/// The trees that unregistration removes, in order: the add-in record first, so that the
/// environment never lists a class that is gone.
std::vector<RegistrationTree> RegistrationTrees();

}  // namespace plixo
