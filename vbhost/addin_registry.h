#pragma once
// The environment's list of registered add-ins, and where each one's class lives, as the
// registry stand-in holds them:
//   HKCU\Software\Microsoft\Visual Basic\6.0\Addins\<ProgID>: "FriendlyName",
//       "Description", "LoadBehavior" (dword), "CommandLineSafe" (dword)
//   HKCU\Software\Classes\<ProgID>\CLSID: default value "{CLSID}"
//   HKCU\Software\Classes\CLSID\{CLSID}\InprocServer32: default value the library's path

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com.h"

namespace vbhost {

inline constexpr const char* kAddInsKey = "Software\\Microsoft\\Visual Basic\\6.0\\Addins";

// Bits of "LoadBehavior".
inline constexpr std::uint32_t kLoadOnStartup = 1;
inline constexpr std::uint32_t kLoadCommandLine = 2;

struct RegisteredAddIn {
  std::string progId;
  std::string friendlyName;  // UTF-8; the ProgID when the entry has none
  std::string description;   // UTF-8
  std::uint32_t loadBehavior = 0;
  bool commandLineSafe = false;
};

/// The add-ins listed under kAddInsKey, in the registry's order. A missing key is an empty
/// list; false with `error` set when the registry file cannot be read.
bool ReadRegisteredAddIns(std::vector<RegisteredAddIn>& addIns, std::string& error);
/// The entry of one ProgID (letters compared without regard to case); false when it is
/// not listed.
bool FindRegisteredAddIn(const std::string& progId, RegisteredAddIn& addIn, std::string& error);
/// Writes "LoadBehavior" of a listed add-in.
bool WriteLoadBehavior(const std::string& progId, std::uint32_t loadBehavior, std::string& error);

struct AddInServer {
  platform::GUID clsid{};
  std::string library;  // the path as registered
};

/// The class identifier of the ProgID and the library registered for that class; false
/// with a reason ("no class identifier is registered for X", ...) otherwise.
bool FindAddInServer(const std::string& progId, AddInServer& server, std::string& error);

}  // namespace vbhost
