// A small add-in for the environment's tests. Every call it receives is appended as one
// line to the file that $PLIXO_TEST_ADDIN_LOG names. On connection it appends "&Test
// Add-In" to the "Add-Ins" menu and logs each click on it with the active project's name;
// on disconnection it deletes the entry. With $PLIXO_TEST_ADDIN_FAIL set, its connection
// handler raises an error after adding the entry.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "vbide/vbide.h"

namespace {

using namespace AddInDesignerObjects;

// {3C1F0B7E-52A4-4D21-9E07-6B1D2F5A8C93}
constexpr platform::GUID kClsid{0x3C1F0B7E, 0x52A4, 0x4D21, {0x9E, 0x07, 0x6B, 0x1D, 0x2F, 0x5A, 0x8C, 0x93}};

// Counts the living TestAddIn objects for DllCanUnloadNow; the static factory is not included.
std::atomic<int> liveObjects{0};

// Opens and closes the file for each line, so that a line can be read as soon as the call returns.
// Without the variable, or when the file cannot be opened, the line is dropped.
void Log(const std::string& line) {
  const char* path = std::getenv("PLIXO_TEST_ADDIN_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// Counts its own references and deletes itself at zero, so it must be created with new.
// OnConnection acquires the menu entry and its click events; OnDisconnection gives them up.
class TestAddIn final : public IDTExtensibility2 {
 public:
  TestAddIn() { ++liveObjects; }
  ~TestAddIn() { --liveObjects; }

  platform::HRESULT QueryInterface(const platform::GUID& iid, void** object) override {
    if (!object) return platform::E_POINTER;
    if (iid == platform::IID_IUnknown || iid == IID_IDTExtensibility2) {
      *object = static_cast<IDTExtensibility2*>(this);
      // The pointer handed out carries its own reference, which the caller has to release.
      AddRef();
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return ++refs_; }
  platform::ULONG Release() override {
    // The count is copied first because refs_ no longer exists after `delete this`.
    const platform::ULONG left = --refs_;
    if (left == 0) {
      Log("Released");
      delete this;
    }
    return left;
  }

  void OnConnection(Application* application, ext_ConnectMode mode, AddInInstance* instance,
                    CustomValues&) override {
    // Gives null when the application object is not a vbide::VBE. The call is then still logged,
    // with vbe=no, but no menu entry is made.
    vbe_ = dynamic_cast<vbide::VBE*>(application);
    std::string line = "OnConnection " + std::to_string(static_cast<int>(mode));
    line += " vbe=" + std::string(vbe_ ? "yes" : "no");
    line += " progId=" + std::string(instance ? instance->progId : "");
    if (vbe_) {
      vbide::VBProject* project = vbe_->ActiveVBProject();
      line += " project=" + (project ? project->Name() : std::string("none"));
    }
    // Logged before the menu work, so the line is there even when the handler throws later.
    Log(line);
    if (!vbe_) return;
    auto bar = vbe_->CommandBars()->Item("Add-Ins");
    button_ = bar->Controls()->Add(vbide::kControlButton);
    button_->SetCaption("&Test Add-In");
    events_ = vbe_->Events()->CommandBarEvents(button_);
    // The click handler captures this copy and not `this`, so it never touches the add-in object.
    // It does need the VBE to be alive at each click.
    vbide::VBE* vbe = vbe_;
    events_->SetClickHandler([vbe](vbide::CommandBarControl& control, bool&, bool&) {
      vbide::VBProject* project = vbe->ActiveVBProject();
      Log("Click " + control.Caption() + " project=" + (project ? project->Name() : std::string("none")));
    });
    // Thrown last, with the entry and its handler in place, so tests can see what the host does
    // after a half-finished connection. The variable only has to exist; its value is not read.
    if (std::getenv("PLIXO_TEST_ADDIN_FAIL")) {
      throw vbide::HostError(vbide::kErrInvalidArgument, "test add-in refuses to connect");
    }
  }
  void OnDisconnection(ext_DisconnectMode mode, CustomValues&) override {
    Log("OnDisconnection " + std::to_string(static_cast<int>(mode)));
    // A HostError from deleting the entry is swallowed, so that both pointers are still reset and
    // the host does not see the error. button_ is null if no entry was made.
    try {
      if (button_) button_->Delete();
    } catch (const vbide::HostError&) {
    }
    events_.reset();
    button_.reset();
  }
  void OnAddInsUpdate(CustomValues&) override { Log("OnAddInsUpdate"); }
  void OnStartupComplete(CustomValues&) override { Log("OnStartupComplete"); }
  void OnBeginShutdown(CustomValues&) override { Log("OnBeginShutdown"); }

 private:
  // Starts at 1, the reference held by whoever created the object.
  std::atomic<platform::ULONG> refs_{1};
  vbide::VBE* vbe_ = nullptr;
  std::shared_ptr<vbide::CommandBarControl> button_;
  std::shared_ptr<vbide::CommandBarEvents> events_;
};

// Has one static instance that is never deleted, so AddRef and Release return fixed non-zero
// numbers and QueryInterface need not count.
class Factory final : public platform::IClassFactory {
 public:
  platform::HRESULT QueryInterface(const platform::GUID& iid, void** object) override {
    if (!object) return platform::E_POINTER;
    if (iid == platform::IID_IUnknown || iid == platform::IID_IClassFactory) {
      *object = static_cast<platform::IClassFactory*>(this);
      return platform::S_OK;
    }
    *object = nullptr;
    return platform::E_NOINTERFACE;
  }
  platform::ULONG AddRef() override { return 2; }
  platform::ULONG Release() override { return 1; }
  platform::HRESULT CreateInstance(platform::IUnknown* outer, const platform::GUID& iid, void** object) override {
    if (!object) return platform::E_POINTER;
    *object = nullptr;
    if (outer) return platform::CLASS_E_NOAGGREGATION;
    auto* addIn = new TestAddIn;
    const platform::HRESULT hr = addIn->QueryInterface(iid, object);
    // Drops the creator's reference. After a successful query the count goes from 2 to 1 and the
    // caller holds the rest. After a refused one it goes from 1 to 0, which destroys the object
    // and logs "Released" without a "Created".
    addIn->Release();
    if (platform::Succeeded(hr)) Log("Created");
    return hr;
  }
  platform::HRESULT LockServer(bool) override { return platform::S_OK; }
};

Factory factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllGetClassObject(
    const platform::GUID* clsid, const platform::GUID* iid, void** object) {
  if (!clsid || !iid || !object) return platform::E_POINTER;
  *object = nullptr;
  // Only one class is served here. *object is already null at this point, so a caller never finds
  // a stale pointer after a refusal.
  if (!(*clsid == kClsid)) return platform::CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(*iid, object);
}

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllCanUnloadNow() {
  return liveObjects == 0 ? platform::S_OK : platform::S_FALSE;
}
