#pragma once
// The command bars of the object model over the environment's Qt menus: a bar is a
// QMenu, a control one of its QActions.
//
// Ownership: the menus and their actions belong to the window; the bar and control
// objects are shared (whoever holds a pointer keeps the object, not the action, alive)
// and notice through QPointer when the window's menus are gone. A control's click reaches
// the events objects made for it by Events.CommandBarEvents for as long as someone holds
// them: the control keeps only weak pointers.

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vbide/vbide.h"

namespace vbhost {

class CallGate;
class MenuCommandBar;

class MenuCommandBarEvents : public vbide::CommandBarEvents {
 public:
  void SetClickHandler(ClickHandler handler) override { handler_ = std::move(handler); }
  void Raise(vbide::CommandBarControl& control, bool& handled, bool& cancelDefault);

 private:
  ClickHandler handler_;
};

class MenuControl : public vbide::CommandBarControl,
                    public std::enable_shared_from_this<MenuControl> {
 public:
  /// action belongs to the bar's menu; separator is the separator action above it, if any.
  MenuControl(MenuCommandBar& bar, QAction* action, QAction* separator);
  ~MenuControl() override;

  bool BeginGroup() const override;
  void SetBeginGroup(bool value) override;
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  void PasteFace() override;
  void Delete() override;

  /// Delivers a click to every live events object, in the order they were made.
  void Click();
  void AddListener(const std::shared_ptr<MenuCommandBarEvents>& events);
  /// Hooks the action's triggered signal to Click; done once the control is shared.
  void Connect();
  QAction* Action() const { return action_; }
  bool Deleted() const { return action_.isNull(); }

 private:
  QAction& LiveAction(const char* operation) const;

  MenuCommandBar* bar_;  // cleared when the bar goes
  QPointer<QAction> action_;
  QPointer<QAction> separator_;
  std::vector<std::weak_ptr<MenuCommandBarEvents>> listeners_;
  friend class MenuCommandBar;
};

class MenuCommandBar;

class MenuControls : public vbide::CommandBarControls {
 public:
  explicit MenuControls(MenuCommandBar& bar) : bar_(&bar) {}
  std::shared_ptr<vbide::CommandBarControl> Add(int type) override;
  int Count() const override;
  std::shared_ptr<vbide::CommandBarControl> Item(int index) override;

 private:
  MenuCommandBar* bar_;
  friend class MenuCommandBar;
};

class MenuCommandBar : public vbide::CommandBar, public std::enable_shared_from_this<MenuCommandBar> {
 public:
  /// The bar over `menu`; its controls are the menu's actions that are not separators
  /// (a separator right above an action makes that control begin a group). gate runs
  /// the clicks; it must outlive the bar.
  MenuCommandBar(std::string name, QMenu* menu, CallGate& gate);
  ~MenuCommandBar() override;

  std::string Name() const override { return name_; }
  std::shared_ptr<vbide::CommandBarControls> Controls() override;

  QMenu* Menu() const { return menu_; }
  std::shared_ptr<MenuControl> AddButton();
  int Count() const { return static_cast<int>(controls_.size()); }
  std::shared_ptr<MenuControl> At(int index);  // 1-based; throws outside
  void Remove(MenuControl& control);
  CallGate& Gate() { return gate_; }

 private:
  QMenu& LiveMenu() const;

  std::string name_;
  QPointer<QMenu> menu_;
  CallGate& gate_;
  std::vector<std::shared_ptr<MenuControl>> controls_;
  std::shared_ptr<MenuControls> controlsObject_;
};

class MenuCommandBars : public vbide::CommandBars {
 public:
  void AddBar(std::shared_ptr<MenuCommandBar> bar) { bars_.push_back(std::move(bar)); }
  /// By name, letters compared without regard to case; throws when there is none.
  std::shared_ptr<vbide::CommandBar> Item(const std::string& name) override;
  std::shared_ptr<MenuCommandBar> Bar(const std::string& name);

 private:
  std::vector<std::shared_ptr<MenuCommandBar>> bars_;
};

class MenuEvents : public vbide::Events {
 public:
  /// A new events object for a control of these bars; throws for any other control.
  std::shared_ptr<vbide::CommandBarEvents> CommandBarEvents(
      const std::shared_ptr<vbide::CommandBarControl>& control) override;
};

/// The error number of a failed method of a command-bar object (an automation failure).
inline constexpr int kErrMethodFailed = -2147467259;

}  // namespace vbhost
