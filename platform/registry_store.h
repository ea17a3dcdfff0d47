#pragma once
// The file system calls of the registry file's backend (platform/registry.cc), one
// implementation per system: reading the file, the lock beside it, and where the file is
// when nothing names it (platform/files.h replaces it). Paths are UTF-8. Each call that fails
// returns false and puts the file's name and the system's reason into error.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::registry_store {

/// Reads the whole file into bytes; a missing file (or folder) sets exists to false.
/// Anything but a regular file (a device, a pipe, a folder) is refused unread.
bool Read(const std::string& file, std::string& bytes, bool& exists, std::string& error);

/// False, with the reason, when file exists and is not a regular file.
bool CheckKind(const std::string& file, std::string& error);

/// The file a link (or a chain of links) points to; file itself when it is none.
std::string ResolveLinks(const std::string& file);

/// An exclusive lock on the lock file lockName (created when missing), held from a
/// successful Acquire until the object goes. Other processes' Acquire waits meanwhile.
class Lock {
 public:
  Lock() = default;
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  bool Acquire(const std::string& lockName, std::string& error);

 private:
  std::intptr_t handle_ = -1;
};

/// An environment variable's value in UTF-8; nullopt when unset or empty.
std::optional<std::string> Environment(const char* name);

/// The registry file of the current user when PLIXO_REGISTRY does not name one.
std::string DefaultFile();

}  // namespace platform::registry_store
