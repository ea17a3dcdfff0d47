/*
 * Holds the clipboard open for the lifetime of an object and hands it blocks of global memory.
 * PutOnClipboard does not open the clipboard itself, so an OpenedClipboard has to be alive around
 * it.
 */
#include "window/win32/clipboard.h"

#include <cstring>

namespace plixo::win32 {

OpenedClipboard::OpenedClipboard(HWND owner) {
  for (int attempt = 0; attempt < 20 && !open_; ++attempt) {
    open_ = OpenClipboard(owner) != FALSE;
    if (!open_) ::Sleep(10);
  }
}

OpenedClipboard::~OpenedClipboard() {
  if (open_) CloseClipboard();
}

bool PutOnClipboard(UINT format, const void* bytes, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return false;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, bytes, size);
  GlobalUnlock(memory);
  if (SetClipboardData(format, memory) == nullptr) {
    // The system takes over the block only on success.
    GlobalFree(memory);
    return false;
  }
  return true;
}

}  // namespace plixo::win32
