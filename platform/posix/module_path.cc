// The POSIX side of platform/module_path.h: dladdr, else /proc/self/exe; then realpath.

#include "platform/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace platform {

std::string ThisModulePath() {
  Dl_info info{};
  std::string file;
  if (::dladdr(reinterpret_cast<void*>(&ThisModulePath), &info) != 0 && info.dli_fname != nullptr &&
      info.dli_fname[0] != '\0') {
    file = info.dli_fname;
  } else {
    // The main program's own entry may come without a name.
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    file.assign(buffer, static_cast<size_t>(n));
  }
  std::unique_ptr<char, decltype(&::free)> real(::realpath(file.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace platform
