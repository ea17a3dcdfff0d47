// The built library, loaded with dlopen and driven only through its exported entry points
// and the connection interface, as the environment drives it.

#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTreeView>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "addin/fake_environment_test_util.h"
#include "addin/identity.h"
#include "host/project_reader.h"
#include "platform/case_name_test_util.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "vbide/addin_designer.h"

namespace plixo {
namespace {

using AddInDesignerObjects::IDTExtensibility2;
using platform::GUID;
using platform::HRESULT;
using testenv::TestProject;
using testenv::TestVBE;

constexpr const char* kWindowClass = "plixo::fPlixo";
constexpr const char* kSplashClass = "plixo::fSplash";

// dlsym gives an object pointer, so its bytes are copied into the function pointer rather than
// cast, a conversion C++ does not guarantee. A name that is not found gives nullptr, which SetUp
// turns into a failed test.
template <typename F>
F Entry(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  F function = nullptr;
  if (symbol != nullptr) std::memcpy(&function, &symbol, sizeof function);
  return function;
}

/// The library, loaded once for the whole program and never unloaded (windows it made
/// may outlive a test that failed).
struct Library {
  void* handle = nullptr;
  platform::DllRegisterServerFn registerServer = nullptr;
  platform::DllUnregisterServerFn unregisterServer = nullptr;
  platform::DllGetClassObjectFn getClassObject = nullptr;
  platform::DllCanUnloadNowFn canUnloadNow = nullptr;

  // The static is filled on the first call and kept, even when dlopen fails; all pointers are then
  // null and SetUp stops each test. RTLD_NOW makes an unresolved symbol fail here instead of in
  // the middle of a later call.
  static Library& Get() {
    static Library library = [] {
      Library l;
      l.handle = dlopen(PLIXO_WENDLOCK, RTLD_NOW | RTLD_LOCAL);
      if (l.handle == nullptr) return l;
      l.registerServer = Entry<platform::DllRegisterServerFn>(l.handle, "DllRegisterServer");
      l.unregisterServer = Entry<platform::DllUnregisterServerFn>(l.handle, "DllUnregisterServer");
      l.getClassObject = Entry<platform::DllGetClassObjectFn>(l.handle, "DllGetClassObject");
      l.canUnloadNow = Entry<platform::DllCanUnloadNowFn>(l.handle, "DllCanUnloadNow");
      return l;
    }();
    return library;
  }
};

// Reads a string value below HKEY_CURRENT_USER; a null name means the key's default value. A
// missing key, a failed query and a value of no bytes all give nullopt.
std::optional<std::string> QueryText(const std::string& key, const char* name) {
  platform::HKEY handle = 0;
  if (platform::RegOpenKeyExA(platform::HKEY_CURRENT_USER, key.c_str(), 0, platform::KEY_QUERY_VALUE,
                              &handle) != platform::ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::uint8_t data[1024];
  platform::DWORD size = sizeof data;
  const platform::LONG status = platform::RegQueryValueExA(handle, name, nullptr, nullptr, data, &size);
  platform::RegCloseKey(handle);
  if (status != platform::ERROR_SUCCESS || size == 0) return std::nullopt;
  // The stored size counts the terminating zero: "Plixo" comes back as 6 bytes and gives 5
  // characters. The check for size 0 above keeps this subtraction from wrapping around.
  return std::string(reinterpret_cast<const char*>(data), size - 1);
}

// The window is made inside the library, so it is found by the class name in Qt's meta-object and
// handled as a plain QWidget. Hidden windows are found too, since topLevelWidgets lists them as
// well.
QWidget* ReferenceWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits(kWindowClass)) return w;
  }
  return nullptr;
}

// Gives the reference back through Release instead of delete, because the object counts its own
// references. A Held takes over a reference that the caller already has and adds none; for a null
// pointer unique_ptr never calls this.
template <typename T>
struct ReleaseInterface {
  void operator()(T* object) const { object->Release(); }
};
template <typename T>
using Held = std::unique_ptr<T, ReleaseInterface<T>>;

// Gives each test a fresh registry, environment and sample project, while the library and its
// state are shared by the whole program. Whatever a test leaves alive in the library would
// therefore reach the next one, which is why TearDown checks for it.
class WendlockLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = &Library::Get();
    ASSERT_NE(lib_->handle, nullptr) << dlerror();
    ASSERT_NE(lib_->registerServer, nullptr);
    ASSERT_NE(lib_->unregisterServer, nullptr);
    ASSERT_NE(lib_->getClassObject, nullptr);
    ASSERT_NE(lib_->canUnloadNow, nullptr);
    // The clipboard belongs to the process, so text from an earlier test could otherwise still be
    // on it.
    QGuiApplication::clipboard()->clear();
    host::ReadResult read = host::ReadProjectFile(PLIXO_SOURCE_DIR "/examples/Sample/Sample.vbp");
    ASSERT_TRUE(read.ok()) << read.error;
    sample_ = std::move(read.projects.front());
    project_ = std::make_unique<TestProject>("Sample", sample_.get());
  }

  // Runs after the test body's locals are released, so every Held in it has given up its reference
  // by now. A window left open by a test that stopped early is closed here, and S_OK then shows
  // that no object, lock or window remains.
  void TearDown() override {
    if (QWidget* window = ReferenceWindow()) {
      window->setEnabled(true);
      window->close();
    }
    testenv::SettleWindows();
    EXPECT_EQ(ReferenceWindow(), nullptr);
    EXPECT_EQ(lib_->canUnloadNow(), platform::S_OK) << "an object of the library is still alive";
  }

  // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
  // returns one. After a failure the result may be empty, so callers check it where they depend on
  // it.
  Held<platform::IClassFactory> Factory() {
    void* object = nullptr;
    EXPECT_EQ(lib_->getClassObject(&CLSID_dWendlock, &platform::IID_IClassFactory, &object),
              platform::S_OK);
    return Held<platform::IClassFactory>(static_cast<platform::IClassFactory*>(object));
  }

  // The factory is released on return, so the connection object is then the only thing the caller
  // keeps alive.
  Held<IDTExtensibility2> Create() {
    Held<platform::IClassFactory> factory = Factory();
    void* object = nullptr;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, AddInDesignerObjects::IID_IDTExtensibility2, &object),
                platform::S_OK);
    }
    return Held<IDTExtensibility2>(static_cast<IDTExtensibility2*>(object));
  }

  // The instance and the custom values are locals that end with this call, so a connection must
  // not keep their addresses.
  void Connect(IDTExtensibility2& addIn, AddInDesignerObjects::Application* application,
               AddInDesignerObjects::ext_ConnectMode mode) {
    AddInDesignerObjects::AddInInstance instance{kProgId, "VB Cross Reference", true};
    AddInDesignerObjects::CustomValues custom;
    addIn.OnConnection(application, mode, &instance, custom);
  }

  void Disconnect(IDTExtensibility2& addIn) {
    AddInDesignerObjects::CustomValues custom;
    addIn.OnDisconnection(AddInDesignerObjects::ext_dm_UserClosed, custom);
  }

  Library* lib_ = nullptr;
  testenv::TemporaryRegistry registry_;
  TestVBE vbe_;
  std::unique_ptr<host::FileProject> sample_;
  // Holds a plain pointer to the project in sample_, so it is declared after it and destroyed
  // before it.
  std::unique_ptr<TestProject> project_;
};

// The strings are mangled C++ names, which encode namespace and parameter types. They must follow
// any change to those signatures, since dlsym also returns null for a name that does not exist at
// all.
TEST_F(WendlockLibraryTest, ExportsOnlyTheEntryPoints) {
  // Names of the library's own code and state are not exported.
  for (const char* internal : {"_ZN8platform14ThisModulePathB5cxx11Ev", "_ZN6mPlixo13WholeWordOnlyE",
                               "_ZN5plixo12CanUnloadNowERKNS_12LibraryStateE", "_ZN8platform15RegOpenKeyExAEmPKcjjPm"}) {
    EXPECT_EQ(dlsym(lib_->handle, internal), nullptr) << internal;
  }
}

TEST_F(WendlockLibraryTest, RegistersItsOwnPathAndUnregisters) {
  ASSERT_EQ(lib_->registerServer(), platform::S_OK);
  // The build may give the library's path in relative form or through links, while registration
  // stores the resolved one, so both sides are compared after realpath. The buffer must have room
  // for PATH_MAX bytes.
  char library[PATH_MAX];
  ASSERT_NE(realpath(PLIXO_WENDLOCK, library), nullptr);
  // The environment's lookup: the add-in list, the identifier's class, the class's server.
  EXPECT_EQ(QueryText("Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock", "FriendlyName"),
            "Zarno's Cross Reference");
  EXPECT_EQ(QueryText("Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock", "Description"),
            "VB Cross Reference");
  // The programmatic name leads to the class identifier, which in turn names the key holding the
  // library's path. Both are default values, hence the null names.
  const std::optional<std::string> clsid = QueryText("Software\\Classes\\Plixo.dWendlock\\CLSID", nullptr);
  ASSERT_TRUE(clsid);
  EXPECT_EQ(*clsid, platform::GuidToString(CLSID_dWendlock));
  EXPECT_EQ(QueryText("Software\\Classes\\CLSID\\" + *clsid + "\\InprocServer32", nullptr),
            std::string(library));

  ASSERT_EQ(lib_->unregisterServer(), platform::S_OK);
  EXPECT_FALSE(QueryText("Software\\Microsoft\\Visual Basic\\6.0\\Addins\\Plixo.dWendlock", "FriendlyName"));
  EXPECT_FALSE(QueryText("Software\\Classes\\Plixo.dWendlock\\CLSID", nullptr));
}

// The stream is a temporary that closes at the end of its statement, so the unreadable text is in
// the file before the first call. Both entry points must answer with a result code, as no
// exception may leave them.
TEST_F(WendlockLibraryTest, RegistrationFailsWithAResultCodeOnABadRegistry) {
  { std::ofstream(registry_.Path(), std::ios::binary) << "garbage\r\n"; }
  EXPECT_EQ(lib_->registerServer(), platform::SELFREG_E_CLASS);
  EXPECT_EQ(lib_->unregisterServer(), platform::SELFREG_E_CLASS);
}

TEST_F(WendlockLibraryTest, ClassObjectOnlyForItsClass) {
  // The pointer starts out as its own address, which is not null, so finding null afterwards
  // proves that the failed call cleared it. It is set again before the next call for the same
  // reason.
  void* object = &object;
  const GUID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(lib_->getClassObject(&other, &platform::IID_IClassFactory, &object),
            platform::CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  object = &object;
  EXPECT_EQ(lib_->getClassObject(&CLSID_dWendlock, &AddInDesignerObjects::IID_IDTExtensibility2, &object),
            platform::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Without a place for the result, or without a class identifier, the answer is E_POINTER rather
  // than a crash.
  EXPECT_EQ(lib_->getClassObject(&CLSID_dWendlock, &platform::IID_IClassFactory, nullptr),
            platform::E_POINTER);
  EXPECT_EQ(lib_->getClassObject(nullptr, &platform::IID_IClassFactory, &object), platform::E_POINTER);
  // Refused requests must not leave a factory counted as alive.
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_OK);
}

TEST_F(WendlockLibraryTest, TheFactoryMakesConnectionObjectsWithoutAggregation) {
  Held<platform::IClassFactory> factory = Factory();
  ASSERT_TRUE(factory);
  void* object = &object;
  // Any object that is not null will do as the outer one, since the call is refused; the factory
  // is simply at hand.
  platform::IUnknown* outer = factory.get();
  EXPECT_EQ(factory->CreateInstance(outer, platform::IID_IUnknown, &object), platform::CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  object = &object;
  EXPECT_EQ(factory->CreateInstance(nullptr, platform::IID_IClassFactory, &object), platform::E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  void* unknown = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, platform::IID_IUnknown, &unknown), platform::S_OK);
  auto* asUnknown = static_cast<platform::IUnknown*>(unknown);
  void* extensibility = nullptr;
  ASSERT_EQ(asUnknown->QueryInterface(AddInDesignerObjects::IID_IDTExtensibility2, &extensibility),
            platform::S_OK);
  void* defaultInterface = nullptr;
  ASSERT_EQ(asUnknown->QueryInterface(IID__dWendlock, &defaultInterface), platform::S_OK);
  // Both interface identifiers lead to the same pointer, so either one may be used to reach the
  // connection.
  EXPECT_EQ(defaultInterface, extensibility);
  // Three references are held: one from CreateInstance and one from each QueryInterface. They
  // count on one object, so all can be given back through asUnknown, leaving 2, 1 and then 0.
  EXPECT_EQ(asUnknown->Release(), 2u);
  EXPECT_EQ(asUnknown->Release(), 1u);
  EXPECT_EQ(asUnknown->Release(), 0u);
}

// Walks through each thing that can hold the library: a factory, a connection object and a lock.
// They are dropped one at a time, so that each S_FALSE can only come from what is still left.
TEST_F(WendlockLibraryTest, CanUnloadOnlyWhenNothingIsAlive) {
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_OK);
  Held<platform::IClassFactory> factory = Factory();
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_FALSE);  // the factory
  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, AddInDesignerObjects::IID_IDTExtensibility2, &object),
            platform::S_OK);
  Held<IDTExtensibility2> addIn(static_cast<IDTExtensibility2*>(object));
  EXPECT_EQ(factory->LockServer(true), platform::S_OK);
  factory.reset();
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_FALSE);  // the object and the lock
  addIn.reset();
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_FALSE);  // the lock
  // The lock was taken through a factory that is gone, and a new one can undo it: the lock count
  // belongs to the library, not to a factory.
  factory = Factory();
  EXPECT_EQ(factory->LockServer(false), platform::S_OK);
  EXPECT_EQ(factory->LockServer(false), platform::S_OK);  // one unlock too many: ignored
  factory.reset();
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_OK);
  factory = Factory();
  // The surplus unlock has to stop at 0, so this lock brings the count to 1 and the library stays.
  // Had the count gone to -1, it would now be 0 and the answer S_OK.
  EXPECT_EQ(factory->LockServer(true), platform::S_OK);
  factory.reset();
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_FALSE);  // the surplus unlock did not count
  factory = Factory();
  factory->LockServer(false);
  factory.reset();
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_OK);
}

// Follows one session from registration to unloading, in the order the environment goes through
// it. Later steps build on earlier ones, so ASSERT is used where going on would make no sense.
TEST_F(WendlockLibraryTest, AWholeSession) {
  // Registered, found by the environment through the registry, created, connected.
  ASSERT_EQ(lib_->registerServer(), platform::S_OK);
  const std::optional<std::string> clsidText = QueryText("Software\\Classes\\Plixo.dWendlock\\CLSID", nullptr);
  ASSERT_TRUE(clsidText);
  const std::optional<std::string> path =
      QueryText("Software\\Classes\\CLSID\\" + *clsidText + "\\InprocServer32", nullptr);
  ASSERT_TRUE(path);
  // Opening a library that is already loaded gives the same handle and adds one to its load count.
  // The dlclose below takes back only that one, so the library remains loaded for the other tests.
  void* loaded = dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_EQ(loaded, lib_->handle);  // the registered path is this very library
  dlclose(loaded);
  GUID clsid{};
  ASSERT_TRUE(platform::GuidFromString(*clsidText, clsid));
  void* factoryObject = nullptr;
  ASSERT_EQ(lib_->getClassObject(&clsid, &platform::IID_IClassFactory, &factoryObject), platform::S_OK);
  Held<platform::IClassFactory> factory(static_cast<platform::IClassFactory*>(factoryObject));
  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, AddInDesignerObjects::IID_IDTExtensibility2, &object),
            platform::S_OK);
  factory.reset();
  Held<IDTExtensibility2> addIn(static_cast<IDTExtensibility2*>(object));

  // Something must be on the clipboard beforehand, or finding it empty after the connection would
  // prove nothing.
  QGuiApplication::clipboard()->setText("held before");
  vbe_.SetProject(project_.get());
  auto menu = vbe_.AddInsMenu({false, true});
  Connect(*addIn, &vbe_, AddInDesignerObjects::ext_cm_Startup);

  // The menu starts with two items, so the new entry is the third; Control counts from 1.
  ASSERT_EQ(menu->Items().Count(), 3);
  const std::shared_ptr<testenv::TestControl> entry = menu->Items().Control(3);
  EXPECT_EQ(entry->Caption(), "&Zarno's Cross Reference V1.1...");
  EXPECT_TRUE(entry->BeginGroup());
  EXPECT_EQ(entry->Face().size(), QSize(16, 16));
  EXPECT_TRUE(testenv::ClipboardEmpty());
  // The splash lives only while the connection is being made, and the reference window waits for
  // the entry to be chosen.
  EXPECT_EQ(testenv::WindowsOfClass(kSplashClass), 0);
  EXPECT_EQ(ReferenceWindow(), nullptr);

  // The entry is chosen: the window comes up with the project's tree.
  bool handled = true;
  bool cancelDefault = false;
  ASSERT_EQ(vbe_.EventSources().Click(entry, handled, cancelDefault), 1);
  // Both flags went in with these values, so this shows that the click handler leaves them alone.
  EXPECT_TRUE(handled);
  EXPECT_FALSE(cancelDefault);
  QWidget* window = ReferenceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isEnabled());
  EXPECT_EQ(window->windowTitle(), "Zarno's VB Cross Reference");
  auto* tree = window->findChild<QTreeView*>();
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->model()->rowCount(), 1);
  const QModelIndex root = tree->model()->index(0, 0);
  EXPECT_GT(tree->model()->rowCount(root), 3);  // the components
  EXPECT_THAT(tree->model()->data(root).toString().toStdString(), ::testing::HasSubstr("Sample"));
  QLabel* dirty = nullptr;
  // The label is known only by its text. findChildren also returns hidden widgets, which matters
  // because the hint is not shown while the project has no unsaved changes.
  for (QLabel* label : window->findChildren<QLabel*>()) {
    if (label->text() == "Save your Project") dirty = label;
  }
  ASSERT_NE(dirty, nullptr);
  EXPECT_FALSE(dirty->isVisible());

  // Unsaved changes: the hint shows.
  project_->SetDirty(true);
  vbe_.EventSources().Click(entry);
  // A second click reuses the open window and brings the hint up to date; the pointer being equal
  // shows that no second window took its place.
  EXPECT_EQ(ReferenceWindow(), window);
  EXPECT_TRUE(dirty->isVisible());

  // Disconnected: the entry goes, the window stays; released: the window still holds the
  // library.
  Disconnect(*addIn);
  EXPECT_EQ(menu->Items().Count(), 2);
  EXPECT_TRUE(entry->Deleted());
  EXPECT_EQ(ReferenceWindow(), window);
  EXPECT_TRUE(window->isVisible());
  addIn.reset();
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_FALSE);
  // The window is now the last thing holding the library. The front end notices its end only when
  // the object is destroyed, so the windows are settled before the question is asked again.
  window->close();
  testenv::SettleWindows();
  EXPECT_EQ(lib_->canUnloadNow(), platform::S_OK);

  ASSERT_EQ(lib_->unregisterServer(), platform::S_OK);
  EXPECT_FALSE(QueryText("Software\\Classes\\Plixo.dWendlock\\CLSID", nullptr));
}

// Runs the same test for each connect mode that adds a menu entry.
class LibraryConnectModeTest : public WendlockLibraryTest,
                               public ::testing::WithParamInterface<AddInDesignerObjects::ext_ConnectMode> {};

TEST_P(LibraryConnectModeTest, TheEntryIsAddedAndWorks) {
  Held<IDTExtensibility2> addIn = Create();
  ASSERT_TRUE(addIn);
  vbe_.SetProject(project_.get());
  auto menu = vbe_.AddInsMenu({true, true});
  Connect(*addIn, &vbe_, GetParam());
  ASSERT_EQ(menu->Items().Count(), 3);
  // With {true, true} the entry starts no group of its own, while with {false, true} in
  // AWholeSession it does; the first flag alone makes the difference.
  EXPECT_FALSE(menu->Items().Control(3)->BeginGroup());
  EXPECT_EQ(ReferenceWindow(), nullptr);
  EXPECT_EQ(vbe_.EventSources().Click(menu->Items().Control(3)), 1);
  EXPECT_NE(ReferenceWindow(), nullptr);
  Disconnect(*addIn);
  EXPECT_EQ(menu->Items().Count(), 2);
}

// ext_cm_External is left out because it adds no entry and opens the window at once; it has its
// own test below.
INSTANTIATE_TEST_SUITE_P(Modes, LibraryConnectModeTest,
                         ::testing::Values(AddInDesignerObjects::ext_cm_AfterStartup,
                                           AddInDesignerObjects::ext_cm_Startup,
                                           AddInDesignerObjects::ext_cm_CommandLine),
                         platform::testing::PrintedCaseName());

// vbe_ is given no Add-Ins menu here, so the connection has nowhere to put its entry. The answerer
// must exist before Connect, because the message box comes up during that call.
TEST_F(WendlockLibraryTest, MissingAddInsMenuShowsTheStopMessage) {
  testenv::MessageBoxAnswerer answerer;
  QGuiApplication::clipboard()->setText("held before");
  Held<IDTExtensibility2> addIn = Create();
  Connect(*addIn, &vbe_, AddInDesignerObjects::ext_cm_Startup);
  ASSERT_EQ(answerer.Boxes().size(), 1u);
  EXPECT_EQ(answerer.Boxes()[0].title, "Plixo");
  EXPECT_EQ(answerer.Boxes()[0].text,
            "Cross Reference was loaded but could not be connected to the Add-Ins menu.");
  EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Critical);
  // Without a menu the user's clipboard text survives, whereas a successful connection leaves the
  // clipboard empty.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "held before");
  EXPECT_FALSE(vbe_.log.Has("Events"));
  Disconnect(*addIn);
}

// In this mode connecting acts like choosing the entry: it opens the window, or warns when no
// project is open. The inner block ends the first connection and its answerer before the second
// one starts.
TEST_F(WendlockLibraryTest, ExternalModeWithAndWithoutAProject) {
  auto menu = vbe_.AddInsMenu({false});
  {
    testenv::MessageBoxAnswerer answerer;
    Held<IDTExtensibility2> addIn = Create();
    Connect(*addIn, &vbe_, AddInDesignerObjects::ext_cm_External);
    ASSERT_EQ(answerer.Boxes().size(), 1u);
    EXPECT_EQ(answerer.Boxes()[0].title, "Plixo");
    EXPECT_EQ(answerer.Boxes()[0].text, "Cannot see any Project - you must open a Project first.");
    EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(ReferenceWindow(), nullptr);
    Disconnect(*addIn);
  }
  vbe_.SetProject(project_.get());
  Held<IDTExtensibility2> addIn = Create();
  Connect(*addIn, &vbe_, AddInDesignerObjects::ext_cm_External);
  QWidget* window = ReferenceWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // The menu keeps its single item, and the log shows that the command bars were not even asked
  // for.
  EXPECT_EQ(menu->Items().Count(), 1);
  EXPECT_FALSE(vbe_.log.Has("CommandBars"));
  Disconnect(*addIn);
}

// This error reaches the caller as a C++ exception thrown out of OnConnection, not as a result
// code. The catch works only while the library and this program agree on the type HostError.
TEST_F(WendlockLibraryTest, AnApplicationThatIsNotTheEnvironmentRaisesAHostError) {
  Held<IDTExtensibility2> addIn = Create();
  testenv::OtherApplication other;
  try {
    Connect(*addIn, &other, AddInDesignerObjects::ext_cm_Startup);
    // Reached only when Connect returns normally; without it a missing exception would let the
    // test pass.
    ADD_FAILURE() << "no error";
  } catch (const vbide::HostError& error) {
    EXPECT_EQ(error.Number(), 13);
  }
  EXPECT_TRUE(vbe_.log.calls.empty());
}

}  // namespace
}  // namespace plixo
