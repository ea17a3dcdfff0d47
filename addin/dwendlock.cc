#include "addin/dwendlock.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "addin/identity.h"
#include "addin/live_objects.h"
#include "shared/mplixo.h"

namespace plixo {
namespace {

using AddInDesignerObjects::Application;
using AddInDesignerObjects::CustomValues;
using AddInDesignerObjects::ext_ConnectMode;
using AddInDesignerObjects::ext_DisconnectMode;

// Error numbers in the environment's style that the connection raises itself.
constexpr int kErrTypeMismatch = 13;
constexpr int kErrObjectNotSet = 91;

constexpr const char* kAddInsBarName = "Add-Ins";

void Forget(LibraryState& state, const dWendlock* connection) {
  std::vector<const dWendlock*>& live = state.liveConnections;
  live.erase(std::remove(live.begin(), live.end(), connection), live.end());
}

/// A node of the reference window was activated (double-clicked): for a reference node,
/// shows its use in the environment's code window with the name selected. Does nothing
/// for other nodes, without a connection, when another project is active than the one
/// analysed, or when the component is gone; an error of the environment (no code window,
/// a place that the code as edited since no longer has) is ignored.
void GoToReference(const LibraryState& state, NodeIndex index) {
  const std::shared_ptr<const ProjectAnalysis> analysis = state.treeAnalysis;
  if (!analysis || state.liveConnections.empty()) return;
  vbide::VBE* hostIde = state.liveConnections.back()->HostIde();
  const std::optional<ReferencePlace> place = analysis->PlaceOf(index);
  if (hostIde == nullptr || !place) return;
  try {
    // The component is found by name, so that the same project opened again still works.
    vbide::VBProject* project = hostIde->ActiveVBProject();
    if (project == nullptr || project->Name() != analysis->PlacesProject()) return;
    vbide::VBComponents& components = project->VBComponents();
    const int count = components.Count();
    for (int i = 1; i <= count; ++i) {
      vbide::VBComponent& component = components.Item(i);
      if (component.Name() != place->component) continue;
      vbide::CodePane& pane = component.CodeModule().CodePane();
      pane.SetSelection(place->line, place->column, place->line, place->column + place->length);
      pane.Show();
      return;
    }
  } catch (const vbide::HostError&) {
  }
}

/// An object that the environment handed out as nothing raises the environment's error.
template <typename T>
T& Require(const std::shared_ptr<T>& object) {
  if (!object) throw vbide::HostError(kErrObjectNotSet, "Object variable not set");
  return *object;
}

/// Windows need the environment's user interface.
void RequireUserInterface(const AddInUi& ui) {
  if (!ui.HasUserInterface()) {
    throw vbide::HostError(kErrObjectNotSet, "The environment has no user interface");
  }
}

/// What the window says of a failed analysis: the environment's error with its number,
/// any other error by its text.
std::string FailureReason(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const vbide::HostError& e) {
    return "the environment raised error " + std::to_string(e.Number()) + ", " + e.Description();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "an unknown error";
}

class BusyFlag {
 public:
  explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyFlag() { flag_ = false; }
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

dWendlock::dWendlock(LibraryState& state) : state_(state), ui_(state.ui) { ObjectCreated(); }

dWendlock::~dWendlock() {
  Forget(state_, this);
  // The environment may keep the event source after us; it must not call back into us.
  if (menuEvents_) {
    try {
      menuEvents_->SetClickHandler({});
    } catch (...) {
    }
  }
  ObjectDestroyed();
}

std::string dWendlock::MenuCaption(const VersionRecord& version) {
  return std::string("&") + version.productName + " V" + std::to_string(version.major) + "." +
         std::to_string(version.minor) + "...";
}

void dWendlock::MsgBox(const std::string& prompt, int style) {
  const MessageIcon icon = style == kStyleStop ? MessageIcon::Stop : MessageIcon::Exclamation;
  ui_.Message(prompt, kAppTitle, icon);
}

void dWendlock::AddinInstance_OnConnection(Application* application, ext_ConnectMode connectMode,
                                           AddInDesignerObjects::AddInInstance*,
                                           CustomValues&) {
  // 1. The environment object.
  if (application == nullptr) throw vbide::HostError(vbide::kErrObjectRequired, "Object required");
  auto* vbe = dynamic_cast<vbide::VBE*>(application);
  if (vbe == nullptr) throw vbide::HostError(kErrTypeMismatch, "Type mismatch");
  // A second connection of the same object replaces the first: its menu entry goes, so
  // that no entry is left behind whose click reaches nothing after the disconnection.
  RemoveMenuEntry();
  hostIde_ = vbe;
  Forget(state_, this);
  state_.liveConnections.push_back(this);

  // 2. Made by another program: open the window at once, no menu entry.
  if (connectMode == AddInDesignerObjects::ext_cm_External) {
    ShowReferenceWindow();
    return;
  }

  // 3. The "Add-Ins" menu; a failing lookup only means there is none.
  try {
    std::shared_ptr<vbide::CommandBars> bars = hostIde_->CommandBars();
    addInsBar_ = bars ? bars->Item(kAddInsBarName) : nullptr;
  } catch (...) {
    addInsBar_.reset();
  }

  // 4.
  if (!addInsBar_) {
    MsgBox(std::string("Cross Reference was loaded but could not be connected to the ") +
               kAddInsBarName + " menu.",
           kStyleStop);
    return;
  }

  // 5. The splash, painted once.
  RequireUserInterface(ui_);
  std::unique_ptr<SplashWindow> splash = ui_.ShowSplash();
  ui_.Yield();

  // 6. A permanent button at the end of the menu.
  // Held here: the environment may hand out a new collection object for every request.
  const std::shared_ptr<vbide::CommandBarControls> heldControls = addInsBar_->Controls();
  vbide::CommandBarControls& controls = Require(heldControls);
  menuButton_ = controls.Add(vbide::kControlButton);
  vbide::CommandBarControl& button = Require(menuButton_);

  // 7. A separator above the new button when the control above it starts a group of its
  // own. With fewer than two controls above there is nothing to compare, and the button
  // gets no separator.
  const int above = controls.Count() - 1;
  if (above >= 2 && Require(controls.Item(above)).BeginGroup() &&
      !Require(controls.Item(above - 1)).BeginGroup()) {
    button.SetBeginGroup(true);
  }

  // 8.
  button.SetCaption(MenuCaption(state_.version));

  // 9. The face goes by way of the clipboard, which is left empty.
  splash->PutMenuFaceOnClipboard();
  button.PasteFace();
  ui_.ClearClipboard();

  // 10. Clicks on the entry.
  menuEvents_ = Require(hostIde_->Events()).CommandBarEvents(menuButton_);
  Require(menuEvents_).SetClickHandler(
      [this](vbide::CommandBarControl& ctrl, bool& handled, bool& cancelDefault) {
        MenuEvents_Click(ctrl, handled, cancelDefault);
      });

  // 11. The splash stays up, and the environment waits.
  ui_.Sleep(kSplashMilliseconds);

  // 12.
  splash.reset();
}

void dWendlock::AddinInstance_OnDisconnection(ext_DisconnectMode, CustomValues&) {
  Forget(state_, this);
  try {
    if (menuButton_) menuButton_->Delete();
  } catch (...) {
  }
}

void dWendlock::RemoveMenuEntry() noexcept {
  if (menuEvents_) {
    try {
      menuEvents_->SetClickHandler({});
    } catch (...) {
    }
  }
  if (menuButton_) {
    try {
      menuButton_->Delete();
    } catch (...) {
    }
  }
  menuEvents_.reset();
  menuButton_.reset();
  addInsBar_.reset();
}

void dWendlock::MenuEvents_Click(vbide::CommandBarControl&, bool&, bool&) {
  ShowReferenceWindow();
}

void dWendlock::ShowReferenceWindow() {
  // A request from the environment's menu while the window is being built is dropped.
  if (state_.showingReferenceWindow) return;
  if (hostIde_ == nullptr) throw vbide::HostError(kErrObjectNotSet, "Object variable not set");

  // 1.
  vbide::VBProject* project = hostIde_->ActiveVBProject();
  if (project == nullptr) {
    MsgBox("Cannot see any Project - you must open a Project first.", kStyleExclamation);
    return;
  }

  // What steps 3 and 4 read of the project is read before the window is made or touched,
  // so that an environment that fails here leaves no window made and never shown (which
  // would keep the library loaded).
  const bool dirty = project->IsDirty();
  const std::string name = project->Name();

  // 2. The one window, made and loaded on first use.
  RequireUserInterface(ui_);
  BusyFlag busy(state_.showingReferenceWindow);
  // Owned by the environment's main window, so that it stays above it. Asked before the
  // window is made, for the same reason: without it the window has no owner.
  std::intptr_t owner = 0;
  if (ui_.LoadedReferenceWindow() == nullptr) {
    try {
      if (vbide::Window* main = hostIde_->MainWindow()) owner = main->HWnd();
    } catch (const vbide::HostError&) {
      owner = 0;
    }
  }
  bool made = false;
  ReferenceWindow* window = &ui_.TakeReferenceWindow(made);
  if (made) {
    if (owner != 0) window->SetOwnerWindow(owner);
    window->SetNodeActivatedHandler([&state = state_](NodeIndex index) { GoToReference(state, index); });
    state_.treeAnalysis.reset();
  }
  // The window may close while messages are let through; it is asked for again then.
  auto stillOpen = [this, window] { return ui_.LoadedReferenceWindow() == window; };
  window->SetEnabled(false);

  bool rebuilding = false;
  try {
    // 3.
    window->SetDirtyVisible(dirty);

    // 4. Names compare exactly, letter case included.
    if (name != window->ProjectName() || dirty) {
      // 5.
      rebuilding = true;
      window->SetProjectName(name);
      window->SetWindowState(0);
      window->ResetColorKey();
      window->BringToTop();
      state_.treeAnalysis = analysis_;
      window->SetAnalysisFailure(std::string());
      analysis_->AnalyseProject(*hostIde_, *window);
      mPlixo::LastFindText.clear();
      mPlixo::FindPosition = 0;
      mPlixo::WholeWordOnly = 1;
    } else {
      // 6.
      window->SetWindowState(mPlixo::LastWindowState);
      window->BringToTop();
    }
  } catch (...) {
    // A failed analysis must not leave the window disabled for good, nor let its partial
    // tree pass for the project's: the next request analyses again.
    if (stillOpen()) {
      if (rebuilding) {
        window->SetProjectName(std::string());
        window->SetAnalysisFailure(FailureReason(std::current_exception()));
      }
      window->SetEnabled(true);
    }
    throw;
  }

  // 7.
  if (stillOpen()) window->SetEnabled(true);
}

}  // namespace plixo
