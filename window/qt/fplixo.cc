#include "window/qt/fplixo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFrame>
#include <QHelpEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QWindow>

#include "window/finally.h"
#include "window/mapi.h"
#include "window/qt/artwork.h"
#include "window/qt/desktop_services.h"
#include "window/qt/ffind.h"
#include "window/qt/font_fallback.h"
#include "window/qt/reference_tree_model.h"
#include "window/qt/screen_pointer.h"

namespace plixo {

/// The colour-key panel: keeps what was drawn on it last until it is drawn anew.
class ColorkeyPanel : public QFrame {
 public:
  explicit ColorkeyPanel(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
  }

  void SetPieces(const std::vector<DrawnPiece>& pieces) {
    // Form_Paint calls this on each paint of the client area, so unchanged pieces must not
    // schedule another repaint.
    if (pieces == pieces_) return;
    pieces_ = pieces;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    {
      // The inner scope ends this painter before the base class opens its own; Qt allows one
      // active painter per widget.
      QPainter p(this);
      p.fillRect(rect(), Qt::white);
      p.setFont(font());
      const QFontMetrics metrics(font());
      const QPoint origin = contentsRect().topLeft();
      for (const DrawnPiece& piece : pieces_) {
        p.setPen(ToQColor(piece.color));
        // drawText wants the baseline, while piece.y is the top of the line, so the ascent is
        // added.
        p.drawText(origin + QPoint(piece.x, piece.y + metrics.ascent()),
                   QString::fromStdString(piece.text));
      }
    }
    QFrame::paintEvent(event);  // the frame over the content
  }

 private:
  std::vector<DrawnPiece> pieces_;
};

namespace {

// Milliseconds since the first call, so only differences mean anything. The first call can return
// 0, which is why callers test a stored time with >= 0 before using it.
qint64 NowMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

QString FromUtf8(const std::string& text) {
  // The explicit size keeps text after an embedded zero byte.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

/// `palette` with the colours of its active group also for the disabled state: a disabled
/// window keeps the look of its controls, so that the status shown while it works stays
/// readable.
QPalette SameWhenDisabled(QPalette palette) {
  for (int role = 0; role < QPalette::NColorRoles; ++role) {
    const auto r = static_cast<QPalette::ColorRole>(role);
    palette.setBrush(QPalette::Disabled, r, palette.brush(QPalette::Active, r));
  }
  return palette;
}

}  // namespace

fPlixo::fPlixo(WindowServices* services, QWidget* parent)
    : QMainWindow(parent), services_(services != nullptr ? services : &DesktopServices()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromLatin1(kCaption));
  setWindowIcon(WindowIcon());
  model_ = new ReferenceTreeModel(tree_, this);
  BuildControls();
  BuildMenus();
  PlaceAll();
  tvwRef_->setFocus();  // the first in the tab order has the focus when the window opens

  // Client area of the design size; the window with its frame centred on the screen.
  const int w = TwipsToPixels(PlixoForm::kClientWidth, DpiX());
  const int h = TwipsToPixels(PlixoForm::kClientHeight, DpiY());
  resize(w, h + menuBar()->sizeHint().height());
  CentreOnScreen(FrameOfOtherWindows());

  Form_Load();
}

namespace {

/// What the window manager's frame adds to a shown window's size, as the window system
/// tells it now.
QSize FrameAround(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  if (handle == nullptr) return QSize(0, 0);
  const QMargins m = handle->frameMargins();
  return QSize(m.left() + m.right(), m.top() + m.bottom());
}

}  // namespace

QSize fPlixo::FrameOfOtherWindows() const {
  // The frame is the window manager's and known only once a window is shown: the frame
  // of a window shown already (the environment's) is the best guess before.
  for (QWidget* other : QApplication::topLevelWidgets()) {
    if (other == this || !other->isVisible() || other->isMinimized() || other->isMaximized() ||
        other->isFullScreen() || (other->windowFlags() & Qt::FramelessWindowHint) ||
        other->windowType() != Qt::Window) {
      continue;
    }
    if (const QSize extra = FrameAround(*other); extra.width() > 0 || extra.height() > 0) return extra;
  }
  return QSize(0, 0);
}

void fPlixo::CentreOnScreen(const QSize& frame) {
  QRect outer(QPoint(0, 0), size() + frame);
  outer.moveCenter(screen()->availableGeometry().center());
  move(outer.topLeft());  // a window's position is its frame's
  centredAt_ = outer.topLeft();
  centredWith_ = frame;
}

fPlixo::~fPlixo() {
  // Closing has already unloaded the form in closeEvent; this covers a window that is deleted
  // without being closed.
  if (!form_.Unloaded()) Form_Unload();
}

void fPlixo::BuildControls() {
  client_ = new QWidget(this);
  QPalette back = client_->palette();
  back.setColor(QPalette::Window, ToQColor(PlixoForm::kWindowBack));
  client_->setPalette(back);
  client_->setAutoFillBackground(true);
  client_->installEventFilter(this);
  setCentralWidget(client_);
  const QFont formFont = FontFor(QStringLiteral("MS Sans Serif"), 8);

  // In tab order; the tree is first and has the focus when the window opens.
  tvwRef_ = new QTreeView(client_);
  tvwRef_->setModel(model_);
  tvwRef_->setHeaderHidden(true);
  tvwRef_->setUniformRowHeights(true);
  tvwRef_->setSelectionMode(QAbstractItemView::SingleSelection);
  tvwRef_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvwRef_->setAnimated(false);
  tvwRef_->setFont(FontFor(QStringLiteral("Fixedsys"), 9));
  tvwRef_->setFocusPolicy(Qt::StrongFocus);
  // Whole rows, never cut with an ellipsis: the one column fills the control and is at
  // least as wide as the widest open row (FitColumnToRows); the tree scrolls sideways
  // when that is wider than the control.
  tvwRef_->setTextElideMode(Qt::ElideNone);
  tvwRef_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  tvwRef_->header()->setStretchLastSection(true);
  connect(tvwRef_, &QTreeView::expanded, this,
          [this](const QModelIndex& index) { OnViewExpanded(index, true); });
  connect(tvwRef_, &QTreeView::collapsed, this,
          [this](const QModelIndex& index) { OnViewExpanded(index, false); });
  connect(tvwRef_, &QTreeView::activated, this, [this](const QModelIndex& index) {
    const NodeIndex node = model_->NodeOf(index);
    if (node == 0 || !onNodeActivated_) return;
    onNodeActivated_(node);
    // Going to the code raises the owner's window; this one stays above it, while the
    // code window keeps the keyboard.
    if (isVisible() && !isMinimized()) raise();
  });
  tvwRef_->viewport()->installEventFilter(this);  // the tooltips of rows cut off
  connect(tvwRef_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { OnCurrentChanged(current); });

  lbl_ = new QLabel(QStringLiteral("Color Key"), client_);
  lbl_->setFont(formFont);
  QPalette black = lbl_->palette();
  black.setColor(QPalette::WindowText, Qt::black);
  lbl_->setPalette(black);

  picColorkey_ = new ColorkeyPanel(client_);
  picColorkey_->setFont(FontFor(QStringLiteral("Arial"), 9, true));
  picColorkey_->setToolTip(QStringLiteral("Color Key"));
  picColorkey_->setEnabled(false);
  picColorkey_->setAttribute(Qt::WA_OpaquePaintEvent);

  pgb_ = new QProgressBar(client_);
  pgb_->setRange(0, kProgressMax * PlixoForm::kProgressScale);
  pgb_->setValue(0);
  pgb_->setTextVisible(false);
  pgb_->hide();

  lblLoading_ = new QLabel(client_);
  lblLoading_->setFont(formFont);

  lblDirty_ = new QLabel(QStringLiteral("Save your Project"), client_);
  lblDirty_->setFont(FontFor(QStringLiteral("MS Sans Serif"), 8.25, true));
  lblDirty_->setPalette(black);

  imgZarno_ = new QLabel(client_);
  imgZarno_->setFrameStyle(QFrame::Box | QFrame::Plain);
  imgZarno_->setLineWidth(1);
  imgZarno_->setAlignment(Qt::AlignCenter);
  imgZarno_->setPixmap(QPixmap::fromImage(ZarnoLogo()));
  imgZarno_->hide();

  for (QWidget* w : std::initializer_list<QWidget*>{lbl_, pgb_, lblLoading_, lblDirty_, imgZarno_}) {
    w->setFocusPolicy(Qt::NoFocus);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{tvwRef_, lbl_, pgb_, lblLoading_, lblDirty_, imgZarno_}) {
    w->setPalette(SameWhenDisabled(w->palette()));
  }
}

void fPlixo::BuildMenus() {
  QMenuBar* bar = menuBar();
  menus_.mnuFile = bar->addMenu(QStringLiteral("File"));
  menus_.mnuSave = menus_.mnuFile->addAction(QStringLiteral("Save"));
  menus_.mnuFile->addSeparator();
  menus_.mnuClose = menus_.mnuFile->addAction(QStringLiteral("Close"));
  menus_.mnuClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  menus_.mnuPlixo = bar->addMenu(QStringLiteral("Plixo"));
  menus_.mnuCopy = menus_.mnuPlixo->addAction(QStringLiteral("Copy to Clipboard"));
  menus_.mnuPlixo->addSeparator();
  menus_.mnuExpand = menus_.mnuPlixo->addAction(QStringLiteral("Expand all"));
  menus_.mnuCollapse = menus_.mnuPlixo->addAction(QStringLiteral("Collapse all"));
  menus_.mnuPlixo->addSeparator();
  menus_.mnuFind = menus_.mnuPlixo->addAction(QStringLiteral("Find..."));
  menus_.mnuFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));

  menus_.mnuHelp = bar->addMenu(QStringLiteral("?"));
  menus_.mnuAbout = menus_.mnuHelp->addAction(QStringLiteral("About"));
  menus_.mnuHelp->addSeparator();
  menus_.mnuMail = menus_.mnuHelp->addAction(QStringLiteral("Send Me Mail"));

  // Ctrl+Q and Ctrl+F work only while this window is the active one.
  for (QAction* a : {menus_.mnuClose, menus_.mnuFind}) a->setShortcutContext(Qt::WindowShortcut);
  connect(menus_.mnuSave, &QAction::triggered, this, [this] { mnuSave_Click(); });
  connect(menus_.mnuClose, &QAction::triggered, this, [this] { mnuClose_Click(); });
  connect(menus_.mnuCopy, &QAction::triggered, this, [this] { mnuCopy_Click(); });
  connect(menus_.mnuExpand, &QAction::triggered, this, [this] { mnuExpand_Click(); });
  connect(menus_.mnuCollapse, &QAction::triggered, this, [this] { mnuCollapse_Click(); });
  connect(menus_.mnuFind, &QAction::triggered, this, [this] { mnuFind_Click(); });
  connect(menus_.mnuAbout, &QAction::triggered, this, [this] { mnuAbout_Click(); });
  connect(menus_.mnuMail, &QAction::triggered, this, [this] { mnuMail_Click(); });
}

// ---------------------------------------------------------------- geometry

double fPlixo::DpiX() const { return screen()->logicalDotsPerInchX(); }
double fPlixo::DpiY() const { return screen()->logicalDotsPerInchY(); }

QWidget* fPlixo::picColorkey() const { return picColorkey_; }

QWidget* fPlixo::ControlWidget(Control control) const {
  switch (control) {
    case Control::tvwRef: return tvwRef_;
    case Control::lbl: return lbl_;
    case Control::picColorkey: return picColorkey_;
    case Control::pgb: return pgb_;
    case Control::lblLoading: return lblLoading_;
    case Control::lblDirty: return lblDirty_;
    case Control::imgZarno: return imgZarno_;
  }
  // Reached only by a value that is no enumerator. Place uses the result unchecked, so a new
  // Control needs its own case above.
  return nullptr;
}

// Moves one control to the rectangle form_ holds for it, converting each value at the current
// screen resolution. It changes nothing in form_, so it can be repeated freely.
void fPlixo::Place(Control control) {
  const TwipRect& r = form_.Twips(control);
  const double dx = DpiX();
  const double dy = DpiY();
  QWidget* widget = ControlWidget(control);
  int width = TwipsToPixels(r.width, dx);
  if (control == Control::lbl || control == Control::lblDirty) {
    // A fixed caption is never cut: the stand-in faces run a little wider than the faces
    // the design was measured with.
    width = std::max(width, widget->sizeHint().width());
  }
  widget->setGeometry(TwipsToPixels(r.left, dx), TwipsToPixels(r.top, dy), width,
                      TwipsToPixels(r.height, dy));
}

void fPlixo::PlaceAll() {
  // Relies on the Control values running from 0 to kControlCount - 1 without gaps.
  for (int i = 0; i < kControlCount; ++i) Place(static_cast<Control>(i));
}

// The client area in twips, the unit form_ computes in: 400 pixels at 96 dpi are 6000 twips.
int fPlixo::ScaleWidth() const { return PixelsToTwips(client_->width(), DpiX()); }
int fPlixo::ScaleHeight() const { return PixelsToTwips(client_->height(), DpiY()); }

void fPlixo::SetClientSizeTwips(int width, int height) {
  // Once visible, the real difference between window and client area is known. Before that the
  // layout has not run, so the menu bar's size hint has to do.
  const int extra = isVisible() ? this->height() - client_->height() : menuBar()->sizeHint().height();
  resize(TwipsToPixels(width, DpiX()), TwipsToPixels(height, DpiY()) + extra);
}

// ---------------------------------------------------------------- members

void fPlixo::Colorkey(int index, const std::string& label) { form_.SetColorkey(index, label); }

void fPlixo::ResetColorKey() { form_.ResetColorKey(); }

void fPlixo::SetAnalysisFailure(const std::string& why) {
  form_.SetAnalysisFailure(why);
  // The partial tree as far as it got, and the panel that says why it ends there.
  if (why.empty()) {
    Form_Paint();
  } else {
    Repaint();
  }
}

// ---------------------------------------------------------------- events

void fPlixo::Form_Load() { form_.Load(DpiX(), DpiY()); }

void fPlixo::Form_Resize() {
  // The form gets the size in twips and the window state, and hands back each control to be placed
  // through the callback.
  form_.Resize(ScaleWidth(), ScaleHeight(), WindowState(), [this](Control c) { Place(c); });
}

void fPlixo::Form_Paint() {
  const QFontMetrics metrics(picColorkey_->font());
  pieces_ = form_.ArrangeColorkey(metrics.height(), AverageCharWidth(picColorkey_->font()));
  picColorkey_->SetPieces(pieces_);
}

void fPlixo::Form_Unload() { form_.Unload(); }

void fPlixo::closeEvent(QCloseEvent* event) {
  // A disabled window is in the middle of a command that holds on to it.
  if (!isEnabled()) {
    event->ignore();
    return;
  }
  // The base class settles whether the close is accepted, and only then is the form unloaded. The
  // later deletion finds it unloaded and does not repeat the step.
  QMainWindow::closeEvent(event);
  if (event->isAccepted() && !form_.Unloaded()) Form_Unload();
}

void fPlixo::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // The window state is an input of the layout, so a change of state needs a new layout even if no
  // resize event follows.
  if (event->type() == QEvent::WindowStateChange) Form_Resize();
  // Disabling the window took the focus from the tree; it comes back with the window.
  if (event->type() == QEvent::EnabledChange && isEnabled()) FocusTree();
}

void fPlixo::FocusTree() {
  // A disabled window cannot pass on the focus. isVisibleTo asks whether the tree would show along
  // with the window, so this also works before the window itself is shown.
  if (isEnabled() && tvwRef_->isVisibleTo(this)) tvwRef_->setFocus(Qt::OtherFocusReason);
}

void fPlixo::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  Form_Paint();
  if (!centred_) {
    // Shown for the first time: the real frame is known once the window manager has put
    // it around the window, soon after. A window that still stands where it was put is
    // centred with it, once.
    centred_ = true;
    for (const int ms : {0, 50, 150, 400}) {
      QTimer::singleShot(ms, this, [this] {
        if (centredAt_.isNull() || pos() != centredAt_) return;
        const QSize frame = FrameAround(*this);
        if (frame.width() <= 0 && frame.height() <= 0) return;
        if (frame != centredWith_) CentreOnScreen(frame);
        centredAt_ = QPoint();  // done
      });
    }
  }
}

bool fPlixo::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ToolTip && tvwRef_ != nullptr && watched == tvwRef_->viewport()) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString text = CutRowText(help->pos());
    if (text.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), text, tvwRef_->viewport(),
                         tvwRef_->visualRect(tvwRef_->indexAt(help->pos())));
    }
    return true;
  }
  if (watched == client_) {
    if (event->type() == QEvent::Resize) {
      Form_Resize();
    } else if (event->type() == QEvent::Paint) {
      Form_Paint();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- opener

void fPlixo::SetDirtyVisible(bool visible) { lblDirty_->setVisible(visible); }
// Asks for the label's own setting, which holds even while the window is hidden. Qt takes a
// non-const pointer here but changes nothing through it.
bool fPlixo::DirtyVisible() const { return lblDirty_->isVisibleTo(const_cast<fPlixo*>(this)); }

int fPlixo::WindowState() const {
  const Qt::WindowStates s = windowState();
  // Tested first because a window minimised from the maximised state can carry both flags; it
  // counts as 1, not 2.
  if (s & Qt::WindowMinimized) return 1;
  if (s & (Qt::WindowMaximized | Qt::WindowFullScreen)) return 2;
  return 0;
}

void fPlixo::SetWindowState(int state) {
  // Drops the three size states but keeps other flags, such as the active one.
  const Qt::WindowStates keep =
      windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
  switch (state) {
    case 0: setWindowState(keep); break;
    case 1: setWindowState(keep | Qt::WindowMinimized); break;
    case 2: setWindowState(keep | Qt::WindowMaximized); break;
    default: break;  // not a window state
  }
}

void fPlixo::BringToTop() {
  raise();
  activateWindow();
}

void fPlixo::SetOwnerWindow(std::intptr_t handle) {
  // QWidget::find knows only widgets of this process. For any other handle it gives null, and the
  // window is left without an owner.
  QWidget* owner = handle != 0 ? QWidget::find(static_cast<WId>(handle)) : nullptr;
  // The handle may belong to a child widget; the owner has to be its top-level window.
  if (owner != nullptr) owner = owner->window();
  if (owner == parentWidget() || owner == this) return;
  // setParent hides the widget and may move it, so position and visibility are noted first and
  // restored afterwards.
  const QPoint place = pos();
  const bool shown = isVisible();
  setParent(owner, windowFlags());  // still a window of its own, now owned
  move(place);
  if (shown) show();
}

void fPlixo::SetNodeActivatedHandler(std::function<void(NodeIndex)> handler) {
  onNodeActivated_ = std::move(handler);
}

// ---------------------------------------------------------------- node view state

QModelIndex fPlixo::IndexOf(NodeIndex index) const { return model_->IndexOf(index); }

QString fPlixo::CutRowText(const QPoint& viewportPos) const {
  const QModelIndex index = tvwRef_->indexAt(viewportPos);
  if (!index.isValid()) return QString();
  // The row's item as it is drawn: from its indentation as wide as its text needs.
  const QRect cell = tvwRef_->visualRect(index);
  const QRect drawn(cell.topLeft(), QSize(tvwRef_->sizeHintForIndex(index).width(), cell.height()));
  if (tvwRef_->viewport()->rect().contains(drawn)) return QString();
  return index.data(Qt::DisplayRole).toString();
}

void fPlixo::SetNodeExpanded(NodeIndex index, bool expanded) {
  if (index < 1 || index > tree_.Count()) return;
  Node& node = tree_.Mutable(index);
  // Find passes its hits here whether or not they have children, so a leaf is ignored quietly.
  if (expanded && node.children == 0) return;  // a leaf cannot be expanded
  node.expanded = expanded;
  const QModelIndex mi = model_->IndexOf(index);
  // A node the view has not loaded yet keeps its expanded flag in the tree; ApplyNodeStateToView
  // opens it after the next reload.
  if (mi.isValid() && node.children > 0) {
    // setExpanded emits the same signals as a click. Muted, they do not run OnViewExpanded, and
    // the column is fitted once, below.
    syncingView_ = true;
    tvwRef_->setExpanded(mi, expanded);
    syncingView_ = false;
    FitColumnToRows();
  }
}

// Keeps at most one node selected, with selectedNode_ naming it and 0 meaning none. Numbers
// outside 1 to Count() are ignored.
void fPlixo::SetNodeSelected(NodeIndex index, bool selected) {
  if (index < 1 || index > tree_.Count()) return;
  if (!selected) {
    tree_.Mutable(index).selected = false;
    // The view is touched only if this node was the selected one, so clearing the flags of nodes
    // passed by a search costs little.
    if (selectedNode_ == index) {
      selectedNode_ = 0;
      syncingView_ = true;
      tvwRef_->selectionModel()->clear();
      syncingView_ = false;
    }
    return;
  }
  // The tree may have shrunk since the last selection, so the old number is checked before it is
  // used.
  if (selectedNode_ != 0 && selectedNode_ != index && selectedNode_ <= tree_.Count()) {
    tree_.Mutable(selectedNode_).selected = false;
  }
  tree_.Mutable(index).selected = true;
  selectedNode_ = index;
  syncingView_ = true;
  tvwRef_->selectionModel()->setCurrentIndex(model_->IndexOf(index),
                                             QItemSelectionModel::ClearAndSelect);
  syncingView_ = false;
}

void fPlixo::EnsureNodeVisible(NodeIndex index) {
  if (index < 1 || index > tree_.Count()) return;
  tree_.EnsureVisible(index);
  syncingView_ = true;
  // Climbs from the parent to the root, whose parent is 0. For node 7 in the find tests this opens
  // 6, 5 and 1; the node itself is left as it is.
  for (NodeIndex p = tree_[index].parent; p != 0; p = tree_[p].parent) {
    tvwRef_->setExpanded(model_->IndexOf(p), true);
  }
  syncingView_ = false;
  // Opened rows can widen the column, so it is fitted before scrollTo works out how far to scroll.
  FitColumnToRows();
  syncingView_ = true;
  tvwRef_->scrollTo(model_->IndexOf(index));
  syncingView_ = false;
}

void fPlixo::OnViewExpanded(const QModelIndex& index, bool expanded) {
  // Only changes made by the user pass; code that opens or closes rows updates the tree itself.
  if (syncingView_) return;
  const NodeIndex node = model_->NodeOf(index);
  if (node != 0 && node <= tree_.Count()) tree_.Mutable(node).expanded = expanded;
  FitColumnToRows();
}

void fPlixo::FitColumnToRows() {
  QHeaderView* header = tvwRef_->header();
  // Between two reloads the tree and the model can differ in size, so only numbers valid in both
  // are used.
  const NodeIndex count = std::min<NodeIndex>(tree_.Count(), model_->LoadedCount());
  if (count < 1) {
    // An empty tree lifts the minimum, so an earlier wide tree leaves no sideways scrolling
    // behind.
    header->setMinimumSectionSize(0);
    return;
  }
  // A row's width: its indentation, the item's margins and its text. In a fixed-pitch face
  // an ASCII text's width follows from its length. Other texts are estimated from their
  // characters' advances (a character beyond ASCII at the face's widest) and measured
  // exactly, the widest estimates first, up to kExactBudget of them; the estimate of the
  // rest, with room for kerning, still counts, so that no row is cut.
  constexpr size_t kExactBudget = 20000;
  const QFont font = tvwRef_->font();
  const QFontMetrics metrics(font);
  const QFontMetricsF metricsF(font);
  const bool fixedPitch = QFontInfo(font).fixedPitch();
  std::array<double, 128> advance{};
  for (int c = 0; c < 128; ++c) advance[static_cast<size_t>(c)] = metricsF.horizontalAdvance(QChar(c));
  const double widest = metricsF.maxWidth();
  const int indentation = tvwRef_->indentation();
  const int rootLevels = tvwRef_->rootIsDecorated() ? 1 : 0;
  // What the first row needs beyond its text: a hint of 90 pixels for a text of 84 gives margins
  // of 6. It is taken as the same for the other rows.
  const int margins = std::max(0, tvwRef_->sizeHintForIndex(model_->IndexOf(1)).width() -
                                      metrics.horizontalAdvance(FromUtf8(tree_[1].text)));
  std::vector<int> widthOfLength;  // fixed pitch: the width of an ASCII text of each length
  const auto asciiWidth = [&](size_t length) {
    // Grows the table up to the wanted length, so each length is measured once however many rows
    // share it.
    while (widthOfLength.size() <= length) {
      widthOfLength.push_back(metrics.horizontalAdvance(
          QString(static_cast<qsizetype>(widthOfLength.size()), QLatin1Char('x'))));
    }
    return widthOfLength[length];
  };

  // Nodes added since the view last loaded are not shown yet.
  const auto shown = [&](NodeIndex n) {
    while (n > count) n = tree_.Next(n);
    // Next gives 0 after the last sibling, and 0 also ends the loop, so the result is either a
    // loaded node or 0.
    return n;
  };

  int best = 0;
  std::vector<std::pair<double, NodeIndex>> estimated;  // lead and text estimated, node
  for (NodeIndex i = 1; i != 0;) {
    const Node& node = tree_[i];
    // With level 2, a decorated root, an indentation of 20 and margins of 6, the text starts after
    // (2 + 1) * 20 + 6 = 66 pixels.
    const int lead = (node.level + rootLevels) * indentation + margins;
    bool ascii = true;
    double estimate = 0;
    for (const char ch : node.text) {
      const auto byte = static_cast<unsigned char>(ch);
      if (byte < 0x80) {
        estimate += advance[byte];
      } else {
        ascii = false;
        // The following bytes of a UTF-8 character lie between 0x80 and 0xBF and add nothing, so a
        // two-byte letter such as 0xC3 0xA4 counts once.
        if (byte >= 0xC0) estimate += widest;  // the first byte of a character
      }
    }
    if (fixedPitch && ascii) {
      best = std::max(best, lead + asciiWidth(node.text.size()));
    } else {
      estimated.emplace_back(lead + estimate, i);
    }
    // The next open row: the first child of an open node, else the next sibling of the
    // nearest node that has one.
    NodeIndex next = node.expanded ? shown(tree_.Child(i)) : 0;
    // Running out of parents leaves 0, which ends the walk. The children of a closed node are not
    // visited, so a closed branch costs no time.
    for (NodeIndex up = i; next == 0 && up != 0; up = tree_[up].parent) next = shown(tree_.Next(up));
    i = next;
  }
  auto measuredEnd = estimated.end();
  if (estimated.size() > kExactBudget) {
    measuredEnd = estimated.begin() + static_cast<std::ptrdiff_t>(kExactBudget);
    // Brings the widest estimates to the front without sorting them. With 25000 rows, 20000 are
    // measured exactly and the other 5000 count by their largest estimate.
    std::nth_element(estimated.begin(), measuredEnd - 1, estimated.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    double rest = 0;
    for (auto it = measuredEnd; it != estimated.end(); ++it) rest = std::max(rest, it->first);
    // Five per cent and two pixels of room: an estimate of 400 becomes 422.
    best = std::max(best, static_cast<int>(std::ceil(rest * 1.05 + 2)));
  }
  for (auto it = estimated.begin(); it != measuredEnd; ++it) {
    const Node& node = tree_[it->second];
    // Worked out again because the stored estimate holds lead and text as one sum.
    const int lead = (node.level + rootLevels) * indentation + margins;
    best = std::max(best, lead + metrics.horizontalAdvance(FromUtf8(node.text)));
  }
  // Only a minimum: the stretched section still fills a control that is wider.
  header->setMinimumSectionSize(best);
}

// Moves the selected flag in the tree to the row the user went to. A node number the tree no
// longer has ends as 0, no selection.
void fPlixo::OnCurrentChanged(const QModelIndex& current) {
  if (syncingView_) return;
  const NodeIndex node = model_->NodeOf(current);
  if (selectedNode_ != 0 && selectedNode_ <= tree_.Count()) {
    tree_.Mutable(selectedNode_).selected = false;
  }
  selectedNode_ = node <= tree_.Count() ? node : 0;
  if (selectedNode_ != 0) tree_.Mutable(selectedNode_).selected = true;
}

void fPlixo::SyncModel(bool throttle) {
  // Nodes can change without their number changing, so having handed out the tree counts as a
  // change by itself.
  const bool changed = treeHandedOut_ || tree_.Count() != model_->LoadedCount();
  if (!changed) return;
  const qint64 now = NowMs();
  // Leaves treeHandedOut_ set, so a skipped reload is made up for later: after a load at 1000 ms,
  // a throttled call at 1200 does nothing and one at 1250 reloads.
  if (throttle && lastSyncMs_ >= 0 && now - lastSyncMs_ < 250) return;
  // Signals caused by the reload must not be taken for user actions and written into the tree.
  syncingView_ = true;
  model_->Reload();
  syncingView_ = false;
  ApplyNodeStateToView();
  treeHandedOut_ = false;
  lastSyncMs_ = now;
}

// Carries the tree's flags over to a freshly reloaded view. It opens rows but closes none, so it
// belongs after Reload. If nodes 3 and 7 are both flagged as selected, 7 wins and the flag of 3 is
// cleared.
void fPlixo::ApplyNodeStateToView() {
  syncingView_ = true;
  selectedNode_ = 0;
  const NodeIndex n = tree_.Count();
  for (NodeIndex i = 1; i <= n; ++i) {
    const Node& node = tree_[i];
    if (node.expanded && node.children > 0) tvwRef_->setExpanded(model_->IndexOf(i), true);
    if (node.selected) {
      if (selectedNode_ != 0) tree_.Mutable(selectedNode_).selected = false;
      selectedNode_ = i;
    }
  }
  if (selectedNode_ != 0) {
    tvwRef_->selectionModel()->setCurrentIndex(model_->IndexOf(selectedNode_),
                                               QItemSelectionModel::ClearAndSelect);
  }
  syncingView_ = false;
  FitColumnToRows();
}

// ---------------------------------------------------------------- ReferenceView

ReferenceTree& fPlixo::Tree() {
  // Only this call raises the flag. Later changes through a kept reference are noticed just by a
  // different node count, so fetch the tree anew before editing nodes in place.
  treeHandedOut_ = true;
  return tree_;
}

void fPlixo::SetLogoVisible(bool visible) { imgZarno_->setVisible(visible); }
void fPlixo::SetProgressVisible(bool visible) { pgb_->setVisible(visible); }

void fPlixo::SetProgressValue(float value) {
  progressValue_ = value;
  pgb_->setValue(PlixoForm::ProgressSteps(value));
}

void fPlixo::SetStatusCaption(const std::string& caption) { lblLoading_->setText(FromUtf8(caption)); }
void fPlixo::SetStatusVisible(bool visible) { lblLoading_->setVisible(visible); }

void fPlixo::ShowWindow() {
  // Not throttled, so the window appears with the nodes present at this moment.
  SyncModel(false);
  show();
}

void fPlixo::Repaint() {
  SyncModel(false);
  Form_Paint();
  // Paints at once instead of queueing the event, so the result shows even while the caller keeps
  // the event loop waiting.
  repaint();
}

void fPlixo::SetTreeFontName(const std::string& face) {
  // Keeps the current size. A font sized in pixels reports -1 here, which FontFor ignores.
  QFont font = FontFor(FromUtf8(face), tvwRef_->font().pointSizeF());
  tvwRef_->setFont(font);
  // Row widths depend on the font, so the column is fitted again.
  FitColumnToRows();
}

void fPlixo::SetTreeFontSize(double points) {
  if (points <= 0) return;  // the font keeps its size
  QFont font = tvwRef_->font();
  font.setPointSizeF(points);
  tvwRef_->setFont(font);
  FitColumnToRows();
}

void fPlixo::SetReportFontName(const std::string& face) { form_.SetReportFontName(face); }
void fPlixo::SetReportFontSize(double points) { form_.SetReportFontSize(points); }

void fPlixo::SetBusyPointer(bool busy) { SetScreenBusy(busy); }

void fPlixo::Yield() {
  // The analysis yields tens of thousands of times; letting the messages through once a
  // frame (16 ms) keeps the window as live (it repaints at screen rate) at a fraction of
  // the cost.
  const qint64 now = NowMs();
  if (lastYieldMs_ >= 0 && now - lastYieldMs_ < 16) return;
  SyncModel(true);
  // Handlers for user input run inside this call, so menu commands can act on the window before it
  // returns.
  QCoreApplication::processEvents();
  // Taken after the messages were handled, so slow handling does not use up the pause: if it ends
  // at 130 ms, the next round comes at 146 at the earliest.
  lastYieldMs_ = NowMs();
}

// Blocks the thread and handles no messages meanwhile; zero or a negative time returns at once.
void fPlixo::Sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// ---------------------------------------------------------------- commands

void fPlixo::mnuClose_Click() { close(); }

void fPlixo::mnuExpand_Click() { ExpandAll(tree_, *this, *this); }
void fPlixo::mnuCollapse_Click() { CollapseAll(tree_, *this, *this); }
void fPlixo::mnuFind_Click() { Find(tree_, *this, *this); }

void fPlixo::SetTreeVisible(bool visible) { tvwRef_->setVisible(visible); }

void fPlixo::ShowExpandedFlags() {
  const NodeIndex n = std::min<NodeIndex>(tree_.Count(), model_->LoadedCount());
  bool allOpen = true, allClosed = true;
  for (NodeIndex i = 1; i <= n; ++i) {
    const Node& node = tree_[i];
    if (node.children == 0) continue;
    (node.expanded ? allClosed : allOpen) = false;
  }
  syncingView_ = true;
  Finally synced([this] { syncingView_ = false; });
  if (allOpen) {
    tvwRef_->expandAll();
  } else if (allClosed) {
    tvwRef_->collapseAll();
  } else {
    for (NodeIndex i = 1; i <= n; ++i) {
      if (tree_[i].children > 0) tvwRef_->setExpanded(model_->IndexOf(i), tree_[i].expanded);
    }
  }
  FitColumnToRows();
}

void fPlixo::ScrollToTop(NodeIndex index) {
  if (index < 1 || index > tree_.Count()) return;
  tvwRef_->scrollTo(model_->IndexOf(index), QAbstractItemView::PositionAtTop);
}

void fPlixo::ScrollToMiddle(NodeIndex index) {
  if (index < 1 || index > tree_.Count()) return;
  tvwRef_->scrollTo(model_->IndexOf(index), QAbstractItemView::PositionAtCenter);
}

FindAnswer fPlixo::RunFindDialog(bool moreChecked) {
  auto dialog = std::make_unique<fFind>(this);
  dialog->move(pos() + QPoint(TwipsToPixels(600, DpiX()), TwipsToPixels(600, DpiY())));
  dialog->ckMore()->setChecked(moreChecked);
  services_->RunModal(static_cast<QWidget*>(dialog.get()));
  return {dialog->ResultText().toStdString(), dialog->ckWholeWord()->isChecked()};
}

void fPlixo::SetBusy(bool busy) { SetScreenBusy(busy); }
void fPlixo::LetMessagesThrough() { QCoreApplication::processEvents(); }

void fPlixo::mnuCopy_Click() { form_.Copy(tree_, *services_, *this); }
void fPlixo::mnuSave_Click() { form_.Save(tree_, *services_, *this, *this, "rtf"); }

void fPlixo::mnuAbout_Click() {
  AboutTexts texts = PlixoForm::About();
  // Adds what only the running system knows, as product name followed by kernel type and version
  // in brackets.
  texts.systemLine = (QSysInfo::prettyProductName() + QStringLiteral(" (") +
                      QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion() +
                      QLatin1Char(')')).toStdString();
  services_->ShowAbout(Widget(), texts);
}

void fPlixo::mnuMail_Click() { mAPI::SendMail(Widget(), *services_); }

}  // namespace plixo
