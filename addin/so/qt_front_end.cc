#include "addin/so/qt_front_end.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <chrono>
#include <thread>

#include "addin/so/fsplash.h"
#include "window/qt/desktop_services.h"
#include "window/qt/fplixo.h"

namespace plixo {
namespace {

/// The one reference window of the library; a QPointer notices when it closed itself.
QPointer<fPlixo>& ReferenceWindowSlot() {
  static QPointer<fPlixo> window;
  return window;
}

int& SplashCount() {
  static int count = 0;
  return count;
}

class QtSplash final : public SplashWindow {
 public:
  QtSplash() : splash_(std::make_unique<fSplash>()) {
    ++SplashCount();
    splash_->ShowPainted();
  }
  ~QtSplash() override {
    splash_->close();
    splash_.reset();
    --SplashCount();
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
};

}  // namespace

fPlixo* LoadedReferenceWindow() { return ReferenceWindowSlot().data(); }

QtFrontEnd::QtFrontEnd(WindowServices* services, SleepFunction sleep)
    : services_(services != nullptr ? *services : DesktopServices()),
      windowServices_(services),
      sleep_(std::move(sleep)) {
  if (!sleep_) {
    sleep_ = [](int milliseconds) {
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    };
  }
}

bool QtFrontEnd::HasUserInterface() const {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void QtFrontEnd::Message(const std::string& text, const std::string& title, MessageIcon icon) {
  services_.Message(nullptr, text, title, icon);
}

std::unique_ptr<SplashWindow> QtFrontEnd::ShowSplash() { return std::make_unique<QtSplash>(); }

bool QtFrontEnd::ClearClipboard() { return services_.ClearClipboard(); }

void QtFrontEnd::Yield() { QCoreApplication::processEvents(); }

void QtFrontEnd::Sleep(int milliseconds) { sleep_(milliseconds); }

ReferenceWindow& QtFrontEnd::TakeReferenceWindow(bool& made) {
  QPointer<fPlixo>& slot = ReferenceWindowSlot();
  made = !slot;
  if (made) slot = new fPlixo(windowServices_);
  return *slot;
}

ReferenceWindow* QtFrontEnd::LoadedReferenceWindow() { return ReferenceWindowSlot().data(); }

bool QtFrontEnd::WindowsOpen() const {
  return !ReferenceWindowSlot().isNull() || SplashCount() > 0;
}

}  // namespace plixo
