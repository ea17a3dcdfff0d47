#pragma once
// The file that the running code was loaded from.

#include <string>

namespace platform {

/// The full path (UTF-8) of the module that holds this function: the shared library or
/// DLL it is linked into, else the program; links resolved on POSIX. "" when the system
/// cannot tell. Threads: any.
std::string ThisModulePath();

}  // namespace platform
