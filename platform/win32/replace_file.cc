/*
 * Swaps a file's contents by way of a temporary file next to it, so that the target's name never
 * stands for half-written data. The steps run in a fixed order: create, write and flush, close,
 * then replace. The returned step tells the caller where it stopped, and from the write step on a
 * failure also deletes the temporary file.
 */
#include "platform/win32/replace_file.h"

#include "platform/win32/system.h"

#include <atomic>

#include "platform/win32/wide.h"

namespace platform::win32 {

ReplaceStep ReplaceFileContents(const std::string& path, std::string_view bytes,
                                std::string& reason) {
  static std::atomic<unsigned> counter{0};
  const std::wstring target = WidePath(path);
  const size_t slash = target.find_last_of(L"\\:");
  // The separator stays with the folder, so the parts join without adding one: "d\r.reg" gives
  // "d\" and "r.reg", and a temporary name such as "d\.r.reg.1234.0.tmp".
  const std::wstring folder = slash == std::wstring::npos ? L"" : target.substr(0, slash + 1);
  const std::wstring name = slash == std::wstring::npos ? target : target.substr(slash + 1);

  HANDLE file = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temp = folder + L"." + name + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
           std::to_wstring(counter++) + L".tmp";
    file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a name that is taken is worth another number; other errors would just repeat.
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    reason = SystemMessage(::GetLastError());
    return ReplaceStep::kCreate;
  }
  bool ok = true;
  DWORD error = 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
    DWORD written = 0;
    ok = ::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) != 0 && written > 0;
    done += written;
  }
  ok = ok && ::FlushFileBuffers(file) != 0;
  // Read before CloseHandle and DeleteFileW, which may overwrite the thread's last error.
  if (!ok) error = ::GetLastError();
  ::CloseHandle(file);
  if (!ok) {
    ::DeleteFileW(temp.c_str());
    reason = SystemMessage(error);
    return ReplaceStep::kWrite;
  }

  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::DeleteFileW(temp.c_str());
    reason = SystemMessage(ERROR_ACCESS_DENIED) + " (the file is read-only)";
    return ReplaceStep::kReplace;
  }
  bool replaced = false;
  // ReplaceFileW needs an existing file as its target. When there is none, or the call fails, the
  // move below takes over.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    replaced = ::ReplaceFileW(target.c_str(), temp.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
  }
  if (!replaced) {
    replaced = ::MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (!replaced) {
    // Saved before the deletion for the same reason as above.
    error = ::GetLastError();
    ::DeleteFileW(temp.c_str());
    reason = SystemMessage(error);
    return ReplaceStep::kReplace;
  }
  return ReplaceStep::kDone;
}

}  // namespace platform::win32
