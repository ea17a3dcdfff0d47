// The Windows side of platform/file_read.h: GetFileAttributesExW, CreateFileW, ReadFile.

#include "platform/file_read.h"

#include <algorithm>
#include <cstdint>

#include "platform/win32/system.h"
#include "platform/win32/wide.h"

namespace platform {

// Checks go from the name to the attributes to the size before the file is opened, so what they
// refuse is never opened. The status is set only on a refusal or failure; success leaves the one
// FileContent starts with.
FileContent ReadFileContent(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  using Status = FileContent::Status;
  FileContent content;
  bytes.clear();
  // Clears bytes again, so a read that fails halfway hands out no partial content.
  auto fail = [&](Status status, DWORD error) {
    content.status = status;
    content.reason = win32::SystemMessage(error);
    bytes.clear();
    return content;
  };
  // The system opens a device wherever such a name stands, in any folder.
  if (NamesADevice(path)) {
    content.status = Status::kDeviceName;
    content.what = "a device";
    return content;
  }
  const std::wstring wide = win32::WidePath(path);
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info)) {
    const DWORD e = ::GetLastError();
    // A missing folder on the way counts as a missing file.
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return fail(Status::kMissing, e);
    if (e == ERROR_INVALID_NAME) return fail(Status::kInvalidName, e);
    if (e == ERROR_FILENAME_EXCED_RANGE) return fail(Status::kTooLong, e);
    return fail(Status::kCannotExamine, e);
  }
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    content.status = Status::kNotAFile;
    content.what = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "a folder" : "a device";
    return content;
  }
  // Widened before the shift, as a 32-bit value cannot be shifted by 32; a high half of 1 and a
  // low half of 0 give 4 GiB.
  content.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  if (content.size > maxBytes) {
    content.status = Status::kTooLarge;
    return content;
  }
  // Sharing everything lets the file be read while others hold it open for writing, and lets them
  // rename or delete it meanwhile.
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(Status::kCannotOpen, ::GetLastError());
  // Asked of the open handle before any read, because reading a pipe or a console could wait
  // without end.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    content.status = Status::kNotAFile;
    content.what = "a device or a pipe";
    return content;
  }
  // The buffer is fixed at the size checked against maxBytes, so bytes added to the file later are
  // not read.
  bytes.assign(static_cast<size_t>(content.size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    // ReadFile counts in a DWORD, so large files go in pieces of at most 16 MiB: 40 MiB takes 16,
    // 16 and 8.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - got, 1u << 24));
    if (!::ReadFile(h, bytes.data() + got, want, &n, nullptr)) {
      // Taken before CloseHandle, which may change the last error.
      const DWORD e = ::GetLastError();
      ::CloseHandle(h);
      return fail(Status::kCannotRead, e);
    }
    // Success with no bytes is the end of the file; without this the loop would never finish on a
    // file that shrank.
    if (n == 0) break;
    got += n;
  }
  ::CloseHandle(h);
  bytes.resize(got);  // the file may have shrunk since its size was taken
  return content;
}

// True for folders too; false whenever the attributes cannot be had, whatever the reason.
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
