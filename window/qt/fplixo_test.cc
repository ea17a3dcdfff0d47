/*
 * Drives a real reference window through its public members and checks its layout, menus,
 * painting, focus and tree view, with the services behind the window replaced by a fake. The
 * fixture clears the mPlixo state and builds a new, hidden window for each of its tests, so a test
 * that needs an exposed window or real events calls Show() first. Tree tests fill the tree behind
 * the window's back and then call Repaint or Yield, which brings the view up to it. Places are
 * compared in twips and row sizes in pixels, mostly relative to what the view reports, so that
 * they hold for other fonts and resolutions. The last two tests work without the fixture, because
 * they need another window first or the real save dialog.
 */
#include "window/qt/fplixo.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QToolTip>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include "analysis/color_key.h"
#include "shared/mplixo.h"
#include "window/qt/desktop_services.h"
#include "window/qt/ffind.h"
#include "window/qt/font_fallback.h"
#include "window/qt/gui_test_support.h"
#include "window/qt/reference_tree_model.h"
#include "window/qt/screen_pointer.h"

namespace plixo {
namespace {

using testing::FakeServices;

// The window may destroy itself during a test, so the fixture holds it in a QPointer and deletes
// whatever is left. The services are a member and so outlive the window, as the window requires.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the constructor, which runs Form_Load and would otherwise start from
    // the state the previous test left in mPlixo.
    mPlixo::ResetAll();
    window_ = new fPlixo(&services_);
    // The fake can be told of the window only now, since the window's constructor already needs
    // the services.
    services_.window = window_;
  }
  void TearDown() override {
    // A test that closed or deleted the window leaves the QPointer null, and deleting null does
    // nothing.
    delete window_.data();
    // The busy pointer belongs to the application and not to the window, so it would carry over
    // into the next test.
    SetScreenBusy(false);
  }
  void Show() {
    window_->show();
    // An ASSERT in a helper leaves only the helper: after a failure here the calling test still
    // runs on, with the failure recorded.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  }
  /// Resizes the client area and lets the resize through.
  void ResizeClient(int width, int height) {
    window_->SetClientSizeTwips(width, height);
    // The layout runs on the resize event, so the places are read only after the events were
    // processed.
    QCoreApplication::processEvents();
  }

  FakeServices services_;
  QPointer<fPlixo> window_;
};

TEST_F(WindowTest, DesignPropertiesOfTheWindow) {
  EXPECT_EQ(window_->windowTitle(), QString("Zarno's VB Cross Reference"));
  EXPECT_FALSE(window_->windowIcon().isNull());
  EXPECT_TRUE(window_->testAttribute(Qt::WA_DeleteOnClose));
  Show();
  // The client area without the menu bar. At 96 dpi a pixel is 15 twips, so this design size is
  // 362 by 453 pixels.
  EXPECT_EQ(window_->ScaleWidth(), 5430);
  EXPECT_EQ(window_->ScaleHeight(), 6795);
  EXPECT_EQ(window_->centralWidget()->palette().color(QPalette::Window), QColor(0xE0, 0xE0, 0xE0));
  EXPECT_EQ(window_->focusWidget(), window_->tvwRef());
}

// Checks the places before the first display, while the layout steps that depend on the window's
// size have not yet moved anything. Compare TheFirstDisplayRunsTheLayout, where the heading and
// the bar differ.
TEST_F(WindowTest, ControlsStartAtTheirDesignPlaces) {
  struct Case {
    Control control;
    TwipRect place;
    bool visible;
  };
  const Case cases[] = {
      {Control::tvwRef, {90, 1455, 5250, 5235}, true},
      {Control::lbl, {2445, 75, 675, 210}, true},
      {Control::picColorkey, {2430, 300, 2910, 1005}, true},
      {Control::pgb, {90, 765, 1635, 240}, false},
      {Control::lblLoading, {90, 435, 2085, 195}, true},
      {Control::lblDirty, {90, 1155, 1530, 195}, true},
      {Control::imgZarno, {90, 300, 825, 765}, false},
  };
  const double dx = window_->DpiX();
  const double dy = window_->DpiY();
  // Indexed by the value of the Control enumerator, so the order here must be that of the
  // enumeration. A control inserted there needs its widget at the same position here.
  QWidget* widgets[] = {window_->tvwRef(),     window_->lbl(),      window_->picColorkey(),
                        window_->pgb(),        window_->lblLoading(), window_->lblDirty(),
                        window_->imgZarno()};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.control));
    EXPECT_EQ(window_->Twips(c.control), c.place);
    QWidget* w = widgets[static_cast<int>(c.control)];
    // Each twip value is converted on its own, as when a control is placed. Adding left and width
    // first and converting the sum could round to another pixel.
    const QRect px(TwipsToPixels(c.place.left, dx), TwipsToPixels(c.place.top, dy),
                   TwipsToPixels(c.place.width, dx), TwipsToPixels(c.place.height, dy));
    EXPECT_EQ(w->pos(), px.topLeft());
    EXPECT_EQ(w->height(), px.height());
    if (c.control == Control::lbl || c.control == Control::lblDirty) {
      // A caption is never cut, whatever the stand-in face's widths.
      EXPECT_GE(w->width(), px.width());
      EXPECT_GE(w->width(), w->sizeHint().width());
    } else {
      EXPECT_EQ(w->width(), px.width());
    }
    // The window is still hidden, so isVisible() would be false for every control. isVisibleTo
    // tells whether the control would show once the window does.
    EXPECT_EQ(w->isVisibleTo(window_), c.visible);
  }
  // The gaps are what the design size leaves beside the tree: 5430 - 5250 = 180 across and 6795 -
  // 5235 = 1560 down. Later resizes subtract them from the client size.
  EXPECT_EQ(window_->TreeWidthGap(), 180);
  EXPECT_EQ(window_->TreeHeightGap(), 1560);
}

TEST_F(WindowTest, TheFirstDisplayRunsTheLayout) {
  Show();
  // At the design size the tree and the panel stay; the heading moves in line with the
  // panel and the bar grows up to the heading.
  EXPECT_EQ(window_->Twips(Control::tvwRef), (TwipRect{90, 1455, 5250, 5235}));
  EXPECT_EQ(window_->Twips(Control::picColorkey), (TwipRect{2430, 300, 2910, 1005}));
  EXPECT_EQ(window_->Twips(Control::lbl), (TwipRect{2430, 75, 675, 210}));
  // The bar ends 90 twips before the heading, the same margin as on its left: 2430 - 2 * 90 =
  // 2250.
  EXPECT_EQ(window_->Twips(Control::pgb), (TwipRect{90, 765, 2250, 240}));
}

TEST_F(WindowTest, CaptionsFontsAndSettingsOfTheControls) {
  EXPECT_EQ(window_->lbl()->text(), QString("Color Key"));
  EXPECT_EQ(window_->lblDirty()->text(), QString("Save your Project"));
  EXPECT_TRUE(window_->lblDirty()->font().bold());
  EXPECT_DOUBLE_EQ(window_->lblDirty()->font().pointSizeF(), 8.25);
  EXPECT_TRUE(window_->lblLoading()->text().isEmpty());
  EXPECT_EQ(window_->picColorkey()->toolTip(), QString("Color Key"));
  EXPECT_FALSE(window_->picColorkey()->isEnabled());
  EXPECT_TRUE(window_->picColorkey()->font().bold());
  EXPECT_DOUBLE_EQ(window_->picColorkey()->font().pointSizeF(), 9);
  EXPECT_EQ(window_->pgb()->minimum(), 0);
  EXPECT_EQ(window_->ProgressMax(), 100);
  EXPECT_DOUBLE_EQ(window_->tvwRef()->font().pointSizeF(), 9);
  // QFontInfo describes the face actually found on this machine, whereas the QFont holds only the
  // one asked for.
  EXPECT_TRUE(QFontInfo(window_->tvwRef()->font()).fixedPitch());
  const QImage logo = window_->imgZarno()->pixmap().toImage();
  // The picture's own size in pixels, which is independent of the control's place in twips.
  EXPECT_EQ(logo.size(), QSize(51, 47));
  EXPECT_TRUE(window_->rtfPlixo().Empty());
}

TEST_F(WindowTest, MenusCaptionsSeparatorsAndShortcuts) {
  const PlixoMenus& m = window_->Menus();
  // Separators have no text worth comparing, so each is written as "-" and its position in the
  // menu is checked along with the captions.
  auto texts = [](QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? QString("-") : a->text());
    return out;
  };
  QStringList bar;
  for (QAction* a : window_->menuBar()->actions()) bar << a->text();
  EXPECT_EQ(bar, (QStringList{"File", "Plixo", "?"}));
  EXPECT_EQ(texts(m.mnuFile), (QStringList{"Save", "-", "Close"}));
  EXPECT_EQ(texts(m.mnuPlixo),
            (QStringList{"Copy to Clipboard", "-", "Expand all", "Collapse all", "-", "Find..."}));
  EXPECT_EQ(texts(m.mnuHelp), (QStringList{"About", "-", "Send Me Mail"}));
  EXPECT_EQ(m.mnuClose->shortcut(), QKeySequence("Ctrl+Q"));
  EXPECT_EQ(m.mnuFind->shortcut(), QKeySequence("Ctrl+F"));
  // Counts the shortcuts of all three menus, so that a shortcut added to another entry fails the
  // test as well as a lost one.
  int withShortcut = 0;
  for (QMenu* menu : {m.mnuFile, m.mnuPlixo, m.mnuHelp}) {
    for (QAction* a : menu->actions()) withShortcut += a->shortcut().isEmpty() ? 0 : 1;
  }
  EXPECT_EQ(withShortcut, 2);
}

TEST_F(WindowTest, ResizingKeepsTheMarginsAndMovesThePanel) {
  Show();
  struct Case {
    int width, height;
    // The expected places of the four controls that depend on the client size.
    TwipRect tree, pic, heading, bar;
  };
  // Each row starts from the state the row before left.
  const Case cases[] = {
      {8010, 9000, {90, 1455, 7830, 7440}, {5010, 300, 2910, 1005}, {5010, 75, 675, 210},
       {90, 765, 4830, 240}},
      {5430, 6795, {90, 1455, 5250, 5235}, {2430, 300, 2910, 1005}, {2430, 75, 675, 210},
       {90, 765, 2250, 240}},
      // Narrower than the panel: the tree still fits, the bar would get a negative width.
      {2700, 6795, {90, 1455, 2520, 5235}, {-300, 300, 2910, 1005}, {-300, 75, 675, 210},
       {90, 765, 2250, 240}},
      // Lower than the height gap: the tree keeps its height, the other steps still run.
      {6000, 1200, {90, 1455, 5820, 5235}, {3000, 300, 2910, 1005}, {3000, 75, 675, 210},
       {90, 765, 2820, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ResizeClient(c.width, c.height);
    // The expected places hold only for exactly this client size, so the test stops if the window
    // did not get it.
    ASSERT_EQ(window_->ScaleWidth(), c.width);
    ASSERT_EQ(window_->ScaleHeight(), c.height);
    EXPECT_EQ(window_->Twips(Control::tvwRef), c.tree);
    EXPECT_EQ(window_->Twips(Control::picColorkey), c.pic);
    EXPECT_EQ(window_->Twips(Control::lbl), c.heading);
    EXPECT_EQ(window_->Twips(Control::pgb), c.bar);
    // Fixed controls never move.
    EXPECT_EQ(window_->Twips(Control::lblDirty), (TwipRect{90, 1155, 1530, 195}));
    EXPECT_EQ(window_->Twips(Control::imgZarno), (TwipRect{90, 300, 825, 765}));
    EXPECT_EQ(window_->Twips(Control::lblLoading), (TwipRect{90, 435, 2085, 195}));
  }
}

// LastWindowState follows the normal and the maximized state but not the minimized one, so that it
// keeps the state the window had before it was minimized.
TEST_F(WindowTest, WindowStateIsRememberedUnlessMinimized) {
  Show();
  EXPECT_EQ(mPlixo::LastWindowState, 0);
  window_->SetWindowState(2);
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->WindowState(), 2);
  EXPECT_EQ(mPlixo::LastWindowState, 2);
  window_->SetWindowState(1);
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->WindowState(), 1);
  // Still 2 from the maximizing before: minimizing changes the window's state but leaves the
  // remembered one.
  EXPECT_EQ(mPlixo::LastWindowState, 2);
  window_->SetWindowState(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->WindowState(), 0);
  EXPECT_EQ(mPlixo::LastWindowState, 0);
  window_->SetWindowState(7);  // no such state: nothing changes
  EXPECT_EQ(window_->WindowState(), 0);
}

TEST_F(WindowTest, CloseUnloadsAndDestroysTheWindow) {
  Show();
  window_->SetProjectName("Project1");
  // Maximized first, so that the remembered state is 2 and its return to 0 below can come only
  // from the unloading.
  window_->SetWindowState(2);
  QCoreApplication::processEvents();
  ASSERT_EQ(mPlixo::LastWindowState, 2);
  window_->mnuClose_Click();
  EXPECT_EQ(mPlixo::LastWindowState, 0);
  // Closing unloads at once but only posts the deletion, so the object is still there and its
  // cleared project name can be read.
  ASSERT_FALSE(window_.isNull());
  EXPECT_EQ(window_->ProjectName(), "");
  // Deferred deletions are not carried out by simply going on in the test; they have to be
  // delivered explicitly here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window_.isNull());
}

TEST_F(WindowTest, DestroyingWithoutClosingAlsoUnloads) {
  mPlixo::LastWindowState = 2;
  // No close event comes on this path, so the destructor has to do the unloading. The QPointer
  // becomes null and TearDown has nothing left to delete.
  delete window_.data();
  EXPECT_EQ(mPlixo::LastWindowState, 0);
}

TEST_F(WindowTest, ADisabledWindowStaysOpen) {
  Show();
  window_->SetProjectName("Project1");
  window_->setEnabled(false);
  window_->close();
  // Would carry out a deletion the refused close had posted, which makes the null check below
  // meaningful.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(window_.isNull());
  EXPECT_TRUE(window_->isVisible());
  // The name survives, which shows that the unloading did not run either, as it would have cleared
  // it.
  EXPECT_EQ(window_->ProjectName(), "Project1");
  window_->setEnabled(true);
}

TEST_F(WindowTest, MembersStoreLabelsAndTheProjectName) {
  window_->Colorkey(1, "Sub or Function");
  window_->Colorkey(6, "Reference");
  window_->Colorkey(0, "ignored");
  window_->Colorkey(7, "ignored");
  // Reads both ends of the valid range after the writes to 0 and 7, so an index that spilled into
  // a neighbouring label would be noticed.
  EXPECT_EQ(window_->ColorkeyLabel(1), "Sub or Function");
  EXPECT_EQ(window_->ColorkeyLabel(6), "Reference");
  EXPECT_EQ(window_->ColorkeyLabel(0), "");
  EXPECT_EQ(window_->ColorkeyLabel(7), "");
  window_->ResetColorKey();
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(window_->ColorkeyLabel(i), "");
  window_->SetProjectName("Proj ect");
  EXPECT_EQ(window_->ProjectName(), "Proj ect");
}

// ---- colour-key panel

TEST_F(WindowTest, PanelWithoutComponentsShowsOneBlackLine) {
  mPlixo::HasComponents = false;
  window_->Colorkey(1, "Sub or Function");
  // Painting is called directly and records its pieces, so the hidden window need not be exposed.
  window_->Form_Paint();
  ASSERT_EQ(window_->ColorkeyPieces().size(), 1u);
  EXPECT_EQ(window_->ColorkeyPieces()[0], (DrawnPiece{" Project has no Components", 0, 0, kBlack}));
}

TEST_F(WindowTest, PanelDrawsTwoColumnsEachPieceInItsClassColour) {
  mPlixo::HasComponents = true;
  // Labels 3 and 5 are left out on purpose: their places must still be drawn, as the lone blank
  // put before each label, so that the later ones do not move up.
  window_->Colorkey(1, "Sub or Function");
  window_->Colorkey(2, "Property");
  window_->Colorkey(4, "Variable");
  window_->Colorkey(6, "Reference");
  window_->Form_Paint();
  const QFontMetrics metrics(window_->picColorkey()->font());
  // The second column starts 20 average characters from the left. With an average width of 7
  // pixels, for example, that is pixel 140, however long the first column's texts are.
  const int col2 = 20 * AverageCharWidth(window_->picColorkey()->font());
  const int line = metrics.height();
  // Eight pieces in four lines, the odd labels on the left and the even ones on the right. Colours
  // have red in the lowest byte, so 0x800000 is dark blue and 0x000080 dark red.
  const std::vector<DrawnPiece> expected{
      {" Project", 0, 0, kBlack},
      {" Component", col2, 0, kRed},
      {" Sub or Function", 0, line, 0x800000},
      {" Property", col2, line, 0x008000},
      {" ", 0, 2 * line, 0x808000},  // Event: never met
      {" Variable", col2, 2 * line, 0x000080},
      {" ", 0, 3 * line, 0x800080},  // Constant: never met
      {" Reference", col2, 3 * line, 0x008080},
  };
  EXPECT_EQ(window_->ColorkeyPieces(), expected);
  // The first column's widest entry ends before the second column starts, and the second
  // column's widest fits on the panel.
  EXPECT_LT(metrics.horizontalAdvance(" Sub or Function"), col2);
  EXPECT_LE(col2 + metrics.horizontalAdvance(" Reference"),
            static_cast<QFrame*>(window_->picColorkey())->contentsRect().width());
}

TEST_F(WindowTest, PanelAfterResetShowsLoneBlanks) {
  mPlixo::HasComponents = true;
  window_->Colorkey(3, "Event");
  window_->ResetColorKey();
  window_->Repaint();
  const auto& pieces = window_->ColorkeyPieces();
  ASSERT_EQ(pieces.size(), 8u);
  EXPECT_EQ(pieces[0].text, " Project");
  EXPECT_EQ(pieces[1].text, " Component");
  for (size_t i = 2; i < 8; ++i) {
    EXPECT_EQ(pieces[i].text, " ");
    // The first two pieces are the project and the component, so piece 2 has the colour of class 1
    // and piece 7 that of class 6.
    EXPECT_EQ(pieces[i].color, ClassColor(static_cast<int>(i) - 1));
  }
}

TEST_F(WindowTest, PanelPixelsCarryTheColours) {
  Show();
  mPlixo::HasComponents = true;
  window_->Colorkey(6, "Reference");
  window_->Repaint();
  const QImage image = window_->picColorkey()->grab().toImage();
  // Looks for a pixel of exactly this colour. Smoothed edges of letters are blends and do not
  // count, so at least one pixel must be fully covered.
  auto has = [&](QColor colour) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, y) == colour) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(has(QColor(0xFF, 0, 0)));     // " Component" in red
  EXPECT_TRUE(has(QColor(0x80, 0x80, 0)));  // " Reference": 0x008080 is dark yellow
  EXPECT_FALSE(has(QColor(0x80, 0, 0x80)));  // the Constant place holds only a blank
}

// ---- what the analysis and the opener drive

TEST_F(WindowTest, ProgressStatusAndLogo) {
  Show();
  window_->SetLogoVisible(true);
  window_->SetProgressVisible(true);
  // A third of the way gives 33.33 of 100. The value is kept unrounded, while the bar counts in
  // tenths up to 1000 and so shows 333.
  window_->SetProgressValue(100.0f / 3);
  window_->SetStatusCaption("Loading Form1");
  window_->SetStatusVisible(true);
  EXPECT_TRUE(window_->imgZarno()->isVisible());
  EXPECT_TRUE(window_->pgb()->isVisible());
  EXPECT_FLOAT_EQ(window_->ProgressValue(), 100.0f / 3);
  EXPECT_EQ(window_->pgb()->value(), 333);
  EXPECT_EQ(window_->pgb()->maximum(), 1000);
  EXPECT_EQ(window_->lblLoading()->text(), QString("Loading Form1"));
  window_->SetStatusVisible(false);
  EXPECT_FALSE(window_->lblLoading()->isVisible());
  window_->SetDirtyVisible(false);
  EXPECT_FALSE(window_->DirtyVisible());
  window_->SetDirtyVisible(true);
  EXPECT_TRUE(window_->DirtyVisible());
}

TEST_F(WindowTest, TreeFontFallsBackToAFaceOfTheSameKind) {
  window_->SetTreeFontName("Fixedsys");
  window_->SetTreeFontSize(11);
  EXPECT_TRUE(QFontInfo(window_->tvwRef()->font()).fixedPitch());
  EXPECT_DOUBLE_EQ(window_->tvwRef()->font().pointSizeF(), 11);
  // A change of face must keep the size set before, just as a change of size keeps the face.
  window_->SetTreeFontName("MS Sans Serif");
  EXPECT_FALSE(QFontInfo(window_->tvwRef()->font()).fixedPitch());
  EXPECT_DOUBLE_EQ(window_->tvwRef()->font().pointSizeF(), 11);
  window_->SetTreeFontName("DejaVu Sans Mono");
  EXPECT_EQ(window_->tvwRef()->font().family(), QString("DejaVu Sans Mono"));
  window_->SetTreeFontSize(0);  // no such size: the font keeps its size
  EXPECT_DOUBLE_EQ(window_->tvwRef()->font().pointSizeF(), 11);
}

TEST_F(WindowTest, TheViewFollowsTheTreeAsTheAnalysisBuildsIt) {
  Show();
  ReferenceTree& tree = window_->Tree();
  testing::BuildSampleTree(tree);
  // The tree was changed through the reference from Tree(), without a call to the window. Yield
  // and Repaint are where the model catches up with it.
  window_->Yield();
  window_->Repaint();
  EXPECT_EQ(window_->Model().LoadedCount(), 9);
  // Only the project's node stands at the top level; the other eight of the nine lie below it.
  EXPECT_EQ(window_->tvwRef()->model()->rowCount(), 1);
  // A second analysis: cleared and rebuilt smaller.
  tree.Clear();
  // Added through the reference taken earlier, without calling Tree() again, so the window has to
  // look for changes even then.
  tree.Add("", "X0Root", "Other (Project)");
  window_->Repaint();
  EXPECT_EQ(window_->Model().LoadedCount(), 1);
  EXPECT_EQ(window_->IndexOf(1).data().toString(), QString("Other (Project)"));
}

TEST_F(WindowTest, BusyPointerIsOneSetting) {
  window_->SetBusyPointer(true);
  window_->SetBusyPointer(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Qt keeps override cursors on a stack. Had the second call with true pushed another one, this
  // single call would leave the wait cursor in place.
  window_->SetBusyPointer(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, DoubleClickOnANodeCallsTheHandler) {
  Show();
  testing::BuildSampleTree(window_->Tree());
  window_->Repaint();
  std::vector<NodeIndex> activated;
  window_->SetNodeActivatedHandler([&](NodeIndex i) { activated.push_back(i); });
  // Node 4 has a place in the view only while its ancestors are open; otherwise its rectangle
  // would be empty.
  window_->mnuExpand_Click();
  QTreeView* view = window_->tvwRef();
  const QRect rect = view->visualRect(window_->IndexOf(4));
  ASSERT_TRUE(rect.isValid());
  // A real double-click begins with the press of a single click.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  // Some styles activate on the first click as well; the last call is the double-click's.
  ASSERT_FALSE(activated.empty());
  EXPECT_EQ(activated.back(), 4);
  EXPECT_EQ(window_->SelectedNode(), 4);
  EXPECT_TRUE(window_->Tree()[4].selected);
  activated.clear();
  // Selecting through the window also makes the node current in the view, and the key below acts
  // on the current row.
  window_->SetNodeSelected(7, true);
  QTest::keyClick(view, Qt::Key_Return);
  // The handler was called exactly once for the key, with the index of the node and not with the
  // row.
  EXPECT_EQ(activated, std::vector<NodeIndex>{7});
}

TEST_F(WindowTest, BringToTopRaisesAndActivates) {
  Show();
  QWidget other;
  other.show();
  other.activateWindow();
  // Another window must really be the active one first, or the test would pass without BringToTop
  // doing anything.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  window_->BringToTop();
  EXPECT_TRUE(QTest::qWaitForWindowActive(window_));
  EXPECT_EQ(QApplication::activeWindow(), window_.data());
  EXPECT_EQ(window_->Widget(), window_.data());
}

// ---- rows, owner, focus and colours in daily use

/// A tree whose reference rows run wider than the tree control at the design width.
void BuildLongRowTree(ReferenceTree& tree) {
  testing::BuildSampleTree(tree);
  // Added last, so its index equals the tree's Count(), which the tests use to find it. Its
  // parent, X1.000003, is node 9 of the sample tree.
  const NodeIndex n = tree.Add("X1.000003", "X2.000009",
                               "AVeryLongComponentName.AVeryLongProcedureNameIndeed (L0123 C0045)");
  tree.Mutable(n).foreColor = 0x008080;
}

/// Every open row of the tree is shown whole: its text has room within the column and
/// nothing is cut with an ellipsis. Returns the number of rows looked at.
int ExpectWholeRows(const fPlixo& window) {
  // Not void, so gtest's ASSERT macros cannot be used here: a failing row is reported and the walk
  // goes on.
  QTreeView* view = window.tvwRef();
  EXPECT_EQ(view->textElideMode(), Qt::ElideNone);
  int rows = 0;
  // indexBelow steps over the rows of closed nodes, so the walk covers the open rows alone,
  // including those scrolled out of view.
  for (QModelIndex i = view->model()->index(0, 0); i.isValid(); i = view->indexBelow(i), ++rows) {
    // The rectangle starts after the row's indentation, so its width is the room left for the
    // text, which must be at least what the row asks for.
    EXPECT_GE(view->visualRect(i).width(), view->sizeHintForIndex(i).width())
        << i.data().toString().toStdString();
  }
  return rows;
}

TEST_F(WindowTest, WholeRowsWithASidewaysScrollBarAtTheDesignWidth) {
  Show();
  BuildLongRowTree(window_->Tree());
  window_->Repaint();
  window_->mnuExpand_Click();
  QCoreApplication::processEvents();
  // The column and the scroll bar depend on the tree's width, so the comparison below needs the
  // design width.
  ASSERT_EQ(window_->Twips(Control::tvwRef).width, 5250);
  EXPECT_EQ(ExpectWholeRows(*window_), window_->Tree().Count());
  QTreeView* view = window_->tvwRef();
  EXPECT_GT(view->columnWidth(0), view->viewport()->width());
  EXPECT_TRUE(view->horizontalScrollBar()->isVisible());
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
  // Scrolled to the right end, the end of the long row is in view.
  view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
  const QModelIndex longRow = window_->IndexOf(window_->Tree().Count());
  const QRect r = view->visualRect(longRow);
  // The rectangle's left edge already takes the scrolling into account and may be negative; with
  // the width of the text added, it gives the end of the text in the viewport.
  EXPECT_LE(r.left() + view->sizeHintForIndex(longRow).width(), view->viewport()->width());

  // Opened by the user's clicks down to the long row, the column follows.
  window_->mnuCollapse_Click();
  QCoreApplication::processEvents();
  // The column shrinks again after collapsing, but not below the viewport's width.
  EXPECT_EQ(view->columnWidth(0), view->viewport()->width());  // the root alone fits
  // Expanded in the view itself, as by a click, and not through the window, so the window has to
  // react to the view's signal.
  view->expand(window_->IndexOf(1));
  view->expand(window_->IndexOf(9));
  QCoreApplication::processEvents();
  EXPECT_EQ(ExpectWholeRows(*window_), 5);  // the root, three components, the long row
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
}

TEST_F(WindowTest, WholeRowsInAProportionalFace) {
  Show();
  BuildLongRowTree(window_->Tree());
  // Texts beyond ASCII are measured one by one.
  window_->Tree().SetText(8, "Gr\xC3\xB6\xC3\x9F" "e.WWWWWWWWWWWWWWWWWWWWWWWWWWWW (L0003 C0014)");
  window_->Repaint();
  // The face changes after the rows are loaded, so widths measured for the old face must not be
  // kept.
  window_->SetTreeFontName("Arial");
  window_->SetTreeFontSize(14);
  ASSERT_FALSE(QFontInfo(window_->tvwRef()->font()).fixedPitch());
  window_->mnuExpand_Click();
  QCoreApplication::processEvents();
  EXPECT_EQ(ExpectWholeRows(*window_), window_->Tree().Count());
}

TEST_F(WindowTest, WholeRowsWithALargeEditorFont) {
  Show();
  testing::BuildSampleTree(window_->Tree());
  window_->Repaint();
  window_->SetTreeFontSize(20);
  window_->mnuExpand_Click();
  QCoreApplication::processEvents();
  EXPECT_EQ(ExpectWholeRows(*window_), window_->Tree().Count());
  EXPECT_GT(window_->tvwRef()->horizontalScrollBar()->maximum(), 0);
  // Collapsed again, the root alone is left, and it still shows whole.
  window_->mnuCollapse_Click();
  QCoreApplication::processEvents();
  // Only one row is walked, which shows that collapsing closed the root and not just the nodes
  // under it.
  EXPECT_EQ(ExpectWholeRows(*window_), 1);
}

TEST_F(WindowTest, WholeRowsInAProportionalFaceOnALargeTree) {
  Show();
  // More open rows than are measured one by one; one of them of wide letters.
  testing::BuildGeneratedTree(window_->Tree(), 2, 15, 700);
  // Put in the middle of the tree, so that looking only at the first or last rows would miss the
  // widest text.
  window_->Tree().SetText(window_->Tree().Count() / 2, "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW (L0001 C0001)");
  window_->Repaint();
  window_->SetTreeFontName("Arial");
  ASSERT_FALSE(QFontInfo(window_->tvwRef()->font()).fixedPitch());
  window_->mnuExpand_Click();
  QCoreApplication::processEvents();
  EXPECT_EQ(ExpectWholeRows(*window_), window_->Tree().Count());
  // The lowest level alone has 2 * 15 * 700 = 21000 nodes, and the levels above bring the count
  // over it.
  EXPECT_GT(window_->Tree().Count(), 21000);
}

TEST_F(WindowTest, AnOwnedWindowStaysAboveItsOwnerAndLeavesItUsable) {
  QWidget owner;
  owner.resize(600, 400);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  // Giving a widget a new parent can move it, so the place is noted before and compared after.
  const QPoint place = window_->pos();
  // winId() creates the native handle if there is none yet, and the window finds the owner's
  // widget by it.
  window_->SetOwnerWindow(static_cast<std::intptr_t>(owner.winId()));
  EXPECT_EQ(window_->parentWidget(), &owner);
  EXPECT_TRUE(window_->isWindow());
  EXPECT_EQ(window_->pos(), place);
  Show();
  ASSERT_NE(window_->windowHandle(), nullptr);
  // The window system keeps a window above its transient parent, so the parent of the widget must
  // also arrive at the native window, which exists only after the display.
  EXPECT_EQ(window_->windowHandle()->transientParent(), owner.windowHandle());
  EXPECT_EQ(window_->windowModality(), Qt::NonModal);

  // Going to the code activates the owner; the reference window stays shown, normal.
  testing::BuildSampleTree(window_->Tree());
  window_->Repaint();
  window_->SetNodeActivatedHandler([&](NodeIndex) {
    owner.raise();
    owner.activateWindow();
  });
  window_->mnuExpand_Click();
  QTest::keyClick(window_->tvwRef(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitForWindowActive(&owner));
  EXPECT_TRUE(owner.isEnabled());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isMinimized());

  // No handle: no owner any more, and still a window that is shown.
  window_->SetOwnerWindow(0);
  EXPECT_EQ(window_->parentWidget(), nullptr);
  EXPECT_TRUE(window_->isWindow());
  // Qt hides a widget when its parent is changed, so the window has to be shown again if it was
  // visible.
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowTest, TheTreeHasTheFocusWhenTheWindowComesBackEnabled) {
  Show();
  testing::BuildSampleTree(window_->Tree());
  window_->Repaint();
  window_->activateWindow();
  // hasFocus() is true only in the active window, whereas focusWidget() also answers for an
  // inactive one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
  EXPECT_EQ(window_->focusWidget(), window_->tvwRef());
  window_->setEnabled(false);
  // Qt takes the focus from a disabled control and does not give it back by itself, so the window
  // has to return it to the tree when it is enabled.
  EXPECT_FALSE(window_->tvwRef()->hasFocus());
  window_->setEnabled(true);
  EXPECT_EQ(window_->focusWidget(), window_->tvwRef());
  EXPECT_TRUE(window_->tvwRef()->hasFocus());
}

TEST_F(WindowTest, ADisabledWindowKeepsTheColoursOfItsControls) {
  Show();
  testing::BuildSampleTree(window_->Tree());
  window_->Repaint();
  window_->SetLogoVisible(false);
  window_->SetProgressVisible(true);
  window_->SetProgressValue(60);
  window_->SetStatusCaption("Loading ...");
  window_->SetStatusVisible(true);
  window_->SetDirtyVisible(true);
  // A selected row is included because its highlight is drawn in a palette colour that usually
  // differs for a disabled control.
  window_->SetNodeSelected(2, true);
  QCoreApplication::processEvents();
  const std::pair<const char*, QWidget*> controls[] = {
      {"lblLoading", window_->lblLoading()}, {"pgb", window_->pgb()},
      {"lblDirty", window_->lblDirty()},     {"lbl", window_->lbl()},
      {"tvwRef", window_->tvwRef()->viewport()}};
  window_->tvwRef()->clearFocus();  // disabling takes the focus, and its frame, away
  QCoreApplication::processEvents();
  std::vector<QImage> enabled;
  for (const auto& [name, widget] : controls) enabled.push_back(widget->grab().toImage());
  window_->setEnabled(false);
  QCoreApplication::processEvents();
  for (size_t i = 0; i < std::size(controls); ++i) {
    // Makes sure the control really was disabled with the window; otherwise equal pictures would
    // prove nothing.
    EXPECT_FALSE(controls[i].second->isEnabled()) << controls[i].first;
    EXPECT_EQ(controls[i].second->grab().toImage(), enabled[i]) << controls[i].first;
  }
  window_->setEnabled(true);
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

/// A yield lets pending messages through (a posted call runs, a label change is
/// painted); yields that follow within a frame (16 ms) may return at once, but the next
/// one after that lets the messages through again.
TEST_F(WindowTest, YieldsLetTheMessagesThroughEveryFewMilliseconds) {
  Show();
  int ran = 0;
  // A timer of 0 ms fires as soon as events are processed, so the counter shows whether a yield
  // let them through.
  QTimer::singleShot(0, window_, [&] { ++ran; });
  window_->Yield();
  EXPECT_EQ(ran, 1);
  for (int round = 0; round < 5; ++round) {
    QTimer::singleShot(0, window_, [&] { ++ran; });
    for (int i = 0; i < 1000; ++i) window_->Yield();
    // Longer than the 16 ms in which a yield may return at once, so the next one has to process
    // events.
    QTest::qSleep(20);
    window_->Yield();
    // One call ran before the loop and one more runs in each round: 2 after round 0 and 6 after
    // round 4.
    EXPECT_EQ(ran, 2 + round) << round;
  }
}

}  // namespace
}  // namespace plixo

namespace plixo {
namespace {

TEST_F(WindowTest, ARowCutOffAtTheEdgeHasItsWholeTextAsTooltip) {
  Show();
  BuildLongRowTree(window_->Tree());
  window_->Repaint();
  window_->mnuExpand_Click();
  QCoreApplication::processEvents();
  QTreeView* view = window_->tvwRef();
  const NodeIndex longNode = window_->Tree().Count();
  const QModelIndex longRow = window_->IndexOf(longNode);
  // The row must be wider than the viewport; otherwise it is shown whole and has no tooltip.
  ASSERT_GT(view->sizeHintForIndex(longRow).width(), view->viewport()->width());
  // A few pixels inside the row's corner, so the point lies in the viewport although the row's
  // right end does not.
  const QPoint onLong = view->visualRect(longRow).topLeft() + QPoint(4, 2);
  const QPoint onRoot = view->visualRect(window_->IndexOf(1)).topLeft() + QPoint(4, 2);
  EXPECT_EQ(window_->CutRowText(onLong).toStdString(), window_->Tree()[longNode].text);
  EXPECT_EQ(window_->CutRowText(onRoot), QString()) << "the root's row is shown whole";
  EXPECT_EQ(window_->CutRowText(QPoint(4, view->viewport()->height() - 2)), QString()) << "below the rows";

  // The tooltip event of the view shows it.
  QHelpEvent help(QEvent::ToolTip, onLong, view->viewport()->mapToGlobal(onLong));
  QCoreApplication::sendEvent(view->viewport(), &help);
  EXPECT_EQ(QToolTip::text().toStdString(), window_->Tree()[longNode].text);
  QHelpEvent none(QEvent::ToolTip, onRoot, view->viewport()->mapToGlobal(onRoot));
  QCoreApplication::sendEvent(view->viewport(), &none);
  // Qt hides a tooltip after a short delay, so the test waits for it to go and does not look at
  // once.
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000)) << "no tip over a whole row";

  // Scrolled sideways, the root's row is cut at the left; a row half below the bottom edge
  // is cut too.
  view->horizontalScrollBar()->setValue(40);
  // Scrolled by 40 pixels, the root's short text still ends within the viewport, so only its left
  // edge is cut.
  EXPECT_EQ(window_->CutRowText(view->visualRect(window_->IndexOf(1)).center()).toStdString(),
            window_->Tree()[1].text);
  view->horizontalScrollBar()->setValue(0);
  // A tree a few rows and a part high.
  const int rowHeight = view->visualRect(window_->IndexOf(1)).height();
  QModelIndex half;
  // The tree's frame and the rounding to twips take up an unknown few pixels, so no fixed height
  // is sure to cut a row. The height grows pixel by pixel over less than one row until the last
  // row reaches beyond the edge.
  for (int extra = 1; extra < rowHeight && !half.isValid(); ++extra) {
    ResizeClient(5430, window_->TreeHeightGap() + PixelsToTwips(4 * rowHeight + extra, window_->DpiY()));
    const QModelIndex last = view->indexAt(QPoint(4, view->viewport()->height() - 1));
    // bottom() is the row's last pixel line, so it is compared with the viewport's last line,
    // height - 1. Equal means that the row is still shown whole.
    if (last.isValid() && view->visualRect(last).bottom() > view->viewport()->height() - 1) half = last;
  }
  ASSERT_TRUE(half.isValid()) << "the last row shown is cut";
  const int height = view->viewport()->height();
  EXPECT_EQ(window_->CutRowText(QPoint(4, height - 1)), half.data().toString());
}

TEST_F(WindowTest, AFindHitIsPlacedInTheMiddleOfTheView) {
  Show();
  testing::BuildGeneratedTree(window_->Tree(), 150, 1, 1);
  window_->Repaint();
  QTreeView* view = window_->tvwRef();
  const int rowHeight = view->visualRect(window_->IndexOf(1)).height();
  const int perPage = view->viewport()->height() / rowHeight;
  // With too few rows on a page, the bounds for the middle below would hold nearly anywhere.
  ASSERT_GT(perPage, 6);
  // Every component's name: the one far down, near the top and the last.
  const ReferenceTree& tree = window_->Tree();
  std::vector<NodeIndex> components;
  // Goes from the root's first child along its siblings; index 0 ends the chain.
  for (NodeIndex c = tree.Child(1); c != 0; c = tree.Next(c)) components.push_back(c);
  ASSERT_EQ(components.size(), 150u);
  // The view stays where the hit before left it, so the second search has to scroll back up and
  // the third down to the end.
  for (const size_t which : {size_t{100}, size_t{2}, size_t{149}}) {
    const NodeIndex target = components[which];
    // The name is the text up to the first blank. Without a blank, find returns npos and substr
    // takes the whole text.
    const std::string name(tree[target].text.substr(0, tree[target].text.find(' ')));
    SCOPED_TRACE(name);
    // Forgets the hit before, since the second target lies above the first one in the tree.
    mPlixo::FindPosition = 0;
    // The fake calls this when the window runs its modal dialog, so the text is entered and
    // confirmed while mnuFind_Click is still waiting. The cast relies on the find dialog being the
    // one opened.
    services_.onModal = [&](QDialog& d) {
      auto& dialog = static_cast<fFind&>(d);
      dialog.txFind()->setText(QString::fromStdString(name));
      QTest::mouseClick(dialog.btOK(), Qt::LeftButton);
    };
    window_->mnuFind_Click();
    ASSERT_EQ(mPlixo::FindPosition, target);
    QCoreApplication::processEvents();
    const QRect hit = view->visualRect(window_->IndexOf(target));
    const int above = hit.top() / rowHeight;
    // bottom() is inclusive, hence the extra 1. The division drops a row that is only partly
    // shown.
    const int below = (view->viewport()->height() - hit.bottom() - 1) / rowHeight;
    ASSERT_GE(above, 0);
    ASSERT_GE(below, 0) << "the hit is in view";
    if (which == 100) {
      // With 19 rows to a page, (19 - 1) / 2 = 9 rows fit on either side of the hit; one less is
      // accepted because of rounding, so at least 8.
      EXPECT_GE(above, (perPage - 1) / 2 - 1) << "rows above the hit";
      EXPECT_GE(below, (perPage - 1) / 2 - 1) << "rows below the hit";
    } else if (which == 2) {
      EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "near the top: no scrolling above the first row";
    } else {
      EXPECT_GE(below, 1) << "the last component with its open member below it";
    }
  }
}

TEST(WindowPlaceTest, TheWindowWithItsFrameStandsInTheMiddleOfTheScreen) {
  mPlixo::ResetAll();
  FakeServices services;
  // The environment's window is up already, framed by the window manager.
  QMainWindow environment;
  environment.resize(400, 300);
  environment.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&environment));
  // Built only after the other window is exposed, because the frame around that one tells how much
  // to allow for when centring.
  QPointer<fPlixo> window = new fPlixo(&services);
  const QRect area = window->screen()->availableGeometry();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QCoreApplication::processEvents();
  EXPECT_EQ(window->frameGeometry().center(), area.center());
  // The frame is added around the client area and must not be taken out of its height.
  EXPECT_EQ(window->ScaleHeight(), 6795);
  delete window.data();

  // Without another window to go by, the first display puts it right.
  environment.hide();
  // The other window is hidden now, so no frame is known yet and the place has to be corrected
  // once this window has its own.
  window = new fPlixo(&services);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  // The frame's size may arrive only after the window is exposed, so the correction gets a little
  // time.
  QTest::qWait(20);
  EXPECT_EQ(window->frameGeometry().center(), area.center());
  delete window.data();
}

TEST(SaveDialogTest, TheFilterShowsItsTextAsWritten) {
  SaveDialogSettings settings;
  settings.title = "Save Cross Reference";
  settings.fileName = "PLIXO.RTF";
  settings.filter = "Rich Text Format  (*.rtf)";
  settings.defaultSuffix = "rtf";
  QString shown;
  // Stays -1 if the dialog or its list of types is not found, which differs from an empty list.
  int filters = -1;
  // Set up before the dialog opens, because AskSaveFileName returns only when it closes. The timer
  // fires in the dialog's own event loop.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (dialog == nullptr || !dialog->isVisible()) continue;
      // The object name the list of types has in Qt's own file dialog; a native dialog of the
      // platform has no such child.
      if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        filters = types->count();
        shown = types->currentText();
      }
      // Ends the dialog whether or not the list was found, so the test cannot hang. Cancelling
      // makes the call return no name.
      dialog->reject();
    }
  });
  EXPECT_FALSE(DesktopServices().AskSaveFileName(nullptr, settings).has_value());
  EXPECT_EQ(filters, 1);
  EXPECT_EQ(shown, QString("Rich Text Format  (*.rtf)")) << "two blanks";
}

}  // namespace
}  // namespace plixo
