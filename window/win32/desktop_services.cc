/*
 * Carries out the desktop's part of the windows' work: message boxes, the save dialog, the
 * clipboard, links, the about box and modal dialogs. Texts are converted to UTF-16 or to the ANSI
 * code page on the way into the system, and the dialogs and the shell are reached through
 * System(). RunModal and PumpMessages both take messages from the thread's queue, and both post a
 * quit message again so that the outer loop still ends.
 */
#include "window/win32/desktop_services.h"

#include <cstring>
#include <utility>

#include <commctrl.h>

#include "window/win32/clipboard.h"
#include "window/win32/system_calls.h"
#include "window/win32/text.h"

namespace plixo::win32 {
namespace {

bool busy = false;

std::string Read(UINT format) {
  OpenedClipboard clipboard;
  if (!clipboard.Open()) return std::string();
  HANDLE data = GetClipboardData(format);
  if (data == nullptr) return std::string();
  const void* bytes = GlobalLock(data);
  if (bytes == nullptr) return std::string();
  const size_t size = GlobalSize(data);
  std::string out;
  if (format == CF_UNICODETEXT) {
    const auto* text = static_cast<const wchar_t*>(bytes);
    // The search for the closing zero is bounded by the size of the block, counted in units of
    // wchar_t, so text without one is not read past its end.
    out = Narrow(std::wstring_view(text, wcsnlen(text, size / sizeof(wchar_t))));
  } else {
    const auto* text = static_cast<const char*>(bytes);
    out.assign(text, strnlen(text, size));
  }
  GlobalUnlock(data);
  return out;
}

}  // namespace

DesktopServices& Desktop() {
  static DesktopServices services;
  return services;
}

UINT IconStyle(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return MB_ICONINFORMATION;
    case MessageIcon::Exclamation: return MB_ICONEXCLAMATION;
    case MessageIcon::Stop: return MB_ICONSTOP;
  }
  // Reached only by a value outside the three; the box then has no icon.
  return 0;
}

void DesktopServices::Message(WindowHandle owner, const std::string& text,
                              const std::string& title, MessageIcon icon) {
  System().messageBox(static_cast<HWND>(owner), Widen(text).c_str(), Widen(title).c_str(),
                      MB_OK | IconStyle(icon));
}

std::optional<std::string> DesktopServices::AskSaveFileName(WindowHandle owner,
                                                            const SaveDialogSettings& settings) {
  // The filter: description and pattern, each ended by a zero, and one more zero.
  std::string pattern;
  // Takes what stands in the last pair of parentheses: for "Text (*.rtf)" they are at 5 and 11, so
  // 11 - 5 - 1 = 5 characters, "*.rtf", are taken. Without such a pair the pattern stays empty.
  if (const size_t open = settings.filter.rfind('('), close = settings.filter.rfind(')');
      open != std::string::npos && close != std::string::npos && close > open) {
    pattern = settings.filter.substr(open + 1, close - open - 1);
  }
  std::string filter = Ansi(settings.filter);
  filter.push_back('\0');
  filter += Ansi(pattern);
  filter.push_back('\0');
  filter.push_back('\0');
  std::string suffix = Ansi(settings.defaultSuffix);
  // Changes only a to z, independent of the locale; other bytes stay as they are.
  for (char& c : suffix) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const std::string title = Ansi(settings.title);
  std::vector<char> file(MAX_PATH * 4, '\0');
  const std::string proposed = Ansi(settings.fileName);
  // The buffer is all zeros and at most its size less one is copied, so the proposed name stays
  // terminated even when it is cut. The dialog writes its answer into the same buffer.
  std::memcpy(file.data(), proposed.data(), std::min(proposed.size(), file.size() - 1));

  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = static_cast<HWND>(owner);
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrTitle = title.c_str();
  dialog.lpstrDefExt = suffix.c_str();
  dialog.Flags = (settings.confirmOverwrite ? OFN_OVERWRITEPROMPT : 0) | OFN_LONGNAMES;
  // Cancelling and a failing dialog both end here, without a name.
  if (!System().getSaveFileName(&dialog)) return std::nullopt;
  return AnsiToUtf8(file.data());
}

bool DesktopServices::ClearClipboard() {
  OpenedClipboard clipboard;
  return clipboard.Open() && EmptyClipboard();
}

bool DesktopServices::SetClipboardText(const std::string& text) { return OfferTextOnClipboard(text); }

// Moves the text into the offer, where SetClipboardText has to copy it; this counts for large
// listings.
bool DesktopServices::TakeClipboardText(std::string&& text) { return OfferTextOnClipboard(std::move(text)); }

bool DesktopServices::OpenUrl(const std::string& url) {
  const HINSTANCE result =
      System().shellExecute(nullptr, nullptr, Ansi(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecute reports success by a value above 32; the handle type is only a form of the
  // number.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

void DesktopServices::ShowAbout(WindowHandle owner, const AboutTexts& texts) {
  const HWND window = static_cast<HWND>(owner);
  HICON icon = window != nullptr
                   ? reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0))
                   : nullptr;
  // The shell shows the part before "#" as the title and the part after it as the first
  // line; it adds the system's own lines itself.
  const std::string app = Ansi(texts.title) + "#" + Ansi(texts.firstLine);
  System().shellAbout(window, app.c_str(), Ansi(texts.otherText).c_str(), icon);
}

void DesktopServices::RunModal(WindowHandle dialogHandle) {
  const HWND dialog = static_cast<HWND>(dialogHandle);
  const HWND owner = GetWindow(dialog, GW_OWNER);
  // An owner that was already disabled, by an outer dialog for instance, must stay so afterwards.
  const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  MSG msg;
  // Checked after each message, so the dialog ends the loop by hiding itself as well as by being
  // destroyed.
  while (IsWindow(dialog) && IsWindowVisible(dialog)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
      break;
    }
    if (got < 0) break;
    // Handles the dialog's keys, such as Tab and Enter; a message it has taken must not be
    // dispatched again.
    if (IsDialogMessageW(dialog, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // The owner first, so that the activation goes back to it.
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  if (owner != nullptr) SetActiveWindow(owner);
}

std::string ClipboardUnicodeText() { return Read(CF_UNICODETEXT); }
std::string ClipboardAnsiText() { return Read(CF_TEXT); }

bool SetClipboardDib(const std::vector<std::uint8_t>& dib) {
  OpenedClipboard clipboard;
  // Emptying first removes the formats of an earlier copy, which would otherwise remain beside the
  // picture.
  if (!clipboard.Open() || !EmptyClipboard()) return false;
  return PutOnClipboard(CF_DIB, dib.data(), dib.size());
}

void SetScreenBusy(bool value) {
  busy = value;
  // The shape lasts only until the cursor is set again, so the state is kept in the flag as well.
  SetCursor(LoadCursorW(nullptr, value ? IDC_WAIT : IDC_ARROW));
}

bool ScreenBusy() { return busy; }

void RelayMouse(HWND tooltip, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (tooltip == nullptr) return;
  MSG relayed{};
  relayed.hwnd = window;
  relayed.message = message;
  relayed.wParam = wParam;
  relayed.lParam = lParam;
  // Sent, not posted: the tooltip is done with the local structure before this returns.
  SendMessageW(tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Posted again for the loop outside, since taking it off the queue used it up. Returning at
      // once matters: going on would fetch the same quit message without end.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace plixo::win32
