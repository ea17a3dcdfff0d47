#include "addin/com/win32_front_end.h"

#include "window/win32/desktop_services.h"
#include "window/win32/fplixo.h"
#include "window/win32/fsplash.h"

namespace plixo::com {

class Win32Splash final : public SplashWindow {
 public:
  explicit Win32Splash(Win32FrontEnd& owner) : owner_(owner) {
    ++owner_.splashes_;
    splash_.Show();
  }
  ~Win32Splash() override { --owner_.splashes_; }
  Win32Splash(const Win32Splash&) = delete;
  Win32Splash& operator=(const Win32Splash&) = delete;
  bool PutMenuFaceOnClipboard() override { return splash_.PutMenuFaceOnClipboard(); }

 private:
  Win32FrontEnd& owner_;
  win32::fSplash splash_;  // its load sets the connection's start values
};

void Win32FrontEnd::Message(const std::string& text, const std::string& title, MessageIcon icon) {
  win32::Desktop().Message(nullptr, text, title, icon);
}

std::unique_ptr<SplashWindow> Win32FrontEnd::ShowSplash() { return std::make_unique<Win32Splash>(*this); }

bool Win32FrontEnd::ClearClipboard() { return win32::Desktop().ClearClipboard(); }

void Win32FrontEnd::Yield() { win32::PumpMessages(); }

void Win32FrontEnd::Sleep(int milliseconds) {
  // DWORD is unsigned, so without the test -1 would become INFINITE and never return.
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

ReferenceWindow& Win32FrontEnd::TakeReferenceWindow(bool& made) {
  made = window_ == nullptr;
  if (made) {
    window_ = new win32::fPlixo();
    // Without this reset window_ would dangle after closing; with it, the next call builds a new
    // window and sets made again.
    window_->SetDestroyedHandler([this] { window_ = nullptr; });
  }
  return *window_;
}

ReferenceWindow* Win32FrontEnd::LoadedReferenceWindow() { return window_; }

bool Win32FrontEnd::WindowsOpen() const { return window_ != nullptr || splashes_ > 0; }

}  // namespace plixo::com
