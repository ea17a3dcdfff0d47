#pragma once
// The add-in's connection class: the one object that the environment creates, through
// the library's class factory, and connects. On connection it puts an entry into the
// environment's "Add-Ins" menu whose click opens the reference window for the active
// project; on disconnection it removes the entry again.
//
// Plain C++: the component model's side (IUnknown, the connection interface) is the
// connection object of each library (so/connection.h, com/connection.h), which owns one
// dWendlock and passes the environment's calls on.
//
// Ownership: it keeps the environment object (HostIde), not owned: the environment keeps it
// alive for the life of the connection. It holds the
// "Add-Ins" bar, the menu button and its event source (shared with the environment) until
// it is deleted, when it unhooks its click handler. The reference window is one per
// library, shared by every dWendlock of one LibraryState: made on first use, it lives until
// the user closes it.
// Activating a reference node in it shows the node's use in the code window of the
// environment of the latest connection still connected, from the places that the
// analysis which built the tree noted (kept, shared, while the tree is shown).
//
// The class draws nothing itself: windows, messages and the clipboard go through the front
// end (AddInUi) of the library state it is made with, and the menu caption comes from that
// state's version record, so the same logic serves every platform and every test.

#include <memory>
#include <string>

#include "addin/addin_ui.h"
#include "addin/library_state.h"
#include "analysis/project_analysis.h"
#include "vbide/addin_designer.h"
#include "vbide/vbide.h"

namespace plixo {

class dWendlock final {
 public:
  /// How long the connection keeps the splash on the screen.
  static constexpr int kSplashMilliseconds = 999;
  /// Message-box styles: stop icon and exclamation icon, each with one OK button.
  static constexpr int kStyleStop = 16;
  static constexpr int kStyleExclamation = 48;

  /// state: the library's front end, version record and shared state. Not owned; it must
  /// outlive this object.
  explicit dWendlock(LibraryState& state);

  /// Unhooks the click handler: the environment may keep the event source longer.
  ~dWendlock();
  dWendlock(const dWendlock&) = delete;
  dWendlock& operator=(const dWendlock&) = delete;

  // ---- Event handlers
  /// Throws vbide::HostError when the application object is not the environment; any
  /// error past the "Add-Ins" lookup passes on as well, and nothing done before is undone.
  /// Called again on a connected object, it first removes the entry the earlier call added
  /// (its click unhooked), then connects anew: the newest call's environment is the one.
  void AddinInstance_OnConnection(AddInDesignerObjects::Application* application,
                                  AddInDesignerObjects::ext_ConnectMode connectMode,
                                  AddInDesignerObjects::AddInInstance* addInInst,
                                  AddInDesignerObjects::CustomValues& custom);
  /// Deletes the menu entry; never fails.
  void AddinInstance_OnDisconnection(AddInDesignerObjects::ext_DisconnectMode removeMode,
                                     AddInDesignerObjects::CustomValues& custom);
  /// The menu entry was chosen: opens the reference window. Both flags stay as they came.
  void MenuEvents_Click(vbide::CommandBarControl& ctrl, bool& handled, bool& cancelDefault);

  // ---- What the connection holds (null when not held)
  vbide::VBE* HostIde() const { return hostIde_; }
  const std::shared_ptr<vbide::CommandBar>& AddInsBar() const { return addInsBar_; }
  const std::shared_ptr<vbide::CommandBarControl>& MenuButton() const { return menuButton_; }
  const std::shared_ptr<vbide::CommandBarEvents>& MenuEvents() const { return menuEvents_; }
  /// The caption of the menu entry: "&", the product name, " V", major, ".", minor, "...".
  static std::string MenuCaption(const VersionRecord& version);

 private:
  /// Brings up the reference window for the active project, analysing it when the window
  /// shows another project's tree or the project has unsaved changes. A request that
  /// arrives while an analysis runs (through the environment's live menus) is ignored.
  /// When the analysis fails, the window is enabled again and forgets its project name (so
  /// that the next request analyses again); the error passes on.
  void ShowReferenceWindow();
  void MsgBox(const std::string& prompt, int style);
  /// Unhooks the click and deletes the menu entry of an earlier connection, errors
  /// suppressed; the object holds no bar, entry or event source afterwards.
  void RemoveMenuEntry() noexcept;

  LibraryState& state_;
  AddInUi& ui_;
  vbide::VBE* hostIde_ = nullptr;
  std::shared_ptr<vbide::CommandBar> addInsBar_;
  std::shared_ptr<vbide::CommandBarControl> menuButton_;
  std::shared_ptr<vbide::CommandBarEvents> menuEvents_;
  std::shared_ptr<ProjectAnalysis> analysis_ = std::make_shared<ProjectAnalysis>();
};

}  // namespace plixo
