/*
 * Connects registered add-ins, calls their handlers and lets them go again. Connect looks the
 * add-in up in the registered list, Create turns it into an object through its library's class
 * factory, and the resulting record joins connections_ before the add-in hears of it. Handlers are
 * called through the gate, which can hand a failure back as text. Disconnect and DisconnectAll
 * take the record off the list first and leave the last handler call and the release to Finish.
 * ProgIDs are matched without regard to ASCII case.
 */
#include "vbhost/addin_connections.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>

#include "vbhost/addin_registry.h"
#include "vbhost/call_gate.h"
#include "vbhost/prompts.h"

namespace vbhost {
namespace {

using AddInDesignerObjects::IDTExtensibility2;

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string Hex(platform::HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

AddInConnections::AddInConnections(vbide::VBE& vbe, CallGate& gate, Prompts& prompts)
    : vbe_(vbe), gate_(gate), prompts_(prompts) {}

AddInConnections::~AddInConnections() { DisconnectAll(AddInDesignerObjects::ext_dm_HostShutdown); }

std::shared_ptr<AddInConnections::Connection> AddInConnections::FindConnection(
    const std::string& progId) const {
  const std::string wanted = Lower(progId);
  for (const auto& c : connections_) {
    if (Lower(c->progId) == wanted) return c;
  }
  return nullptr;
}

bool AddInConnections::IsConnected(const std::string& progId) const {
  return FindConnection(progId) != nullptr;
}

std::vector<std::string> AddInConnections::Connected() const {
  std::vector<std::string> ids;
  for (const auto& c : connections_) ids.push_back(c->progId);
  return ids;
}

std::string AddInConnections::LastError(const std::string& progId) const {
  auto it = lastErrors_.find(Lower(progId));
  return it == lastErrors_.end() ? std::string() : it->second;
}

// Stores the reason before the check for an earlier report, so LastError follows each attempt
// while the prompt appears once for a ProgID.
void AddInConnections::Fail(const std::string& progId, const std::string& name, const std::string& why) {
  lastErrors_[Lower(progId)] = why;
  if (!reported_.insert(Lower(progId)).second) return;
  std::string who = "The add-in \"" + name + "\"";
  if (name != progId) who += " (" + progId + ")";
  prompts_.Warn(who + " could not be loaded: " + why + ".");
}

bool AddInConnections::Create(const std::string& progId, IDTExtensibility2*& object, std::string& why) {
  AddInServer server;
  if (!FindAddInServer(progId, server, why)) return false;
  // The lookup adds a null entry for a new path, and the reference lets dlopen's result land in
  // the map. On failure the entry is erased, so a later attempt opens the library afresh; handle
  // must not be used after that.
  void*& handle = libraries_[server.library];
  if (!handle) {
    // Clears any older error, so that the text read below belongs to this dlopen.
    dlerror();
    handle = dlopen(server.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      libraries_.erase(server.library);
      why = "its library cannot be opened: " + std::string(reason ? reason : server.library);
      return false;
    }
  }
  auto getClassObject = reinterpret_cast<platform::DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  if (!getClassObject) {
    why = "its library " + server.library + " has no entry point DllGetClassObject";
    return false;
  }
  const std::string clsid = platform::GuidToString(server.clsid);
  platform::IClassFactory* factory = nullptr;
  platform::HRESULT hr = getClassObject(&server.clsid, &platform::IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (!platform::Succeeded(hr) || !factory) {
    why = "its library " + server.library + " does not offer the class " + clsid + " (" + Hex(hr) + ")";
    return false;
  }
  IDTExtensibility2* created = nullptr;
  hr = factory->CreateInstance(nullptr, AddInDesignerObjects::IID_IDTExtensibility2,
                               reinterpret_cast<void**>(&created));
  // The factory is done with whether or not it made an object; the reference in created passes to
  // the connection and is given up in Finish.
  factory->Release();
  if (!platform::Succeeded(hr) || !created) {
    why = "the class " + clsid + " cannot be created as an add-in (" + Hex(hr) + ")";
    return false;
  }
  object = created;
  return true;
}

bool AddInConnections::Connect(const std::string& progId, ConnectMode mode) {
  if (IsConnected(progId)) return false;
  RegisteredAddIn entry;
  std::string why;
  if (!FindRegisteredAddIn(progId, entry, why)) {
    Fail(progId, progId, why);
    return false;
  }
  IDTExtensibility2* object = nullptr;
  if (!Create(entry.progId, object, why)) {
    Fail(entry.progId, entry.friendlyName, why);
    return false;
  }
  lastErrors_.erase(Lower(entry.progId));
  auto c = std::make_shared<Connection>();
  c->progId = entry.progId;
  c->name = entry.friendlyName;
  c->object = object;
  c->instance = AddInDesignerObjects::AddInInstance{entry.progId, entry.description, true};
  // Listed before OnConnection runs, so a request from inside the handler to connect the same
  // add-in finds it and returns false.
  connections_.push_back(c);
  std::string failure;
  // The add-in stays connected when its connection handler fails part way: nothing it
  // did is undone, and unloading it later lets it clean up.
  if (!gate_.Run(c->name, [&] { object->OnConnection(&vbe_, mode, &c->instance, c->custom); }, &failure)) {
    lastErrors_[Lower(entry.progId)] = "its connection failed: " + failure;
    prompts_.Warn("The add-in \"" + entry.friendlyName + "\" reported an error while connecting: " + failure);
  }
  return true;
}

void AddInConnections::ConnectAtStartup(const std::vector<std::string>& except) {
  std::set<std::string> skip;
  for (const std::string& progId : except) skip.insert(Lower(progId));
  std::vector<RegisteredAddIn> addIns;
  std::string error;
  if (!ReadRegisteredAddIns(addIns, error)) {
    if (reported_.insert("").second) prompts_.Warn(error);
    return;
  }
  for (const auto& addIn : addIns) {
    if ((addIn.loadBehavior & kLoadOnStartup) && !skip.count(Lower(addIn.progId))) {
      Connect(addIn.progId, AddInDesignerObjects::ext_cm_Startup);
    }
  }
  // A handler may change the list, so the loop runs over a copy. It includes what was connected
  // before this call, not just the add-ins from the loop above.
  const auto connected = connections_;
  for (const auto& c : connected) {
    gate_.Run(c->name, [&] { c->object->OnStartupComplete(c->custom); });
  }
}

// Needs a record already off the list. The flag drops before the handler runs, and the object is
// released after it; the null pointer is what NotifyAddInsUpdate checks for in its copy of the
// list.
void AddInConnections::Finish(const std::shared_ptr<Connection>& c, DisconnectMode mode) {
  c->instance.connected = false;
  gate_.Run(c->name, [&] { c->object->OnDisconnection(mode, c->custom); });
  c->object->Release();
  c->object = nullptr;
}

bool AddInConnections::Disconnect(const std::string& progId, DisconnectMode mode) {
  auto c = FindConnection(progId);
  if (!c) return false;
  // Out of the list first: a second request while it disconnects finds nothing to do.
  std::erase(connections_, c);
  // The lambda holds its own share of the record, which keeps instance and custom alive until the
  // gate runs it, possibly after this method has returned true.
  gate_.WhenIdle([this, c, mode] { Finish(c, mode); });
  return true;
}

void AddInConnections::NotifyAddInsUpdate() {
  const auto connected = connections_;
  for (const auto& c : connected) {
    if (c->object) gate_.Run(c->name, [&] { c->object->OnAddInsUpdate(c->custom); });
  }
}

void AddInConnections::DisconnectAll(DisconnectMode mode) {
  if (mode == AddInDesignerObjects::ext_dm_HostShutdown) {
    const auto connected = connections_;
    for (const auto& c : connected) gate_.Run(c->name, [&] { c->object->OnBeginShutdown(c->custom); });
  }
  // Reads the list anew each round, so an add-in connected by a handler meanwhile is disconnected
  // too. Finish is called directly here, not through WhenIdle.
  while (!connections_.empty()) {
    auto c = connections_.back();
    connections_.pop_back();
    Finish(c, mode);
  }
}

}  // namespace vbhost
