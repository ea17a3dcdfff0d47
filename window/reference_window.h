#pragma once
// The reference window as the add-in's connection logic sees it: what the analysis drives
// (ReferenceView) and what opening the window for a project needs besides. Every front end
// implements it (the Qt window on Linux, the Win32 window and a headless one on Windows).
//
// Calls come on the user-interface thread only. The front end owns the window; a pointer
// to it stays valid until the window is closed (the front end says when through
// AddInUi::LoadedReferenceWindow).

#include <cstdint>
#include <functional>
#include <string>

#include "analysis/reference_tree.h"
#include "analysis/reference_view.h"

namespace plixo {

class ReferenceWindow : public ReferenceView {
 public:
  /// The name of the project whose tree the window shows; "" before the first analysis.
  virtual const std::string& ProjectName() const = 0;
  virtual void SetProjectName(const std::string& name) = 0;
  /// Erases the six colour-key labels.
  virtual void ResetColorKey() = 0;
  /// Shows or hides "Save your Project".
  virtual void SetDirtyVisible(bool visible) = 0;
  /// 0 normal, 1 minimised, 2 maximised.
  virtual int WindowState() const = 0;
  virtual void SetWindowState(int state) = 0;
  /// Raises the window above the others and activates it.
  virtual void BringToTop() = 0;
  /// Makes the window owned by the environment's window with this handle (vbide::Window's
  /// HWnd): it stays above it. 0 leaves it without an owner.
  virtual void SetOwnerWindow(std::intptr_t handle) = 0;
  /// A disabled window takes no input and cannot be closed.
  virtual void SetEnabled(bool enabled) = 0;
  /// Why the analysis that built the tree failed, which the window shows in place of the
  /// colour key (and Copy and Save refuse the tree); "" when the tree is complete.
  virtual void SetAnalysisFailure(const std::string& why) = 0;
  /// Called with the node's index when the user activates a node (double-click, Enter).
  virtual void SetNodeActivatedHandler(std::function<void(NodeIndex)> handler) = 0;
};

}  // namespace plixo
