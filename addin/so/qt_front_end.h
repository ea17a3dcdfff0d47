#pragma once
// The add-in's front end on Qt: the splash fSplash, the reference window fPlixo, message
// boxes and the clipboard through the window services. The library's own instance
// (so/wendlock.cc) uses the desktop's services; tests make their own with recording services.
//
// The reference window and the count of open splashes are the instance's own; the library
// makes one instance, kept beside its state (so/wendlock.cc), so that the environment sees
// one add-in with one reference window. Needs a QApplication for its windows.

#include <functional>
#include <memory>
#include <string>

#include <QPointer>

#include "addin/addin_ui.h"

namespace plixo {

class fPlixo;

class QtFrontEnd final : public AddInUi {
 public:
  using SleepFunction = std::function<void(int milliseconds)>;

  /// services: where message boxes and the clipboard go; nullptr means DesktopServices().
  /// Not owned; it must outlive this object and the reference window. sleep: the pause of
  /// a connection; empty means std::this_thread::sleep_for.
  explicit QtFrontEnd(WindowServices* services = nullptr, SleepFunction sleep = {});

  bool HasUserInterface() const override;
  void Message(const std::string& text, const std::string& title, MessageIcon icon) override;
  std::unique_ptr<SplashWindow> ShowSplash() override;
  bool ClearClipboard() override;
  void Yield() override;
  void Sleep(int milliseconds) override;
  ReferenceWindow& TakeReferenceWindow(bool& made) override;
  ReferenceWindow* LoadedReferenceWindow() override;
  bool WindowsOpen() const override;

  /// The reference window while it exists; null before its first use and after it closed.
  fPlixo* Window() const;

 private:
  WindowServices& services_;
  WindowServices* windowServices_;  // as given, for the reference window
  SleepFunction sleep_;
  /// The one reference window; a QPointer notices when it closed itself.
  QPointer<fPlixo> window_;
  int splashes_ = 0;  // the splashes open now
};

}  // namespace plixo
