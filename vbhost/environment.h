#pragma once
// The environment object handed to add-ins: the open project, the command bars over the
// window's menus, the source of their click events and the main window.
//
// Ownership: the environment owns the open project and the bar objects; the menus and the
// main window belong to the caller.

#include <memory>
#include <string>

#include "vbhost/command_bars.h"
#include "vbhost/edit_project.h"
#include "vbide/vbide.h"

class QMenu;
class QWidget;

namespace vbhost {

class CallGate;

class Environment : public vbide::VBE {
 public:
  /// gate runs the clicks delivered to add-ins; it must outlive the environment.
  explicit Environment(CallGate& gate);

  /// The open project; nullptr when none is open.
  vbide::VBProject* ActiveVBProject() override { return project_.get(); }
  std::shared_ptr<vbide::CommandBars> CommandBars() override { return bars_; }
  std::shared_ptr<vbide::Events> Events() override { return events_; }
  vbide::Window* MainWindow() override { return mainWindow_.widget ? &mainWindow_ : nullptr; }

  /// The window offered as the main window; nullptr offers none. Not owned: unset it
  /// before the window goes.
  void SetMainWindow(QWidget* window) { mainWindow_.widget = window; }

  /// Offers `menu` as the command bar `name`.
  std::shared_ptr<MenuCommandBar> AddBar(const std::string& name, QMenu* menu);
  std::shared_ptr<MenuCommandBar> Bar(const std::string& name) { return bars_->Bar(name); }

  EditProject* Project() { return project_.get(); }
  /// Replaces the open project (nullptr closes it).
  void SetProject(std::unique_ptr<EditProject> project) { project_ = std::move(project); }

 private:
  struct WidgetWindow : vbide::Window {
    QWidget* widget = nullptr;
    std::intptr_t HWnd() const override;
  };

  CallGate& gate_;
  std::unique_ptr<EditProject> project_;
  std::shared_ptr<MenuCommandBars> bars_;
  std::shared_ptr<MenuEvents> events_;
  WidgetWindow mainWindow_;
};

}  // namespace vbhost
