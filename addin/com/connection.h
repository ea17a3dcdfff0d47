#pragma once
// The object that the environment creates from Wendlock.dll: the environment's add-in
// connection interface IDTExtensibility2 (a dual interface: its own methods and IDispatch
// over them), mapped onto the add-in's connection class dWendlock. It also answers for the
// class's default interface _dWendlock, which declares no members.
//
// Ownership: reference counted, starting at one reference for its creator. It owns its
// dWendlock and, from OnConnection until it is released, the adapter of the environment's
// object model (which holds the application object). Thread rules: the apartment that made
// it (the environment's user-interface thread). No exception leaves a method.

#include "addin/library_state.h"

#include "platform/win32/system.h"
#include <oleauto.h>

namespace plixo::com {

// {B65AD801-ABAF-11D0-BB8B-00A0C90F2744}: the environment's published add-in connection
// interface.
inline constexpr IID IID_IDTExtensibility2{
    0xB65AD801, 0xABAF, 0x11D0, {0xBB, 0x8B, 0x00, 0xA0, 0xC9, 0x0F, 0x27, 0x44}};

/// The interface as the environment calls it through its table of functions.
class IDTExtensibility2 : public IDispatch {
 public:
  virtual HRESULT STDMETHODCALLTYPE OnConnection(IDispatch* application, int connectMode,
                                                 IDispatch* addInInst, SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDisconnection(int removeMode, SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnAddInsUpdate(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnStartupComplete(SAFEARRAY** custom) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnBeginShutdown(SAFEARRAY** custom) = 0;

 protected:
  ~IDTExtensibility2() = default;
};

/// The member identifiers that IDispatch gives the five methods (1 to 5, in the order of
/// the table above).
enum ConnectionDispId : DISPID {
  kDispOnConnection = 1,
  kDispOnDisconnection = 2,
  kDispOnAddInsUpdate = 3,
  kDispOnStartupComplete = 4,
  kDispOnBeginShutdown = 5,
};

/// A new connection object with one reference, as IDTExtensibility2; its dWendlock is made
/// with `state`, which must outlive it.
IDTExtensibility2* NewConnection(LibraryState& state);

}  // namespace plixo::com
