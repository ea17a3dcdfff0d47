#pragma once
// The connection interface through which the environment talks to an add-in: the
// environment creates the add-in's class through its library's class factory, asks for
// this interface and calls it.

#include <string>
#include <vector>

#include "platform/com.h"

namespace AddInDesignerObjects {

enum ext_ConnectMode {
  ext_cm_AfterStartup = 0,
  ext_cm_Startup = 1,
  ext_cm_External = 2,
  ext_cm_CommandLine = 3,
};

enum ext_DisconnectMode {
  ext_dm_HostShutdown = 0,
  ext_dm_UserClosed = 1,
};

/// Custom values passed along with the notifications (unused by the add-ins here).
using CustomValues = std::vector<std::string>;

/// What the environment knows of a connected add-in.
struct AddInInstance {
  std::string progId;       // e.g. "Plixo.dWendlock"
  std::string description;
  bool connected = false;
};

/// Base of every object handed to an add-in as "the application": the add-in takes it as
/// the interface it expects with dynamic_cast.
class Application {
 public:
  virtual ~Application() = default;
};

class IDTExtensibility2 : public platform::IUnknown {
 public:
  /// application is the environment (a vbide::VBE); addInInst describes this add-in.
  virtual void OnConnection(Application* application, ext_ConnectMode connectMode,
                            AddInInstance* addInInst, CustomValues& custom) = 0;
  virtual void OnDisconnection(ext_DisconnectMode removeMode, CustomValues& custom) = 0;
  virtual void OnAddInsUpdate(CustomValues& custom) = 0;
  virtual void OnStartupComplete(CustomValues& custom) = 0;
  virtual void OnBeginShutdown(CustomValues& custom) = 0;

 protected:
  ~IDTExtensibility2() = default;
};

// {5E1C7A3D-94B2-4F0E-8C61-2D7B9A04F3E8}
inline constexpr platform::GUID IID_IDTExtensibility2{
    0x5E1C7A3D, 0x94B2, 0x4F0E, {0x8C, 0x61, 0x2D, 0x7B, 0x9A, 0x04, 0xF3, 0xE8}};

}  // namespace AddInDesignerObjects
