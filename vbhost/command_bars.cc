/*
 * Presents existing Qt menus as command bars whose controls can be read, changed, added and
 * deleted. A click travels from QAction::triggered to MenuControl::Click, then through the bar's
 * CallGate to Raise on each listener still alive. Controls watch their actions through QPointer,
 * and their property and method calls go through LiveAction, which throws HostError once the
 * action is gone. Bars and controls refer to each other, so Delete and the bar's destructor both
 * clear the control's bar_.
 */
#include "vbhost/command_bars.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <algorithm>

#include "vbhost/call_gate.h"

namespace vbhost {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A caption without its access-key marks, for messages.
std::string PlainCaption(const std::string& caption) {
  std::string plain;
  for (size_t i = 0; i < caption.size(); ++i) {
    // The character after a mark is copied without being examined, so "&Save && Exit" becomes
    // "Save & Exit". A lone mark at the very end stays.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    plain += caption[i];
  }
  return plain;
}

}  // namespace

// ---- events ----

void MenuCommandBarEvents::Raise(vbide::CommandBarControl& control, bool& handled,
                                 bool& cancelDefault) {
  if (handler_) handler_(control, handled, cancelDefault);
}

// ---- control ----

MenuControl::MenuControl(MenuCommandBar& bar, QAction* action, QAction* separator)
    : bar_(&bar), action_(action), separator_(separator) {}

MenuControl::~MenuControl() = default;

// The operation name only serves the error text. Callers that need nothing but the check ignore
// the returned reference.
QAction& MenuControl::LiveAction(const char* operation) const {
  if (action_.isNull()) {
    throw vbide::HostError(kErrMethodFailed, std::string("Method '") + operation +
                                                 "' of object 'CommandBarControl' failed: the control was deleted");
  }
  return *action_;
}

void MenuControl::Connect() {
  if (action_.isNull()) return;
  // A weak pointer keeps the connection from holding the control alive. It would be empty inside
  // the constructor, which is why callers connect after make_shared.
  std::weak_ptr<MenuControl> self = weak_from_this();
  QObject::connect(action_.data(), &QAction::triggered, action_.data(), [self] {
    if (auto control = self.lock()) control->Click();
  });
}

bool MenuControl::BeginGroup() const {
  LiveAction("BeginGroup");
  return !separator_.isNull();
}

void MenuControl::SetBeginGroup(bool value) {
  QAction& action = LiveAction("BeginGroup");
  // Nothing to do when the state already matches; this also prevents a second separator above the
  // same action.
  if (value == !separator_.isNull()) return;
  QMenu* menu = bar_ ? bar_->Menu() : nullptr;
  if (value) {
    if (!menu) throw vbide::HostError(kErrMethodFailed, "Method 'BeginGroup' of object 'CommandBarControl' failed: the menu is gone");
    separator_ = menu->insertSeparator(&action);
  } else {
    // Deleting the separator clears the QPointer by itself, so BeginGroup reports false from here
    // on.
    delete separator_.data();
  }
}

std::string MenuControl::Caption() const {
  return LiveAction("Caption").text().toStdString();
}

void MenuControl::SetCaption(const std::string& caption) {
  LiveAction("Caption").setText(QString::fromStdString(caption));
}

void MenuControl::PasteFace() {
  QAction& action = LiveAction("PasteFace");
  const QImage image = QGuiApplication::clipboard()->image();
  if (image.isNull()) {
    throw vbide::HostError(kErrMethodFailed,
                           "Method 'PasteFace' of object 'CommandBarControl' failed: the clipboard holds no picture");
  }
  action.setIcon(QIcon(QPixmap::fromImage(image)));
}

void MenuControl::Delete() {
  LiveAction("Delete");
  // Remove drops the bar's reference, which may be the last one; without this copy the assignment
  // to bar_ below would touch a destroyed object.
  std::shared_ptr<MenuControl> keep = shared_from_this();
  delete separator_.data();
  delete action_.data();
  if (bar_) bar_->Remove(*this);
  bar_ = nullptr;
}

void MenuControl::AddListener(const std::shared_ptr<MenuCommandBarEvents>& events) {
  // Dropped events objects are cleared out here, so the list does not grow with every events
  // object ever made.
  std::erase_if(listeners_, [](const auto& w) { return w.expired(); });
  listeners_.push_back(events);
}

void MenuControl::Click() {
  // A listener may delete this control while it runs, so the object has to be held until the loop
  // ends.
  std::shared_ptr<MenuControl> keep = shared_from_this();
  if (!bar_ || action_.isNull()) return;
  // The caption is taken before any listener runs, because a listener may delete the action.
  const std::string who = PlainCaption(action_->text().toStdString());
  bool handled = false;
  bool cancelDefault = false;
  // Weak copies: an events object that its add-in drops while an earlier one runs is
  // not called any more.
  const std::vector<std::weak_ptr<MenuCommandBarEvents>> listeners = listeners_;
  for (const auto& weak : listeners) {
    auto events = weak.lock();
    if (!events) continue;
    // Both flags are passed by reference to one listener after another, so a later one sees what
    // an earlier one set.
    bar_->Gate().Run(who, [&] { events->Raise(*this, handled, cancelDefault); });
    // The listener just called may have deleted the control or caused the bar to go, and the next
    // round needs bar_.
    if (!bar_) break;
  }
}

// ---- controls ----

std::shared_ptr<vbide::CommandBarControl> MenuControls::Add(int type) {
  if (type != vbide::kControlButton) {
    throw vbide::HostError(vbide::kErrInvalidArgument,
                           "Invalid procedure call or argument: only buttons (type 1) can be added");
  }
  return bar_->AddButton();
}

int MenuControls::Count() const { return bar_->Count(); }

std::shared_ptr<vbide::CommandBarControl> MenuControls::Item(int index) { return bar_->At(index); }

// ---- bar ----

MenuCommandBar::MenuCommandBar(std::string name, QMenu* menu, CallGate& gate)
    : name_(std::move(name)), menu_(menu), gate_(gate) {
  // Holds the separator seen last until the next real action claims it. For Open, separator, Save,
  // the control for Open gets none and the one for Save gets the separator; the reset keeps it
  // from reaching a third action.
  QAction* separator = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      separator = action;
      continue;
    }
    auto control = std::make_shared<MenuControl>(*this, action, separator);
    control->Connect();
    controls_.push_back(std::move(control));
    separator = nullptr;
  }
}

MenuCommandBar::~MenuCommandBar() {
  // Controls can outlive the bar in other hands, and their plain pointer back to it would dangle.
  for (auto& control : controls_) control->bar_ = nullptr;
}

QMenu& MenuCommandBar::LiveMenu() const {
  if (menu_.isNull()) {
    throw vbide::HostError(kErrMethodFailed, "The command bar '" + name_ + "' is gone");
  }
  return *menu_;
}

std::shared_ptr<vbide::CommandBarControls> MenuCommandBar::Controls() {
  LiveMenu();
  // Created on first use and kept, so later calls return the same object.
  if (!controlsObject_) controlsObject_ = std::make_shared<MenuControls>(*this);
  return controlsObject_;
}

std::shared_ptr<MenuControl> MenuCommandBar::AddButton() {
  QMenu& menu = LiveMenu();
  QAction* action = menu.addAction(QString());
  // The new action goes to the end of the menu with an empty caption and no separator, matching
  // its place at the end of controls_.
  auto control = std::make_shared<MenuControl>(*this, action, nullptr);
  control->Connect();
  controls_.push_back(control);
  return control;
}

std::shared_ptr<MenuControl> MenuCommandBar::At(int index) {
  LiveMenu();
  if (index < 1 || index > Count()) {
    throw vbide::HostError(vbide::kErrInvalidArgument,
                           "Invalid procedure call or argument: there is no control " +
                               std::to_string(index) + " on '" + name_ + "'");
  }
  // Indexes start at 1, so control 1 is in slot 0 and Count() is the last valid index.
  return controls_[static_cast<size_t>(index - 1)];
}

void MenuCommandBar::Remove(MenuControl& control) {
  std::erase_if(controls_, [&](const auto& c) { return c.get() == &control; });
}

// ---- bars ----

std::shared_ptr<MenuCommandBar> MenuCommandBars::Bar(const std::string& name) {
  const std::string wanted = Lower(name);
  for (auto& bar : bars_) {
    // A bar whose menu is gone is passed over, so a later bar of the same name can still be found.
    if (Lower(bar->Name()) == wanted && bar->Menu()) return bar;
  }
  return nullptr;
}

std::shared_ptr<vbide::CommandBar> MenuCommandBars::Item(const std::string& name) {
  if (auto bar = Bar(name)) return bar;
  throw vbide::HostError(vbide::kErrInvalidArgument,
                         "Invalid procedure call or argument: there is no command bar '" + name + "'");
}

// ---- events ----

std::shared_ptr<vbide::CommandBarEvents> MenuEvents::CommandBarEvents(
    const std::shared_ptr<vbide::CommandBarControl>& control) {
  // The cast gives null both for a null pointer and for a control of another class, so one check
  // covers both.
  auto ours = std::dynamic_pointer_cast<MenuControl>(control);
  if (!ours) {
    throw vbide::HostError(vbide::kErrObjectRequired,
                           "Object required: a control of the environment's command bars");
  }
  if (ours->Deleted()) {
    throw vbide::HostError(kErrMethodFailed, "Method 'CommandBarEvents' of object 'Events' failed: the control was deleted");
  }
  // The control stores only a weak pointer, so the caller must keep the returned object for as
  // long as it wants clicks.
  auto events = std::make_shared<MenuCommandBarEvents>();
  ours->AddListener(events);
  return events;
}

}  // namespace vbhost
