/*
 * Checks the Find command from the keystroke to the selected tree node, then the find dialog by
 * itself. In the FindTest cases a callback plays the user while mnuFind_Click runs the dialog
 * through the fake services; the tests then compare the shared state in mPlixo, the flags in the
 * tree and the view. FindPosition links one search to the next: it holds the node of the last hit,
 * and 0 means start from the top. The FindDialog cases build fFind directly and look at its
 * layout, colours, window hints and loading.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include "shared/mplixo.h"
#include "window/qt/ffind.h"
#include "window/qt/fplixo.h"
#include "window/qt/gui_test_support.h"
#include "window/qt/reference_tree_model.h"
#include "window/qt/screen_pointer.h"

namespace plixo {
namespace {

using testing::FakeServices;

// ---- the command

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPlixo::ResetAll();
    mPlixo::WholeWordOnly = 1;  // as after an analysis
    window_ = new fPlixo(&services_);
    services_.window = window_;
    testing::BuildSampleTree(window_->Tree());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    window_->Repaint();
  }
  void TearDown() override {
    // Deleted by hand, as the QPointer does not own the window; it must go while services_ still
    // exists.
    delete window_.data();
    SetScreenBusy(false);
  }

  // What the dialog showed on opening, copied because the dialog is gone once the command returns.
  struct Opened {
    QString text;
    QString selected;
    bool wholeWord;
    bool more;
    QPoint position;
    bool hasFocus;
  };

  /// Runs the command with `user` playing the dialog; returns how the dialog opened.
  Opened Find(const std::function<void(fFind&)>& user) {
    // Zeroed first: if the command opens no dialog, hasFocus and wholeWord stay false and the text
    // empty.
    Opened opened{};
    // Set anew on each call, because it refers to this call's locals.
    services_.onModal = [&](QDialog& d) {
      auto& dialog = static_cast<fFind&>(d);
      // The values go in by position, so their order must follow the fields of Opened.
      opened = {dialog.txFind()->text(), dialog.txFind()->selectedText(),
                dialog.ckWholeWord()->isChecked(), dialog.ckMore()->isChecked(), dialog.pos(),
                dialog.focusWidget() == dialog.txFind()};
      // Runs after the snapshot, so nothing the user does shows up in it.
      user(dialog);
    };
    window_->mnuFind_Click();
    return opened;
  }
  /// Types `text` over the selected text and presses OK.
  Opened FindText(const QString& text) {
    // Typing replaces the selected text and fires txFind_Change, which unchecks "More...". A
    // search made this way therefore starts from the top.
    return Find([&](fFind& d) {
      d.txFind()->selectAll();
      QTest::keyClicks(d.txFind(), text);
      QTest::mouseClick(d.btOK(), Qt::LeftButton);
    });
  }
  /// OK on what the dialog shows.
  Opened FindAgain() {
    // Nothing is typed, so "More..." stays as the dialog opened and the search goes on after the
    // last hit.
    return Find([](fFind& d) { QTest::mouseClick(d.btOK(), Qt::LeftButton); });
  }

  // Collects the expanded nodes from the tree and, on the way, checks each node against the view.
  // Node numbers run from 1 to Count().
  std::vector<NodeIndex> ExpandedNodes() {
    std::vector<NodeIndex> out;
    const ReferenceTree& tree = window_->Tree();
    for (NodeIndex i = 1; i <= tree.Count(); ++i) {
      // The view and the node agree on every node.
      EXPECT_EQ(window_->tvwRef()->isExpanded(window_->IndexOf(i)), tree[i].expanded) << i;
      if (tree[i].expanded) out.push_back(i);
    }
    return out;
  }
  // Reads the tree's own flags; ViewSelection asks the view, so that a test can compare the two.
  std::vector<NodeIndex> SelectedNodes() {
    std::vector<NodeIndex> out;
    const ReferenceTree& tree = window_->Tree();
    for (NodeIndex i = 1; i <= tree.Count(); ++i) {
      if (tree[i].selected) out.push_back(i);
    }
    return out;
  }
  // Gives 0, which is no node's number, unless exactly one index is selected.
  NodeIndex ViewSelection() {
    const QModelIndexList rows = window_->tvwRef()->selectionModel()->selectedIndexes();
    return rows.size() == 1 ? window_->Model().NodeOf(rows.first()) : 0;
  }

  FakeServices services_;
  QPointer<fPlixo> window_;
};

// The text is empty because ResetAll cleared it, and whole word is checked because SetUp stored 1.
TEST_F(FindTest, FirstFindOpensEmptyWithWholeWordAndWithoutMore) {
  const Opened opened = FindText("form1");
  EXPECT_EQ(opened.text, QString(""));
  EXPECT_TRUE(opened.wholeWord);
  EXPECT_FALSE(opened.more);
  EXPECT_TRUE(opened.hasFocus);
  // A twip is 1/1440 inch, so 600 twips are 40 pixels at 96 dots per inch. The dialog opens that
  // far right of and below the window's corner.
  const int dx = TwipsToPixels(600, window_->DpiX());
  const int dy = TwipsToPixels(600, window_->DpiY());
  EXPECT_EQ(opened.position, window_->pos() + QPoint(dx, dy));
}

// Follows one text through the sample tree: hit at node 2, next hit at node 7, a miss, then node 2
// again. The miss does not wrap around by itself; it takes a further Find to start over.
TEST_F(FindTest, HitNextAndMissWithoutWrapAround) {
  FindText("form1");
  EXPECT_EQ(mPlixo::FindPosition, 2);
  EXPECT_EQ(mPlixo::LastFindText, "form1");
  EXPECT_EQ(SelectedNodes(), std::vector<NodeIndex>{2});
  EXPECT_EQ(ViewSelection(), 2);
  EXPECT_EQ(ExpandedNodes(), (std::vector<NodeIndex>{1, 2}));  // its ancestor and itself

  const Opened second = FindAgain();
  EXPECT_EQ(second.text, QString("form1"));
  EXPECT_EQ(second.selected, QString("form1"));
  EXPECT_TRUE(second.more);
  // The search went on after node 2 and passed node 5, Form12, because whole word is on and form1
  // is only a part of that name.
  EXPECT_EQ(mPlixo::FindPosition, 7);  // Form1.Command1_Click under Form12's Helper
  EXPECT_EQ(SelectedNodes(), std::vector<NodeIndex>{7});
  EXPECT_EQ(ViewSelection(), 7);
  // Node 2 is no longer in the list: a new search closes what the previous hit had opened, and
  // then opens the path to its own hit.
  EXPECT_EQ(ExpandedNodes(), (std::vector<NodeIndex>{1, 5, 6}));  // 7 is a leaf

  FindAgain();
  // Nothing matches after node 7. The position falls back to 0 and the tree stays collapsed.
  EXPECT_EQ(mPlixo::FindPosition, 0);
  EXPECT_TRUE(ExpandedNodes().empty());
  EXPECT_FALSE(window_->Tree()[8].selected);
  EXPECT_FALSE(window_->Tree()[9].selected);

  const Opened afterMiss = FindAgain();
  // "More..." is offered only after a hit, so with the position at 0 the dialog opens with it
  // unchecked.
  EXPECT_FALSE(afterMiss.more);
  EXPECT_EQ(mPlixo::FindPosition, 2);  // from the top again
  EXPECT_FALSE(ScreenBusy());
  EXPECT_TRUE(window_->isEnabled());
}

// The reset happens while the dialog is still open: the text change unchecks the box, its toggled
// signal runs ckMore_Click, and that sets the position to 0.
TEST_F(FindTest, TypingUnchecksMoreAndResetsThePositionAtOnce) {
  FindText("form1");
  ASSERT_EQ(mPlixo::FindPosition, 2);
  int positionAfterTyping = -1;
  bool moreAfterTyping = true;
  Find([&](fFind& d) {
    // A fatal ASSERT in a lambda leaves the lambda, not the test. The start values -1 and true
    // make the later checks fail in that case.
    ASSERT_TRUE(d.ckMore()->isChecked());
    // End drops the selection, so that Backspace removes one character and not the whole text.
    QTest::keyClick(d.txFind(), Qt::Key_End);
    QTest::keyClick(d.txFind(), Qt::Key_Backspace);
    QTest::keyClicks(d.txFind(), "1");  // the same text, typed
    positionAfterTyping = mPlixo::FindPosition;
    moreAfterTyping = d.ckMore()->isChecked();
    // Checking the box again does not bring the old position back. The search below therefore hits
    // node 2 and not node 7.
    QTest::mouseClick(d.ckMore(), Qt::LeftButton);  // checked again by hand
    ASSERT_TRUE(d.ckMore()->isChecked());
    QTest::mouseClick(d.btOK(), Qt::LeftButton);
  });
  EXPECT_EQ(positionAfterTyping, 0);
  EXPECT_FALSE(moreAfterTyping);
  EXPECT_EQ(mPlixo::FindPosition, 2);  // started at node 1 again
}

// Cancel does not undo the check boxes: the position is already reset and the whole-word setting
// is stored as well. The text is different, since LastFindText is written on OK.
TEST_F(FindTest, CancelAfterUncheckingMore) {
  FindText("form1");
  const std::vector<NodeIndex> expanded = ExpandedNodes();
  Find([](fFind& d) {
    QTest::mouseClick(d.ckMore(), Qt::LeftButton);
    QTest::mouseClick(d.ckWholeWord(), Qt::LeftButton);
    EXPECT_EQ(d.focusWidget(), d.txFind());  // the click on the box sends it back
    QTest::mouseClick(d.btCancel(), Qt::LeftButton);
  });
  EXPECT_EQ(mPlixo::FindPosition, 0);
  // No handler of fFind writes this setting, so the command has to take it over from the check
  // box, after Cancel too.
  EXPECT_EQ(mPlixo::WholeWordOnly, 0);
  EXPECT_EQ(mPlixo::LastFindText, "form1");
  EXPECT_EQ(ExpandedNodes(), expanded);  // the tree is not touched
  EXPECT_EQ(SelectedNodes(), std::vector<NodeIndex>{2});
  EXPECT_FALSE(ScreenBusy());
}

// Escape arrives at reject(), which fFind sends on to btCancel_Click, and Return presses OK as the
// default button. The first text must therefore leave no trace, and the second must lead to a hit.
TEST_F(FindTest, EscapeCancelsAndEnterConfirms) {
  Find([](fFind& d) {
    QTest::keyClicks(d.txFind(), "module1");
    QTest::keyClick(d.txFind(), Qt::Key_Escape);
  });
  EXPECT_EQ(mPlixo::FindPosition, 0);
  EXPECT_EQ(mPlixo::LastFindText, "");
  Find([](fFind& d) {
    QTest::keyClicks(d.txFind(), "module1");
    QTest::keyClick(d.txFind(), Qt::Key_Return);
  });
  EXPECT_EQ(mPlixo::FindPosition, 9);
}

// The text is trimmed before use, so three blanks become an empty text. That replaces the
// remembered one, but no search runs, and the hit on node 2 stays open and selected.
TEST_F(FindTest, BlanksOnlySearchNothingAndForgetTheText) {
  FindText("form1");
  const std::vector<NodeIndex> expanded = ExpandedNodes();
  FindText("   ");
  EXPECT_EQ(mPlixo::LastFindText, "");
  EXPECT_EQ(mPlixo::FindPosition, 0);  // typing unchecked "More..."
  EXPECT_EQ(ExpandedNodes(), expanded);
  EXPECT_EQ(SelectedNodes(), std::vector<NodeIndex>{2});
}

TEST_F(FindTest, BlanksAroundTheTextAreRemoved) {
  FindText("  form1  ");
  EXPECT_EQ(mPlixo::LastFindText, "form1");
  EXPECT_EQ(mPlixo::FindPosition, 2);
}

// The text with its inner blank is remembered as typed, but the search ends as a miss. Nothing was
// selected before, so nothing is selected after it.
TEST_F(FindTest, ABlankInsideNeverMatches) {
  FindText("form1 form");
  EXPECT_EQ(mPlixo::FindPosition, 0);
  EXPECT_EQ(mPlixo::LastFindText, "form1 form");
  EXPECT_TRUE(ExpandedNodes().empty());
  EXPECT_TRUE(SelectedNodes().empty());
}

// Capitals typed against Project1 also show that the search ignores case. The root has no
// ancestors, so it alone is expanded.
TEST_F(FindTest, TheRootCanBeAHit) {
  FindText("PROJECT1");
  EXPECT_EQ(mPlixo::FindPosition, 1);
  EXPECT_EQ(SelectedNodes(), std::vector<NodeIndex>{1});
  EXPECT_EQ(ExpandedNodes(), std::vector<NodeIndex>{1});
}

// The hit is node 9 of 9, so the next search has no node left to look at and must end as a miss.
TEST_F(FindTest, AHitOnTheLastNodeThenAMiss) {
  FindText("module1");
  EXPECT_EQ(mPlixo::FindPosition, 9);
  FindAgain();
  EXPECT_EQ(mPlixo::FindPosition, 0);
}

// With whole word off, click is found inside longer names. The first Find gives node 3, and the
// three repeats give 4, 7 and finally 0 for the miss.
TEST_F(FindTest, ContainmentStepsThroughEveryHit) {
  Find([](fFind& d) {
    QTest::mouseClick(d.ckWholeWord(), Qt::LeftButton);
    QTest::keyClicks(d.txFind(), "click");
    QTest::mouseClick(d.btOK(), Qt::LeftButton);
  });
  EXPECT_EQ(mPlixo::WholeWordOnly, 0);
  std::vector<int> hits{mPlixo::FindPosition};
  for (int i = 0; i < 3; ++i) {
    const Opened opened = FindAgain();
    EXPECT_FALSE(opened.wholeWord);
    hits.push_back(mPlixo::FindPosition);
  }
  EXPECT_EQ(hits, (std::vector<int>{3, 4, 7, 0}));
}

// Expand all and Collapse all change the tree's display alone. The repeat after them goes on from
// node 2 to node 7, as if they had not been used.
TEST_F(FindTest, ExpandAndCollapseKeepTheFindState) {
  FindText("form1");
  window_->mnuExpand_Click();
  window_->mnuCollapse_Click();
  EXPECT_EQ(mPlixo::FindPosition, 2);
  EXPECT_EQ(mPlixo::LastFindText, "form1");
  EXPECT_EQ(mPlixo::WholeWordOnly, 1);
  FindAgain();
  EXPECT_EQ(mPlixo::FindPosition, 7);
}

TEST(FindDialog, DesignOfTheDialog) {
  mPlixo::ResetAll();
  mPlixo::WholeWordOnly = 1;
  QWidget owner;
  // Declared after its owner, so it is destroyed first. The other way round, the owner would
  // delete a child that lives on the stack.
  fFind dialog(&owner);
  const double dx = owner.screen()->logicalDotsPerInchX();
  const double dy = owner.screen()->logicalDotsPerInchY();
  EXPECT_EQ(dialog.windowTitle(), QString("Find "));
  // At 96 dots per inch, where 15 twips make a pixel, this is 289 x 74.
  EXPECT_EQ(dialog.size(), QSize(TwipsToPixels(4335, dx), TwipsToPixels(1110, dy)));
  // Equal limits mean that the user cannot resize the dialog.
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
  EXPECT_TRUE(dialog.isModal());
  EXPECT_TRUE(dialog.windowFlags() & Qt::Tool);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(dialog.ckMore()->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(dialog.txFind()->maxLength(), 40);
  EXPECT_EQ(dialog.ckWholeWord()->text(), QString("&Whole Word Only"));
  EXPECT_EQ(dialog.ckMore()->text(), QString("&More..."));
  EXPECT_EQ(dialog.btOK()->text(), QString("OK"));
  EXPECT_TRUE(dialog.btOK()->isDefault());
  EXPECT_EQ(dialog.btCancel()->text(), QString("Cancel"));
  EXPECT_EQ(dialog.img()->pixmap().size(), QSize(16, 16));
  // The design places in twips, written out here rather than read from the dialog's table.
  struct Place {
    QWidget* widget;
    const char* name;
    FindControl control;
    TwipRect twips;
  };
  const Place places[] = {
      {dialog.txFind(), "txFind", FindControl::txFind, {435, 165, 2775, 300}},
      {dialog.ckWholeWord(), "ckWholeWord", FindControl::ckWholeWord, {435, 660, 1590, 195}},
      {dialog.ckMore(), "ckMore", FindControl::ckMore, {2430, 660, 810, 195}},
      {dialog.btOK(), "btOK", FindControl::btOK, {3375, 150, 870, 330}},
      {dialog.btCancel(), "btCancel", FindControl::btCancel, {3375, 615, 870, 330}},
      {dialog.img(), "img", FindControl::img, {105, 195, 240, 240}},
  };
  for (const Place& p : places) {
    const TwipRect& r = p.twips;
    const QRect design(TwipsToPixels(r.left, dx), TwipsToPixels(r.top, dy), TwipsToPixels(r.width, dx),
                       TwipsToPixels(r.height, dy));
    // Checks the shared table against the numbers written out above; the geometry checks below
    // then cover the conversion to pixels.
    EXPECT_EQ(FindForm::Twips(p.control), r) << p.name;
    if (qobject_cast<QCheckBox*>(p.widget) == nullptr) {
      EXPECT_EQ(p.widget->geometry(), design) << p.name;
      continue;
    }
    // A check box takes what its mark and caption need, at its design place and about its
    // design's middle line, inside the dialog: nothing of it is cut.
    const QRect placed = p.widget->geometry();
    EXPECT_EQ(placed.left(), design.left()) << p.name;
    EXPECT_GE(placed.width(), std::max(design.width(), p.widget->sizeHint().width())) << p.name;
    EXPECT_GE(placed.height(), std::max(design.height(), p.widget->sizeHint().height())) << p.name;
    // One pixel of play for the integer halving: a box that grows by 5 pixels gets 2 above and 3
    // below.
    EXPECT_LE(std::abs(placed.center().y() - design.center().y()), 1) << p.name;
    EXPECT_TRUE(dialog.rect().contains(placed)) << p.name;
  }
  // Grown boxes could run into their neighbours. The design leaves 2430 - (435 + 1590) = 405 twips
  // between the two boxes, 27 pixels at 96 dots per inch, and 135 twips, 9 pixels, from "More..."
  // to the Cancel button.
  EXPECT_FALSE(dialog.ckWholeWord()->geometry().intersects(dialog.ckMore()->geometry()));
  EXPECT_FALSE(dialog.ckMore()->geometry().intersects(dialog.btCancel()->geometry()));
  EXPECT_FALSE(dialog.ckMore()->geometry().intersects(dialog.btOK()->geometry()));
  // In tab order, the text box first.
  EXPECT_EQ(dialog.txFind()->nextInFocusChain(), dialog.ckWholeWord());
  EXPECT_EQ(dialog.ckWholeWord()->nextInFocusChain(), dialog.ckMore());
  EXPECT_EQ(dialog.ckMore()->nextInFocusChain(), dialog.btOK());
  EXPECT_EQ(dialog.btOK()->nextInFocusChain(), dialog.btCancel());
}

// Run on an X server by the test gui_tests_on_x11 (PLIXO_EXPECT_X11=1); skipped elsewhere.
TEST(FindDialogOnX11, TheWindowManagerIsAskedForATitleWithoutButtons) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || x11 == nullptr || x11->connection() == nullptr) {
    // Where the variable is set, a platform other than X11 is a failure; elsewhere the test is
    // skipped.
    ASSERT_EQ(std::getenv("PLIXO_EXPECT_X11"), nullptr) << "not on X11: " << qGuiApp->platformName().toStdString();
    GTEST_SKIP() << "not on X11";
  }
  QWidget owner;
  fFind dialog(&owner);
  dialog.show();
  // The constructor writes the hints before the window is shown. Reading them after this wait
  // shows that showing it has not replaced them.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  xcb_connection_t* connection = x11->connection();
  static constexpr char kName[] = "_MOTIF_WM_HINTS";
  // The 1 asks for the atom only if it exists, so the test does not create the name it is looking
  // for.
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr);
  ASSERT_NE(atom, nullptr);
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(dialog.winId()), atom->atom, atom->atom, 0, 5),
      nullptr);
  // The caller owns the replies xcb returns and releases them with free.
  std::free(atom);
  ASSERT_NE(property, nullptr);
  // Five values of 32 bits are 20 bytes. Checked before the copy below, which reads that many.
  ASSERT_EQ(xcb_get_property_value_length(property), 20);
  std::uint32_t hints[5];
  std::memcpy(hints, xcb_get_property_value(property), sizeof hints);
  std::free(property);
  // Flags: functions and decorations given. Functions: move only (no minimise 8, maximise
  // 16, close 32, resize 2). Decorations: border 2 and title 8, no minimise 32 or
  // maximise 64 button, no menu 16.
  EXPECT_EQ(hints[0], 3u);
  EXPECT_EQ(hints[1], 4u);
  EXPECT_EQ(hints[2], 10u);
  dialog.hide();
}

TEST(FindDialog, TheCheckBoxesSitOnTheDialogsGrey) {
  mPlixo::ResetAll();
  mPlixo::WholeWordOnly = 1;
  QWidget owner;
  fFind dialog(&owner);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Needs the shown window, so that the style has laid out and painted the boxes.
  const QImage picture = dialog.grab().toImage();
  const QColor grey(0xC0, 0xC0, 0xC0);
  for (QCheckBox* box : {dialog.ckWholeWord(), dialog.ckMore()}) {
    // The box's corners, away from its mark and its caption, show the dialog's grey.
    const QRect r = box->geometry();
    // Geometry is in logical pixels, the picture in device pixels: at a ratio of 2, the point
    // (100, 50) is read at (200, 100).
    const double scale = picture.devicePixelRatio();
    // Both points lie one pixel inside the right edge, because the mark sits at the left.
    for (const QPoint corner : {r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1)}) {
      EXPECT_EQ(picture.pixelColor(corner * scale), grey)
          << box->text().toStdString() << " at " << corner.x() << "," << corner.y();
    }
  }
  dialog.hide();
}

TEST(FindDialog, LoadingShowsTheLastTextSelectedAndTheWholeWordSetting) {
  mPlixo::ResetAll();
  mPlixo::LastFindText = "Calc";
  mPlixo::WholeWordOnly = 0;
  // Must survive the loading. Form_Load sets the text and so fires txFind_Change, but "More..." is
  // already unchecked, so no toggled signal follows and the position is not reset.
  mPlixo::FindPosition = 4;
  QWidget owner;
  fFind dialog(&owner);
  EXPECT_EQ(dialog.txFind()->text(), QString("Calc"));
  EXPECT_EQ(dialog.txFind()->selectedText(), QString("Calc"));
  EXPECT_FALSE(dialog.ckWholeWord()->isChecked());
  // Unchecked despite the position 4: the dialog does not work this out by itself, and it is the
  // Find command that checks the box after a hit.
  EXPECT_FALSE(dialog.ckMore()->isChecked());
  // Checking "More..." changes nothing; unchecking it resets the position.
  dialog.ckMore()->setChecked(true);
  EXPECT_EQ(mPlixo::FindPosition, 4);
  dialog.ckMore()->setChecked(false);
  EXPECT_EQ(mPlixo::FindPosition, 0);
}

}  // namespace
}  // namespace plixo
