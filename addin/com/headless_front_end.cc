#include "addin/com/headless_front_end.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "addin/library_version.h"
#include "listing/listing.h"
#include "shared/mplixo.h"

#include "addin/com/automation.h"
#include "window/win32/clipboard.h"

namespace plixo::com {
namespace {

constexpr int kFaceSize = 16;

// Console palette colours, 0x00BBGGRR.
constexpr unsigned kBlack = 0x000000;
constexpr unsigned kNavy = 0x800000;
constexpr unsigned kTeal = 0x808000;
constexpr unsigned kRed = 0x0000FF;
constexpr unsigned kGrey = 0x808080;

const char* IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return "information";
    case MessageIcon::Exclamation: return "exclamation";
    case MessageIcon::Stop: return "stop";
  }
  return "";
}

UINT IconStyle(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return MB_ICONINFORMATION;
    case MessageIcon::Exclamation: return MB_ICONEXCLAMATION;
    case MessageIcon::Stop: return MB_ICONSTOP;
  }
  return 0;
}

/// A window that owns what the add-in puts on the clipboard: a clipboard emptied by a
/// process without a window has no owner, and the system may refuse or drop its data. A
/// message-only window of a system class, so that no code of this library runs in it.
HWND ClipboardOwner() {
  static HWND owner = CreateWindowExW(0, L"STATIC", L"Plixo clipboard", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, nullptr, nullptr);
  return owner;
}

}  // namespace

std::vector<unsigned> MenuFacePixels() {
  // The picture of the Qt front end's menu face (window/artwork.cc), over picMenu's black
  // background as the splash holds it.
  std::vector<unsigned> pixels(kFaceSize * kFaceSize, kBlack);
  auto set = [&](int x, int y, unsigned colour) { pixels[static_cast<size_t>(y * kFaceSize + x)] = colour; };
  auto box = [&](int x0, int y0, int w, int h, unsigned fill) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        const bool edge = x == x0 || y == y0 || x == x0 + w - 1 || y == y0 + h - 1;
        set(x, y, edge ? kBlack : fill);
      }
    }
  };
  // A trunk with two branches, three boxes, and an arrow from the lower box to the upper.
  for (int y = 5; y <= 12; ++y) set(2, y, kGrey);
  for (int x = 2; x <= 5; ++x) {
    set(x, 7, kGrey);
    set(x, 12, kGrey);
  }
  box(0, 1, 6, 4, kNavy);
  box(5, 5, 6, 4, kRed);
  box(5, 10, 6, 4, kTeal);
  for (int x = 11; x <= 14; ++x) set(x, 12, kBlack);
  for (int y = 7; y <= 12; ++y) set(14, y, kBlack);
  for (int x = 12; x <= 14; ++x) set(x, 7, kBlack);
  set(12, 6, kBlack);
  set(12, 8, kBlack);
  return pixels;
}

bool SetClipboardText(const std::string& text) {
  const std::wstring wide = Wide(text);
  win32::OpenedClipboard clipboard(ClipboardOwner());
  if (!clipboard.Open() || !EmptyClipboard()) return false;
  return win32::PutOnClipboard(CF_UNICODETEXT, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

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
    const std::vector<unsigned> pixels = MenuFacePixels();
    const int rowBytes = kFaceSize * 3;  // 48: already a multiple of four
    std::vector<unsigned char> dib(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(rowBytes * kFaceSize));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = kFaceSize;
    header.biHeight = kFaceSize;  // bottom-up
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(rowBytes * kFaceSize);
    std::memcpy(dib.data(), &header, sizeof(header));
    unsigned char* bits = dib.data() + sizeof(header);
    for (int y = 0; y < kFaceSize; ++y) {
      unsigned char* row = bits + (kFaceSize - 1 - y) * rowBytes;
      for (int x = 0; x < kFaceSize; ++x) {
        const unsigned bgr = pixels[static_cast<size_t>(y * kFaceSize + x)];
        row[x * 3 + 0] = static_cast<unsigned char>((bgr >> 16) & 0xFF);  // blue
        row[x * 3 + 1] = static_cast<unsigned char>((bgr >> 8) & 0xFF);   // green
        row[x * 3 + 2] = static_cast<unsigned char>(bgr & 0xFF);          // red
      }
    }
    win32::OpenedClipboard clipboard(ClipboardOwner());
    if (!clipboard.Open() || !EmptyClipboard()) return false;
    return win32::PutOnClipboard(CF_DIB, dib.data(), dib.size());
  }

 private:
  HeadlessFrontEnd& owner_;
};

void HeadlessReferenceWindow::Repaint() {
  view_.Repaint();
  SetClipboardText(ListingText(view_.Tree(), LibraryVersion()));
}

void HeadlessReferenceWindow::Yield() {
  view_.Yield();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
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
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(title).c_str(), MB_OK | MB_TASKMODAL | IconStyle(icon));
}

std::unique_ptr<SplashWindow> HeadlessFrontEnd::ShowSplash() {
  return std::make_unique<HeadlessSplash>(*this);
}

bool HeadlessFrontEnd::ClearClipboard() {
  win32::OpenedClipboard clipboard(ClipboardOwner());
  return clipboard.Open() && EmptyClipboard() != FALSE;
}

void HeadlessFrontEnd::Yield() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void HeadlessFrontEnd::Sleep(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

ReferenceWindow& HeadlessFrontEnd::TakeReferenceWindow(bool& made) {
  made = !window_;
  if (made) window_ = std::make_unique<HeadlessReferenceWindow>();
  return *window_;
}

AddInUi& FrontEnd() {
  static HeadlessFrontEnd frontEnd;
  return frontEnd;
}

}  // namespace plixo::com
