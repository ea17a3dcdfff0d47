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

/// Empties the clipboard and offers UTF-8 text on it as CF_UNICODETEXT and CF_TEXT, each
/// made (as PutTextOnClipboard makes it) only when a program first asks for it: by delayed
/// rendering, owned by a hidden window of this thread that keeps the text until the
/// clipboard is emptied or both forms were made. For a listing of tens of megabytes, the
/// conversion and the copies into the system (under Wine, through its server: about
/// 0.3 s for 37 MB) are paid by the first paste, not by the copy. False when the
/// clipboard cannot be opened.
bool OfferTextOnClipboard(std::string utf8);
/// Makes whatever the offer has not made yet onto the clipboard, if it still holds the
/// offer, and destroys the hidden window; nothing when there is none. Called before the
/// module's code may go (the last reference window going): the text stays on the clipboard.
void SettleClipboardOffer();

}  // namespace plixo::win32
