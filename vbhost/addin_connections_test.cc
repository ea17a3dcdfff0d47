/*
 * Runs the add-in life cycle end to end: a test registers add-ins, builds a MainWindow and drives
 * its AddIns(), its Exit() or the manager dialog. The test add-in notes the calls it gets, and the
 * exact sequence from scratch.TakeLog() is compared; taking the log also empties it, so a check
 * covers only what happened since the last one. Warnings land in the recording prompts. In the
 * log, the number after OnConnection or OnDisconnection is the mode passed to the handler.
 */
#include "vbhost/addin_connections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "vbhost/addin_manager_dialog.h"
#include "vbhost/addin_test_util.h"
#include "vbhost/main_window.h"
#include "vbhost/prompts.h"
#include "vbhost/startup.h"

namespace vbhost {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Register;

QAction* MenuEntry(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

// The tests build their window as a local, so it goes before these members, and what it does on
// the way out still finds the recorder alive.
class AddInConnectionsTest : public ::testing::Test {
 protected:
  testing::AddInScratch scratch;
  RecordingPrompts prompts;
};

TEST_F(AddInConnectionsTest, StartUpConnectsWhatAsksForItAndExitDisconnectsIt) {
  Register("PlixoTest.Startup", "Test Add-In", "Records its calls", kLoadOnStartup);
  Register("PlixoTest.Manual", "Manual Add-In", "Loaded by hand", 0);
  MainWindow window(prompts);
  window.AddIns().ConnectAtStartup();
  // Mode 1 is start-up. The add-in registered with behaviour 0 leaves no trace in the log.
  EXPECT_THAT(scratch.TakeLog(), ElementsAre("Created", "OnConnection 1 vbe=yes progId=PlixoTest.Startup project=none",
                                             "OnStartupComplete"));
  EXPECT_TRUE(window.AddIns().IsConnected("PlixoTest.Startup"));
  EXPECT_FALSE(window.AddIns().IsConnected("PlixoTest.Manual"));

  QAction* entry = MenuEntry(window.AddInsMenu(), "&Test Add-In");
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  EXPECT_THAT(scratch.TakeLog(), ElementsAre("Click &Test Add-In project=none"));

  window.Exit();
  // The shutdown notice comes before the disconnection (mode 0, host shutdown), and the object is
  // released last.
  EXPECT_THAT(scratch.TakeLog(), ElementsAre("OnBeginShutdown", "OnDisconnection 0", "Released"));
  EXPECT_EQ(MenuEntry(window.AddInsMenu(), "&Test Add-In"), nullptr);
  EXPECT_TRUE(window.AddIns().Connected().empty());
  EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(AddInConnectionsTest, TheManagerListsLoadsUnloadsAndSetsTheStartUpBehaviour) {
  Register("PlixoTest.Manual", "Test Add-In", "Records its calls", 0);
  MainWindow window(prompts);
  {
    AddInManagerDialog dialog(window.AddIns(), prompts, &window);
    ASSERT_EQ(dialog.Rows().size(), 1u);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), "Test Add-In");
    EXPECT_EQ(dialog.DescriptionBox()->toPlainText(), "Records its calls");
    EXPECT_FALSE(dialog.LoadedCheck()->isChecked());
    // Ticking the box goes through the toggled signal to the row's text, but leaves the
    // connections alone until accept().
    dialog.LoadedCheck()->setChecked(true);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), "Loaded");
    EXPECT_TRUE(scratch.TakeLog().empty());  // only on OK
    dialog.accept();
  }
  // Mode 0 is after start-up. OnAddInsUpdate follows because the set of connected add-ins changed,
  // and the new one is already in it.
  EXPECT_THAT(scratch.TakeLog(), ElementsAre("Created", "OnConnection 0 vbe=yes progId=PlixoTest.Manual project=none",
                                             "OnAddInsUpdate"));
  EXPECT_TRUE(window.AddIns().IsConnected("PlixoTest.Manual"));
  {
    AddInManagerDialog dialog(window.AddIns(), prompts, &window);
    ASSERT_TRUE(dialog.Select("plixotest.manual"));
    EXPECT_TRUE(dialog.LoadedCheck()->isChecked());
    dialog.LoadedCheck()->setChecked(false);
    dialog.StartupCheck()->setChecked(true);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), "Startup / Unloaded");
    dialog.accept();
  }
  // No OnAddInsUpdate this time: the only add-in had left the list before the notification went
  // round.
  EXPECT_THAT(scratch.TakeLog(), ElementsAre("OnDisconnection 1", "Released"));
  EXPECT_FALSE(window.AddIns().IsConnected("PlixoTest.Manual"));
  RegisteredAddIn entry;
  std::string error;
  ASSERT_TRUE(FindRegisteredAddIn("PlixoTest.Manual", entry, error)) << error;
  // The stored value was 0, so setting the start-up bit gives exactly kLoadOnStartup.
  EXPECT_EQ(entry.loadBehavior, kLoadOnStartup);
  {
    // Cancel changes nothing.
    AddInManagerDialog dialog(window.AddIns(), prompts, &window);
    EXPECT_TRUE(dialog.StartupCheck()->isChecked());
    dialog.LoadedCheck()->setChecked(true);
    dialog.StartupCheck()->setChecked(false);
    dialog.reject();
  }
  EXPECT_TRUE(scratch.TakeLog().empty());
  ASSERT_TRUE(FindRegisteredAddIn("PlixoTest.Manual", entry, error));
  EXPECT_EQ(entry.loadBehavior, kLoadOnStartup);
  EXPECT_TRUE(prompts.warnings.empty());
}

TEST_F(AddInConnectionsTest, TheCommandLineConnectsExternallyAndAsFromTheCommandLine) {
  testing::ScratchDir projectDir;
  const auto vbp = projectDir.CopySample();
  Register("PlixoTest.Startup", "Test Add-In", "", kLoadOnStartup);
  Register("PlixoTest.Manual", "Manual Add-In", "", 0);
  StartOptions options;
  std::string message;
  ASSERT_EQ(ParseArguments({"--cmdline", "PlixoTest.Manual", "--connect", "PlixoTest.Startup", vbp.string()}, options,
                           message),
            ParseOutcome::kRun)
      << message;
  MainWindow window(prompts);
  // The project is open before the add-ins connect, hence project=Sample in the log. Mode 3 is the
  // command line and mode 2 external; neither add-in gets OnStartupComplete.
  Start(window, options);
  // Named on the command line, the start-up add-in is connected only as named.
  EXPECT_THAT(scratch.TakeLog(),
              ElementsAre("Created", "OnConnection 3 vbe=yes progId=PlixoTest.Manual project=Sample", "Created",
                          "OnConnection 2 vbe=yes progId=PlixoTest.Startup project=Sample"));
  window.Exit();
  EXPECT_TRUE(prompts.warnings.empty());
}

struct Broken {
  const char* progId;
  const char* clsid;
  const char* library;
  const char* why;
};

TEST_F(AddInConnectionsTest, ABrokenRegistrationIsReportedOnceWithItsNameAndWhyAndTheRestGoesOn) {
  // Each row stops the loading at another step: opening the library, finding the entry point,
  // getting the class from it, and looking up the class identifier. 0x80040111 is COM's code for a
  // class that is not available.
  const std::vector<Broken> broken{
      {"Broken.Missing", "{0A0B0C0D-0000-4000-8000-000000000003}", "/nonexistent/NoSuch.so", "its library cannot be opened: /nonexistent/NoSuch.so"},
      {"Broken.NoEntry", "{0A0B0C0D-0000-4000-8000-000000000001}", PLIXO_TEST_NOENTRY, "has no entry point DllGetClassObject"},
      {"Broken.WrongClass", "{0A0B0C0D-0000-4000-8000-000000000002}", PLIXO_TEST_ADDIN, "does not offer the class {0A0B0C0D-0000-4000-8000-000000000002} (0x80040111)"},
      {"Broken.NoClass", "", "", "no class identifier is registered for Broken.NoClass"},
  };
  for (const Broken& b : broken) Register(b.progId, std::string("The ") + b.progId, "", kLoadOnStartup, b.clsid, b.library);
  Register("PlixoTest.Good", "Good Add-In", "", kLoadOnStartup);

  MainWindow window(prompts);
  window.AddIns().ConnectAtStartup();
  EXPECT_TRUE(window.AddIns().IsConnected("PlixoTest.Good"));
  // One warning per row, in table order, so warning i must belong to row i. The good add-in,
  // registered last, adds none and shows that loading went on past the failures.
  ASSERT_EQ(prompts.warnings.size(), broken.size());
  for (size_t i = 0; i < broken.size(); ++i) {
    const std::string& w = prompts.warnings[i];
    EXPECT_THAT(w, HasSubstr(std::string("The add-in \"The ") + broken[i].progId + "\" (" + broken[i].progId + ")"));
    EXPECT_THAT(w, HasSubstr(broken[i].why));
    EXPECT_THAT(window.AddIns().LastError(broken[i].progId), HasSubstr(broken[i].why));
    EXPECT_FALSE(window.AddIns().IsConnected(broken[i].progId));
  }
  // Asked again (the manager, another start), they are not reported again.
  window.AddIns().DisconnectAll(AddInDesignerObjects::ext_dm_UserClosed);
  // Makes a second and a third attempt for each broken row while the warnings stay at four. The
  // good add-in was disconnected above and connects again.
  window.AddIns().ConnectAtStartup();
  for (const Broken& b : broken) EXPECT_FALSE(window.AddIns().Connect(b.progId, AddInDesignerObjects::ext_cm_AfterStartup));
  EXPECT_EQ(prompts.warnings.size(), broken.size());
  EXPECT_TRUE(window.AddIns().IsConnected("PlixoTest.Good"));
}

TEST_F(AddInConnectionsTest, AnUnlistedAddInNamedOnTheCommandLineIsReported) {
  MainWindow window(prompts);
  EXPECT_FALSE(window.AddIns().Connect("Nobody.Here", AddInDesignerObjects::ext_cm_External));
  ASSERT_EQ(prompts.warnings.size(), 1u);
  // Without a registration there is no friendly name; the ProgID takes its place and is not
  // repeated in brackets.
  EXPECT_THAT(prompts.warnings[0], HasSubstr("\"Nobody.Here\" could not be loaded: it is not in the list of add-ins"));
}

TEST_F(AddInConnectionsTest, AnErrorInTheConnectionHandlerIsReportedAndTheAddInCanStillBeUnloaded) {
  Register("PlixoTest.Fails", "Failing Add-In", "", 0);
  // Makes the test add-in's connection handler fail. It is removed before the first ASSERT, which
  // could leave the test early and pass the setting on to later tests.
  setenv("PLIXO_TEST_ADDIN_FAIL", "1", 1);
  MainWindow window(prompts);
  EXPECT_TRUE(window.AddIns().Connect("PlixoTest.Fails", AddInDesignerObjects::ext_cm_AfterStartup));
  unsetenv("PLIXO_TEST_ADDIN_FAIL");
  ASSERT_EQ(prompts.warnings.size(), 1u);
  EXPECT_THAT(prompts.warnings[0], HasSubstr("\"Failing Add-In\" reported an error while connecting: run-time error 5: test add-in refuses to connect"));
  ASSERT_NE(MenuEntry(window.AddInsMenu(), "&Test Add-In"), nullptr);  // nothing undone
  EXPECT_TRUE(window.AddIns().Disconnect("PlixoTest.Fails", AddInDesignerObjects::ext_dm_UserClosed));
  EXPECT_EQ(MenuEntry(window.AddInsMenu(), "&Test Add-In"), nullptr);
}

TEST_F(AddInConnectionsTest, UnloadingWaitsUntilTheAddInsCallHasReturned) {
  Register("PlixoTest.Manual", "Test Add-In", "", 0);
  MainWindow window(prompts);
  ASSERT_TRUE(window.AddIns().Connect("PlixoTest.Manual", AddInDesignerObjects::ext_cm_AfterStartup));
  scratch.TakeLog();
  // Plays an add-in's call in progress. Inside it the add-in is off the list at once, but its
  // disconnection handler and its release wait until the call is over.
  window.Gate().Run("busy add-in", [&] {
    EXPECT_TRUE(window.AddIns().Disconnect("PlixoTest.Manual", AddInDesignerObjects::ext_dm_UserClosed));
    EXPECT_FALSE(window.AddIns().IsConnected("PlixoTest.Manual"));
    EXPECT_TRUE(scratch.TakeLog().empty());
  });
  EXPECT_THAT(scratch.TakeLog(), ElementsAre("OnDisconnection 1", "Released"));
}

TEST_F(AddInConnectionsTest, ExitWaitsUntilTheAddInsCallHasReturned) {
  Register("PlixoTest.Startup", "Test Add-In", "", kLoadOnStartup);
  MainWindow window(prompts);
  window.show();
  window.AddIns().ConnectAtStartup();
  scratch.TakeLog();
  // A counter, so that a second Exited signal would show as well.
  int exited = 0;
  QObject::connect(&window, &MainWindow::Exited, [&] { ++exited; });
  window.Gate().Run("busy add-in", [&] {
    // Asked for inside the call, the exit leaves the window up and the add-in untouched; after the
    // call it is carried out in full, once.
    window.Exit();
    EXPECT_EQ(exited, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(scratch.TakeLog().empty());
  });
  EXPECT_EQ(exited, 1);
  EXPECT_FALSE(window.isVisible());
  EXPECT_THAT(scratch.TakeLog(), ElementsAre("OnBeginShutdown", "OnDisconnection 0", "Released"));
}

}  // namespace
}  // namespace vbhost
