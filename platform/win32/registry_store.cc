#include "platform/registry_store.h"
#include "platform/file_read.h"

#include "platform/win32/system.h"

#include <cstdlib>

#include "platform/win32/wide.h"

namespace platform::registry_store {
namespace {

std::string Describe(const std::string& file, const char* what, DWORD error) {
  return file + ": " + what + ": " + win32::SystemMessage(error);
}

}  // namespace

bool CheckKind(const std::string& file, std::string& error) {
  if (win32::IsDeviceName(file)) {
    error = file + ": the registry file is a device, not a file; it is left as it is";
    return false;
  }
  const DWORD attributes = ::GetFileAttributesW(win32::WidePath(file).c_str());
  // A file that does not exist, or whose attributes cannot be read, passes; opening it then tells
  // the real reason.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  error = file + ": the registry file is a folder, not a file; it is left as it is";
  return false;
}

bool Read(const std::string& file, std::string& bytes, bool& exists, std::string& error) {
  exists = true;
  using Status = FileContent::Status;
  const FileContent content = ReadFileContent(file, static_cast<std::size_t>(-1), bytes);
  switch (content.status) {
    case Status::kRead: return true;
    case Status::kMissing: exists = false; return true;
    case Status::kDeviceName:
    case Status::kNotAFile:
      error = file + ": the registry file is " + content.what + ", not a file; it is left as it is";
      return false;
    case Status::kCannotRead: error = file + ": cannot read the registry file: " + content.reason; return false;
    default: error = file + ": cannot open the registry file: " + content.reason; return false;
  }
}

std::string ResolveLinks(const std::string& file) {
  const HANDLE h = ::CreateFileW(win32::WidePath(file).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A file not yet created cannot be opened, so its name is returned unchanged.
  if (h == INVALID_HANDLE_VALUE) return file;
  wchar_t buffer[32768];
  const DWORD n = ::GetFinalPathNameByHandleW(h, buffer, 32768, FILE_NAME_NORMALIZED);
  ::CloseHandle(h);
  if (n == 0 || n >= 32768) return file;
  std::wstring path(buffer, n);
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    // The prefix goes only if fewer than 248 characters remain, the limit WidePath uses. A longer
    // path keeps it, and WidePath then passes it through untouched.
    path = L"\\\\" + path.substr(8);
  } else if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() < 4 + 248) {
    path = path.substr(4);
  }
  return win32::Narrow(path);
}

Lock::~Lock() {
  // The value -1 means that no lock is held, so there is nothing to release.
  if (handle_ == -1) return;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at{};
  ::UnlockFileEx(h, 0, 1, 0, &at);
  ::CloseHandle(h);
}

// Waits until the lock is free, as LOCKFILE_FAIL_IMMEDIATELY is not given. The lock file is
// created if needed and stays on the disk after release.
bool Lock::Acquire(const std::string& lockName, std::string& error) {
  const HANDLE h = ::CreateFileW(win32::WidePath(lockName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = Describe(lockName, "cannot open the lock file", ::GetLastError());
    return false;
  }
  OVERLAPPED at{};  // the file's first byte
  // One byte is enough as a meeting point, and it may be locked even when the file is empty. The
  // destructor must unlock the same range.
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    error = Describe(lockName, "cannot lock the registry", ::GetLastError());
    ::CloseHandle(h);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

std::optional<std::string> Environment(const char* name) {
  const wchar_t* value = ::_wgetenv(win32::Widen(name).c_str());
  // A variable set to nothing counts as not set.
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return win32::Narrow(value);
}

std::string DefaultFile() {
  // Without PLIXO_REGISTRY the system's own registry is used; this file is only named.
  const std::optional<std::string> appData = Environment("APPDATA");
  return (appData ? *appData : std::string(".")) + "\\plixo\\registry.reg";
}

}  // namespace platform::registry_store
