// The connection object of Wendlock.so over dWendlock.

#include "addin/so/connection.h"

#include "addin/com_object.h"
#include "addin/dwendlock.h"
#include "addin/identity.h"

namespace plixo {
namespace {

using AddInDesignerObjects::CustomValues;

// Forwards connecting and disconnecting to a dWendlock held by value, so the add-in object is
// built and destroyed together with this one and needs no reference of its own.
class Connection final : public ComObject<AddInDesignerObjects::IDTExtensibility2> {
 public:
  explicit Connection(LibraryState& state) : addin_(state) {}

  void OnConnection(AddInDesignerObjects::Application* application,
                    AddInDesignerObjects::ext_ConnectMode connectMode,
                    AddInDesignerObjects::AddInInstance* addInInst, CustomValues& custom) override {
    addin_.AddinInstance_OnConnection(application, connectMode, addInInst, custom);
  }
  void OnDisconnection(AddInDesignerObjects::ext_DisconnectMode removeMode, CustomValues& custom) override {
    addin_.AddinInstance_OnDisconnection(removeMode, custom);
  }
  // The class handles no other notification.
  void OnAddInsUpdate(CustomValues&) override {}
  void OnStartupComplete(CustomValues&) override {}
  void OnBeginShutdown(CustomValues&) override {}

 private:
  // Both ids lead to this same object. A further interface has to be named here as well as
  // implemented.
  bool Answers(const platform::GUID& iid) const override {
    return iid == AddInDesignerObjects::IID_IDTExtensibility2 || iid == IID__dWendlock;
  }

  dWendlock addin_;
};

}  // namespace

// Plain new throws when memory runs out instead of returning null. A ConnectionMaker built on this
// must catch that, because makers may not throw.
AddInDesignerObjects::IDTExtensibility2* NewConnection(LibraryState& state) { return new Connection(state); }

}  // namespace plixo
