// The Windows side of platform/file_read.h: GetFileAttributesExW, CreateFileW, ReadFile.

#include "platform/file_read.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32/system.h"
#include "platform/win32/wide.h"

namespace platform {

bool ReadWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string& error) {
  // The system opens a device wherever such a name stands, in any folder.
  if (NamesADevice(path)) {
    error = path + ": the name of a device, not a file";
    return false;
  }
  const std::wstring wide = win32::WidePath(path);
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info)) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME) {
      error = path + ": file not found";
    } else if (e == ERROR_FILENAME_EXCED_RANGE) {
      error = path + ": the path is too long for the system";
    } else {
      error = path + ": cannot read: " + win32::SystemMessage(e);
    }
    return false;
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    error = path + ": not a regular file";
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  if (size > maxBytes) {
    error = path + ": file too large (" + std::to_string(size) + " bytes; at most " +
            std::to_string(maxBytes) + ")";
    return false;
  }
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = path + ": cannot open: " + win32::SystemMessage(::GetLastError());
    return false;
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    error = path + ": not a regular file";
    return false;
  }
  bytes.assign(static_cast<size_t>(size), '\0');
  size_t got = 0;
  bool failed = false;
  while (got < bytes.size()) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 24));
    if (!::ReadFile(h, bytes.data() + got, want, &n, nullptr)) {
      failed = true;
      error = path + ": cannot read: " + win32::SystemMessage(::GetLastError());
      break;
    }
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(h);
  if (failed) return false;
  bytes.resize(got);  // the file may have shrunk since its size was taken
  return true;
}

bool Exists(const std::string& path) {
  return ::GetFileAttributesW(win32::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool NamesADevice(const std::string& path) {
  const bool deviceNamespace = path.size() >= 4 && (path[0] == '\\' || path[0] == '/') &&
                               (path[1] == '\\' || path[1] == '/') && path[2] == '.' &&
                               (path[3] == '\\' || path[3] == '/');
  return deviceNamespace || win32::IsDeviceName(path);
}

}  // namespace platform
