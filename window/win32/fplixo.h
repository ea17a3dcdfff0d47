#pragma once
// Windows only: the reference window over Win32 and the common controls. It holds the
// reference tree of one project and shows it (a virtual list drawn as a tree, see
// tree_list.h), with the colour-key panel, the progress display of the analysis and of
// the report, and the menu of the commands on the tree; the commands behave as the other
// front end's window does, step by step.
//
// Ownership: made with new; the window deletes itself when its system window is destroyed
// (closed by the user or by mnuClose), after calling the handler set with
// SetDestroyedHandler. The services are not owned and must outlive the window.
// Geometry is kept in twips, as the layout rules are written, and converted with the
// screen's LOGPIXELSX / LOGPIXELSY whenever a control is placed.
// Thread rules: the user-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/reference_tree.h"
#include "listing/rtf_report.h"
#include "platform/win32/system.h"
#include "window/plixo_form.h"
#include "window/reference_window.h"
#include "window/tree_commands.h"
#include "window/twips.h"
#include "window/win32/tree_list.h"

namespace plixo {
class WindowServices;
}

namespace plixo::win32 {

using plixo::Control;
using plixo::DrawnPiece;
/// The controls' child-window ids.
int ControlId(Control control);

/// The menu commands' ids.
enum MenuId : int {
  kMnuSave = 101,
  kMnuClose,
  kMnuCopy,
  kMnuExpand,
  kMnuCollapse,
  kMnuFind,
  kMnuAbout,
  kMnuMail,
};

class fPlixo final : public ReferenceWindow, private FormCalls, private TreeCalls {
 public:
  static constexpr const char* kCaption = PlixoForm::kCaption;
  static constexpr int kProgressMax = PlixoForm::kProgressMax;
  static constexpr wchar_t kClassName[] = L"PlixoReferenceWindow";

  /// services: nullptr means Desktop(). Makes the window (hidden) and runs Form_Load.
  explicit fPlixo(WindowServices* services = nullptr);
  ~fPlixo() override;
  fPlixo(const fPlixo&) = delete;
  fPlixo& operator=(const fPlixo&) = delete;

  HWND Handle() const { return window_; }
  HWND ControlHandle(Control control) const;
  HMENU Menu() const { return menu_; }
  HACCEL Accelerators() const { return accelerators_; }
  /// The window whose destruction ends the window's life, called once from WM_NCDESTROY
  /// just before the object deletes itself.
  void SetDestroyedHandler(std::function<void()> handler) { onDestroyed_ = std::move(handler); }
  /// Makes the window owned by `owner` (a window of any process; 0 for none): it stays
  /// above it and goes with it.
  void SetOwnerWindow(std::intptr_t owner) override;

  // ---- Public members of the window
  void Colorkey(int index, const std::string& label) override;
  const std::string& ColorkeyLabel(int index) const { return form_.ColorkeyLabel(index); }
  const std::string& ProjectName() const override { return form_.ProjectName(); }
  void SetProjectName(const std::string& name) override { form_.SetProjectName(name); }
  void ResetColorKey() override;
  void SetAnalysisFailure(const std::string& why) override;

  // ---- Events
  void Form_Load();
  void Form_Resize();
  void Form_Paint();
  void Form_Unload();

  // ---- Menu commands
  void mnuSave_Click();
  void mnuClose_Click();
  void mnuCopy_Click();
  void mnuExpand_Click();
  void mnuCollapse_Click();
  void mnuFind_Click();
  void mnuAbout_Click();
  void mnuMail_Click();

  // ---- For the opener
  void SetDirtyVisible(bool visible) override;
  bool DirtyVisible() const;
  int WindowState() const override;
  void SetWindowState(int state) override;
  void BringToTop() override;
  void SetEnabled(bool enabled) override;
  void SetNodeActivatedHandler(std::function<void(NodeIndex)> handler) override;

  // ---- Node view state: each sets the node's field and the view alike.
  void SetNodeExpanded(NodeIndex index, bool expanded) override;
  void SetNodeSelected(NodeIndex index, bool selected) override;
  /// Opens the node's ancestors and scrolls it into view.
  void EnsureNodeVisible(NodeIndex index) override;
  NodeIndex SelectedNode() const { return list_.Selected(); }
  TreeList& List() { return list_; }

  // ---- ReferenceView
  ReferenceTree& Tree() override;
  void SetLogoVisible(bool visible) override;
  void SetProgressVisible(bool visible) override;
  void SetProgressValue(float value) override;
  int ProgressMax() const override { return kProgressMax; }
  void SetStatusCaption(const std::string& caption) override;
  void SetStatusVisible(bool visible) override;
  void ShowWindow() override;
  void Repaint() override;
  void SetTreeFontName(const std::string& face) override;
  void SetTreeFontSize(double points) override;
  void SetReportFontName(const std::string& face) override;
  void SetReportFontSize(double points) override;
  void SetBusyPointer(bool busy) override;
  void Yield() override;
  void Sleep(int milliseconds) override;

  // ---- Inspection
  TwipRect Twips(Control control) const { return form_.Twips(control); }
  int ScaleWidth() const;
  int ScaleHeight() const;
  int TreeWidthGap() const { return form_.TreeWidthGap(); }
  int TreeHeightGap() const { return form_.TreeHeightGap(); }
  /// Resizes the window so that its client area has this size in twips.
  void SetClientSizeTwips(int width, int height);
  const std::vector<DrawnPiece>& ColorkeyPieces() const { return pieces_; }
  float ProgressValue() const { return progressValue_; }
  const std::string& LastSaveName() const { return form_.LastSaveName(); }
  const std::string& TreeFontName() const { return treeFace_; }
  double TreeFontPoints() const { return treePoints_; }
  const RtfDocument& rtfPlixo() const { return form_.Report(); }
  int DpiX() const { return dpiX_; }
  int DpiY() const { return dpiY_; }
  /// The find dialog while Find shows it; null otherwise.
  HWND FindDialog() const { return findDialog_; }

  /// The window procedures of the window's class and of the colour-key panel's.
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void BuildControls();
  HMENU BuildMenus();
  void Place(Control control);
  void PlaceAll();
  void ApplyTreeFont();
  void SyncTree(bool throttle);
  void ShowProgressSteps(int steps);
  // ---- FormCalls
  WindowHandle Owner() override { return window_; }
  void EnableInput(bool enabled) override { EnableWindow(window_, enabled ? TRUE : FALSE); }
  void SetBusy(bool busy) override;
  void FocusTree() override;
  void LetMessagesThrough() override;
  std::string DateTime() override;
  std::string SizeMessage(const std::string& path, std::uintmax_t bytes) override;
  // ---- TreeCalls
  void SetTreeVisible(bool visible) override;
  void ShowExpandedFlags() override { list_.Refresh(); }
  void ScrollToTop(NodeIndex index) override { list_.ScrollToTop(index); }
  void ScrollToMiddle(NodeIndex index) override { list_.ScrollToMiddle(index); }
  FindAnswer RunFindDialog(bool moreChecked) override;

  void PaintPanel(HWND panel);

  WindowServices* services_;
  HWND window_ = nullptr;
  HWND controls_[7] = {};
  HWND tooltip_ = nullptr;
  HMENU menu_ = nullptr;
  HACCEL accelerators_ = nullptr;
  HBRUSH backBrush_ = nullptr;
  HFONT formFont_ = nullptr;
  HFONT dirtyFont_ = nullptr;
  HFONT panelFont_ = nullptr;
  HFONT treeFont_ = nullptr;
  HBITMAP logo_ = nullptr;
  int dpiX_ = 96;
  int dpiY_ = 96;

  PlixoForm form_;
  ReferenceTree tree_;
  TreeList list_{tree_};
  std::string treeFace_ = "Fixedsys";
  double treePoints_ = 9;

  std::vector<DrawnPiece> pieces_;
  float progressValue_ = 0;
  int progressSteps_ = 0;  // the bar's position
  DWORD progressShownMs_ = 0;
  static constexpr DWORD kProgressIntervalMs = 40;
  int pendingState_ = 0;  // the state to show a hidden window in
  std::function<void(NodeIndex)> onNodeActivated_;
  std::function<void()> onDestroyed_;
  bool treeHandedOut_ = false;
  DWORD lastSyncMs_ = 0;
  bool synced_ = false;
  HWND findDialog_ = nullptr;
  bool constructing_ = false;  // a window destroyed while it is made does not delete the object
};

/// Registers the window classes of the front end (once; later calls do nothing).
void RegisterWindowClasses();
/// The module the front end's code is in (the DLL, or the program).
HINSTANCE ThisModule();
/// A font of the face at the point size for the screen (LOGPIXELSY); the caller owns it.
/// fixedPitchStandIn: a face that the system lacks is stood in for by a fixed-pitch one
/// (the tree shows code in the code editor's font).
HFONT MakeFont(const std::string& face, double points, bool bold, bool fixedPitchStandIn = false);
/// The average character width of a font in running text (lower-case letters and the
/// blank weighted by their frequency).
int AverageCharWidth(HFONT font);

}  // namespace plixo::win32
