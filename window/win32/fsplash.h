#pragma once
// Windows only: the splash shown while the add-in connects: no caption, a fixed dialog
// frame, the light grey of the windows, the logo and "Loading Plixo-AddIn...", centred on
// the screen and without a task-bar button. Its load sets the shared state's start values
// of a connection. The hidden picture box picMenu holds the menu entry's face.
//
// Ownership: the object owns the window; destroying it unloads the splash.
// Thread rules: the user-interface thread only.

#include <string>

#include "platform/win32/system.h"
#include "window/twips.h"

namespace plixo::win32 {

class fSplash {
 public:
  static constexpr int kClientWidth = 4620;  // twips
  static constexpr int kClientHeight = 1140;
  static constexpr wchar_t kClassName[] = L"PlixoSplash";
  enum Id : int { kImg = 301, kLblAbout = 302, kPicMenu = 303 };

  /// Makes the splash (hidden) and runs Form_Load.
  fSplash();
  ~fSplash();
  fSplash(const fSplash&) = delete;
  fSplash& operator=(const fSplash&) = delete;

  void Form_Load();
  /// Shows the splash without activating anything and paints it at once.
  void Show();
  /// Puts picMenu's picture on the clipboard as a bitmap (CF_DIB, from which the system
  /// makes CF_BITMAP). False when the clipboard cannot be written.
  bool PutMenuFaceOnClipboard();

  HWND Handle() const { return window_; }
  HWND Control(int id) const { return GetDlgItem(window_, id); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND window_ = nullptr;
  HBRUSH back_ = nullptr;
  HFONT font_ = nullptr;
  HBITMAP logo_ = nullptr;
  HBITMAP face_ = nullptr;
};

}  // namespace plixo::win32
