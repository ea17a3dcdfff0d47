#pragma once
// A small environment for the add-in's tests: the object model with an "Add-Ins" command
// bar whose controls record what is done to them, event sources that deliver Click, and
// a project whose name and unsaved-changes flag the test sets. The project's components
// come from a project read with the host model (for a real analysis), or there are none.
//
// Everything here lives in the test program; the add-in may be the library loaded with
// dlopen, so the test code never touches the add-in's own objects through it.

#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "vbide/vbide.h"

namespace plixo::testenv {

/// What the environment was asked to do, in order.
struct CallLog {
  std::vector<std::string> calls;
  void Add(std::string call) { calls.push_back(std::move(call)); }
  bool Has(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
  }
  /// Position of the first such call; -1 when none.
  int IndexOf(const std::string& call) const {
    const auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
  }
};

/// A top-level widget of the add-in (class name as its meta-object gives it) that is
/// visible now; nullptr when none.
inline QWidget* VisibleWindowOfClass(const char* className) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits(className) && w->isVisible()) return w;
  }
  return nullptr;
}

inline int WindowsOfClass(const char* className) {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) n += w->inherits(className) ? 1 : 0;
  return n;
}

inline bool ClipboardEmpty() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data == nullptr || data->formats().isEmpty();
}

class TestControls;

class TestControl : public vbide::CommandBarControl {
 public:
  TestControl(TestControls* owner, CallLog* log, std::string caption, bool beginGroup)
      : owner_(owner), log_(log), caption_(std::move(caption)), beginGroup_(beginGroup) {}

  bool BeginGroup() const override { return beginGroup_; }
  void SetBeginGroup(bool value) override {
    log_->Add(std::string("SetBeginGroup(") + (value ? "true" : "false") + ")");
    beginGroup_ = value;
  }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override {
    log_->Add("SetCaption");
    caption_ = caption;
  }
  void PasteFace() override {
    log_->Add("PasteFace");
    if (failPaste) throw vbide::HostError(vbide::kErrInvalidArgument, "The face cannot be set");
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull()) throw vbide::HostError(vbide::kErrInvalidArgument, "The clipboard holds no picture");
    face_ = image;
  }
  void Delete() override;

  const QImage& Face() const { return face_; }
  bool Deleted() const { return deleted_; }

  bool failPaste = false;

 private:
  TestControls* owner_;
  CallLog* log_;
  std::string caption_;
  bool beginGroup_;
  QImage face_;
  bool deleted_ = false;
};

class TestControls : public vbide::CommandBarControls {
 public:
  explicit TestControls(CallLog* log) : log_(log) {}

  std::shared_ptr<vbide::CommandBarControl> Add(int type) override {
    log_->Add("Add(" + std::to_string(type) + ")");
    if (onAdd) onAdd();
    if (type != vbide::kControlButton) throw vbide::HostError(vbide::kErrInvalidArgument, "Invalid control type");
    items_.push_back(std::make_shared<TestControl>(this, log_, "", false));
    items_.back()->failPaste = failPasteFace;
    return items_.back();
  }
  int Count() const override { return static_cast<int>(items_.size()); }
  std::shared_ptr<vbide::CommandBarControl> Item(int index) override {
    if (index < 1 || index > Count()) throw vbide::HostError(vbide::kErrInvalidArgument, "Invalid index");
    return items_[static_cast<size_t>(index - 1)];
  }

  /// A control that was there before the add-in came.
  std::shared_ptr<TestControl> Put(std::string caption, bool beginGroup) {
    items_.push_back(std::make_shared<TestControl>(this, log_, std::move(caption), beginGroup));
    return items_.back();
  }
  std::shared_ptr<TestControl> Control(int index) const { return items_[static_cast<size_t>(index - 1)]; }
  void Remove(const TestControl* control) {
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [&](const auto& item) { return item.get() == control; }),
                 items_.end());
  }

  /// Called when Add is, before it adds.
  std::function<void()> onAdd;
  /// Controls added from now on fail PasteFace.
  bool failPasteFace = false;

 private:
  CallLog* log_;
  std::vector<std::shared_ptr<TestControl>> items_;
};

inline void TestControl::Delete() {
  log_->Add("Delete");
  if (deleted_) throw vbide::HostError(vbide::kErrInvalidArgument, "The control was deleted");
  deleted_ = true;
  owner_->Remove(this);
}

class TestBar : public vbide::CommandBar {
 public:
  TestBar(std::string name, CallLog* log)
      : name_(std::move(name)), controls_(std::make_shared<TestControls>(log)) {}
  std::string Name() const override { return name_; }
  std::shared_ptr<vbide::CommandBarControls> Controls() override { return controls_; }
  TestControls& Items() { return *controls_; }

 private:
  std::string name_;
  std::shared_ptr<TestControls> controls_;
};

class TestBars : public vbide::CommandBars {
 public:
  explicit TestBars(CallLog* log) : log_(log) {}
  std::shared_ptr<vbide::CommandBar> Item(const std::string& name) override {
    log_->Add("CommandBars.Item(" + name + ")");
    for (const auto& bar : bars_) {
      if (bar->Name() == name) return bar;
    }
    throw vbide::HostError(vbide::kErrInvalidArgument, "Invalid procedure call or argument");
  }
  std::shared_ptr<TestBar> Add(std::string name) {
    bars_.push_back(std::make_shared<TestBar>(std::move(name), log_));
    return bars_.back();
  }

 private:
  CallLog* log_;
  std::vector<std::shared_ptr<TestBar>> bars_;
};

class TestCommandBarEvents : public vbide::CommandBarEvents {
 public:
  explicit TestCommandBarEvents(std::shared_ptr<vbide::CommandBarControl> control)
      : control_(std::move(control)) {}
  void SetClickHandler(ClickHandler handler) override { handler_ = std::move(handler); }
  const std::shared_ptr<vbide::CommandBarControl>& Control() const { return control_; }
  bool Hooked() const { return static_cast<bool>(handler_); }
  void Raise(bool& handled, bool& cancelDefault) {
    if (handler_) handler_(*control_, handled, cancelDefault);
  }

 private:
  std::shared_ptr<vbide::CommandBarControl> control_;
  ClickHandler handler_;
};

class TestEvents : public vbide::Events {
 public:
  explicit TestEvents(CallLog* log) : log_(log) {}
  std::shared_ptr<vbide::CommandBarEvents> CommandBarEvents(
      const std::shared_ptr<vbide::CommandBarControl>& control) override {
    log_->Add("CommandBarEvents");
    auto source = std::make_shared<TestCommandBarEvents>(control);
    sources_.push_back(source);
    if (keepSources) kept_.push_back(source);
    return source;
  }
  /// The user chooses the control: every source of it that its holder still keeps raises
  /// Click. Returns how many did.
  int Click(const std::shared_ptr<vbide::CommandBarControl>& control, bool& handled,
            bool& cancelDefault) {
    int raised = 0;
    for (const auto& weak : sources_) {
      if (auto source = weak.lock(); source && source->Control() == control && source->Hooked()) {
        source->Raise(handled, cancelDefault);
        ++raised;
      }
    }
    return raised;
  }
  int Click(const std::shared_ptr<vbide::CommandBarControl>& control) {
    bool handled = false;
    bool cancelDefault = false;
    return Click(control, handled, cancelDefault);
  }
  /// Sources of the control that are still held and hooked.
  int Hooked(const std::shared_ptr<vbide::CommandBarControl>& control) const {
    int n = 0;
    for (const auto& weak : sources_) {
      if (auto source = weak.lock(); source && source->Control() == control && source->Hooked()) ++n;
    }
    return n;
  }

  /// Keep every source alive, as an environment may, after its holder let it go.
  bool keepSources = false;

 private:
  CallLog* log_;
  std::vector<std::weak_ptr<TestCommandBarEvents>> sources_;
  std::vector<std::shared_ptr<TestCommandBarEvents>> kept_;
};

class NoComponents : public vbide::VBComponents {
 public:
  int Count() const override { return 0; }
  vbide::VBComponent& Item(int) override {
    throw vbide::HostError(vbide::kErrSubscriptOutOfRange, "Subscript out of range");
  }
};

/// One component that the environment cannot hand out: the analysis fails on it.
class BrokenComponents : public vbide::VBComponents {
 public:
  int Count() const override { return 1; }
  vbide::VBComponent& Item(int) override {
    throw vbide::HostError(vbide::kErrObjectRequired, "The component cannot be read");
  }
};

/// Code windows for the components of another project (not owned): each component's
/// code module answers as the other project's does, and its code pane records what it is
/// asked to do in the log, as "<component>.SetSelection(sl, sc, el, ec)" and
/// "<component>.Show". A component named in `noCodeWindow` has none (CodePane throws);
/// while `failSelection` is set, SetSelection throws as for a place outside the code.
class CodeWindowProject : public vbide::VBProject {
 public:
  CodeWindowProject(vbide::VBProject& source, CallLog* callLog)
      : log(callLog), source_(source), components_(*this) {
    for (int i = 1; i <= source.VBComponents().Count(); ++i) {
      items_.push_back(std::make_unique<Component>(*this, source.VBComponents().Item(i)));
    }
  }
  std::string Name() const override { return source_.Name(); }
  bool IsDirty() const override { return source_.IsDirty(); }
  vbide::VBComponents& VBComponents() override { return components_; }

  CallLog* log = nullptr;
  std::vector<std::string> noCodeWindow;
  bool failSelection = false;

 private:
  class Pane : public vbide::CodePane {
   public:
    Pane(CodeWindowProject& project, const vbide::VBComponent& component)
        : project_(project), component_(component) {}
    void SetSelection(int startLine, int startColumn, int endLine, int endColumn) override {
      project_.log->Add(component_.Name() + ".SetSelection(" + std::to_string(startLine) + ", " +
                        std::to_string(startColumn) + ", " + std::to_string(endLine) + ", " +
                        std::to_string(endColumn) + ")");
      if (project_.failSelection) {
        throw vbide::HostError(vbide::kErrInvalidArgument, "Invalid procedure call or argument");
      }
    }
    void Show() override { project_.log->Add(component_.Name() + ".Show"); }

   private:
    CodeWindowProject& project_;
    const vbide::VBComponent& component_;
  };

  class Component : public vbide::VBComponent, public vbide::CodeModule {
   public:
    Component(CodeWindowProject& project, vbide::VBComponent& source)
        : project_(project), source_(source), pane_(project, source) {}
    std::string Name() const override { return source_.Name(); }
    int Type() const override { return source_.Type(); }
    vbide::CodeModule& CodeModule() override {
      source_.CodeModule();  // a component without code throws here
      return *this;
    }
    int CountOfLines() const override { return source_.CodeModule().CountOfLines(); }
    std::string Lines(int startLine, int count) const override {
      return source_.CodeModule().Lines(startLine, count);
    }
    bool Find(const std::string& target, int& startLine, int& startColumn, int& endLine,
              int& endColumn, bool wholeWord, bool matchCase, bool patternSearch) const override {
      return source_.CodeModule().Find(target, startLine, startColumn, endLine, endColumn,
                                       wholeWord, matchCase, patternSearch);
    }
    std::string ProcOfLine(int line, int& kind) const override {
      return source_.CodeModule().ProcOfLine(line, kind);
    }
    const vbide::Members& Members() const override { return source_.CodeModule().Members(); }
    vbide::CodePane& CodePane() override {
      const auto& none = project_.noCodeWindow;
      if (std::find(none.begin(), none.end(), Name()) != none.end()) {
        throw vbide::HostError(vbide::kErrNotFound, "The module has no code window");
      }
      return pane_;
    }

   private:
    CodeWindowProject& project_;
    vbide::VBComponent& source_;
    Pane pane_;
  };

  class Components : public vbide::VBComponents {
   public:
    explicit Components(CodeWindowProject& project) : project_(project) {}
    int Count() const override { return static_cast<int>(project_.items_.size()); }
    vbide::VBComponent& Item(int index) override {
      if (index < 1 || index > Count()) {
        throw vbide::HostError(vbide::kErrSubscriptOutOfRange, "Subscript out of range");
      }
      return *project_.items_[static_cast<size_t>(index - 1)];
    }

   private:
    CodeWindowProject& project_;
  };

  vbide::VBProject& source_;
  std::vector<std::unique_ptr<Component>> items_;
  Components components_;
};

/// A project whose name and unsaved-changes flag the test sets; its components are those
/// of `source` (not owned) or none.
class TestProject : public vbide::VBProject {
 public:
  explicit TestProject(std::string name, vbide::VBProject* source = nullptr)
      : name_(std::move(name)), source_(source) {}
  std::string Name() const override { return name_; }
  bool IsDirty() const override { return dirty_; }
  vbide::VBComponents& VBComponents() override {
    ++componentReads_;
    if (broken_) return broken_components_;
    return source_ ? source_->VBComponents() : none_;
  }

  void SetName(std::string name) { name_ = std::move(name); }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  void SetBroken(bool broken) { broken_ = broken; }
  int ComponentReads() const { return componentReads_; }

 private:
  std::string name_;
  vbide::VBProject* source_;
  bool dirty_ = false;
  bool broken_ = false;
  int componentReads_ = 0;
  NoComponents none_;
  BrokenComponents broken_components_;
};

/// A widget offered as the environment's main window.
class TestWindow : public vbide::Window {
 public:
  std::intptr_t HWnd() const override {
    return widget != nullptr ? static_cast<std::intptr_t>(widget->winId()) : 0;
  }
  QWidget* widget = nullptr;
};

class TestVBE : public vbide::VBE {
 public:
  TestVBE()
      : bars_(std::make_shared<TestBars>(&log)), events_(std::make_shared<TestEvents>(&log)) {}

  vbide::VBProject* ActiveVBProject() override {
    log.Add("ActiveVBProject");
    return project_;
  }
  std::shared_ptr<vbide::CommandBars> CommandBars() override {
    log.Add("CommandBars");
    if (failCommandBars) throw vbide::HostError(vbide::kErrNotFound, "No command bars");
    return bars_;
  }
  std::shared_ptr<vbide::Events> Events() override {
    log.Add("Events");
    return events_;
  }

  vbide::Window* MainWindow() override {
    log.Add("MainWindow");
    return mainWindow.widget != nullptr ? &mainWindow : nullptr;
  }

  void SetProject(vbide::VBProject* project) { project_ = project; }
  TestBars& Bars() { return *bars_; }
  TestEvents& EventSources() { return *events_; }
  /// The "Add-Ins" menu with the given controls (their group flags), as the environment
  /// makes it.
  std::shared_ptr<TestBar> AddInsMenu(const std::vector<bool>& beginGroups) {
    auto bar = bars_->Add("Add-Ins");
    int i = 0;
    for (bool group : beginGroups) bar->Items().Put("Item " + std::to_string(++i), group);
    return bar;
  }

  CallLog log;
  /// No main window until a test offers one.
  TestWindow mainWindow;
  /// CommandBars itself fails.
  bool failCommandBars = false;

 private:
  vbide::VBProject* project_ = nullptr;
  std::shared_ptr<TestBars> bars_;
  std::shared_ptr<TestEvents> events_;
};

/// An application object that is not the environment.
class OtherApplication : public AddInDesignerObjects::Application {};

/// Answers every message box that comes up (a QMessageBox, as the desktop shows them)
/// with OK and records it.
class MessageBoxAnswerer {
 public:
  struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
  };

  MessageBoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }
  const std::vector<Box>& Boxes() const { return boxes_; }

 private:
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible()) continue;
      boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
      box->done(QMessageBox::Ok);
    }
  }

  QTimer timer_;
  std::vector<Box> boxes_;
};

/// A registry file of its own for one test, named by PLIXO_REGISTRY while it lives.
class TemporaryRegistry {
 public:
  TemporaryRegistry() : path_(dir_.filePath(QStringLiteral("registry.reg")).toStdString()) {
    qputenv("PLIXO_REGISTRY", QByteArray::fromStdString(path_));
  }
  ~TemporaryRegistry() { qunsetenv("PLIXO_REGISTRY"); }
  TemporaryRegistry(const TemporaryRegistry&) = delete;
  TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

  const std::string& Path() const { return path_; }

 private:
  QTemporaryDir dir_;
  std::string path_;
};

/// Lets deferred deletions (windows that closed themselves) happen.
inline void SettleWindows() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace plixo::testenv

namespace AddInDesignerObjects {

/// The connect mode by its name, in test lists and messages.
inline void PrintTo(ext_ConnectMode mode, std::ostream* out) {
  switch (mode) {
    case ext_cm_AfterStartup: *out << "AfterStartup"; return;
    case ext_cm_Startup: *out << "Startup"; return;
    case ext_cm_External: *out << "External"; return;
    case ext_cm_CommandLine: *out << "CommandLine"; return;
  }
  *out << "mode " << static_cast<int>(mode);
}

}  // namespace AddInDesignerObjects
