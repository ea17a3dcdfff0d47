// The connection logic alone, without any window system: a front end that records what it
// is asked, and an environment of plain objects over the sample project read from files.
// The front end and the version record come with the library state the test makes, as
// each library makes its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "addin/addin_ui.h"
#include "addin/dwendlock.h"
#include "addin/live_objects.h"
#include "analysis/fake_host_test_util.h"
#include "analysis/headless_view.h"
#include "host/project_reader.h"
#include "shared/mplixo.h"

namespace plixo {
namespace {

using ::testing::ElementsAre;

/// What the front end and the environment were asked, in one order.
std::vector<std::string>& Log() {
  // One list serves all the fakes, so calls to the window, the splash, the front end and the
  // environment can be compared in a single sequence. It outlives each test, and SetUp empties it.
  static std::vector<std::string> log;
  return log;
}

// Writes to the log only the calls whose order the tests compare. Adding a Push to one of the
// silent methods would break the exact lists expected below. The tree is a real one, held by the
// headless view, so tests can count its nodes.
class LoggedWindow final : public ReferenceWindow {
 public:
  ReferenceTree& Tree() override { return view_.Tree(); }
  void Colorkey(int index, const std::string& label) override { view_.Colorkey(index, label); }
  void SetLogoVisible(bool) override {}
  void SetProgressVisible(bool) override {}
  void SetProgressValue(float) override {}
  int ProgressMax() const override { return 100; }
  void SetStatusCaption(const std::string&) override {}
  void SetStatusVisible(bool) override {}
  void ShowWindow() override { Log().push_back("window shown"); }
  void Repaint() override {}
  void SetTreeFontName(const std::string&) override {}
  void SetTreeFontSize(double) override {}
  void SetReportFontName(const std::string&) override {}
  void SetReportFontSize(double) override {}
  void SetBusyPointer(bool) override {}
  void Yield() override {}
  void Sleep(int) override {}
  const std::string& ProjectName() const override { return name_; }
  void SetProjectName(const std::string& name) override { name_ = name; }
  void ResetColorKey() override { Log().push_back("colour key reset"); }
  void SetDirtyVisible(bool visible) override { Log().push_back(visible ? "dirty shown" : "dirty hidden"); }
  int WindowState() const override { return state_; }
  void SetWindowState(int state) override {
    state_ = state;
    Log().push_back("state " + std::to_string(state));
  }
  void SetOwnerWindow(std::intptr_t) override {}
  void BringToTop() override { Log().push_back("to top"); }
  void SetEnabled(bool enabled) override { Log().push_back(enabled ? "enabled" : "disabled"); }
  // Kept as a value instead of logged, so the failure text never appears in the ordered lists; the
  // test of a failing analysis reads failure_ directly.
  void SetAnalysisFailure(const std::string& why) override { failure_ = why; }
  void SetNodeActivatedHandler(std::function<void(NodeIndex)>) override {}

  std::string failure_;

 private:
  HeadlessView view_;
  std::string name_;
  int state_ = 0;
};

// Logs from its constructor and destructor, so the log shows how long the connection holds the
// pointer that ShowSplash gave it.
class LoggedSplash final : public SplashWindow {
 public:
  LoggedSplash() { Log().push_back("splash shown"); }
  ~LoggedSplash() override { Log().push_back("splash unloaded"); }
  bool PutMenuFaceOnClipboard() override {
    Log().push_back("face on clipboard");
    return true;
  }
};

class LoggedUi final : public AddInUi {
 public:
  bool HasUserInterface() const override { return true; }
  void Message(const std::string& text, const std::string& title, MessageIcon) override {
    Log().push_back("message " + title + ": " + text);
  }
  std::unique_ptr<SplashWindow> ShowSplash() override { return std::make_unique<LoggedSplash>(); }
  bool ClearClipboard() override {
    Log().push_back("clipboard cleared");
    return true;
  }
  void Yield() override { Log().push_back("yield"); }
  void Sleep(int milliseconds) override { Log().push_back("sleep " + std::to_string(milliseconds)); }
  // `made` is settled before the window is created: true on the call that finds window_ empty,
  // false on later calls, which return the same object. The reference is good until window_ is
  // reset.
  ReferenceWindow& TakeReferenceWindow(bool& made) override {
    made = !window_;
    if (made) window_ = std::make_unique<LoggedWindow>();
    return *window_;
  }
  ReferenceWindow* LoadedReferenceWindow() override { return window_.get(); }
  bool WindowsOpen() const override { return false; }

  std::unique_ptr<LoggedWindow> window_;
};

// ---- The environment: plain objects that log the menu's calls ----

class Control final : public vbide::CommandBarControl {
 public:
  explicit Control(bool group) : group_(group) {}
  bool BeginGroup() const override { return group_; }
  void SetBeginGroup(bool value) override {
    group_ = value;
    Log().push_back(std::string("begin group ") + (value ? "set" : "cleared"));
  }
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    Log().push_back("caption " + caption);
  }
  void PasteFace() override { Log().push_back("face pasted"); }
  // Only marks the entry. It stays in Controls::items_, so positions do not shift and a test can
  // still look at an entry after its deletion.
  void Delete() override {
    deleted_ = true;
    Log().push_back("entry deleted");
  }
  bool deleted_ = false;

 private:
  bool group_;
  std::string caption_;
};

class Controls final : public vbide::CommandBarControls {
 public:
  // Appends, so items_.back() is the newest entry. The caller and the list share the same object,
  // which lets a test see what the add-in did to it.
  std::shared_ptr<vbide::CommandBarControl> Add(int type) override {
    Log().push_back("button added, type " + std::to_string(type));
    items_.push_back(std::make_shared<Control>(false));
    return items_.back();
  }
  int Count() const override { return static_cast<int>(items_.size()); }
  // Positions count from 1 as in the environment: Item(1) is items_[0]. Item(0) becomes a huge
  // index after the cast, and at() throws std::out_of_range.
  std::shared_ptr<vbide::CommandBarControl> Item(int index) override {
    return items_.at(static_cast<size_t>(index - 1));
  }
  std::vector<std::shared_ptr<Control>> items_;
};

class Bar final : public vbide::CommandBar {
 public:
  std::string Name() const override { return "Add-Ins"; }
  std::shared_ptr<vbide::CommandBarControls> Controls() override { return controls_; }
  // The type needs its namespace here because inside this class the plain name Controls means the
  // method above.
  std::shared_ptr<plixo::Controls> controls_ = std::make_shared<plixo::Controls>();
};

class Bars final : public vbide::CommandBars {
 public:
  // The lookup is logged before the check, so a failed one shows up too. The name is not compared:
  // with bar_ set, any name gives that bar, and without it the call raises error 5.
  std::shared_ptr<vbide::CommandBar> Item(const std::string& name) override {
    Log().push_back("bar looked up: " + name);
    if (!bar_) throw vbide::HostError(5, "Invalid procedure call or argument");
    return bar_;
  }
  std::shared_ptr<Bar> bar_;
};

class ClickSource final : public vbide::CommandBarEvents {
 public:
  // The handler is tested before it is moved from, since its state afterwards is unspecified. An
  // empty handler counts as unhooking.
  void SetClickHandler(ClickHandler handler) override {
    Log().push_back(handler ? "click hooked" : "click unhooked");
    handler_ = std::move(handler);
  }
  ClickHandler handler_;
};

class EventsObject final : public vbide::Events {
 public:
  // Ignores which control is asked for and gives the same source each time, so a later hook
  // overwrites the earlier one in handler_.
  std::shared_ptr<vbide::CommandBarEvents> CommandBarEvents(
      const std::shared_ptr<vbide::CommandBarControl>&) override {
    return source_;
  }
  std::shared_ptr<ClickSource> source_ = std::make_shared<ClickSource>();
};

class Environment final : public vbide::VBE {
 public:
  vbide::VBProject* ActiveVBProject() override { return project_; }
  std::shared_ptr<vbide::CommandBars> CommandBars() override { return bars_; }
  std::shared_ptr<vbide::Events> Events() override { return events_; }
  vbide::Window* MainWindow() override {
    if (failMainWindow_) throw vbide::HostError(91, "Object variable not set");
    return nullptr;
  }

  // Borrowed, not owned: the project set here must outlive the clicks that use it.
  vbide::VBProject* project_ = nullptr;
  bool failMainWindow_ = false;
  std::shared_ptr<Bars> bars_ = std::make_shared<Bars>();
  std::shared_ptr<EventsObject> events_ = std::make_shared<EventsObject>();
};

LoggedUi& Ui() {
  static LoggedUi ui;
  return ui;
}

// Calling Ui() in the initializer completes the front end first, so at exit the state is destroyed
// before the front end it was given. Both last for the whole process and are shared by the tests.
LibraryState& State() {
  static LibraryState state(Ui(), kVersion);
  return state;
}

class AddInLogicTest : public ::testing::Test {
 protected:
  // Runs after the fixture's members are built, so the add-in already exists and anything logged
  // while making it is dropped here. The window is reset because the front end survives from one
  // test to the next.
  void SetUp() override {
    mPlixo::ResetAll();
    Log().clear();
    Ui().window_.reset();
    host::ReadResult read = host::ReadProjectFile(PLIXO_SOURCE_DIR "/examples/Sample/Sample.vbp");
    // A failed read leaves SetUp at once, before front() is called on the list of projects; the
    // test body is then skipped, but TearDown still runs.
    ASSERT_TRUE(read.ok()) << read.error;
    sample_ = std::move(read.projects.front());
    env_.project_ = sample_.get();
    env_.bars_->bar_ = std::make_shared<Bar>();
    // Two entries stand in the menu beforehand, so the add-in's own becomes items_[2] after one
    // connection. Making a Control logs nothing, and the log is still empty when the test starts.
    env_.bars_->bar_->controls_->items_ = {std::make_shared<Control>(false),
                                           std::make_shared<Control>(true)};
  }

  // The instance and the custom values live only for this call. Calling it twice connects the same
  // add-in object again.
  void Connect(AddInDesignerObjects::ext_ConnectMode mode) {
    AddInDesignerObjects::AddInInstance instance;
    AddInDesignerObjects::CustomValues custom;
    addin_->AddinInstance_OnConnection(&env_, mode, &instance, custom);
  }

  void TearDown() override {
    // Runs before the fixture's members go, so the add-in is destroyed while the environment still
    // exists. A test that deletes it earlier must set the pointer to null, which makes this delete
    // do nothing.
    delete addin_;
  }

  std::unique_ptr<host::FileProject> sample_;
  Environment env_;
  // A plain pointer, so that a test can choose the moment of the release and look at the log right
  // after it.
  dWendlock* addin_ = new dWendlock(State());
};

TEST_F(AddInLogicTest, AConnectionAsksTheFrontEndAndTheEnvironmentInItsOrder) {
  Connect(AddInDesignerObjects::ext_cm_AfterStartup);
  // ElementsAre matches the whole log, so an extra call fails as surely as a missing one. The
  // order matters: the face must be on the clipboard before it is pasted, and the clipboard is
  // cleared only afterwards. The splash stays up through the pause and goes last.
  EXPECT_THAT(Log(), ElementsAre("bar looked up: Add-Ins", "splash shown", "yield",
                                 "button added, type 1", "begin group set",
                                 "caption &Zarno's Cross Reference V1.1...", "face on clipboard",
                                 "face pasted", "clipboard cleared", "click hooked", "sleep 999",
                                 "splash unloaded"));
  EXPECT_EQ(LiveObjectCount(), 1);
}

TEST_F(AddInLogicTest, TheFirstClickBuildsTheTreeAndTheNextOnlyRaisesTheWindow) {
  Connect(AddInDesignerObjects::ext_cm_Startup);
  // Drops the lines of the connection, so the next list holds those of the click alone.
  Log().clear();
  bool handled = false;
  bool cancel = false;
  vbide::CommandBarControl& entry = *env_.bars_->bar_->controls_->items_.back();
  // Calls the hooked handler directly, as the environment would when the entry is chosen.
  env_.events_->source_->handler_(entry, handled, cancel);
  EXPECT_THAT(Log(), ElementsAre("disabled", "dirty hidden", "state 0", "colour key reset", "to top",
                                 "window shown", "enabled"));
  EXPECT_GT(Ui().window_->Tree().Count(), 100);
  Log().clear();
  // Changes the shared state between the clicks: the first click gave the window state 0, the
  // second must hand on this 2. The second list has no colour key reset and no showing, so the
  // tree was not built again.
  mPlixo::LastWindowState = 2;
  env_.events_->source_->handler_(entry, handled, cancel);
  EXPECT_THAT(Log(), ElementsAre("disabled", "dirty hidden", "state 2", "to top", "enabled"));
  EXPECT_FALSE(handled);
  EXPECT_FALSE(cancel);
}

// The bar lookup raises error 5, which must not leave the connection call. The list ends with the
// message: no splash is made and no button added.
TEST_F(AddInLogicTest, WithoutTheAddInsBarOnlyTheMessageIsShown) {
  env_.bars_->bar_.reset();
  Connect(AddInDesignerObjects::ext_cm_AfterStartup);
  EXPECT_THAT(Log(), ElementsAre("bar looked up: Add-Ins",
                                 "message Plixo: Cross Reference was loaded but could not be "
                                 "connected to the Add-Ins menu."));
}

TEST_F(AddInLogicTest, DisconnectionDeletesTheEntryAndTheReleaseUnhooksTheClick) {
  Connect(AddInDesignerObjects::ext_cm_CommandLine);
  Log().clear();
  AddInDesignerObjects::CustomValues custom;
  addin_->AddinInstance_OnDisconnection(AddInDesignerObjects::ext_dm_UserClosed, custom);
  EXPECT_THAT(Log(), ElementsAre("entry deleted"));
  delete addin_;
  addin_ = nullptr;
  // The log was not cleared in between, so the earlier line is expected again. The hook outlasts
  // the disconnection and goes only with the add-in object.
  EXPECT_THAT(Log(), ElementsAre("entry deleted", "click unhooked"));
  EXPECT_EQ(LiveObjectCount(), 0);
}

// A careless environment.

TEST_F(AddInLogicTest, AFailingMainWindowLeavesTheWindowWithoutAnOwnerButShown) {
  Connect(AddInDesignerObjects::ext_cm_Startup);
  // Set after connecting, so that only the click can meet the error.
  env_.failMainWindow_ = true;
  Log().clear();
  bool handled = false;
  bool cancel = false;
  // Error 91 from MainWindow has to be absorbed inside the click; the owner is optional, and the
  // analysis still fills the tree.
  EXPECT_NO_THROW(env_.events_->source_->handler_(*env_.bars_->bar_->controls_->items_.back(), handled, cancel));
  EXPECT_THAT(Log(), ::testing::Contains("window shown"));
  ASSERT_NE(Ui().window_, nullptr);
  EXPECT_GT(Ui().window_->Tree().Count(), 100);
}

TEST_F(AddInLogicTest, AProjectThatFailsToSayItsStateLeavesNoWindowMade) {
  class Failing final : public testing::FakeProject {
   public:
    Failing() : FakeProject("Failing") {}
    bool IsDirty() const override { throw vbide::HostError(440, "Automation error"); }
  } project;
  env_.project_ = &project;
  Connect(AddInDesignerObjects::ext_cm_Startup);
  bool handled = false;
  bool cancel = false;
  // Unlike the main window's error, this one reaches the caller. Nothing in the fake front end
  // drops a window during a click, so the null below means that none was taken before the project
  // was asked for its state.
  EXPECT_THROW(env_.events_->source_->handler_(*env_.bars_->bar_->controls_->items_.back(), handled, cancel),
               vbide::HostError);
  EXPECT_EQ(Ui().window_, nullptr);  // nothing made that would keep the library loaded
}

TEST_F(AddInLogicTest, AnErrorOfTheEnvironmentDuringTheAnalysisIsShownAndTheNextClickAnalysesAgain) {
  testing::FakeProject project("Careless");
  project.Add("Module1", vbide::kStdModule)
      .Lines({"Public Sub Work()", "End Sub"})
      .Member("Work", vbide::kMemberMethod, vbide::kScopePublic)
      .Module()
      .throwOnFind_ = true;
  // Replaces the sample before the click, which reads the active project through this pointer.
  env_.project_ = &project;
  Connect(AddInDesignerObjects::ext_cm_Startup);
  bool handled = false;
  bool cancel = false;
  vbide::CommandBarControl& entry = *env_.bars_->bar_->controls_->items_.back();
  // The error is both passed on to the environment and recorded in the window, which exists by now
  // and stays. Its project name remains empty until an analysis succeeds.
  EXPECT_THROW(env_.events_->source_->handler_(entry, handled, cancel), vbide::HostError);
  ASSERT_NE(Ui().window_, nullptr);
  EXPECT_EQ(Ui().window_->failure_, "the environment raised error 5, Find failed");
  EXPECT_EQ(Ui().window_->ProjectName(), "");

  project.Component(1).Module().throwOnFind_ = false;
  // The same window is used again: success clears the old failure text and sets the project's
  // name.
  env_.events_->source_->handler_(entry, handled, cancel);
  EXPECT_EQ(Ui().window_->failure_, "");
  EXPECT_EQ(Ui().window_->ProjectName(), "Careless");
  EXPECT_GE(Ui().window_->Tree().Count(), 3);
}

TEST_F(AddInLogicTest, ASecondConnectionReplacesTheFirstsEntry) {
  Connect(AddInDesignerObjects::ext_cm_Startup);
  Connect(AddInDesignerObjects::ext_cm_AfterStartup);
  std::vector<std::shared_ptr<Control>>& items = env_.bars_->bar_->controls_->items_;
  // Two entries from SetUp and one from each connection. It is an ASSERT because the lines below
  // index up to items[3].
  ASSERT_EQ(items.size(), 4u);
  EXPECT_TRUE(items[2]->deleted_);  // the first connection's entry
  EXPECT_FALSE(items[3]->deleted_);
  EXPECT_TRUE(env_.events_->source_->handler_);  // hooked to the second entry
  AddInDesignerObjects::CustomValues custom;
  addin_->AddinInstance_OnDisconnection(AddInDesignerObjects::ext_dm_UserClosed, custom);
  EXPECT_TRUE(items[3]->deleted_);
  // The log covers the whole test: one deletion came from the second connection, one from the
  // disconnection. A third would mean that an entry was deleted twice.
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "entry deleted"), 2);
}

}  // namespace

}  // namespace plixo
