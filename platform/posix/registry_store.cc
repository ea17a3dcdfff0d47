/*
 * Gives the registry its file on POSIX systems: where it lies, how it is read, and the lock that
 * keeps writers apart. Reading goes through ReadFileContent, whose status becomes either success
 * or a message that starts with the file's name. A file that does not exist yet counts as success,
 * told apart by a flag.
 */
#include "platform/registry_store.h"
#include "platform/file_read.h"
#include "platform/posix/file_kind.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform::registry_store {
namespace {

// Reads errno itself, so call it before close or anything else that may change errno.
std::string Describe(const std::string& file, const char* what) {
  return file + ": " + what + ": " + std::strerror(errno);
}

using posix::KindOf;

std::string NotAFile(const std::string& file, mode_t mode) {
  return file + ": the registry file is " + KindOf(mode) + ", not a file; it is left as it is";
}

}  // namespace

// A path that stat cannot examine passes too; only something that exists and is not a regular file
// is refused.
bool CheckKind(const std::string& file, std::string& error) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return true;
  error = NotAFile(file, info.st_mode);
  return false;
}

bool Read(const std::string& file, std::string& bytes, bool& exists, std::string& error) {
  exists = true;
  using Status = FileContent::Status;
  const FileContent content = ReadFileContent(file, static_cast<std::size_t>(-1), bytes);
  switch (content.status) {
    case Status::kRead: return true;
    case Status::kMissing: exists = false; return true;
    case Status::kNotAFile:
      error = file + ": the registry file is " + content.what + ", not a file; it is left as it is";
      return false;
    case Status::kCannotRead: error = file + ": cannot read the registry file: " + content.reason; return false;
    default: error = file + ": cannot open the registry file: " + content.reason; return false;
  }
}

// realpath fails for a file that does not exist yet; the name then comes back as given.
std::string ResolveLinks(const std::string& file) {
  char resolved[PATH_MAX];
  return ::realpath(file.c_str(), resolved) != nullptr ? std::string(resolved) : file;
}

Lock::~Lock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // releases the lock
}

bool Lock::Acquire(const std::string& lockName, std::string& error) {
  // flock belongs to this open file, so a second Acquire in the same process waits as well;
  // O_CLOEXEC keeps a program started by exec from holding the lock on.
  const int fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = Describe(lockName, "cannot open the lock file");
    return false;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = Describe(lockName, "cannot lock the registry");
      ::close(fd);
      return false;
    }
  }
  handle_ = fd;
  return true;
}

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string DefaultFile() {
  // A relative XDG_CONFIG_HOME is passed over: "conf" falls through to HOME, and /home/u there
  // gives /home/u/.config/plixo/registry.reg.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    return std::string(config) + "/plixo/registry.reg";
  }
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
    home = user->pw_dir;
  }
  return home + "/.config/plixo/registry.reg";
}

}  // namespace platform::registry_store
