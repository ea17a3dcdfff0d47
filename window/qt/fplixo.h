#pragma once
// The reference window: holds the reference tree of one project and shows it, with the
// colour-key panel, the progress display of the analysis and of the report, and the menu
// of the commands on the tree.
//
// Ownership: the window owns its tree, the model over it, its controls and the hidden
// composing document. It deletes itself when it is closed (Qt::WA_DeleteOnClose), so hold
// it in a QPointer. The services are not owned and must outlive the window.
//
// Geometry is kept in twips, as the layout rules are written, and converted to pixels with
// the screen's logical resolution whenever a control is placed.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QModelIndex>
#include <QPoint>
#include <QSize>
#include <QString>

#include "analysis/reference_tree.h"
#include "listing/rtf_report.h"
#include "window/plixo_form.h"
#include "window/reference_window.h"
#include "window/tree_commands.h"
#include "window/twips.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTreeView;

namespace plixo {

class ColorkeyPanel;
class ReferenceTreeModel;
class WindowServices;

/// The menus and their entries (owned by the window).
struct PlixoMenus {
  QMenu* mnuFile = nullptr;
  QAction* mnuSave = nullptr;
  QAction* mnuClose = nullptr;
  QMenu* mnuPlixo = nullptr;
  QAction* mnuCopy = nullptr;
  QAction* mnuExpand = nullptr;
  QAction* mnuCollapse = nullptr;
  QAction* mnuFind = nullptr;
  QMenu* mnuHelp = nullptr;
  QAction* mnuAbout = nullptr;
  QAction* mnuMail = nullptr;
};

class fPlixo : public QMainWindow, public ReferenceWindow, private FormCalls, private TreeCalls {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = PlixoForm::kCaption;
  static constexpr int kProgressMax = PlixoForm::kProgressMax;

  /// services: nullptr means DesktopServices(). Runs Form_Load; the window is not shown.
  explicit fPlixo(WindowServices* services = nullptr, QWidget* parent = nullptr);
  ~fPlixo() override;

  // ---- Public members of the window
  /// Colour-key label `index` (1 to 6); other indexes are ignored.
  void Colorkey(int index, const std::string& label) override;
  /// Label `index`; "" outside 1 to 6.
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
  void SetDirtyVisible(bool visible) override;  // lblDirty, "Save your Project"
  bool DirtyVisible() const;
  /// 0 normal, 1 minimized, 2 maximized.
  int WindowState() const override;
  void SetWindowState(int state) override;
  /// Raises the window above the others and activates it.
  void BringToTop() override;
  /// QWidget::setEnabled.
  void SetEnabled(bool enabled) override { setEnabled(enabled); }
  /// Makes the window owned by the window with this handle (in this process): it stays
  /// above that window, which stays usable, and goes with it. 0, or a handle of no window
  /// of this process, leaves the window without an owner.
  void SetOwnerWindow(std::intptr_t handle) override;
  QWidget* Widget() { return this; }
  /// Called with the node's index when the user double-clicks a node or presses Enter on it.
  void SetNodeActivatedHandler(std::function<void(NodeIndex)> handler) override;

  // ---- Node view state: each sets the node's field and the view alike.
  void SetNodeExpanded(NodeIndex index, bool expanded) override;
  /// Selecting a node unselects the node selected before.
  void SetNodeSelected(NodeIndex index, bool selected) override;
  /// Opens the node's ancestors and scrolls it into view.
  void EnsureNodeVisible(NodeIndex index) override;
  /// The selected node; 0 when none.
  NodeIndex SelectedNode() const { return selectedNode_; }
  QModelIndex IndexOf(NodeIndex index) const;
  /// The whole text of the row under a point of the tree's viewport when that row is cut
  /// off at the viewport's edge (to the right, to the left when it scrolled sideways, or at
  /// the bottom); empty for a row shown whole or no row. The tree's tooltip shows it.
  QString CutRowText(const QPoint& viewportPos) const;

  // ---- ReferenceView
  ReferenceTree& Tree() override;
  void SetLogoVisible(bool visible) override;
  void SetProgressVisible(bool visible) override;
  void SetProgressValue(float value) override;
  int ProgressMax() const override { return kProgressMax; }
  void SetStatusCaption(const std::string& caption) override;
  void SetStatusVisible(bool visible) override;
  void ShowWindow() override;
  /// Shows the tree as it now stands, draws the colour-key panel and paints at once.
  void Repaint() override;
  void SetTreeFontName(const std::string& face) override;
  void SetTreeFontSize(double points) override;
  void SetReportFontName(const std::string& face) override;
  void SetReportFontSize(double points) override;
  void SetBusyPointer(bool busy) override;
  void Yield() override;
  void Sleep(int milliseconds) override;

  // ---- Inspection
  /// A control's place in twips.
  TwipRect Twips(Control control) const { return form_.Twips(control); }
  /// The client area (below the menu bar) in twips.
  int ScaleWidth() const;
  int ScaleHeight() const;
  int TreeWidthGap() const { return form_.TreeWidthGap(); }
  int TreeHeightGap() const { return form_.TreeHeightGap(); }
  /// Resizes the window so that its client area has this size in twips.
  void SetClientSizeTwips(int width, int height);
  /// What the last Form_Paint drew on the colour-key panel, in drawing order.
  const std::vector<DrawnPiece>& ColorkeyPieces() const { return pieces_; }
  float ProgressValue() const { return progressValue_; }
  /// The full name confirmed in the save dialog last; empty before the first save.
  QString LastSaveName() const { return QString::fromStdString(form_.LastSaveName()); }
  const PlixoMenus& Menus() const { return menus_; }
  ReferenceTreeModel& Model() { return *model_; }
  /// The screen's logical resolution used for twips.
  double DpiX() const;
  double DpiY() const;

  QTreeView* tvwRef() const { return tvwRef_; }
  QLabel* lbl() const { return lbl_; }
  QWidget* picColorkey() const;
  QProgressBar* pgb() const { return pgb_; }
  QLabel* lblLoading() const { return lblLoading_; }
  QLabel* lblDirty() const { return lblDirty_; }
  QLabel* imgZarno() const { return imgZarno_; }
  const RtfDocument& rtfPlixo() const { return form_.Report(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  /// What a window manager's frame adds to a window's size, as it stands around the other
  /// windows shown (0 x 0 when none is).
  QSize FrameOfOtherWindows() const;
  /// Moves the window so that it, with a frame that adds `frame`, stands in the middle of
  /// the screen's available area.
  void CentreOnScreen(const QSize& frame);
  void BuildControls();
  void BuildMenus();
  void Place(Control control);
  void PlaceAll();
  /// Brings the model up to the tree; `always` = even when nothing seems to have changed.
  void SyncModel(bool always);
  void ApplyNodeStateToView();
  QWidget* ControlWidget(Control control) const;
  void OnViewExpanded(const QModelIndex& index, bool expanded);
  void OnCurrentChanged(const QModelIndex& current);
  // ---- FormCalls
  WindowHandle Owner() override { return Widget(); }
  void EnableInput(bool enabled) override { setEnabled(enabled); }
  void SetBusy(bool busy) override;
  /// The keyboard focus to the tree, as after every command.
  void FocusTree() override;
  void LetMessagesThrough() override;
  std::string DateTime() override { return LocaleDateTime(); }
  std::string SizeMessage(const std::string& path, std::uintmax_t bytes) override {
    return LocaleSizeMessage(path, bytes);
  }
  // ---- TreeCalls
  void SetTreeVisible(bool visible) override;
  void ShowExpandedFlags() override;
  void ScrollToTop(NodeIndex index) override;
  void ScrollToMiddle(NodeIndex index) override;
  FindAnswer RunFindDialog(bool moreChecked) override;

  /// Makes the tree's column at least as wide as its widest open row. Costs one walk over
  /// the open rows; in a fixed-pitch face only texts beyond ASCII are measured.
  void FitColumnToRows();

  WindowServices* services_;
  PlixoForm form_;
  ReferenceTree tree_;
  ReferenceTreeModel* model_ = nullptr;  // child QObject

  QWidget* client_ = nullptr;
  QTreeView* tvwRef_ = nullptr;
  QLabel* lbl_ = nullptr;
  ColorkeyPanel* picColorkey_ = nullptr;
  QProgressBar* pgb_ = nullptr;
  QLabel* lblLoading_ = nullptr;
  QLabel* lblDirty_ = nullptr;
  QLabel* imgZarno_ = nullptr;
  PlixoMenus menus_;

  std::vector<DrawnPiece> pieces_;
  float progressValue_ = 0;
  NodeIndex selectedNode_ = 0;
  std::function<void(NodeIndex)> onNodeActivated_;
  bool syncingView_ = false;  // the window itself is changing the view
  bool treeHandedOut_ = false;
  qint64 lastSyncMs_ = -1;
  qint64 lastYieldMs_ = -1;  // when Yield last let the messages through
  QPoint centredAt_;        // where the window was put in the middle of the screen; null once done
  QSize centredWith_;       // the frame it was centred with
  bool centred_ = false;    // the first display's corrections are under way
};

}  // namespace plixo
