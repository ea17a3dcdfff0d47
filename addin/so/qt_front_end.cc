/*
 * Serves the add-in's user interface requests with Qt. Message boxes and clearing the clipboard go
 * to the window services, while the menu picture is put on the Qt clipboard directly. Open
 * splashes are counted in splashes_ and the reference window is followed by window_; WindowsOpen
 * joins both into one answer.
 */
#include "addin/so/qt_front_end.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <chrono>
#include <thread>

#include "addin/so/fsplash.h"
#include "window/qt/desktop_services.h"
#include "window/qt/fplixo.h"

namespace plixo {
namespace {

class QtSplash final : public SplashWindow {
 public:
  /// `count`: the front end's count of open splashes, which this one is part of while it lives.
  explicit QtSplash(int& count) : splash_(std::make_unique<fSplash>()), count_(count) {
    ++count_;
    splash_->ShowPainted();
  }
  // The count drops last, so WindowsOpen stays true until the splash object is really gone.
  ~QtSplash() override {
    splash_->close();
    splash_.reset();
    --count_;
  }
  QtSplash(const QtSplash&) = delete;
  QtSplash& operator=(const QtSplash&) = delete;

  bool PutMenuFaceOnClipboard() override {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return false;
    clipboard->setImage(splash_->MenuPicture());
    return true;
  }

 private:
  std::unique_ptr<fSplash> splash_;
  int& count_;
};

}  // namespace

QtFrontEnd::QtFrontEnd(WindowServices* services, SleepFunction sleep)
    : services_(services != nullptr ? *services : DesktopServices()),
      windowServices_(services),
      sleep_(std::move(sleep)) {
  // Calling an empty std::function throws, so Sleep relies on this default being filled in.
  if (!sleep_) {
    sleep_ = [](int milliseconds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
  }
}

bool QtFrontEnd::HasUserInterface() const {
  // The cast also gives null without an application object or with one that has no widgets.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void QtFrontEnd::Message(const std::string& text, const std::string& title, MessageIcon icon) {
  services_.Message(nullptr, text, title, icon);
}

std::unique_ptr<SplashWindow> QtFrontEnd::ShowSplash() { return std::make_unique<QtSplash>(splashes_); }

bool QtFrontEnd::ClearClipboard() { return services_.ClearClipboard(); }

void QtFrontEnd::Yield() { QCoreApplication::processEvents(); }

void QtFrontEnd::Sleep(int milliseconds) { sleep_(milliseconds); }

ReferenceWindow& QtFrontEnd::TakeReferenceWindow(bool& made) {
  // window_ does not own the window: it turns null once the window is destroyed, and the next call
  // then makes a new one.
  made = !window_;
  if (made) window_ = new fPlixo(windowServices_);
  return *window_;
}

ReferenceWindow* QtFrontEnd::LoadedReferenceWindow() { return window_.data(); }

fPlixo* QtFrontEnd::Window() const { return window_.data(); }

bool QtFrontEnd::WindowsOpen() const { return !window_.isNull() || splashes_ > 0; }

}  // namespace plixo
