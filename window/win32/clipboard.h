#pragma once
// Windows only: the clipboard for the time of one use, and data put on it.

#include <cstddef>
#include <string_view>

#include "platform/win32/system.h"

namespace plixo::win32 {

/// The clipboard, opened (for `owner`, which may be null) for as long as the object lives;
/// another program may hold it for a moment, so opening is tried for about 200 ms.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner = nullptr);
  ~OpenedClipboard();
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool Open() const { return open_; }

 private:
  bool open_ = false;
};

/// Copies the bytes into global memory and onto the opened clipboard as `format`; the
/// clipboard owns the memory then.
bool PutOnClipboard(UINT format, const void* bytes, std::size_t size);

/// UTF-8 text onto the opened clipboard as CF_UNICODETEXT and CF_TEXT (the ANSI code
/// page), each ended by a zero, converted straight into the clipboard's memory (text of
/// ASCII alone without the system's conversions).
bool PutTextOnClipboard(std::string_view utf8);

}  // namespace plixo::win32
