#pragma once
// What the add-in's connection logic asks of the front end that draws its windows: the
// splash, message boxes, the clipboard, pauses and the one reference window. The Qt front
// end (Wendlock.so) and the Windows front end (Wendlock.dll) each implement it; the library
// state (library_state.h) holds the one in use, and tests put their own there. Texts are
// UTF-8.
//
// Thread rules: every call comes on the environment's user-interface thread.

#include <memory>
#include <string>

#include "window/reference_window.h"
#include "window/window_services.h"

namespace plixo {

/// The splash of one connection; destroying it unloads the window.
class SplashWindow {
 public:
  virtual ~SplashWindow() = default;
  /// Puts the picture of the hidden picture box picMenu, the menu entry's face, on the
  /// clipboard as a bitmap. False when the clipboard cannot be written.
  virtual bool PutMenuFaceOnClipboard() = 0;
};

class AddInUi {
 public:
  virtual ~AddInUi() = default;

  /// False when the environment gives the add-in nothing to draw windows in.
  virtual bool HasUserInterface() const = 0;
  /// A modal message with one OK button, owned by no window.
  virtual void Message(const std::string& text, const std::string& title, MessageIcon icon) = 0;
  /// Makes and shows the splash (not modal); its load sets the shared state's start values.
  virtual std::unique_ptr<SplashWindow> ShowSplash() = 0;
  /// False when the clipboard cannot be written.
  virtual bool ClearClipboard() = 0;
  /// Lets pending window messages and input through once.
  virtual void Yield() = 0;
  /// Pauses the calling thread without letting messages through.
  virtual void Sleep(int milliseconds) = 0;

  /// The one reference window of the library, made and loaded (not shown) when there is
  /// none; `made` tells which. The window is the front end's: it lives until the user
  /// closes it.
  virtual ReferenceWindow& TakeReferenceWindow(bool& made) = 0;
  /// The reference window while it exists; null before its first use and after it closed.
  virtual ReferenceWindow* LoadedReferenceWindow() = 0;
  /// Whether a window of the add-in (the reference window, a splash) exists now.
  virtual bool WindowsOpen() const = 0;
};

}  // namespace plixo
