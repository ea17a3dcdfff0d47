#pragma once
// Windows only: the window services over the system: message boxes, the common save
// dialog (in its ANSI form), the clipboard (Unicode text and, converted to the system's
// ANSI code page, plain text), the shell's about box and its opening of links. Window
// handles are HWNDs. Every call outside the process goes through System(), where tests
// put recorders.
//
// Thread rules: the user-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/system.h"
#include "window/window_services.h"

namespace plixo::win32 {

class DesktopServices final : public WindowServices {
 public:
  void Message(WindowHandle owner, const std::string& text, const std::string& title,
               MessageIcon icon) override;
  /// GetSaveFileNameA with the settings: the proposed name, the title, the one filter
  /// entry ("Description  (*.ext)|*.ext"), filter index 1, the default extension and the
  /// flags 0x200002 (ask before overwriting, long names).
  std::optional<std::string> AskSaveFileName(WindowHandle owner,
                                             const SaveDialogSettings& settings) override;
  bool ClearClipboard() override;
  /// The text as CF_UNICODETEXT and, in the ANSI code page, as CF_TEXT, each made when
  /// first asked for (OfferTextOnClipboard).
  bool SetClipboardText(const std::string& text) override;
  bool TakeClipboardText(std::string&& text) override;
  /// ShellExecuteA on the link with no owner; true when the shell took it.
  bool OpenUrl(const std::string& url) override;
  /// ShellAboutA: "title#firstLine", the other text, the owner's big icon.
  void ShowAbout(WindowHandle owner, const AboutTexts& texts) override;
  /// Disables the dialog's owner, shows the dialog and handles messages (with the
  /// dialog's keyboard: Tab, Enter, Esc, access keys) until it is hidden.
  void RunModal(WindowHandle dialog) override;
};

/// The one instance.
DesktopServices& Desktop();

/// The message-box style of an icon (MB_ICONINFORMATION, ...).
UINT IconStyle(MessageIcon icon);

/// The clipboard's Unicode text; "" when it holds none.
std::string ClipboardUnicodeText();
/// The clipboard's CF_TEXT as it stands (ANSI code page bytes); "" when it holds none.
std::string ClipboardAnsiText();
/// Puts a packed device-independent bitmap on the clipboard (CF_DIB), emptying it first;
/// false when the clipboard cannot be written.
bool SetClipboardDib(const std::vector<std::uint8_t>& dib);

/// The hourglass over the whole screen while busy (a single setting, not a stack). The
/// front end's windows keep it while it is set.
void SetScreenBusy(bool busy);
bool ScreenBusy();

/// Handles every message waiting for this thread once.
void PumpMessages();

/// Hands a mouse message of `window` to its tooltip (TTM_RELAYEVENT), as the tooltip's
/// own subclassing (TTF_SUBCLASS) would: that subclassing costs three calls to Wine's
/// server on every message of the window. Nothing when `tooltip` is null.
void RelayMouse(HWND tooltip, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace plixo::win32
