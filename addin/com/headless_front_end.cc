#include "addin/com/headless_front_end.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "listing/listing.h"
#include "shared/mplixo.h"

#include "addin/com/automation.h"
#include "window/win32/artwork.h"
#include "window/win32/clipboard.h"
#include "window/win32/desktop_services.h"

namespace plixo::com {
namespace {

const char* IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return "information";
    case MessageIcon::Exclamation: return "exclamation";
    case MessageIcon::Stop: return "stop";
  }
  return "";
}

/// A window that owns what the add-in puts on the clipboard: a clipboard emptied by a
/// process without a window has no owner, and the system may refuse or drop its data. A
/// message-only window of a system class, so that no code of this library runs in it.
HWND ClipboardOwner() {
  static HWND owner = CreateWindowExW(0, L"STATIC", L"Plixo clipboard", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, nullptr, nullptr);
  return owner;
}

/// Puts the UTF-8 text on the clipboard as Unicode text; false when it cannot be written.
bool SetClipboardText(const std::string& text) {
  const std::wstring wide = Wide(text);
  win32::OpenedClipboard clipboard(ClipboardOwner());
  if (!clipboard.Open() || !EmptyClipboard()) return false;
  return win32::PutOnClipboard(CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

}  // namespace

class HeadlessSplash final : public SplashWindow {
 public:
  explicit HeadlessSplash(HeadlessFrontEnd& owner) : owner_(owner) {
    ++owner_.splashes_;
    // The splash's load: the shared state's start values of a connection.
    mPlixo::WholeWordOnly = 1;
    mPlixo::LastWindowState = 0;
  }
  ~HeadlessSplash() override { --owner_.splashes_; }
  HeadlessSplash(const HeadlessSplash&) = delete;
  HeadlessSplash& operator=(const HeadlessSplash&) = delete;

  bool PutMenuFaceOnClipboard() override {
    // Over picMenu's black background, as the splash holds it.
    const std::vector<std::uint8_t> dib = win32::PackedDib(win32::MenuFace(), 0x000000);
    win32::OpenedClipboard clipboard(ClipboardOwner());
    if (!clipboard.Open() || !EmptyClipboard()) return false;
    return win32::PutOnClipboard(CF_DIB, dib.data(), dib.size());
  }

 private:
  HeadlessFrontEnd& owner_;
};

void HeadlessReferenceWindow::Repaint() {
  view_.Repaint();
  SetClipboardText(ListingText(view_.Tree(), version_));
}

void HeadlessReferenceWindow::Yield() {
  view_.Yield();
  win32::PumpMessages();
}

void HeadlessReferenceWindow::Sleep(int milliseconds) {
  view_.Sleep(milliseconds);
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

void HeadlessReferenceWindow::SetWindowState(int state) { windowState_ = state; }

void HeadlessFrontEnd::Message(const std::string& text, const std::string& title,
                               MessageIcon icon) {
  const std::wstring logName = [] {
    const wchar_t* name = _wgetenv(L"PLIXO_MESSAGE_LOG");
    return name != nullptr ? std::wstring(name) : std::wstring();
  }();
  if (!logName.empty()) {
    if (FILE* log = _wfopen(logName.c_str(), L"ab")) {
      const std::string line = title + "|" + IconName(icon) + "|" + text + "\n";
      std::fwrite(line.data(), 1, line.size(), log);
      std::fclose(log);
    }
    return;
  }
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(), MB_OK | MB_TASKMODAL | win32::IconStyle(icon));
}

std::unique_ptr<SplashWindow> HeadlessFrontEnd::ShowSplash() {
  return std::make_unique<HeadlessSplash>(*this);
}

bool HeadlessFrontEnd::ClearClipboard() {
  win32::OpenedClipboard clipboard(ClipboardOwner());
  return clipboard.Open() && EmptyClipboard() != FALSE;
}

void HeadlessFrontEnd::Yield() { win32::PumpMessages(); }

void HeadlessFrontEnd::Sleep(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

ReferenceWindow& HeadlessFrontEnd::TakeReferenceWindow(bool& made) {
  made = !window_;
  if (made) window_ = std::make_unique<HeadlessReferenceWindow>(version_);
  return *window_;
}

}  // namespace plixo::com
