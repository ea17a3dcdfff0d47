// regsvr: registers or unregisters an in-process component library by calling its own
// entry point.
//
//   regsvr [/u] [/s] LIBRARY
//     /u  unregister (DllUnregisterServer) instead of register (DllRegisterServer)
//     /s  silent: no messages
//
// Options may also be written with '-' and in either letter case. Exit status: 0 done,
// 1 bad arguments, 3 the library could not be loaded, 4 it lacks the entry point, 5 the
// entry point reported a failure.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com.h"
#include "platform/registry.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitArguments = 1;
constexpr int kExitLoad = 3;
constexpr int kExitEntry = 4;
constexpr int kExitCall = 5;

void Usage() {
  std::fputs(
      "Usage: regsvr [/u] [/s] LIBRARY\n"
      "  /u  unregister the library (calls DllUnregisterServer)\n"
      "  /s  silent: show no messages\n",
      stderr);
}

bool IsOption(const char* arg, char letter) {
  return (arg[0] == '/' || arg[0] == '-') && (arg[1] == letter || arg[1] == letter - 'a' + 'A') &&
         arg[2] == '\0';
}

/// Why the registry could not be read, when that is the cause.
std::string RegistryReason() {
  platform::HKEY key = 0;
  const platform::LONG code =
      platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, "Software", 0, platform::KEY_QUERY_VALUE, &key);
  if (code == platform::ERROR_SUCCESS) platform::RegCloseKey(key);
  return platform::LastRegistryError();
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  bool silent = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (IsOption(arg, 'u')) {
      unregister = true;
    } else if (IsOption(arg, 's')) {
      silent = true;
    } else if ((arg[0] == '/' || arg[0] == '-') && arg[1] != '\0' && arg[2] == '\0') {
      std::fprintf(stderr, "regsvr: unrecognized flag: %s\n", arg);
      Usage();
      return kExitArguments;
    } else if (library == nullptr) {
      library = arg;
    } else {
      std::fprintf(stderr, "regsvr: more than one library given: %s\n", arg);
      Usage();
      return kExitArguments;
    }
  }
  if (library == nullptr) {
    Usage();
    return kExitArguments;
  }

  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (!silent) {
      const char* why = dlerror();
      std::fprintf(stderr, "The module \"%s\" failed to load.\n%s\n", library, why ? why : "");
    }
    return kExitLoad;
  }
  void* symbol = dlsym(handle, entryName);
  if (symbol == nullptr) {
    if (!silent) {
      std::fprintf(stderr,
                   "The module \"%s\" was loaded but the entry point %s was not found.\n"
                   "Make sure that \"%s\" is a valid component library and then try again.\n",
                   library, entryName, library);
    }
    dlclose(handle);
    return kExitEntry;
  }
  platform::DllRegisterServerFn entry;
  static_assert(sizeof entry == sizeof symbol);
  std::memcpy(&entry, &symbol, sizeof entry);
  platform::TakeErrorDescription();  // nothing left over from before
  const platform::HRESULT hr = entry();
  const std::string description = platform::TakeErrorDescription();
  dlclose(handle);

  if (!platform::Succeeded(hr)) {
    if (!silent) {
      std::fprintf(stderr,
                   "The module \"%s\" was loaded but the call to %s failed with error code "
                   "0x%08X.\n",
                   library, entryName, static_cast<unsigned>(hr));
      // The library's own words; from a library that gives none, what is wrong with the
      // registry file, if anything.
      const std::string reason = description.empty() ? RegistryReason() : description;
      if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
    }
    return kExitCall;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entryName, library);
  return kExitOk;
}
