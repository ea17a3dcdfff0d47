#pragma once
// The add-ins connected to the environment: creating one through its registered
// library's class factory, connecting and disconnecting it.
//
// A library once opened stays loaded until the process ends: objects it made (a window
// that an add-in leaves open after its disconnection) may outlive the add-in object.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "vbide/vbide.h"

namespace vbhost {

class CallGate;
class Prompts;

class AddInConnections {
 public:
  using ConnectMode = AddInDesignerObjects::ext_ConnectMode;
  using DisconnectMode = AddInDesignerObjects::ext_DisconnectMode;

  /// vbe, gate and prompts must outlive this object.
  AddInConnections(vbide::VBE& vbe, CallGate& gate, Prompts& prompts);
  AddInConnections(const AddInConnections&) = delete;
  AddInConnections& operator=(const AddInConnections&) = delete;
  /// Disconnects what is still connected, as at shutdown.
  ~AddInConnections();

  /// Connects, in start-up mode, every listed add-in whose "LoadBehavior" asks for it
  /// (except those in `except`, which the caller connects in another mode), then tells
  /// the connected ones that start-up is complete.
  void ConnectAtStartup(const std::vector<std::string>& except = {});
  /// Creates the registered add-in and connects it in `mode`; false when it is already
  /// connected or cannot be loaded. Why it cannot is reported once per add-in (through
  /// the prompts, naming the add-in) and kept for LastError.
  bool Connect(const std::string& progId, ConnectMode mode);
  /// Disconnects and releases the add-in; false when it is not connected. While a call
  /// into an add-in is in progress, this waits until it has returned.
  bool Disconnect(const std::string& progId, DisconnectMode mode);
  /// Disconnects every add-in, the last connected first; at shutdown each first hears
  /// that the environment is shutting down.
  void DisconnectAll(DisconnectMode mode);

  /// Tells every connected add-in that the set of connected add-ins changed.
  void NotifyAddInsUpdate();

  bool IsConnected(const std::string& progId) const;
  /// ProgIDs, in the order they were connected.
  std::vector<std::string> Connected() const;
  /// Why the last attempt to load the add-in failed; "" when it did not.
  std::string LastError(const std::string& progId) const;

 private:
  struct Connection {
    std::string progId;
    std::string name;
    AddInDesignerObjects::IDTExtensibility2* object = nullptr;
    AddInDesignerObjects::AddInInstance instance;
    AddInDesignerObjects::CustomValues custom;
  };

  void Fail(const std::string& progId, const std::string& name, const std::string& why);
  void Finish(const std::shared_ptr<Connection>& connection, DisconnectMode mode);
  bool Create(const std::string& progId, AddInDesignerObjects::IDTExtensibility2*& object,
              std::string& why);
  std::shared_ptr<Connection> FindConnection(const std::string& progId) const;

  vbide::VBE& vbe_;
  CallGate& gate_;
  Prompts& prompts_;
  // Shared so that an add-in's instance record stays put while calls into it let
  // messages through and the list changes.
  std::vector<std::shared_ptr<Connection>> connections_;
  std::map<std::string, void*> libraries_;  // path -> handle, never closed
  std::set<std::string> reported_;          // ProgIDs in lower case
  std::map<std::string, std::string> lastErrors_;
};

}  // namespace vbhost
