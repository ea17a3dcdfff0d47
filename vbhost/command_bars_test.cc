/*
 * Exercises the command bars that an Environment lays over ordinary Qt menus, as an add-in would
 * use them. The fixture registers two menus; the tests look bars up by name, change their controls
 * and then inspect the QMenu or QAction underneath, or trigger an action and watch the click
 * handler. Refused calls are expected as vbide::HostError, while an error thrown inside a handler
 * must end up as a warning in the recording prompts. The menus and the clipboard need a
 * QApplication that exists before the fixture is built.
 */
#include "vbhost/command_bars.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QImage>
#include <QMenu>

#include "vbhost/call_gate.h"
#include "vbhost/environment.h"
#include "vbhost/prompts.h"

namespace vbhost {
namespace {

class CommandBarsTest : public ::testing::Test {
 protected:
  // The Add-Ins menu ends in a separator on purpose: the first button added lands below it, so the
  // layout becomes manager, "-", button.
  CommandBarsTest() : gate(prompts), env(gate) {
    manager = addIns.addAction("&Add-In Manager...");
    addIns.addSeparator();
    open = file.addAction("&Open Project...");
    file.addSeparator();
    exitAction = file.addAction("E&xit");
    env.AddBar("Add-Ins", &addIns);
    env.AddBar("File", &file);
  }

  std::shared_ptr<vbide::CommandBarControls> Controls(const std::string& bar = "Add-Ins") {
    return env.CommandBars()->Item(bar)->Controls();
  }
  // The menu's actions, separators as "-".
  std::vector<std::string> Layout(QMenu& menu) {
    std::vector<std::string> texts;
    // Texts keep their & mnemonic marks, so expected layouts have to spell them out.
    for (QAction* a : menu.actions()) texts.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return texts;
  }

  // Declaration order matters: the gate is built on prompts and the environment on the gate. The
  // menus come later and are therefore destroyed before env, while their bars are still registered
  // with it.
  RecordingPrompts prompts;
  CallGate gate;
  Environment env;
  QMenu addIns;
  QMenu file;
  QAction* manager = nullptr;
  QAction* open = nullptr;
  QAction* exitAction = nullptr;
};

TEST_F(CommandBarsTest, BarsByNameWithoutRegardToCaseAndAnErrorForOthers) {
  EXPECT_EQ(env.CommandBars()->Item("add-ins")->Name(), "Add-Ins");
  EXPECT_EQ(env.CommandBars()->Item("FILE")->Name(), "File");
  // Caught by hand because EXPECT_THROW checks only the type, and the error number matters here
  // too.
  try {
    env.CommandBars()->Item("Tools");
    FAIL() << "no error for a missing bar";
  } catch (const vbide::HostError& e) {
    EXPECT_EQ(e.Number(), vbide::kErrInvalidArgument);
  }
}

TEST_F(CommandBarsTest, TheManagerEntryIsControlOneAndIndexesOutsideFail) {
  auto controls = Controls();
  // The menu holds two actions, the entry and a separator, but separators are not controls, so the
  // count is 1 and both 0 and 2 are just outside the range.
  ASSERT_EQ(controls->Count(), 1);
  EXPECT_EQ(controls->Item(1)->Caption(), "&Add-In Manager...");
  EXPECT_FALSE(controls->Item(1)->BeginGroup());
  EXPECT_THROW(controls->Item(0), vbide::HostError);
  EXPECT_THROW(controls->Item(2), vbide::HostError);
  // The same object each time.
  EXPECT_EQ(controls->Item(1), controls->Item(1));
}

TEST_F(CommandBarsTest, ASeparatorAboveAnEntryMakesItBeginAGroup) {
  auto controls = Controls("File");
  // Three actions make two controls: the separator between them shows up only as BeginGroup of the
  // second.
  ASSERT_EQ(controls->Count(), 2);
  EXPECT_FALSE(controls->Item(1)->BeginGroup());
  EXPECT_TRUE(controls->Item(2)->BeginGroup());
  EXPECT_EQ(controls->Item(2)->Caption(), "E&xit");
}

TEST_F(CommandBarsTest, AddAppendsAButtonAfterTheGroupAndOnlyButtons) {
  auto controls = Controls();
  auto a = controls->Add(vbide::kControlButton);
  a->SetCaption("&First");
  auto b = controls->Add(vbide::kControlButton);
  b->SetCaption("&Second");
  EXPECT_EQ(controls->Count(), 3);
  EXPECT_EQ(controls->Item(2), a);
  EXPECT_EQ(controls->Item(3), b);
  EXPECT_EQ(Layout(addIns), (std::vector<std::string>{"&Add-In Manager...", "-", "&First", "&Second"}));
  EXPECT_EQ(a->Caption(), "&First");
  // A refused type must leave no half-made entry behind, hence the second look at the count.
  EXPECT_THROW(controls->Add(10), vbide::HostError);
  EXPECT_EQ(controls->Count(), 3);
}

TEST_F(CommandBarsTest, BeginGroupPutsASeparatorAboveTheEntryAndTakesItAway) {
  auto controls = Controls();
  auto a = controls->Add(vbide::kControlButton);
  a->SetCaption("A");
  auto b = controls->Add(vbide::kControlButton);
  b->SetCaption("B");
  b->SetBeginGroup(true);
  EXPECT_TRUE(b->BeginGroup());
  // A does not begin a group although a separator stands right above it: that one was in the menu
  // before the button was added and does not count as the button's own.
  EXPECT_FALSE(a->BeginGroup());
  EXPECT_EQ(Layout(addIns), (std::vector<std::string>{"&Add-In Manager...", "-", "A", "-", "B"}));
  b->SetBeginGroup(true);  // no second separator
  EXPECT_EQ(Layout(addIns).size(), 5u);
  // Only the separator made for B goes; the menu's own one above A stays.
  b->SetBeginGroup(false);
  EXPECT_FALSE(b->BeginGroup());
  EXPECT_EQ(Layout(addIns), (std::vector<std::string>{"&Add-In Manager...", "-", "A", "B"}));
}

TEST_F(CommandBarsTest, PasteFaceTakesTheClipboardsPictureAndFailsWithoutOne) {
  auto button = Controls()->Add(vbide::kControlButton);
  QImage face(16, 16, QImage::Format_RGB32);
  face.fill(QColor(200, 30, 40));
  QApplication::clipboard()->setImage(face);
  button->PasteFace();
  // The picture becomes the icon of the QAction, which is reached through the concrete MenuControl
  // behind the interface pointer.
  auto* action = std::dynamic_pointer_cast<MenuControl>(button)->Action();
  ASSERT_FALSE(action->icon().isNull());
  const QImage shown = action->icon().pixmap(16, 16).toImage();
  // Pixel (8, 8) lies in the middle of the 16 by 16 face. QColor made from a pixel value ignores
  // alpha, so only the colour is compared.
  EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(200, 30, 40));

  // The clipboard is shared by the whole application, so the picture from the first half has to be
  // cleared before the failing case.
  QApplication::clipboard()->clear();
  auto other = Controls()->Add(vbide::kControlButton);
  try {
    other->PasteFace();
    FAIL() << "no error for an empty clipboard";
  } catch (const vbide::HostError& e) {
    EXPECT_EQ(e.Number(), kErrMethodFailed);
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<MenuControl>(other)->Action()->icon().isNull());
}

TEST_F(CommandBarsTest, DeleteRemovesTheEntryAndItsSeparatorAndTheControlIsDeadAfter) {
  auto controls = Controls();
  auto a = controls->Add(vbide::kControlButton);
  a->SetCaption("A");
  auto b = controls->Add(vbide::kControlButton);
  b->SetCaption("B");
  a->SetBeginGroup(true);
  a->Delete();
  // B moves up from index 3 to 2. One separator is left, the menu's own, so none stays behind for
  // the deleted A.
  EXPECT_EQ(controls->Count(), 2);
  EXPECT_EQ(controls->Item(2), b);
  EXPECT_EQ(Layout(addIns), (std::vector<std::string>{"&Add-In Manager...", "-", "B"}));
  // The shared pointer keeps the object alive, but its entry is gone: each further use throws, a
  // second Delete and a request for its events included.
  EXPECT_THROW(a->Caption(), vbide::HostError);
  EXPECT_THROW(a->SetCaption("again"), vbide::HostError);
  EXPECT_THROW(a->Delete(), vbide::HostError);
  EXPECT_THROW(env.Events()->CommandBarEvents(a), vbide::HostError);
}

TEST_F(CommandBarsTest, ClicksReachTheEventsObjectOnlyWhileItIsHeld) {
  auto button = Controls()->Add(vbide::kControlButton);
  button->SetCaption("&Mine");
  int clicks = 0;
  vbide::CommandBarControl* clicked = nullptr;
  bool gateBusy = false;
  auto events = env.Events()->CommandBarEvents(button);
  events->SetClickHandler([&](vbide::CommandBarControl& control, bool& handled, bool& cancel) {
    ++clicks;
    clicked = &control;
    // Sampled inside the handler, because the gate is expected to be busy only while the call into
    // the add-in runs.
    gateBusy = gate.Busy();
    EXPECT_FALSE(handled);
    EXPECT_FALSE(cancel);
  });
  auto* action = std::dynamic_pointer_cast<MenuControl>(button)->Action();
  action->trigger();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(clicked, button.get());
  EXPECT_TRUE(gateBusy);
  action->trigger();
  EXPECT_EQ(clicks, 2);

  // The events object is the subscription: once the test lets go of it, the third trigger leaves
  // the count at 2.
  events.reset();
  action->trigger();
  EXPECT_EQ(clicks, 2);
}

TEST_F(CommandBarsTest, EveryLiveEventsObjectHearsTheClickAndTheHandledFlagPassesOn) {
  auto button = Controls()->Add(vbide::kControlButton);
  std::vector<std::string> heard;
  auto first = env.Events()->CommandBarEvents(button);
  auto second = env.Events()->CommandBarEvents(button);
  first->SetClickHandler([&](vbide::CommandBarControl&, bool& handled, bool&) {
    heard.push_back("first");
    // The flag is passed by reference from one handler to the next. Setting it does not stop the
    // click: the second handler still runs and sees true.
    handled = true;
  });
  second->SetClickHandler([&](vbide::CommandBarControl&, bool& handled, bool&) {
    heard.push_back(handled ? "second, handled" : "second");
  });
  std::dynamic_pointer_cast<MenuControl>(button)->Action()->trigger();
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second, handled"}));
}

TEST_F(CommandBarsTest, AnErrorEscapingFromAClickHandlerIsReported) {
  auto button = Controls()->Add(vbide::kControlButton);
  button->SetCaption("&Broken");
  auto events = env.Events()->CommandBarEvents(button);
  events->SetClickHandler([](vbide::CommandBarControl&, bool&, bool&) {
    throw vbide::HostError(91, "Object variable not set");
  });
  // The exception must not escape through trigger(). It becomes one warning, made of the caption
  // without its &, the error number and the description, and the gate is free again afterwards.
  std::dynamic_pointer_cast<MenuControl>(button)->Action()->trigger();
  ASSERT_EQ(prompts.warnings.size(), 1u);
  EXPECT_EQ(prompts.warnings[0], "Broken: run-time error 91: Object variable not set");
  EXPECT_FALSE(gate.Busy());
}

TEST_F(CommandBarsTest, TheEnvironmentsOwnEntriesRaiseClicksToo) {
  auto openControl = Controls("File")->Item(1);
  int clicks = 0;
  auto events = env.Events()->CommandBarEvents(openControl);
  events->SetClickHandler([&](vbide::CommandBarControl&, bool&, bool&) { ++clicks; });
  // Triggers the QAction the fixture put in the menu itself, not one made through Add.
  open->trigger();
  EXPECT_EQ(clicks, 1);
}

// Implements the interface without coming from the environment; it exists only to be turned down
// by CommandBarEvents.
class ForeignControl : public vbide::CommandBarControl {
 public:
  bool BeginGroup() const override { return false; }
  void SetBeginGroup(bool) override {}
  std::string Caption() const override { return ""; }
  void SetCaption(const std::string&) override {}
  void PasteFace() override {}
  void Delete() override {}
};

TEST_F(CommandBarsTest, EventsOnlyForTheEnvironmentsControls) {
  EXPECT_THROW(env.Events()->CommandBarEvents(std::make_shared<ForeignControl>()), vbide::HostError);
  EXPECT_THROW(env.Events()->CommandBarEvents(nullptr), vbide::HostError);
}

TEST_F(CommandBarsTest, AControlOutlivingItsMenuFailsCleanly) {
  // Held by pointer so that the menu can be destroyed while env, the bar and the control live on.
  // Its action dies with it, and the control, the bar and the lookup by name must each throw.
  auto menu = std::make_unique<QMenu>();
  menu->addAction("Only");
  auto bar = env.AddBar("Gone", menu.get());
  auto control = bar->Controls()->Item(1);
  menu.reset();
  EXPECT_THROW(control->Caption(), vbide::HostError);
  EXPECT_THROW(bar->Controls(), vbide::HostError);
  EXPECT_THROW(env.CommandBars()->Item("Gone"), vbide::HostError);
}

}  // namespace
}  // namespace vbhost
