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
#include "window/reference_window.h"
#include "window/twips.h"
#include "window/win32/tree_list.h"

namespace plixo {
class WindowServices;
}

namespace plixo::win32 {

/// One piece of text drawn on the colour-key panel; x and y are the top-left corner of its
/// text in the panel's client pixels.
struct DrawnPiece {
  std::string text;
  int x = 0;
  int y = 0;
  Color color = kBlack;
  friend bool operator==(const DrawnPiece&, const DrawnPiece&) = default;
};

/// The controls that have a place on the window, and their child-window ids.
enum class Control { tvwRef, lbl, picColorkey, pgb, lblLoading, lblDirty, imgZarno };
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

class fPlixo final : public ReferenceWindow {
 public:
  static constexpr const char* kCaption = "Zarno's VB Cross Reference";
  static constexpr int kProgressMax = 100;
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
  const std::string& ColorkeyLabel(int index) const;
  const std::string& ProjectName() const override { return projectName_; }
  void SetProjectName(const std::string& name) override { projectName_ = name; }
  void ResetColorKey() override;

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
  void SetNodeExpanded(NodeIndex index, bool expanded);
  void SetNodeSelected(NodeIndex index, bool selected);
  /// Opens the node's ancestors and scrolls it into view.
  void EnsureNodeVisible(NodeIndex index);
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
  TwipRect Twips(Control control) const { return twips_[static_cast<size_t>(control)]; }
  int ScaleWidth() const;
  int ScaleHeight() const;
  int TreeWidthGap() const { return treeWidthGap_; }
  int TreeHeightGap() const { return treeHeightGap_; }
  /// Resizes the window so that its client area has this size in twips.
  void SetClientSizeTwips(int width, int height);
  const std::vector<DrawnPiece>& ColorkeyPieces() const { return pieces_; }
  float ProgressValue() const { return progressValue_; }
  const std::string& LastSaveName() const { return lastSaveName_; }
  const std::string& TreeFontName() const { return treeFace_; }
  double TreeFontPoints() const { return treePoints_; }
  const RtfDocument& rtfPlixo() const { return rtfPlixo_; }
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
  void FocusTree();
  void ReportError(const std::string& text);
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

  ReferenceTree tree_;
  TreeList list_{tree_};
  RtfDocument rtfPlixo_;
  std::string reportFace_ = "Arial";
  double reportPoints_ = 9;
  std::string treeFace_ = "Fixedsys";
  double treePoints_ = 9;

  std::array<TwipRect, 7> twips_{};
  int treeWidthGap_ = 0;
  int treeHeightGap_ = 0;
  std::array<std::string, 7> colorkeyLabels_{};
  std::string projectName_;
  std::vector<DrawnPiece> pieces_;
  float progressValue_ = 0;
  std::string lastSaveName_;
  int pendingState_ = 0;  // the state to show a hidden window in
  std::function<void(NodeIndex)> onNodeActivated_;
  std::function<void()> onDestroyed_;
  bool treeHandedOut_ = false;
  bool unloaded_ = false;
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
