/*
 * Builds the command bars offered to add-ins, handing each the environment's one gate, and gives
 * out the main window's native handle.
 */
#include "vbhost/environment.h"

#include <QWidget>

namespace vbhost {

Environment::Environment(CallGate& gate)
    : gate_(gate), bars_(std::make_shared<MenuCommandBars>()), events_(std::make_shared<MenuEvents>()) {}

std::shared_ptr<MenuCommandBar> Environment::AddBar(const std::string& name, QMenu* menu) {
  auto bar = std::make_shared<MenuCommandBar>(name, menu, gate_);
  bars_->AddBar(bar);
  return bar;
}

// Needs a widget, which MainWindow() checks; winId() creates the native window if there is none
// yet.
std::intptr_t Environment::WidgetWindow::HWnd() const {
  return static_cast<std::intptr_t>(widget->winId());
}

}  // namespace vbhost
