#pragma once
// The front end of Wendlock.dll on a desktop: the reference window, the splash and the
// message boxes drawn with Win32 and the common controls (window/win32), the clipboard of
// the system.
//
// Ownership: the library makes one for its life (wendlock_dll.cc). The reference window is the
// window's own (it deletes itself when it is closed); the front end forgets it then.
// Thread rules: the environment's user-interface thread.

#include <memory>
#include <string>

#include "addin/addin_ui.h"

namespace plixo::win32 {
class fPlixo;
}

namespace plixo::com {

class Win32FrontEnd final : public AddInUi {
 public:
  bool HasUserInterface() const override { return true; }
  /// A message box (style MB_OK and the icon) owned by no window.
  void Message(const std::string& text, const std::string& title, MessageIcon icon) override;
  std::unique_ptr<SplashWindow> ShowSplash() override;
  bool ClearClipboard() override;
  void Yield() override;
  void Sleep(int milliseconds) override;
  ReferenceWindow& TakeReferenceWindow(bool& made) override;
  ReferenceWindow* LoadedReferenceWindow() override;
  /// The reference window or a splash exists: their window procedures are the library's.
  bool WindowsOpen() const override;

 private:
  friend class Win32Splash;
  win32::fPlixo* window_ = nullptr;
  int splashes_ = 0;
};

}  // namespace plixo::com
