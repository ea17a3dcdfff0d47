// The connection class linked directly: the steps of a connection, the menu entry, the
// disconnection, and opening the reference window, with messages recorded.

#include "addin/dwendlock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addin/fake_environment_test_util.h"
#include "addin/identity.h"
#include "addin/so/connection.h"
#include "addin/so/fsplash.h"
#include "addin/so/qt_front_end.h"
#include "host/project_reader.h"
#include "platform/case_name_test_util.h"
#include "shared/mplixo.h"
#include "window/qt/desktop_services.h"
#include "window/qt/fplixo.h"

namespace plixo {
namespace {

using AddInDesignerObjects::ext_cm_AfterStartup;
using AddInDesignerObjects::ext_cm_CommandLine;
using AddInDesignerObjects::ext_cm_External;
using AddInDesignerObjects::ext_cm_Startup;
using AddInDesignerObjects::ext_ConnectMode;
using testenv::TestProject;
using testenv::TestVBE;

// The window helpers look the splash up by this class name, so a rename of fSplash must be
// followed here. With a stale name the checks that expect zero splash windows would still pass.
constexpr const char* kSplashClass = "plixo::fSplash";
constexpr const char* kNoProject = "Cannot see any Project - you must open a Project first.";
// Spelled out in full, while the connection joins the same sentence from two literals and
// kAddInsBarName, so a change to either side shows up as a failed comparison.
constexpr const char* kNoMenu =
    "Cross Reference was loaded but could not be connected to the Add-Ins menu.";

// Stands in for the desktop behind the front end: messages are stored instead of shown, so no test
// waits for a user, and the save dialog gets a prepared answer. Clipboard calls are passed on to
// DesktopServices, because the tests check what the real clipboard holds afterwards.
class RecordingServices : public WindowServices {
 public:
  struct Shown {
    std::string text;
    std::string title;
    MessageIcon icon;
  };

  void Message(WindowHandle, const std::string& text, const std::string& title,
               MessageIcon icon) override {
    messages.push_back({text, title, icon});
    // The hook runs after the message is stored, so it can already see it in the list. Calling an
    // empty std::function throws, hence the test before the call.
    if (onMessage) onMessage();
  }
  std::optional<std::string> AskSaveFileName(WindowHandle, const SaveDialogSettings&) override {
    if (!saveAnswer) return std::nullopt;
    return saveAnswer->toStdString();
  }
  bool ClearClipboard() override {
    // Counted as well as carried out: an empty clipboard alone would not tell whether the
    // connection cleared it or it was empty before.
    ++clipboardClears;
    return DesktopServices().ClearClipboard();
  }
  bool SetClipboardText(const std::string& text) override {
    return DesktopServices().SetClipboardText(text);
  }
  bool OpenUrl(const std::string&) override { return false; }
  void ShowAbout(WindowHandle, const AboutTexts&) override {}
  void RunModal(WindowHandle) override {}

  std::vector<Shown> messages;
  std::optional<QString> saveAnswer;  // nothing = the user cancels the save dialog
  int clipboardClears = 0;
  std::function<void()> onMessage;
};

using Connection = std::unique_ptr<dWendlock>;

/// The library's connection object, as the environment holds it.
struct ReleaseObject {
  // The object counts its references, so the holder gives up its own one with Release. A plain
  // delete would ignore references that others still hold.
  void operator()(AddInDesignerObjects::IDTExtensibility2* object) const { object->Release(); }
};
using ConnectionObject = std::unique_ptr<AddInDesignerObjects::IDTExtensibility2, ReleaseObject>;

// Each test gets its own front end, library state and environment. The order of the members
// matters: services_ comes before frontEnd_, which comes before state_, since each is built from
// the one before it. Connections are locals of the test bodies, so they are gone before TearDown
// runs, while a reference window may still be open then.
class dWendlockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mPlixo values are shared by the whole process and would carry over from the test before.
    // After the reset WholeWordOnly is 0, which lets the tests see when a splash or a rebuild sets
    // it to 1.
    mPlixo::ResetAll();
    QGuiApplication::clipboard()->clear();
    host::ReadResult read = host::ReadProjectFile(PLIXO_SOURCE_DIR "/examples/Sample/Sample.vbp");
    // A failed assertion here keeps the test body from running, and the reader's own error text is
    // printed with it.
    ASSERT_TRUE(read.ok()) << read.error;
    sample_ = std::move(read.projects.front());
    // The project only borrows sample_. Because sample_ is declared first, it is destroyed after
    // project_.
    project_ = std::make_unique<TestProject>("Sample", sample_.get());
  }

  void TearDown() override {
    if (fPlixo* window = LoadedReferenceWindow()) {
      window->setEnabled(true);
      window->close();
    }
    // The check for null comes after the windows have settled, as in the tests that close the
    // window themselves. All this happens while frontEnd_ and state_ still exist, which the
    // window's handlers refer to.
    testenv::SettleWindows();
    ASSERT_EQ(LoadedReferenceWindow(), nullptr);
  }

  Connection Make() {
    return Connection(new dWendlock(state_));
  }

  /// The front end's reference window while it exists.
  fPlixo* LoadedReferenceWindow() const { return frontEnd_.Window(); }

  /// A connection in the given mode to the environment with an "Add-Ins" menu of these
  /// controls.
  Connection Connected(ext_ConnectMode mode, const std::vector<bool>& menu = {false, true}) {
    // One flag per control from the top, true for a control that begins a group. The default menu
    // of two controls makes the new entry control 3 and gives it a separator. The menu must exist
    // before the connection, which looks it up only once.
    menu_ = vbe_.AddInsMenu(menu);
    Connection connection = Make();
    AddInDesignerObjects::AddInInstance instance;
    AddInDesignerObjects::CustomValues custom;
    // An error of the connection passes on to the test. The click handler holds the plain pointer
    // to the dWendlock, which stays valid when the unique_ptr is returned, as only the owner
    // changes and not the object.
    connection->AddinInstance_OnConnection(&vbe_, mode, &instance, custom);
    return connection;
  }

  void Disconnect(dWendlock& connection) {
    // The disconnection handler ignores both the mode and the values, so one mode is enough for
    // the tests.
    AddInDesignerObjects::CustomValues custom;
    connection.AddinInstance_OnDisconnection(AddInDesignerObjects::ext_dm_UserClosed, custom);
  }

  /// The user chooses the add-in's menu entry.
  int Click(const dWendlock& connection) {
    // Returns the number of handlers that ran: 1 while the entry is hooked, 0 once the connection
    // has unhooked it. It says nothing of what the handler did, so a dropped request also counts
    // as 1. Errors thrown by the handler come out of this call.
    return vbe_.EventSources().Click(connection.MenuButton());
  }

  testenv::TemporaryRegistry registry_;
  RecordingServices services_;
  // Replaces the wait: the milliseconds are noted and the call returns at once, so the tests do
  // not spend 999 ms on each connection. duringSleep_ runs at that point, the one moment when the
  // splash is still up and the menu entry is complete. The members it uses are declared further
  // down, which works because it is called only during a connection.
  QtFrontEnd frontEnd_{&services_, [this](int milliseconds) {
                         sleeps_.push_back(milliseconds);
                         if (duringSleep_) duringSleep_();
                       }};
  LibraryState state_{frontEnd_, kVersion};
  TestVBE vbe_;
  std::unique_ptr<host::FileProject> sample_;
  std::unique_ptr<TestProject> project_;
  std::shared_ptr<testenv::TestBar> menu_;
  std::vector<int> sleeps_;
  std::function<void()> duringSleep_;
};

TEST_F(dWendlockTest, MenuCaptionIsBuiltFromTheVersionRecord) {
  EXPECT_EQ(dWendlock::MenuCaption(kVersion), "&Zarno's Cross Reference V1.1...");
  VersionRecord other = kVersion;
  other.productName = "Other";
  other.major = 12;
  // A minor number of zero is written too: 12 and 0 give "V12.0...", not "V12...".
  other.minor = 0;
  EXPECT_EQ(dWendlock::MenuCaption(other), "&Other V12.0...");
}

TEST_F(dWendlockTest, ConnectionRunsItsStepsInOrder) {
  // Both start values differ from the ones expected at the end (0 becomes 1, 2 becomes 0), so that
  // the checks below can tell a value that was set from one left alone.
  mPlixo::WholeWordOnly = 0;
  mPlixo::LastWindowState = 2;
  // Something must be on the clipboard first, otherwise finding it empty later would prove
  // nothing.
  QGuiApplication::clipboard()->setText("held before");
  bool splashAtAdd = false;
  bool splashAtSleep = false;
  bool clipboardEmptyAtSleep = false;
  std::string captionAtSleep;
  std::vector<bool> menu = {false, true};
  menu_ = vbe_.AddInsMenu(menu);
  // Called from inside Add, so it shows that the splash is already visible when the button is
  // made. It and the sleep hook refer to locals of this test, which is fine as only the connection
  // made below triggers them.
  menu_->Items().onAdd = [&] { splashAtAdd = testenv::VisibleWindowOfClass(kSplashClass) != nullptr; };
  duringSleep_ = [&] {
    // Taken while the environment waits in step 11: by then the caption is set and the clipboard
    // cleared, but the splash has not been released.
    splashAtSleep = testenv::VisibleWindowOfClass(kSplashClass) != nullptr;
    clipboardEmptyAtSleep = testenv::ClipboardEmpty();
    captionAtSleep = menu_->Items().Control(3)->Caption();
  };

  Connection connection = Make();
  AddInDesignerObjects::AddInInstance instance;
  AddInDesignerObjects::CustomValues custom;
  connection->AddinInstance_OnConnection(&vbe_, ext_cm_Startup, &instance, custom);

  // The whole list must match, so an extra or moved call fails as well. The separator belongs
  // here: after Add the menu has 3 controls, so 2 are above the new one; control 2 begins a group
  // and control 1 does not. Reads such as Controls and Count are made too but leave no trace in
  // the log.
  EXPECT_THAT(vbe_.log.calls,
              ::testing::ElementsAre("CommandBars", "CommandBars.Item(Add-Ins)", "Add(1)",
                                     "SetBeginGroup(true)", "SetCaption", "PasteFace", "Events",
                                     "CommandBarEvents"));
  EXPECT_EQ(connection->HostIde(), &vbe_);
  EXPECT_EQ(connection->AddInsBar(), menu_);
  ASSERT_EQ(menu_->Items().Count(), 3);
  EXPECT_EQ(connection->MenuButton(), menu_->Items().Control(3));
  EXPECT_EQ(menu_->Items().Control(3)->Caption(), "&Zarno's Cross Reference V1.1...");
  // Exactly one handler, since a second one would open the window twice for one click.
  EXPECT_EQ(vbe_.EventSources().Hooked(connection->MenuButton()), 1);
  EXPECT_TRUE(splashAtAdd);
  EXPECT_THAT(sleeps_, ::testing::ElementsAre(999));
  EXPECT_TRUE(splashAtSleep);
  EXPECT_TRUE(clipboardEmptyAtSleep);
  EXPECT_EQ(captionAtSleep, "&Zarno's Cross Reference V1.1...");
  // Afterwards: the splash is gone, the clipboard empty, the start values set.
  EXPECT_EQ(testenv::WindowsOfClass(kSplashClass), 0);
  EXPECT_TRUE(testenv::ClipboardEmpty());
  // Only the clearing after PasteFace goes through the services. The one in SetUp is made directly
  // on the Qt clipboard and is not counted.
  EXPECT_EQ(services_.clipboardClears, 1);
  EXPECT_EQ(mPlixo::WholeWordOnly, 1);
  EXPECT_EQ(mPlixo::LastWindowState, 0);
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_EQ(LoadedReferenceWindow(), nullptr);
}

TEST_F(dWendlockTest, TheFaceIsTheSplashMenuPicture) {
  Connection connection = Connected(ext_cm_AfterStartup);
  const QImage face = menu_->Items().Control(3)->Face();
  ASSERT_FALSE(face.isNull());
  fSplash splash;
  // Both pictures are brought to RGB888, which has no alpha channel, so that a mere difference of
  // pixel format or transparency does not make equal pictures compare as different.
  const QImage expected = splash.picMenu()->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(face.size(), QSize(16, 16));
  EXPECT_EQ(face.convertToFormat(QImage::Format_RGB888), expected);
}

class ConnectModeTest : public dWendlockTest,
                        public ::testing::WithParamInterface<ext_ConnectMode> {};

TEST_P(ConnectModeTest, EveryModeButExternalAddsTheEntryAndOpensNoWindow) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(GetParam());
  ASSERT_NE(connection->MenuButton(), nullptr);
  EXPECT_EQ(menu_->Items().Count(), 3);
  EXPECT_EQ(LoadedReferenceWindow(), nullptr);
  // A project is active here, so a request for it during the connection would have been answered
  // with a window. The log shows that in these modes nothing asks for the project until the click.
  EXPECT_FALSE(vbe_.log.Has("ActiveVBProject"));
  EXPECT_EQ(Click(*connection), 1);
  ASSERT_NE(LoadedReferenceWindow(), nullptr);
  EXPECT_EQ(LoadedReferenceWindow()->ProjectName(), "Sample");
}

// ext_cm_External is left out because it returns before the menu is looked up; it has its own
// tests below.
INSTANTIATE_TEST_SUITE_P(Modes, ConnectModeTest,
                         ::testing::Values(ext_cm_AfterStartup, ext_cm_Startup, ext_cm_CommandLine),
                         platform::testing::PrintedCaseName());

struct SeparatorCase {
  std::vector<bool> before;  // group flags of the controls above the new one
  bool separator;
};

// googletest finds this overload through the argument's namespace and prints the case with it
// instead of its raw bytes.
void PrintTo(const SeparatorCase& c, std::ostream* out) {
  // The controls above from the top ("group" for one that begins a group), then the outcome.
  if (c.before.empty()) *out << "empty menu ";
  for (const bool group : c.before) *out << (group ? "group " : "item ");
  *out << (c.separator ? "separator" : "no separator");
}

class SeparatorTest : public dWendlockTest, public ::testing::WithParamInterface<SeparatorCase> {};

// Only the two controls directly above the new entry count. For {true, false, true} there are 3
// above: control 3 begins a group and control 2 does not, so a separator is set. For {false, true,
// true} control 2 begins a group as well, so none is set. With fewer than two above the comparison
// is skipped, which also keeps the index from falling below 1.
TEST_P(SeparatorTest, NewEntryBeginsAGroupOnlyAfterALoneGroupStart) {
  Connection connection = Connected(ext_cm_Startup, GetParam().before);
  ASSERT_NE(connection->MenuButton(), nullptr);
  EXPECT_EQ(connection->MenuButton()->BeginGroup(), GetParam().separator);
  // The flag alone could not tell a button that was never touched from one set to false, so the
  // call itself is looked up in the log too.
  EXPECT_EQ(vbe_.log.Has("SetBeginGroup(true)"), GetParam().separator);
  EXPECT_FALSE(vbe_.log.Has("SetBeginGroup(false)"));  // an unset flag is left alone
  EXPECT_EQ(menu_->Items().Count(), static_cast<int>(GetParam().before.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, SeparatorTest,
    ::testing::Values(SeparatorCase{{}, false},          // empty menu: nothing above
                      SeparatorCase{{true}, false},      // one control: nothing to compare
                      SeparatorCase{{false}, false},
                      SeparatorCase{{false, true}, true},
                      SeparatorCase{{true, true}, false},
                      SeparatorCase{{true, false}, false},
                      SeparatorCase{{false, false}, false},
                      SeparatorCase{{true, false, true}, true},
                      SeparatorCase{{false, true, true}, false}),
    platform::testing::PrintedCaseName());

TEST_F(dWendlockTest, MissingAddInsMenuWarnsAndLeavesTheClipboard) {
  QGuiApplication::clipboard()->setText("held before");
  // A bar of another name makes the collection non-empty, so it is the lookup of "Add-Ins" that
  // comes to nothing. Connected() would create that menu, which is why the connection is made by
  // hand here.
  vbe_.Bars().Add("Standard");
  Connection connection = Make();
  AddInDesignerObjects::AddInInstance instance;
  AddInDesignerObjects::CustomValues custom;
  connection->AddinInstance_OnConnection(&vbe_, ext_cm_Startup, &instance, custom);

  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text, kNoMenu);
  EXPECT_EQ(services_.messages[0].title, "Plixo");
  EXPECT_EQ(services_.messages[0].icon, MessageIcon::Stop);
  EXPECT_EQ(connection->AddInsBar(), nullptr);
  EXPECT_EQ(connection->MenuButton(), nullptr);
  EXPECT_EQ(connection->MenuEvents(), nullptr);
  // The handler returns after the warning, before it asks for the event sources, so there is
  // nothing to unhook later.
  EXPECT_FALSE(vbe_.log.Has("Events"));
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_EQ(mPlixo::WholeWordOnly, 0);  // the splash never loaded
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "held before");
  EXPECT_EQ(services_.clipboardClears, 0);
}

TEST_F(dWendlockTest, AFailingCommandBarsLookupCountsAsAMissingMenu) {
  // The error is raised by CommandBars itself. The connection catches it and goes on as if the bar
  // were null, so Connected() returns normally and the user sees the same warning.
  vbe_.failCommandBars = true;
  Connection connection = Connected(ext_cm_Startup);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text, kNoMenu);
  EXPECT_EQ(connection->MenuButton(), nullptr);
  EXPECT_EQ(menu_->Items().Count(), 2);
}

TEST_F(dWendlockTest, AnApplicationThatIsNotTheEnvironmentFails) {
  testenv::OtherApplication other;
  Connection connection = Make();
  AddInDesignerObjects::AddInInstance instance;
  AddInDesignerObjects::CustomValues custom;
  // The null pointer and the wrong type are refused by different checks, both before hostIde_ is
  // set, so a refused application leaves the object unconnected. The casts give the list one
  // common element type.
  for (AddInDesignerObjects::Application* application :
       {static_cast<AddInDesignerObjects::Application*>(&other),
        static_cast<AddInDesignerObjects::Application*>(nullptr)}) {
    EXPECT_THROW(connection->AddinInstance_OnConnection(application, ext_cm_Startup, &instance, custom),
                 vbide::HostError);
    EXPECT_EQ(connection->HostIde(), nullptr);
  }
  EXPECT_TRUE(services_.messages.empty());
  // Disconnecting what never connected is harmless.
  EXPECT_NO_THROW(Disconnect(*connection));
}

TEST_F(dWendlockTest, AFailureAfterTheLookupPassesOnAndTheSplashGoes) {
  menu_ = vbe_.AddInsMenu({});
  // The failure comes at step 9, when the button has its caption but no face. The events and the
  // wait come later and so are never reached. The menu starts empty, which keeps the separator
  // step out of the way.
  menu_->Items().failPasteFace = true;
  Connection connection = Make();
  AddInDesignerObjects::AddInInstance instance;
  AddInDesignerObjects::CustomValues custom;
  EXPECT_THROW(connection->AddinInstance_OnConnection(&vbe_, ext_cm_Startup, &instance, custom),
               vbide::HostError);
  // Nothing is undone: the entry stays, unhooked; but no splash is left on the screen.
  EXPECT_EQ(menu_->Items().Count(), 1);
  EXPECT_NE(connection->MenuButton(), nullptr);
  EXPECT_FALSE(vbe_.log.Has("Events"));
  // The splash is owned by a local unique_ptr in the connection call, so it is destroyed while the
  // error passes through.
  EXPECT_EQ(testenv::WindowsOfClass(kSplashClass), 0);
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(dWendlockTest, ExternalModeWithAProjectOpensTheWindowAtOnce) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_External);
  // External mode returns right after opening the window, so the menu is never looked up although
  // it exists, and its two controls stay as they were.
  EXPECT_FALSE(vbe_.log.Has("CommandBars"));
  EXPECT_EQ(menu_->Items().Count(), 2);
  EXPECT_EQ(connection->MenuButton(), nullptr);
  EXPECT_TRUE(sleeps_.empty());
  EXPECT_TRUE(services_.messages.empty());
  fPlixo* window = LoadedReferenceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(window->ProjectName(), "Sample");
  EXPECT_GT(window->Tree().Count(), 10);
  EXPECT_EQ(mPlixo::WholeWordOnly, 1);  // set by the rebuild, not by a splash
  EXPECT_NO_THROW(Disconnect(*connection));
  // Disconnecting only takes the connection off the live list and deletes a menu entry if there is
  // one. The window belongs to the front end and stays the same object.
  EXPECT_EQ(LoadedReferenceWindow(), window);
}

TEST_F(dWendlockTest, ExternalModeWithoutAProjectOnlyWarns) {
  Connection connection = Connected(ext_cm_External);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text, kNoProject);
  EXPECT_EQ(services_.messages[0].title, "Plixo");
  EXPECT_EQ(services_.messages[0].icon, MessageIcon::Exclamation);
  // The missing project is noticed before the window is requested from the front end, so no hidden
  // window is left behind.
  EXPECT_EQ(LoadedReferenceWindow(), nullptr);
  EXPECT_EQ(menu_->Items().Count(), 2);
}

TEST_F(dWendlockTest, ClickOpensTheWindowAndLeavesTheFlags) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  // The two rounds give each flag both values, so a handler that wrote a fixed value to either
  // would be caught. The second click finds the same clean project and keeps the tree.
  for (const bool flag : {false, true}) {
    bool handled = flag;
    bool cancelDefault = !flag;
    ASSERT_EQ(vbe_.EventSources().Click(connection->MenuButton(), handled, cancelDefault), 1);
    EXPECT_EQ(handled, flag);
    EXPECT_EQ(cancelDefault, !flag);
  }
  fPlixo* window = LoadedReferenceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isEnabled());
  EXPECT_FALSE(window->DirtyVisible());
  EXPECT_EQ(window->ProjectName(), "Sample");
  EXPECT_EQ(window->WindowState(), 0);
}

TEST_F(dWendlockTest, NoProjectWarnsAndLeavesAnOpenWindowAlone) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  fPlixo* window = LoadedReferenceWindow();
  ASSERT_NE(window, nullptr);
  const int nodes = window->Tree().Count();
  // The count of component reads grows when an analysis goes through the project, so an unchanged
  // count means that none ran. The tests below use it in the same way.
  const int reads = project_->ComponentReads();

  vbe_.SetProject(nullptr);
  // Without an active project the request ends at the warning, before the window is disabled or
  // changed, so the old tree stays usable.
  Click(*connection);
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].text, kNoProject);
  EXPECT_EQ(services_.messages[0].icon, MessageIcon::Exclamation);
  EXPECT_EQ(LoadedReferenceWindow(), window);
  EXPECT_EQ(window->Tree().Count(), nodes);
  EXPECT_EQ(window->ProjectName(), "Sample");
  EXPECT_EQ(project_->ComponentReads(), reads);
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(dWendlockTest, TheSameCleanProjectKeepsTreeAndFindState) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  const int reads = project_->ComponentReads();
  ASSERT_GT(reads, 0);
  EXPECT_EQ(mPlixo::WholeWordOnly, 1);
  // Each value differs from what a rebuild would leave behind (an empty text, 0 and 1), so all
  // three show that the branch keeping the tree does not touch the search.
  mPlixo::LastFindText = "Counter";
  mPlixo::FindPosition = 7;
  mPlixo::WholeWordOnly = 0;

  Click(*connection);
  EXPECT_EQ(project_->ComponentReads(), reads);
  EXPECT_EQ(mPlixo::LastFindText, "Counter");
  EXPECT_EQ(mPlixo::FindPosition, 7);
  EXPECT_EQ(mPlixo::WholeWordOnly, 0);
  EXPECT_TRUE(LoadedReferenceWindow()->isEnabled());
}

TEST_F(dWendlockTest, UnsavedChangesRebuildEveryTimeAndShowTheHint) {
  vbe_.SetProject(project_.get());
  project_->SetDirty(true);
  Connection connection = Connected(ext_cm_Startup);
  int reads = 0;
  // The first round would analyse even a clean project, because the window is new. The second
  // shows that unsaved changes alone are enough while the name stays the same. The search values
  // are set again in each round so that the reset can be seen both times.
  for (int round = 0; round < 2; ++round) {
    mPlixo::LastFindText = "Counter";
    mPlixo::FindPosition = 7;
    mPlixo::WholeWordOnly = 0;
    Click(*connection);
    EXPECT_GT(project_->ComponentReads(), reads) << "round " << round;
    reads = project_->ComponentReads();
    EXPECT_TRUE(LoadedReferenceWindow()->DirtyVisible());
    EXPECT_EQ(mPlixo::LastFindText, "");
    EXPECT_EQ(mPlixo::FindPosition, 0);
    EXPECT_EQ(mPlixo::WholeWordOnly, 1);
  }
  // Saved: the hint goes, the tree stays.
  project_->SetDirty(false);
  // The hint is updated before the names are compared, so it disappears even though the tree is
  // kept.
  Click(*connection);
  EXPECT_EQ(project_->ComponentReads(), reads);
  EXPECT_FALSE(LoadedReferenceWindow()->DirtyVisible());
}

struct NameCase {
  const char* next;
  bool rebuilds;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  // A blank is written out as a word, as the trailing one in "Sample " would otherwise be hard to
  // see in the case's text.
  for (const char* p = c.next; *p != 0; ++p) {
    if (*p == ' ') {
      *out << " blank ";
    } else {
      *out << *p;
    }
  }
  *out << (c.rebuilds ? " rebuilds" : " keeps the tree");
}

class ProjectNameTest : public dWendlockTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProjectNameTest, NamesCompareExactly) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  // Another project that the environment now has active.
  TestProject other(GetParam().next, sample_.get());
  // Both projects have the same components and differ only in name, so the name alone decides. The
  // new object starts with no reads, and any read shows a rebuild.
  vbe_.SetProject(&other);
  Click(*connection);
  EXPECT_EQ(other.ComponentReads() > 0, GetParam().rebuilds);
  EXPECT_EQ(LoadedReferenceWindow()->ProjectName(), GetParam().rebuilds ? GetParam().next : "Sample");
}

// The names that differ only in letter case or by a trailing blank must rebuild: treating them as
// equal would leave the tree of another project on show.
INSTANTIATE_TEST_SUITE_P(Names, ProjectNameTest,
                         ::testing::Values(NameCase{"Sample", false}, NameCase{"sample", true},
                                           NameCase{"SAMPLE", true}, NameCase{"Sample ", true},
                                           NameCase{"Other", true}),
                         platform::testing::PrintedCaseName());

TEST_F(dWendlockTest, AMinimisedWindowReturnsToItsLastState) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  // In the first round the first click builds the window and the state then goes from 2
  // (maximised) to 1 (minimised). The click after that must bring back 2, not the normal state.
  // The second round does the same with 0, which shows that the remembered value is replaced.
  for (const int last : {2, 0}) {
    Click(*connection);
    fPlixo* window = LoadedReferenceWindow();
    window->SetWindowState(last);
    EXPECT_EQ(mPlixo::LastWindowState, last);
    window->SetWindowState(1);
    EXPECT_EQ(mPlixo::LastWindowState, last);  // minimising is not remembered
    const int reads = project_->ComponentReads();
    Click(*connection);
    EXPECT_EQ(window->WindowState(), last);
    EXPECT_EQ(project_->ComponentReads(), reads);
  }
}

TEST_F(dWendlockTest, AMaximisedWindowThatMustRebuildComesBackNormal) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  LoadedReferenceWindow()->SetWindowState(2);
  ASSERT_EQ(LoadedReferenceWindow()->WindowState(), 2);
  project_->SetDirty(true);
  // The rebuild sets the state to 0 itself, unlike the branch that keeps the tree, which restores
  // the remembered state and would give 2 here.
  Click(*connection);
  EXPECT_EQ(LoadedReferenceWindow()->WindowState(), 0);
}

TEST_F(dWendlockTest, AClosedWindowIsBuiltAnew) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  LoadedReferenceWindow()->SetWindowState(2);
  ASSERT_TRUE(LoadedReferenceWindow()->close());
  testenv::SettleWindows();
  ASSERT_EQ(LoadedReferenceWindow(), nullptr);
  // Closing also drops the remembered state, so the maximised state is not carried over to the
  // next window.
  EXPECT_EQ(mPlixo::LastWindowState, 0);

  const int reads = project_->ComponentReads();
  // The project is clean and its name unchanged, yet it is analysed again: a new window does not
  // hold the name "Sample", so the comparison fails.
  Click(*connection);
  fPlixo* window = LoadedReferenceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_GT(project_->ComponentReads(), reads);
  EXPECT_EQ(window->ProjectName(), "Sample");
  EXPECT_EQ(window->WindowState(), 0);
  EXPECT_TRUE(window->isVisible());
}

TEST_F(dWendlockTest, ARebuildForgetsThePreviousProjectsColourKey) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  fPlixo* window = LoadedReferenceWindow();
  ASSERT_NE(window, nullptr);
  for (int i = 1; i <= 6; ++i) ASSERT_NE(window->ColorkeyLabel(i), "") << i;  // the sample has all six

  // Another project whose code declares one procedure.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto write = [&](const char* name, const std::string& text) {
    // The stream is a temporary, so the file is complete and closed when the statement ends,
    // before the reader opens it. Binary mode keeps the line ends as written.
    std::ofstream(dir.filePath(name).toStdString(), std::ios::binary) << text;
  };
  write("Other.vbp", "Type=Exe\r\nModule=mOne; mOne.bas\r\nName=\"Other\"\r\n");
  write("mOne.bas", "Attribute VB_Name = \"mOne\"\r\nOption Explicit\r\n\r\nPublic Sub Go()\r\nEnd Sub\r\n");
  host::ReadResult read = host::ReadProjectFile(dir.filePath("Other.vbp").toStdString());
  ASSERT_TRUE(read.ok()) << read.error;
  // The project borrows what the reader returned, so read must live as long as other is in use.
  TestProject other("Other", read.projects.front().get());
  vbe_.SetProject(&other);
  Click(*connection);
  // It must be the same window: a new one would start without the old labels and would not show
  // that the rebuild cleared them.
  ASSERT_EQ(LoadedReferenceWindow(), window);
  ASSERT_EQ(window->ProjectName(), "Other");

  // The panel and the report show only this project's classes: no property, event,
  // variable or constant.
  EXPECT_EQ(window->ColorkeyLabel(1), "Sub or Function");
  for (int i = 2; i <= 5; ++i) EXPECT_EQ(window->ColorkeyLabel(i), "") << i;
  std::vector<std::string> shown;
  for (const DrawnPiece& piece : window->ColorkeyPieces()) shown.push_back(piece.text);
  // Two fixed entries and six labels make eight pieces; an empty label still takes up its place as
  // a single blank. The last piece is not compared, just as label 6 is left out of the loop above.
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_THAT(std::vector<std::string>(shown.begin(), shown.begin() + 7),
              ::testing::ElementsAre(" Project", " Component", " Sub or Function", " ", " ", " ", " "));
  const QString report = dir.filePath("report.rtf");
  // With an answer prepared, the save command writes to this path without waiting for a dialog.
  services_.saveAnswer = report;
  window->mnuSave_Click();
  std::ifstream in(report.toStdString(), std::ios::binary);
  // The extra parentheses around the first iterator keep the line from being read as the
  // declaration of a function.
  const std::string rtf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Checked first, so that an empty or missing report cannot satisfy the searches for absent words
  // that follow.
  EXPECT_NE(rtf.find("Sub or Function"), std::string::npos);
  for (const char* gone : {"Property", "Event", "Variable", "Constant"}) {
    EXPECT_EQ(rtf.find(gone), std::string::npos) << gone;
  }
}

TEST_F(dWendlockTest, EveryOpeningRaisesTheWindow) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  fPlixo* window = LoadedReferenceWindow();
  ASSERT_NE(window, nullptr);
  QWidget other;
  other.show();
  // The same clean project (the tree is kept), then unsaved changes (the tree is rebuilt).
  for (const bool dirty : {false, true}) {
    other.raise();
    other.activateWindow();
    // The other window must really be active before the click, or the window under test might
    // simply have stayed active from the round before.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    project_->SetDirty(dirty);
    Click(*connection);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << "dirty " << dirty;
    EXPECT_EQ(QApplication::activeWindow(), window) << "dirty " << dirty;
  }
}

TEST_F(dWendlockTest, TheTreeHasTheFocusWhenTheWindowOpens) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  for (const bool dirty : {false, true}) {  // first opening, then a rebuild
    project_->SetDirty(dirty);
    Click(*connection);
    fPlixo* window = LoadedReferenceWindow();
    ASSERT_NE(window, nullptr);
    // The window is asked for its own focus widget, not the application, so the answer does not
    // depend on which window is active at the moment.
    EXPECT_EQ(window->focusWidget(), window->tvwRef()) << "dirty " << dirty;
  }
}

TEST_F(dWendlockTest, TheWindowIsOwnedByTheEnvironmentsMainWindow) {
  QWidget main;
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
  vbe_.mainWindow.widget = &main;
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  // The window is a child of main and is closed further down; QPointer turns null when the object
  // goes, where a plain pointer would dangle.
  QPointer<fPlixo> window = LoadedReferenceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->parentWidget(), &main);
  // Having a parent would make an ordinary widget part of it. This one must stay a window of its
  // own that is merely kept above its owner.
  EXPECT_TRUE(window->isWindow());
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_EQ(window->windowHandle()->transientParent(), main.windowHandle());
  EXPECT_TRUE(main.isEnabled());  // owned, not modal: the environment stays usable
  // Closed here and not left to TearDown: main is a local and would otherwise delete its child
  // windows at the end of the test. For the same reason the environment's pointer to it is reset.
  window->close();
  testenv::SettleWindows();
  vbe_.mainWindow.widget = nullptr;
}

TEST_F(dWendlockTest, WithoutAMainWindowTheWindowHasNoOwner) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  ASSERT_NE(LoadedReferenceWindow(), nullptr);
  EXPECT_EQ(LoadedReferenceWindow()->parentWidget(), nullptr);
  // Shows that the main window was asked for and gave no handle, so the missing owner is the
  // result of the request and not of leaving it out.
  EXPECT_TRUE(vbe_.log.Has("MainWindow"));
}

TEST_F(dWendlockTest, AFailedAnalysisLeavesTheWindowEnabled) {
  vbe_.SetProject(project_.get());
  project_->SetBroken(true);
  Connection connection = Connected(ext_cm_Startup);
  // The error goes from the analysis through the click handler back to the caller. On its way the
  // window is enabled again, its project name is emptied and the busy flag is dropped.
  EXPECT_THROW(Click(*connection), vbide::HostError);
  fPlixo* window = LoadedReferenceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(window->ProjectName(), "");  // the partial tree is not the project's
  // The environment can read the project again: the next click builds the tree.
  project_->SetBroken(false);
  // "Sample" now differs from the emptied name, so the clean project is analysed again. The result
  // 1 only says that the handler ran; the size of the tree shows that the request was served.
  EXPECT_EQ(Click(*connection), 1);
  EXPECT_GT(window->Tree().Count(), 10);
  EXPECT_TRUE(window->isEnabled());
}

TEST_F(dWendlockTest, ARequestDuringAnAnalysisIsIgnored) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  bool nestedRan = false;
  bool windowDisabledThen = false;
  int projectAsksBefore = 0;
  int projectAsksAfter = 0;
  auto countAsks = [&] {
    return static_cast<int>(std::count(vbe_.log.calls.begin(), vbe_.log.calls.end(), "ActiveVBProject"));
  };
  // Delivered when the analysis lets messages through.
  QTimer::singleShot(0, [&] {
    nestedRan = true;
    windowDisabledThen = LoadedReferenceWindow() && !LoadedReferenceWindow()->isEnabled();
    // Counted directly before and after the inner click, so the outer request's own call is left
    // out. A dropped request returns before it asks for the project, so both counts are equal.
    projectAsksBefore = countAsks();
    Click(*connection);
    projectAsksAfter = countAsks();
  });
  Click(*connection);
  // If the timer had never fired during the click, both counts would be 0 and the comparison would
  // pass without having tested anything.
  ASSERT_TRUE(nestedRan);
  EXPECT_TRUE(windowDisabledThen);
  EXPECT_EQ(projectAsksAfter, projectAsksBefore);
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_TRUE(LoadedReferenceWindow()->isEnabled());
  // Once the analysis is over, requests are served again.
  project_->SetDirty(true);
  const int reads = project_->ComponentReads();
  Click(*connection);
  EXPECT_GT(project_->ComponentReads(), reads);
}

TEST_F(dWendlockTest, DisconnectionDeletesTheEntryAndKeepsTheWindow) {
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  Click(*connection);
  fPlixo* window = LoadedReferenceWindow();
  // The search text and window state belong to the window that stays open, so the disconnection
  // must leave them as they are.
  mPlixo::LastFindText = "Counter";
  mPlixo::LastWindowState = 2;
  Disconnect(*connection);
  EXPECT_EQ(menu_->Items().Count(), 2);
  EXPECT_TRUE(vbe_.log.Has("Delete"));
  EXPECT_EQ(LoadedReferenceWindow(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(mPlixo::LastFindText, "Counter");
  EXPECT_EQ(mPlixo::LastWindowState, 2);
}

TEST_F(dWendlockTest, DisconnectionIgnoresEveryError) {
  Connection connection = Connected(ext_cm_Startup);
  // The environment removed the entry itself: deleting it again fails, silently.
  connection->MenuButton()->Delete();
  EXPECT_NO_THROW(Disconnect(*connection));
  // One call is the test's own, the other comes from the disconnection and fails. Both are in the
  // log, so the disconnection did try and swallowed the error.
  EXPECT_EQ(std::count(vbe_.log.calls.begin(), vbe_.log.calls.end(), "Delete"), 2);
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(dWendlockTest, ReleasingTheObjectUnhooksTheClick) {
  // The environment keeps the event source after the connection is gone, so a handler left in it
  // would still be called with a pointer to a deleted object.
  vbe_.EventSources().keepSources = true;
  vbe_.SetProject(project_.get());
  Connection connection = Connected(ext_cm_Startup);
  // A copy of the shared pointer, not a reference: MenuButton() returns a reference to a member,
  // which goes with the connection below.
  const std::shared_ptr<vbide::CommandBarControl> button = connection->MenuButton();
  EXPECT_EQ(vbe_.EventSources().Hooked(button), 1);
  connection.reset();
  EXPECT_EQ(vbe_.EventSources().Hooked(button), 0);
  // A project is active, so a click that still got through would have opened the window.
  EXPECT_EQ(vbe_.EventSources().Click(button), 0);
  EXPECT_EQ(LoadedReferenceWindow(), nullptr);
}

TEST_F(dWendlockTest, TheOtherNotificationsDoNothing) {
  ConnectionObject connection(NewConnection(state_));
  AddInDesignerObjects::CustomValues custom{"a", "b"};
  connection->OnAddInsUpdate(custom);
  connection->OnStartupComplete(custom);
  connection->OnBeginShutdown(custom);
  EXPECT_TRUE(vbe_.log.calls.empty());
  EXPECT_TRUE(services_.messages.empty());
  // The values are passed by reference, so a handler could change them; they must come back as
  // they went in.
  EXPECT_EQ(custom, (AddInDesignerObjects::CustomValues{"a", "b"}));
}

TEST_F(dWendlockTest, TheInterfacesAreOneObject) {
  ConnectionObject connection(NewConnection(state_));
  void* asUnknown = nullptr;
  void* asExtensibility = nullptr;
  void* asDefault = nullptr;
  ASSERT_EQ(connection->QueryInterface(platform::IID_IUnknown, &asUnknown), platform::S_OK);
  ASSERT_EQ(connection->QueryInterface(AddInDesignerObjects::IID_IDTExtensibility2, &asExtensibility),
            platform::S_OK);
  ASSERT_EQ(connection->QueryInterface(IID__dWendlock, &asDefault), platform::S_OK);
  // Callers tell objects apart by comparing pointers, so each interface of this one must answer
  // with the same address.
  EXPECT_EQ(asUnknown, asExtensibility);
  EXPECT_EQ(asDefault, asExtensibility);
  // Starts as a non-null pointer, so that the null afterwards shows that a refused request clears
  // the caller's pointer and does not leave it untouched.
  void* other = &other;
  EXPECT_EQ(connection->QueryInterface(platform::IID_IClassFactory, &other), platform::E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(connection->QueryInterface(platform::IID_IUnknown, nullptr), platform::E_POINTER);
  // Three references taken above, one held by the test.
  EXPECT_EQ(connection->Release(), 3u);
  // Four references exist before the first release: the holder's and one for each successful
  // query. Refused queries add none. The counts go 3, 2, 1, and the last reference is given up by
  // the holder's deleter.
  EXPECT_EQ(connection->Release(), 2u);
  EXPECT_EQ(connection->Release(), 1u);
}

// ---- Going to the code of a reference node

/// The Sample project with code windows that record what they are asked to do.
class GoToCodeTest : public dWendlockTest {
 protected:
  void SetUp() override {
    dWendlockTest::SetUp();
    // Built on sample_, which the base SetUp has just read. The project with code windows then
    // replaces project_ as the active one. The log is declared before the objects that write to
    // it, so it outlives them.
    panes_ = std::make_unique<testenv::CodeWindowProject>(*sample_, &paneLog_);
    withPanes_ = std::make_unique<TestProject>("Sample", panes_.get());
    vbe_.SetProject(withPanes_.get());
  }

  /// Opens the window with the analysed tree.
  fPlixo& Opened(const Connection& connection) {
    Click(*connection);
    fPlixo* window = LoadedReferenceWindow();
    EXPECT_NE(window, nullptr);
    // Expanded so that the tests can pick nodes at any level, not only those shown when the tree
    // opens.
    window->mnuExpand_Click();
    return *window;
  }

  /// The user picks the node and presses Enter on it, as a double-click activates it.
  void Activate(fPlixo& window, NodeIndex index) {
    window.SetNodeSelected(index, true);
    QTest::keyClick(window.tvwRef(), Qt::Key_Return);
  }

  static bool IsReference(const ReferenceTree& tree, NodeIndex i) {
    // Judged by the text and the sorted flag: "fMain.cmdAdd_Click (L0013 C0014)" has the place in
    // brackets and counts, "Value (Public)" has none and does not.
    return tree[i].text.ends_with(")") && tree[i].text.find(" (L") != std::string::npos &&
           !tree[i].sorted;
  }
  /// A node text's name: what stands before " (".
  static std::string NameOf(const std::string& text) { return text.substr(0, text.find(" (")); }
  NodeIndex NodeWithText(const ReferenceTree& tree, const std::string& text) {
    // Node numbers start at 1, and 0 means no node. The first match is returned. ADD_FAILURE is
    // used because the fatal assertions cannot stand in a function that returns a value.
    for (NodeIndex i = 1; i <= tree.Count(); ++i) {
      if (tree[i].text == text) return i;
    }
    ADD_FAILURE() << "no node " << text;
    return 0;
  }

  testenv::CallLog paneLog_;
  std::unique_ptr<testenv::CodeWindowProject> panes_;
  std::unique_ptr<TestProject> withPanes_;
};

// Every reference node selects the name at its own place: the component, line and column
// of its text, the length of the name its parent stands for.
TEST_F(GoToCodeTest, EveryReferenceNodeSelectsItsUseAndShowsTheCodeWindow) {
  Connection connection = Connected(ext_cm_Startup);
  fPlixo& window = Opened(connection);
  const ReferenceTree& tree = window.Tree();
  int references = 0;
  for (NodeIndex i = 1; i <= tree.Count(); ++i) {
    if (!IsReference(tree, i)) continue;
    ++references;
    const std::string& text = tree[i].text;
    const size_t open = text.rfind(" (L");
    // In "fMain.cmdAdd_Click (L0013 C0014)" the bracket part starts at position 18, so the digits
    // of the line start at 21. stoi reads "0013" as 13 and stops at the blank; the column is read
    // in the same way as 14.
    const int line = std::stoi(text.substr(open + 3));
    const int column = std::stoi(text.substr(text.rfind(" C") + 2));
    // The component: before the "." of another component's procedure, another component's
    // name alone for its declarations section, else the owning component.
    const std::string prefix = text.substr(0, open);
    NodeIndex owner = i;
    while (tree[owner].level > 1) owner = tree[owner].parent;
    std::string component = NameOf(tree[owner].text);
    if (prefix.find('.') != std::string::npos) {
      // With a dot, the part before it names the component: "fMain.cmdAdd_Click" gives "fMain".
      // Without one, the text may be a procedure of the owning component or the name of another
      // component, so it is compared with the children of the root.
      component = prefix.substr(0, prefix.find('.'));
    } else {
      for (NodeIndex c = tree.Child(1); c != 0; c = tree.Next(c)) {
        if (NameOf(tree[c].text) == prefix) component = prefix;
      }
    }
    const std::string& parent = tree[tree[i].parent].text;
    // The position of " (" in the parent's text equals the length of the name before it, and the
    // selection must be exactly that long.
    const int length = static_cast<int>(parent.find(" ("));

    // Emptied for each node, so that the exact comparison below sees the calls of this activation
    // alone.
    paneLog_.calls.clear();
    Activate(window, i);
    const std::vector<std::string> expected = {
        component + ".SetSelection(" + std::to_string(line) + ", " + std::to_string(column) + ", " +
            std::to_string(line) + ", " + std::to_string(column + length) + ")",
        component + ".Show"};
    ASSERT_EQ(paneLog_.calls, expected) << text;

    // The selection holds the name itself, in any letter case.
    vbide::VBComponent* holder = nullptr;
    for (int c = 1; c <= panes_->VBComponents().Count(); ++c) {
      if (panes_->VBComponents().Item(c).Name() == component) holder = &panes_->VBComponents().Item(c);
    }
    ASSERT_NE(holder, nullptr) << component;
    // Columns count from 1 and mid from 0, hence the subtraction. Letter case is ignored because a
    // use may be written differently from the declaration.
    const QString code = QString::fromStdString(holder->CodeModule().Lines(line, 1));
    EXPECT_EQ(code.mid(column - 1, length).compare(QString::fromStdString(parent.substr(0, static_cast<size_t>(length))),
                                                  Qt::CaseInsensitive),
              0)
        << text;
  }
  // Guards against a loop that recognised no references and so checked nothing.
  EXPECT_GT(references, 50);
}

TEST_F(GoToCodeTest, TheRootComponentsAndMembersGoNowhere) {
  Connection connection = Connected(ext_cm_Startup);
  fPlixo& window = Opened(connection);
  const ReferenceTree& tree = window.Tree();
  for (const char* text : {"Sample (Project)", "cCounter (Class)", "Value (Public)", "fMain (Form)",
                           "Form_Load (Private)"}) {
    // Nodes of these kinds carry no place in the code, so the activation ends before a code window
    // is asked for.
    Activate(window, NodeWithText(tree, text));
  }
  EXPECT_TRUE(paneLog_.calls.empty());
}

TEST_F(GoToCodeTest, AnotherProjectGoesNowhereTheSameOneOpenedAgainDoes) {
  Connection connection = Connected(ext_cm_Startup);
  fPlixo& window = Opened(connection);
  const NodeIndex node = NodeWithText(window.Tree(), "fMain.cmdAdd_Click (L0013 C0014)");

  // It shares the recording code windows, so a jump into the wrong project would show up in the
  // log. The places belong to a project named "Sample", and neither another name nor a missing
  // project matches it.
  TestProject other("Other", panes_.get());
  vbe_.SetProject(&other);
  Activate(window, node);
  vbe_.SetProject(nullptr);
  Activate(window, node);
  EXPECT_TRUE(paneLog_.calls.empty());

  // The project closed and opened again: new objects, the same names.
  testenv::CodeWindowProject reopenedPanes(*sample_, &paneLog_);
  TestProject reopened("Sample", &reopenedPanes);
  vbe_.SetProject(&reopened);
  Activate(window, node);
  // The end column is the start plus the length of the name: 14 + 9 = 23. The component is looked
  // up anew by its name, so it does not matter that these are not the objects analysed.
  EXPECT_EQ(paneLog_.calls, (std::vector<std::string>{"fMain.SetSelection(13, 14, 13, 23)", "fMain.Show"}));
}

TEST_F(GoToCodeTest, ErrorsOfTheEnvironmentAreIgnored) {
  Connection connection = Connected(ext_cm_Startup);
  fPlixo& window = Opened(connection);
  const NodeIndex node = NodeWithText(window.Tree(), "fMain.cmdAdd_Click (L0013 C0014)");
  // Two failures at different points: first there is no code window, so nothing is recorded; then
  // the selection itself fails after it is recorded, and Show is no longer reached.
  panes_->noCodeWindow = {"fMain"};
  EXPECT_NO_THROW(Activate(window, node));
  EXPECT_TRUE(paneLog_.calls.empty());
  panes_->noCodeWindow.clear();
  panes_->failSelection = true;
  EXPECT_NO_THROW(Activate(window, node));
  EXPECT_EQ(paneLog_.calls, std::vector<std::string>{"fMain.SetSelection(13, 14, 13, 23)"});
  EXPECT_TRUE(services_.messages.empty());
  EXPECT_TRUE(window.isEnabled());
}

TEST_F(GoToCodeTest, ADisconnectedOrReleasedConnectionGoesNowhere) {
  Connection connection = Connected(ext_cm_Startup);
  fPlixo& window = Opened(connection);
  const NodeIndex node = NodeWithText(window.Tree(), "fMain.cmdAdd_Click (L0013 C0014)");
  Disconnect(*connection);
  // The disconnection empties the list of live connections, and without one there is no
  // environment to show code in.
  Activate(window, node);
  EXPECT_TRUE(paneLog_.calls.empty());
  // The window outlives the object; activating its nodes stays harmless.
  connection.reset();
  // The window's handler refers to the library state and not to the connection, so it still finds
  // valid data after the connection is destroyed.
  Activate(window, node);
  EXPECT_TRUE(paneLog_.calls.empty());
  EXPECT_EQ(LoadedReferenceWindow(), &window);
}

TEST_F(GoToCodeTest, TheTreesPlacesOutliveTheConnectionThatBuiltIt) {
  Connection first = Connected(ext_cm_Startup);
  fPlixo& window = Opened(first);
  const NodeIndex node = NodeWithText(window.Tree(), "fMain.cmdAdd_Click (L0013 C0014)");
  Disconnect(*first);
  first.reset();
  Activate(window, node);
  EXPECT_TRUE(paneLog_.calls.empty());

  // Loaded again: the clean project's tree is kept, and its nodes lead to the code again.
  Connection second = Make();
  AddInDesignerObjects::AddInInstance instance;
  AddInDesignerObjects::CustomValues custom;
  // Connected() would set up the "Add-Ins" menu again, so the second connection is made by hand on
  // the existing one.
  second->AddinInstance_OnConnection(&vbe_, ext_cm_AfterStartup, &instance, custom);
  ASSERT_EQ(vbe_.EventSources().Click(second->MenuButton()), 1);
  ASSERT_EQ(LoadedReferenceWindow(), &window);
  // The second connection has analysed nothing itself. The tree was kept, and the places come from
  // the first connection's analysis, which the library state still shares.
  ASSERT_EQ(window.Tree()[node].text, "fMain.cmdAdd_Click (L0013 C0014)");
  Activate(window, node);
  EXPECT_EQ(paneLog_.calls, (std::vector<std::string>{"fMain.SetSelection(13, 14, 13, 23)", "fMain.Show"}));
}

TEST_F(GoToCodeTest, AWindowMadeAnewGoesToItsOwnTreesPlaces) {
  Connection connection = Connected(ext_cm_Startup);
  fPlixo* window = &Opened(connection);
  window->close();
  testenv::SettleWindows();
  ASSERT_EQ(LoadedReferenceWindow(), nullptr);
  // Another project of the same components, under another name.
  TestProject renamed("Renamed", panes_.get());
  vbe_.SetProject(&renamed);
  window = &Opened(connection);
  ASSERT_EQ(window->Tree()[1].text, "Renamed (Project)");
  Activate(*window, NodeWithText(window->Tree(), "fMain.cmdAdd_Click (L0013 C0014)"));
  EXPECT_EQ(paneLog_.calls, (std::vector<std::string>{"fMain.SetSelection(13, 14, 13, 23)", "fMain.Show"}));
}

// Each front end keeps its own reference window and splashes: a second library state (a
// second library, a test) neither sees nor keeps the first one's windows.
TEST_F(dWendlockTest, AFrontEndsWindowsAreItsOwn) {
  RecordingServices otherServices;
  QtFrontEnd other(&otherServices, [](int) {});
  bool made = false;
  // Called directly, without a connection: the first call makes the window and reports it through
  // made, and the repeated call at the end finds it and sets made to false.
  frontEnd_.TakeReferenceWindow(made);
  EXPECT_TRUE(made);
  EXPECT_TRUE(frontEnd_.WindowsOpen());
  EXPECT_EQ(other.LoadedReferenceWindow(), nullptr);
  EXPECT_FALSE(other.WindowsOpen());
  {
    const std::unique_ptr<SplashWindow> splash = other.ShowSplash();
    // A splash counts as an open window but not as the reference window. It is gone when its owner
    // leaves the block, and then the front end has no window open.
    EXPECT_TRUE(other.WindowsOpen());
    EXPECT_EQ(other.LoadedReferenceWindow(), nullptr);
  }
  EXPECT_FALSE(other.WindowsOpen());
  frontEnd_.TakeReferenceWindow(made);
  EXPECT_FALSE(made);
}

}  // namespace
}  // namespace plixo
