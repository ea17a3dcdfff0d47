#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "platform/win32/system.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

using win32::SystemMessage;
using win32::WidePath;

std::string Reason(const std::string& what, DWORD error) { return what + ": " + SystemMessage(error); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  // The slash stays where it is the root itself: "C:\a.txt" gives "C:\" and "\a.txt" gives "\",
  // but "dir\a.txt" gives "dir".
  return path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files that exist now, removed by the console's Ctrl+C, Ctrl+Break and close
// events (the system's counterpart of SIGINT and SIGTERM) before the process ends.
std::mutex temporariesMutex;
std::set<std::wstring> temporaries;  // guarded by temporariesMutex

// The system calls this on a thread of its own while other threads may be in List or Unlist, hence
// the lock.
BOOL WINAPI RemoveTemporaries(DWORD /*event*/) {
  std::lock_guard lock(temporariesMutex);
  for (const std::wstring& temp : temporaries) ::DeleteFileW(temp.c_str());
  temporaries.clear();
  return FALSE;  // the next handler, in the end the system's, ends the process
}

void List(const std::wstring& temp) {
  static std::once_flag installed;
  std::call_once(installed, [] { ::SetConsoleCtrlHandler(RemoveTemporaries, TRUE); });
  std::lock_guard lock(temporariesMutex);
  temporaries.insert(temp);
}

void Unlist(const std::wstring& temp) {
  std::lock_guard lock(temporariesMutex);
  temporaries.erase(temp);
}

/// The file a path names, links followed (the system resolves them when it opens the
/// file); "" when it cannot be opened to tell.
std::string FinalPath(const std::string& path) {
  // Access 0 asks for neither reading nor writing, which is enough to query the name.
  // FILE_FLAG_BACKUP_SEMANTICS lets the call open folders too, so a link to a folder is also
  // resolved.
  const HANDLE h = ::CreateFileW(WidePath(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::wstring buffer(32768, L'\0');
  const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), 32768, FILE_NAME_NORMALIZED);
  ::CloseHandle(h);
  // When the buffer is too small the call returns the size it needs, so a large n is a failure and
  // not a length.
  if (n == 0 || n >= 32768) return "";
  buffer.resize(n);
  // The longer prefix must be tested first, as the shorter one matches it too:
  // "\\?\UNC\srv\share\f" becomes "\\srv\share\f", and "\\?\C:\f" becomes "C:\f".
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    buffer = L"\\\\" + buffer.substr(8);
  } else if (buffer.rfind(L"\\\\?\\", 0) == 0) {
    buffer = buffer.substr(4);
  }
  return win32::Narrow(buffer);
}

constexpr const char* kInUse = "the file is in use by another program; it is left as it is";

/// Whether an error of a call on a file means that another program holds it open (without
/// letting others delete it, or with a part of it locked or mapped).
bool InUse(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_USER_MAPPED_FILE;
}

/// Whether another program holds the file open so that it cannot be replaced: the system
/// answers "access denied" to the replacement then, as it does for a file the user may not
/// change; opening it for deletion with every sharing tells the two apart.
bool HeldOpen(const std::wstring& path) {
  const HANDLE h = ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    ::CloseHandle(h);
    return false;
  }
  return InUse(::GetLastError());
}

}  // namespace

std::string ReplaceFile(const std::string& path,
                        const std::function<std::string(const AppendToFile&)>& produce) {
  if (path.empty()) return "the file name is empty";
  if (path.back() == '/' || path.back() == '\\') {
    return std::string("the name ends with '") + path.back() + "': it names a folder, not a file";
  }
  if (win32::IsDeviceName(path)) return "it is a device, not a file; it is left as it is";

  std::string target = path;
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      if (const std::string final = FinalPath(path); !final.empty()) target = final;
    }
    const DWORD kind = ::GetFileAttributesW(WidePath(target).c_str());
    const std::string it = target == path ? "it " : "its link target " + target + " ";
    if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return it + "is a folder, not a file; it is left as it is";
    }
    if (kind != INVALID_FILE_ATTRIBUTES && (kind & FILE_ATTRIBUTE_READONLY) != 0) {
      return (target == path ? std::string("the file ") : "its link target " + target + " ") +
             "is read-only (no write permission); it is left as it is";
    }
    // Before anything is written: the system's replacement leaves files of its own behind
    // when it fails on a file held open.
    if (HeldOpen(WidePath(target))) return kInUse;
  }

  static std::atomic<unsigned> counter{0};
  std::string name = NameOf(target);
  if (name.size() > 200) name.resize(200);
  const std::string folder = FolderOf(target);
  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temp;
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS;
       ++attempt) {
    temp = WidePath(folder + "\\." + name + "." + std::to_string(::GetCurrentProcessId()) + "." +
                    std::to_string(counter.fetch_add(1)) + ".tmp");
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
    if (file == INVALID_HANDLE_VALUE) error = ::GetLastError();
  }
  if (file == INVALID_HANDLE_VALUE) {
    if (error == ERROR_PATH_NOT_FOUND) return "its folder " + folder + " does not exist";
    return Reason("a temporary file cannot be made in " + folder, error);
  }
  List(temp);
  auto abandon = [&](std::string reason) {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    ::DeleteFileW(temp.c_str());
    Unlist(temp);
    return reason;
  };

  DWORD writeError = 0;
  const AppendToFile append = [&](std::string_view piece) {
    while (writeError == 0 && !piece.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(piece.size(), 1u << 24));
      DWORD written = 0;
      if (!::WriteFile(file, piece.data(), chunk, &written, nullptr) || written == 0) {
        writeError = ::GetLastError();
        if (writeError == 0) writeError = ERROR_WRITE_FAULT;
        break;
      }
      piece.remove_prefix(written);
    }
    return writeError == 0;
  };
  const std::string stop = produce(append);
  if (!stop.empty()) return abandon(stop);
  if (writeError != 0) return abandon(Reason("writing failed", writeError));
  if (!::FlushFileBuffers(file)) return abandon(Reason("writing failed", ::GetLastError()));
  ::CloseHandle(file);
  file = INVALID_HANDLE_VALUE;

  // ReplaceFileW keeps the old file's attributes and security; a new file is moved in.
  // The attributes are also given to the new file first, for systems whose ReplaceFileW
  // does not carry them over (or when it fails and the move is taken).
  const std::wstring wideTarget = WidePath(target);
  if (exists) {
    const DWORD old = ::GetFileAttributesW(wideTarget.c_str());
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (old != INVALID_FILE_ATTRIBUTES) {
      ::SetFileAttributesW(temp.c_str(), (old & kKept) != 0 ? old & kKept : FILE_ATTRIBUTE_NORMAL);
    }
  }
  bool replaced = exists && ::ReplaceFileW(wideTarget.c_str(), temp.c_str(), nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
  const DWORD replaceError = exists && !replaced ? ::GetLastError() : 0;
  if (!replaced) {
    replaced = ::MoveFileExW(temp.c_str(), wideTarget.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!replaced) {
    const DWORD moveError = ::GetLastError();
    if (InUse(replaceError) || InUse(moveError) || (exists && HeldOpen(wideTarget))) {
      return abandon(kInUse);
    }
    return abandon(Reason("the file cannot be replaced", moveError));
  }
  Unlist(temp);
  return "";
}

}  // namespace platform
