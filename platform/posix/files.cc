// The POSIX side of platform/files.h: open(O_EXCL) beside the target, fsync, rename.

#include "platform/files.h"
#include "platform/posix/file_kind.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel counts before ELOOP

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// ---- temporary files removed on SIGINT and SIGTERM ----

/// The temporary files that exist now. A slot is claimed, then its name is written, then it
/// is marked listed, so that the signal handler only reads whole names.
enum SlotState : int { kFree, kClaimed, kListed };
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX]{};
};
std::array<Slot, 64> slots;

std::mutex guardMutex;
int activeWrites = 0;  // guarded by guardMutex
struct Disposition {
  int signal;
  bool installed = false;
  struct sigaction previous {};
};
std::array<Disposition, 2> dispositions{{{SIGINT}, {SIGTERM}}};  // guarded by guardMutex

extern "C" void RemoveTemporaryFilesAndEnd(int signal) {
  for (Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kListed) ::unlink(slot.path);
  }
  // Only installed over the default action: take it now. The signal is blocked while
  // this handler runs, so it arrives (and ends the process) as soon as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

/// For as long as any write is under way, SIGINT and SIGTERM at their default action
/// remove the temporary files before they end the process.
class SignalGuard {
 public:
  SignalGuard() {
    std::lock_guard lock(guardMutex);
    if (activeWrites++ > 0) return;
    for (Disposition& d : dispositions) {
      d.installed = false;
      if (::sigaction(d.signal, nullptr, &d.previous) != 0) continue;
      if ((d.previous.sa_flags & SA_SIGINFO) != 0 || d.previous.sa_handler != SIG_DFL) continue;
      struct sigaction ours {};
      ours.sa_handler = RemoveTemporaryFilesAndEnd;
      ::sigemptyset(&ours.sa_mask);
      ours.sa_flags = SA_RESTART;
      d.installed = ::sigaction(d.signal, &ours, nullptr) == 0;
    }
  }
  ~SignalGuard() {
    std::lock_guard lock(guardMutex);
    if (--activeWrites > 0) return;
    for (Disposition& d : dispositions) {
      if (d.installed) ::sigaction(d.signal, &d.previous, nullptr);
      d.installed = false;
    }
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

/// Blocks SIGINT and SIGTERM on this thread for its lifetime, so that a file is created
/// and listed (or renamed and unlisted) in one step as far as the handler can tell.
class BlockSignals {
 public:
  BlockSignals() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~BlockSignals() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  BlockSignals(const BlockSignals&) = delete;
  BlockSignals& operator=(const BlockSignals&) = delete;

 private:
  sigset_t old_;
};

Slot* List(const std::string& path) {
  if (path.size() >= PATH_MAX) return nullptr;
  for (Slot& slot : slots) {
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kListed, std::memory_order_release);
    return &slot;
  }
  return nullptr;  // more writes at once than slots: this one is not removed on a signal
}

void Unlist(Slot* slot) {
  if (slot) slot->state.store(kFree, std::memory_order_release);
}

// ---- the target ----

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

using posix::KindOf;

struct Target {
  std::string path;  // the file to replace, links followed
  bool exists = false;
  struct stat info {};
};

/// Follows the links at the end of path. "" or the reason it cannot be written.
std::string FindTarget(const std::string& given, Target& target) {
  target.path = given;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.path.c_str(), &target.info) != 0) {
      const int error = errno;
      if (error == ENOENT) return "";  // a new file; its folder is checked when it is made
      if (error == ELOOP) return "a loop of symbolic links";
      if (error == ENOTDIR) return "a part of its path is not a folder";
      return Reason("it cannot be examined", error);
    }
    if (!S_ISLNK(target.info.st_mode)) break;
    if (hops == kMaxLinks) return "a loop of symbolic links";
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.path.c_str(), link.data(), link.size());
    if (n < 0) return Reason("its symbolic link cannot be read", errno);
    link.resize(static_cast<size_t>(n));
    target.path = link.front() == '/' ? link : FolderOf(target.path) + "/" + link;
  }
  target.exists = true;
  const std::string through = target.path == given ? "" : "its link target " + target.path + " ";
  if (!S_ISREG(target.info.st_mode)) {
    return (through.empty() ? std::string("it ") : through) + "is " + KindOf(target.info.st_mode) +
           ", not a file; it is left as it is";
  }
  // Read-only for everyone holds for the superuser too, whom access() lets write anything.
  int denied = 0;
  if ((target.info.st_mode & 0222) == 0) {
    denied = EACCES;
  } else if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) {
    denied = errno;
  }
  if (denied == EROFS) return "it is on a read-only file system";
  if (denied != 0) {
    return (through.empty() ? std::string("the file ") : through) +
           "is read-only (no write permission); it is left as it is";
  }
  return "";
}

/// A name in the target's folder that nothing has; the file is created and opened.
int CreateTemporary(const Target& target, std::string& temp, Slot*& slot) {
  static std::atomic<unsigned> counter{0};
  std::string name = NameOf(target.path);
  if (name.size() > 200) name.resize(200);
  const std::string prefix = FolderOf(target.path) + "/." + name + ".";
  // A new file gets the permissions the umask leaves of 0666; a replacement starts private
  // and is given the old file's permissions once its owner is set.
  const mode_t mode = target.exists ? 0600 : 0666;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto tick = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long tag =
        (tick ^ (static_cast<unsigned long long>(::getpid()) << 20)) + counter.fetch_add(1) * 7919u;
    temp = prefix + std::to_string(tag % 1000000007ull) + ".tmp";
    BlockSignals blocked;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      slot = List(temp);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::string ReplaceFile(const std::string& path,
                        const std::function<std::string(const AppendToFile&)>& produce) {
  if (path.empty()) return "the file name is empty";
  if (path.back() == '/') return "the name ends with '/': it names a folder, not a file";
  Target target;
  if (std::string reason = FindTarget(path, target); !reason.empty()) return reason;

  SignalGuard guard;
  std::string temp;
  Slot* slot = nullptr;
  const int fd = CreateTemporary(target, temp, slot);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return "its folder " + FolderOf(target.path) + " does not exist";
    return Reason(("a temporary file cannot be made in " + FolderOf(target.path)).c_str(), error);
  }
  auto abandon = [&](std::string reason, int openFd) {
    if (openFd >= 0) ::close(openFd);
    BlockSignals blocked;
    ::unlink(temp.c_str());
    Unlist(slot);
    return reason;
  };

  if (target.exists) {
    // The owner first: changing it may clear the set-user and set-group bits.
    struct stat now {};
    if (::fstat(fd, &now) == 0 && (now.st_uid != target.info.st_uid || now.st_gid != target.info.st_gid)) {
      if (::fchown(fd, target.info.st_uid, target.info.st_gid) != 0) {
        [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), target.info.st_gid);
      }
    }
    if (::fchmod(fd, target.info.st_mode & 07777) != 0) {
      return abandon(Reason("its permissions cannot be kept", errno), fd);
    }
  }

  int writeError = 0;
  const AppendToFile append = [&](std::string_view piece) {
    if (writeError != 0) return false;
    if (WriteAll(fd, piece)) return true;
    writeError = errno;
    return false;
  };
  const std::string stop = produce(append);
  if (!stop.empty()) return abandon(stop, fd);
  if (writeError != 0) return abandon(Reason("writing failed", writeError), fd);
  if (::fsync(fd) != 0) return abandon(Reason("writing failed", errno), fd);
  if (::close(fd) != 0) return abandon(Reason("writing failed", errno), -1);
  {
    BlockSignals blocked;
    if (::rename(temp.c_str(), target.path.c_str()) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      Unlist(slot);
      return Reason("the file cannot be replaced", error);
    }
    Unlist(slot);
  }
  const int folder = ::open(FolderOf(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return "";
}

}  // namespace platform
